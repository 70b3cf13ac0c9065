/*
 * Stores modulator outputs in 64-sample frames and folds them into parameter values. A block has
 * to begin with resetForBlock or copyGlobalOutputs; the latter resets too, so outputs added before
 * it are lost. Two counters make reuse cheap: a frame's count tells which stored outputs are
 * valid, and framesUsed tells which frames need emptying. Outputs added after a global copy come
 * later in the frame, so combine applies them to the globally modulated value.
 */
#include "engine/modulation/QVModulationData.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Copies an output without the unused part of its tag array, which only the first
    // tagCount entries give meaning to.
    inline void copyOutput (QVModulationOutput& destination, const QVModulationOutput& source) noexcept
    {
        destination.level = source.level;
        destination.type = source.type;
        destination.parameter = source.parameter;
        destination.groupIndex = source.groupIndex;
        destination.effectIndex = source.effectIndex;
        destination.tagCount = source.tagCount;
        destination.behaviour = source.behaviour;
        destination.value = source.value;

        // Bounds the copy to the tag array even if tagCount lies outside it; the count itself is
        // passed on as it stands.
        const int count = std::clamp (source.tagCount, 0, QVModulationTarget::maxTags);
        std::copy (source.tags, source.tags + count, destination.tags);
    }
}

//==============================================================================
QVModulationData::Frame::Frame (int capacityToUse)
    : capacity (juce::jmax (0, capacityToUse))
{
    // Zero-filled, so an output never written reads as codes 0 and no tags.
    outputs.calloc ((size_t) juce::jmax (1, capacity));
}

float QVModulationData::Frame::combine (float unmodulatedValue, int level, int type, int parameter,
                                        int groupIndex, int effectIndex, const int* tags, int tagCount) const noexcept
{
    bool anyApplied = false;
    return combine (unmodulatedValue, level, type, parameter, groupIndex, effectIndex, tags, tagCount, anyApplied);
}

float QVModulationData::Frame::combine (float unmodulatedValue, int level, int type, int parameter,
                                        int groupIndex, int effectIndex, const int* tags, int tagCount,
                                        bool& anyApplied) const noexcept
{
    float running = unmodulatedValue;

    for (int i = 0; i < count; ++i)
    {
        const auto& output = outputs[i];

        if (output.level == level && output.type == type && output.parameter == parameter
             && output.matchesScope (groupIndex, effectIndex, tags, tagCount))
        {
            // The order of the outputs matters: from 0.5, adding 0.25 and then multiplying by 2
            // gives 1.5, while multiplying first gives 1.25.
            running = (float) output.applyTo ((double) running);
            anyApplied = true;
        }
    }

    return running;
}

//==============================================================================
QVModulationData::QVModulationData (int numFramesToUse, int outputsPerFrameToUse)
{
    if (numFramesToUse < 0 || outputsPerFrameToUse < 0)
        return;

    numFrames = numFramesToUse;
    outputsPerFrame = outputsPerFrameToUse;
    frames.ensureStorageAllocated (numFrames);
    targets.ensureStorageAllocated (outputsPerFrame);
    targetCapacity = outputsPerFrame;

    for (int i = 0; i < numFrames; ++i)
        frames.add (new Frame (outputsPerFrame));
}

// A partly filled last frame still counts: 512 samples need 8 frames, 513 need 9.
int QVModulationData::getNumFramesForBlockSize (int blockSize) noexcept
{
    // Single precision, as every owner sizes its data the same way.
    return (int) std::ceil ((float) blockSize / (float) samplesPerFrame);
}

void QVModulationData::prepareShared (std::shared_ptr<QVModulationData>& data, int numFramesToUse, int outputsPerFrameToUse)
{
    // Reuse keeps the instance, so everyone sharing the pointer sees it emptied. A replacement
    // changes only this holder's pointer; others keep the old instance alive until they let go of
    // it.
    if (data != nullptr && data->numFrames == numFramesToUse && data->outputsPerFrame == outputsPerFrameToUse)
        data->clear();
    else
        data = std::make_shared<QVModulationData> (numFramesToUse, outputsPerFrameToUse);
}

void QVModulationData::resize (int newNumFrames, int newOutputsPerFrame)
{
    if (newNumFrames < 0 || newOutputsPerFrame < 0)
        return;

    while (frames.size() > newNumFrames)
        frames.removeLast();

    while (frames.size() < newNumFrames)
        frames.add (new Frame (newOutputsPerFrame));

    // Frames appended above already have the new capacity, so only older ones are replaced, and
    // those lose their outputs.
    if (newOutputsPerFrame != outputsPerFrame)
        for (int i = 0; i < frames.size(); ++i)
            if (frames.getUnchecked (i)->capacity != newOutputsPerFrame)
                frames.set (i, new Frame (newOutputsPerFrame), true);

    numFrames = newNumFrames;
    outputsPerFrame = newOutputsPerFrame;
    targets.ensureStorageAllocated (outputsPerFrame);
    // The room never shrinks here, because ensureStorageAllocated only grows an array; after a
    // smaller size the earlier, larger room stays usable.
    targetCapacity = juce::jmax (targetCapacity, outputsPerFrame);

    // Frames that are gone cannot stay marked as used.
    framesUsed = juce::jmin (framesUsed, numFrames);
}

void QVModulationData::clear()
{
    const int used = juce::jmin (framesUsed, frames.size());

    for (int h = 0; h < used; ++h)
    {
        auto* frame = frames.getUnchecked (h);

        for (int i = 0; i < frame->count; ++i)
            frame->outputs[i].clear();

        frame->count = 0;
    }

    framesUsed = 0;
    targets.clearQuick();
}

void QVModulationData::resetForBlock() noexcept
{
    const int used = juce::jmin (framesUsed, frames.size());

    // Setting the counts to 0 is enough, since readers stop at count and addOutput overwrites the
    // old entries. This is what makes it cheaper than clear, which also resets each written
    // output.
    for (int h = 0; h < used; ++h)
        frames.getUnchecked (h)->count = 0;

    framesUsed = 0;
    targets.clearQuick();
}

void QVModulationData::addOutput (int frameIndex, const QVModulationOutput& output) noexcept
{
    if (frameIndex < 0 || frameIndex >= frames.size())
        return;

    auto* frame = frames.getUnchecked (frameIndex);

    if (frame->count < frame->capacity)
        copyOutput (frame->outputs[frame->count++], output);

    addTarget (output);
    // Frames may be written in any order: writing frame 2 after frame 5 leaves framesUsed at 6.
    framesUsed = juce::jmax (framesUsed, frameIndex + 1);
}

void QVModulationData::addTarget (const QVModulationTarget& target) noexcept
{
    for (const auto& known : targets)
        if (known.isSameTargetAs (target))
            return;

    // Staying within the allocated room keeps Array::add from allocating on the audio thread.
    if (targets.size() < targetCapacity)
        targets.add (target);
}

void QVModulationData::copyGlobalOutputs (const QVModulationData& global, int firstSample) noexcept
{
    // Frames used in the previous block but not in this one must not carry their old
    // outputs into a later block.
    resetForBlock();

    for (const auto& target : global.targets)
        addTarget (target);

    // For firstSample 100 this gives firstFrame 1 and offset 36, so frames 0, 1 and 2 take global
    // frames 1, 2 and 3: sample 100 + 64 = 164 lies in global frame 2, which spans 128 to 191.
    const int firstFrame = juce::jmax (0, firstSample) / samplesPerFrame;
    const int offset = juce::jmax (0, firstSample) % samplesPerFrame;

    for (int h = 0; h < frames.size(); ++h)
    {
        const int sourceIndex = firstFrame + (offset + h * samplesPerFrame) / samplesPerFrame;

        // The remaining frames are already empty after the reset. With 8 global frames used and
        // firstFrame 1, copying stops after 7 frames.
        if (sourceIndex >= global.framesUsed)
            break;

        auto* frame = frames.getUnchecked (h);
        const auto* source = global.frames[sourceIndex];
        // When the capacities differ, the first outputs are kept and the surplus at the end is
        // left out.
        const int n = source != nullptr ? juce::jmin (frame->capacity, source->count) : 0;

        for (int i = 0; i < n; ++i)
            copyOutput (frame->outputs[i], source->outputs[i]);

        frame->count = n;
        framesUsed = h + 1;
    }
}

bool QVModulationData::isEffectTargeted (int level, int parameter, int groupIndex, int effectIndex,
                                         const int* tags, int tagCount) const noexcept
{
    if (framesUsed == 0)
        return false;

    constexpr int effectType = 5;

    // The targets cover the whole block, so a match says nothing about which frame holds an output
    // for the caller; combine finds that out frame by frame.
    for (const auto& target : targets)
        if (target.type == effectType && target.level == level && target.parameter == parameter
             && target.matchesScope (groupIndex, effectIndex, tags, tagCount))
            return true;

    return false;
}
