/*
 * Plays one note of a sampled zone in sub-blocks. render() first settles whether the player has
 * ended, then runs one path: memory, stream, slices or grains. computeFrameParameters() cuts a
 * sub-block on a fixed frame grid and ramps the read step and gains over each frame. The slice and
 * grain paths write to workBuffer, and finishSubBlock() runs the effects and group gain and mixes
 * it out; the memory path skips that when no effects run. State such as samplesRendered,
 * silentFrom and endReached carries over between sub-blocks, and a note that plays to its end is
 * cleared at a later render.
 */
#include "engine/voice/QVWavePlayer.h"

#include "engine/processor/QVTempoManager.h"
#include "engine/processor/QVTuningManager.h"
#include "engine/voice/QVMPESampler.h"
#include "engine/voice/QVMemorySpanRenderer.h"
#include "engine/voice/QVStreamedWaveRenderer.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
    // Binding codes read by the player: levels, types and parameters.
    constexpr int groupLevel = 2;
    constexpr int instrumentLevel = 3;
    constexpr int ampType = 1;
    constexpr int generalType = 6;
    constexpr int ampVolumeParameter = 4;
    constexpr int globalTuningParameter = 55;
    constexpr int groupTuningParameter = 56;
    constexpr int panParameter = 293;
    constexpr int grainPositionParameter = 342;
    constexpr int grainScanParameter = 343;
    constexpr int grainSizeParameter = 344;
    constexpr int grainDensityParameter = 345;
    constexpr int grainPositionScatterParameter = 346;
    constexpr int grainPitchScatterParameter = 347;
    constexpr int grainIntervalChanceParameter = 348;
    constexpr int grainPanScatterParameter = 349;
    constexpr int grainReverseParameter = 350;
    constexpr int sliceEnvelopeParameter = 352;

    constexpr int frameLength = QVModulationData::samplesPerFrame;
    // The most source frames one output sample may advance: 1024 is ten octaves above one frame
    // per sample. computeFrameParameters() caps its steps here, and the memory path hands the same
    // limit to boundTravel().
    constexpr double maxStep = 1024.0;

    // The grain windows, built once for the whole program.
    struct WindowTables
    {
        static constexpr int size = 1024;

        WindowTables()
        {
            // Both windows span phase 0 to 1, with the last entry at exactly 1. The Hann window is
            // 0 at both ends; the Gaussian, with a deviation of 0.2, still has about 0.044 there
            // (exp of -3.125), so its grains begin and end with a small step.
            for (int i = 0; i < size; ++i)
            {
                const auto x = (double) i / (double) (size - 1);
                hann[i] = (float) ((1.0 - std::cos (juce::MathConstants<double>::twoPi * x)) * 0.5);
                gaussian[i] = (float) std::exp (-0.5 * std::pow ((x - 0.5) / 0.2, 2.0));
            }
        }

        static float read (const float* table, float phase) noexcept
        {
            const auto scaled = juce::jlimit (0.0f, 1.0f, phase) * (float) (size - 1);
            // Stopping at size - 2 keeps index + 1 inside the table: phase 1 gives index 1022 with
            // fraction 1, which is the last entry, 1023.
            const auto index = juce::jmin ((int) scaled, size - 2);
            const auto fraction = scaled - (float) index;
            return table[index] + (table[index + 1] - table[index]) * fraction;
        }

        float hann[size] {};
        float gaussian[size] {};
    };

    const WindowTables& getWindowTables()
    {
        static const WindowTables tables;
        return tables;
    }

    float grainWindow (int shape, float phase) noexcept
    {
        switch (shape)
        {
            case 1:  return WindowTables::read (getWindowTables().hann, phase);
            case 2:  return WindowTables::read (getWindowTables().gaussian, phase);
            // A trapezoid: it rises over the first tenth, holds 1 and falls over the last tenth,
            // so phase 0.05 and phase 0.95 both give 0.5. A shape with no case here plays
            // unwindowed.
            case 3:  return juce::jlimit (0.0f, 1.0f, juce::jmin (phase / 0.1f, (1.0f - phase) / 0.1f));
            default: return 1.0f;
        }
    }

    // The blend of a loop's tail (at i) with the lead-in before the loop start (at j), with
    // t the position in the crossfade region: the one blend of the sound's own crossfaded
    // read and of the region blended beforehand, so that every road gives the same values.
    inline float blendCrossfade (float tail, float lead, float t, bool linear) noexcept
    {
        return QVLoopCrossfadeFrames::blend (tail, lead, t, linear);
    }

    inline float interpolate (float a, float b, float f) noexcept
    {
        return (1.0f - f) * a + f * b;
    }

    bool isRisingZeroCrossing (const float* left, const float* right, int frame) noexcept
    {
        // Reads frame - 1, so callers pass frames from 1 up. Both channels are summed, which gives
        // a stereo sound one common crossing and keeps its channels in step when the slice loop
        // jumps there.
        const auto before = left[frame - 1] + (right != nullptr ? right[frame - 1] : 0.0f);
        const auto at = left[frame] + (right != nullptr ? right[frame] : 0.0f);
        return before < 0.0f && at >= 0.0f;
    }
}

//==============================================================================
QVWavePlayer::QVWavePlayer (QVMPESampler& samplerToUse, QVTuningManager& tuningManagerToUse,
                            QVTempoManager& tempoManagerToUse, std::shared_ptr<QVStreamingThread> streamingThreadToUse, int playerId)
    : QVSoundPlayer (samplerToUse, tuningManagerToUse, tempoManagerToUse, playerId),
      streamingThread (streamingThreadToUse),
      sampleLoader (streamingThreadToUse)
{
    groupGainSmoother.reset (frameLength);
    groupGainSmoother.setCurrentAndTargetValue (1.0f);

    random.setSeedRandomly();
    // Fills the shared window tables now if no player has done so yet, so that the first grain on
    // the audio thread does not pay for it.
    getWindowTables();
}

QVWavePlayer::~QVWavePlayer()
{
    clearPlaybackState();
}

//==============================================================================
void QVWavePlayer::stop (bool allowTailOff, float decaySeconds)
{
    retriggerEnabled = false;
    retriggerCountdown = -1;
    endReached = false;

    // A sound released before its delay ran out never sounds.
    if (startDelay > 0)
    {
        startDelay = 0;
        clearPlaybackState();
        return;
    }

    if (allowTailOff && zone != nullptr)
    {
        // Zero or less asks for the zone's own release and lets the sound run out of its loop; a
        // positive time replaces the release, and the loop goes on under the fade.
        if (decaySeconds <= 0.0f)
            scheduleLoopExit();

        // With no envelope there is nothing to release: the note plays on to the end of its
        // sample, and for a looped zone the exit scheduled above is what lets it get there.
        if (! ampEnvEnabled)
            return;

        envelope.release = decaySeconds > 0.0f ? decaySeconds : zone->release;
        envelope.updateParameters();

        if (envelope.isActive())
            envelope.noteOff();

        return;
    }

    clearPlaybackState();
}

void QVWavePlayer::clearPlaybackState()
{
    // Besides the note this drops what refers to the zone's audio. memoryView is compared by
    // address when the next note renders, so a view kept here could pass for other audio that
    // happens to lie at the same address. After this call zone is null and note is -1, which
    // callers in the middle of a render have to check before they go on.
    position = 0.0;
    samplesRendered = 0;
    startDelay = 0;
    retriggerEnabled = false;
    retriggerCountdown = -1;
    endReached = false;
    leavingLoop = false;
    loopExitScheduled = false;
    loopExitFrame = -1;
    crossfadeActive = false;
    crossfadeSourceStart = crossfadeLength = crossfadeRegionStart = 0;
    note = -1;
    sampleLoader.reset();
    zone = nullptr;
    memoryView = {};
    envelope.reset();
    stopPlaying();
    resetGranularAndSliceState();
    resetRamps();
}

void QVWavePlayer::resetRamps() noexcept
{
    // Negative values mark what the next note has not got yet: a step to ramp from, a previous
    // ratio, a point where it fell silent. Without them the first frame would slide from the pitch
    // of the last note. The zero frameSamplesLeft likewise keeps a new note from going on along an
    // old frame.
    lastStep = -1.0f;
    smoothedPitchRatio = -1.0;
    frameSamplesDone = frameSamplesLeft = groupGainSamplesLeft = groupGainFrameDone = 0;
    groupGainFrameStart = groupGainFrameIncrement = 0.0f;
    silentFrom = -1;
    chainFaded = false;
    outputSamples = 0;
    stealFaded = false;
    leftGainSmoother.setCurrentAndTargetValue (0.0f);
    rightGainSmoother.setCurrentAndTargetValue (0.0f);

    // A note's group gain rises from silence over its first frame too, instead of starting
    // from the gain the player's previous note ended with.
    groupGainSmoother.setCurrentAndTargetValue (0.0f);
}

void QVWavePlayer::resetGranularAndSliceState() noexcept
{
    // firstGrainPending makes the next note start a grain on its very first sample instead of one
    // interval later, and normalisationValid makes its level jump to the right value instead of
    // gliding there.
    for (auto& grain : grains)
        grain = {};

    nextGrainSlot = 0;
    grainsInUse = 0;
    grainClock = 0.0;
    firstGrainPending = true;
    scanOffset = 0.0;
    normalisationGain = 1.0f;
    normalisationValid = false;

    currentSlice = {};
    fadingSlice = {};
    fadingSliceStep = 0.0f;
    beatPosition = 0.0;
    sliceIndex = 0;
    slicesStarted = false;
    lastSliceTable = nullptr;
}

void QVWavePlayer::scheduleLoopExit()
{
    if (zone == nullptr || ! zone->audio.loopEnabled || zone->loopDuringRelease || leavingLoop || loopExitScheduled)
        return;

    if (source != streaming)
    {
        // Before the crossfade the loop is simply not wrapped any more; inside it the fade
        // plays to its end first, and the player leaves at the next wrap.
        if (position < (double) zone->audio.getLoopCrossfadeStart())
        {
            leavingLoop = true;
            crossfadeActive = false;
        }
        else
        {
            loopExitScheduled = true;
        }

        return;
    }

    // Streaming: the player leaves where the stream reaches the crossfade start again (the
    // loader then reads the rest of the sound plainly from there).
    const auto loopStart = (juce::int64) zone->audio.getEffectiveLoopStart();
    const auto loopEnd = (juce::int64) zone->audio.getEffectiveLoopEnd();
    loopExitFrame = -1;

    if (loopEnd < loopStart || loopEnd < (juce::int64) zone->audio.getEffectiveStart())
        return;

    const auto loopLength = loopEnd - loopStart + 1;
    const auto regionStart = (juce::int64) zone->audio.getLoopCrossfadeStart();

    // Frames up to the next sample's partner have been read (or are about to be) through
    // the loop.
    const auto threshold = (juce::int64) std::ceil (position + 1.0);
    auto frame = regionStart;

    // Moves the exit on by whole loops to the first crossfade start not yet read. With a crossfade
    // start of 1900, a loop of 1000 frames and position 2500.3, threshold is 2502 and (602 + 999)
    // / 1000 is 1, so the exit lies at 2900. Frames count on from pass to pass here instead of
    // wrapping.
    if (threshold > frame)
        frame += ((threshold - frame + loopLength - 1) / loopLength) * loopLength;

    loopExitFrame = frame;
    loopExitScheduled = frame >= 0;
}

//==============================================================================
void QVWavePlayer::prepareBuffers (int newBlockSize)
{
    // Allocates ahead for the block size, so that renders up to it find every buffer large enough.
    // The arrays grow and do not shrink, and their old contents are not kept.
    blockSize = juce::jmax (1, newBlockSize);

    outputBuffer.setSize (2, juce::jmax (outputBuffer.getNumSamples(), blockSize), false, false, true);
    prepareRenderBuffers (2, blockSize);
    ensureSegmentCapacity (blockSize + 1);

    if (arrayCapacity < blockSize + 1)
    {
        arrayCapacity = blockSize + 1;
        stepArray.free();
        leftGainArray.free();
        rightGainArray.free();
        stepArray.malloc ((size_t) arrayCapacity);
        leftGainArray.malloc ((size_t) arrayCapacity);
        rightGainArray.malloc ((size_t) arrayCapacity);
    }
}

void QVWavePlayer::ensureSegmentCapacity (int numSamples)
{
    const auto wanted = rampSegmentsFor (numSamples);

    if (segmentCapacity < wanted)
    {
        segmentCapacity = wanted;
        segments.allocate ((size_t) wanted);
    }
}

// True when group effects add nothing to this note. The memory path then writes to the output and
// folds the group gain in itself, and an ended note has no effect tail to wait for.
bool QVWavePlayer::rendersDirect() const noexcept
{
    // As the chain itself decides whether it runs.
    return effectChain == nullptr || effectChain->getActiveCount() == 0 || ! effectChain->isPrepared()
        || sampler.disableVoiceLevelEffects.load();
}

void QVWavePlayer::prepareRenderBuffers (int channels, int samples)
{
    workBuffer.setSize (juce::jmax (1, channels), juce::jmax (1, samples), false, false, true);
}

void QVWavePlayer::initPreloadBuffer (int wantedSize)
{
    // The audio thread may arm the loader at any moment: the size is taken at its next
    // note, and the buffers are re-sized on the streaming thread.
    sampleLoader.setPendingPreloadSize (juce::jmax (0, wantedSize));
}

//==============================================================================
bool QVWavePlayer::canRenderStraight() const noexcept
{
    // A stolen note's fade applies to the player's own buffer.
    return zone != nullptr && note >= 0 && zone->sampleMode != QVZoneSnapshot::granularMode
        && zone->sampleMode != QVZoneSnapshot::sliceStretchMode && rendersDirect() && ! isStealFading();
}

bool QVWavePlayer::isEnding() const noexcept
{
    return note >= 0
        && (isStealFading() || silentFrom >= 0
            || (! retriggerEnabled && (endReached || (ampEnvEnabled && ! envelope.isActive()))));
}

bool QVWavePlayer::isReleased() const noexcept
{
    // A note without an envelope has no release stage, so leaving its loop, now or at the next
    // wrap, is what shows that it was let go.
    return note >= 0 && ((ampEnvEnabled && envelope.state == QVADSREnvelope::stateRelease) || leavingLoop || loopExitScheduled);
}

bool QVWavePlayer::isSilent() const noexcept
{
    if (note < 0 || outputSamples == 0 || chainFaded || stealFaded || (retriggerEnabled && endReached))
        return true;

    // Its own sound has ended (its gains too), and no effects ring on after it.
    return ! retriggerEnabled && (endReached || silentFrom >= 0) && rendersDirect();
}

void QVWavePlayer::render (int offset, int numSamples)
{
    std::shared_ptr<QVModulationData> none;
    render (offset, numSamples, none);
}

void QVWavePlayer::render (int offset, int numSamples, std::shared_ptr<QVModulationData>& modulation, int phaseInFrame)
{
    if (note < 0 || zone == nullptr || numSamples <= 0 || offset < 0)
    {
        // Nothing sounds: a caller that offered a straight output has nothing to mix.
        renderedStraight = straightLeft != nullptr;
        straightLeft = straightRight = nullptr;
        return;
    }

    framePhase = juce::jlimit (0, frameLength - 1, phaseInFrame);

    // Keeps the contents and clears the new part, because earlier sub-blocks of the same block may
    // already lie below offset.
    if (outputBuffer.getNumChannels() < 2 || outputBuffer.getNumSamples() < offset + numSamples)
        outputBuffer.setSize (2, offset + numSamples, true, true, true);

    // A render offered a straight output and not taking it leaves the whole sub-block
    // cleared in its buffer, which nobody cleared for it.
    const auto straightOffered = straightLeft != nullptr && straightRight != nullptr;
    // Decided before anything is written, as the caller learns from renderedStraight where the
    // audio went. The terms repeat the early exits further down: a retrigger's gap, a removed
    // zone, a note that has ended. An exit added there needs its term here, or a render that wrote
    // nothing would be reported as straight.
    const auto straight = straightOffered && canRenderStraight()
                            && ! (retriggerEnabled && endReached) && ! zone->live->removed.load()
                            && ! (! retriggerEnabled && (endReached || retriggerCountdown > 0 || (ampEnvEnabled && ! envelope.isActive())));
    renderedStraight = straight;

    if (! straight)
    {
        straightLeft = straightRight = nullptr;

        for (int channel = 0; channel < 2; ++channel)
            outputBuffer.clear (channel, straightOffered ? 0 : offset, straightOffered ? offset + numSamples : numSamples);
    }

    if (retriggerEnabled && endReached)
    {
        // Silent until its restart: a stolen note has nothing left to fade and ends.
        if (isStealFading())
            clearPlaybackState();
        else
            samplesRendered += numSamples;

        return;
    }

    // A player that ended in an earlier sub-block goes back to its pool now: its last audio
    // has been mixed by then. So does one whose enabled envelope has run out, once a frame
    // has found its gains silent: its gains ramp down on the frame grid instead of stopping
    // at the end of whatever block the host plays. So does one whose zone has left the
    // preset. A player whose group effects run first lets their output fade out (see
    // chainFadeSeconds): its pool takes it back once that is done.
    const auto dryEnded = ! retriggerEnabled && (endReached || (ampEnvEnabled && ! envelope.isActive()));
    const auto drySilent = endReached || silentFrom >= 0;

    if (zone->live->removed.load() || (! retriggerEnabled && retriggerCountdown > 0) || stealFaded
        || (dryEnded && (chainFaded || (rendersDirect() && drySilent))))
    {
        clearPlaybackState();
        return;
    }

    // Here the note's own sound is over but effects may still ring, as without them the exit above
    // was taken. A note whose envelope ended with its gains still above silence goes on through
    // its path below and ramps down.
    if (dryEnded && (endReached || (silentFrom >= 0 && samplesRendered >= silentFrom)))
    {
        renderChainTail (offset, numSamples, modulation);
    }
    else
    {
        switch (zone->sampleMode)
        {
            case QVZoneSnapshot::granularMode:      renderGranular (offset, numSamples, modulation); break;
            case QVZoneSnapshot::sliceStretchMode:  renderSliceStretch (offset, numSamples, modulation); break;
            default:
                if (source == streaming)
                    renderNormalStreaming (offset, numSamples, modulation);
                else
                    renderNormalFromMemory (offset, numSamples, modulation);
                break;
        }
    }

    // A stolen note fades out, all of it; the player goes back to its pool at its next
    // render, once this audio is mixed.
    if (isStealFading() && fadeOut (outputBuffer, offset, numSamples, outputSamples, stealFadeFrom, fadeSamples (stealFadeSeconds)))
        stealFaded = true;

    // A path that had nothing to play has cleared the player, and the count must stay at the zero
    // it was reset to.
    if (note >= 0)
        outputSamples += numSamples;

    straightLeft = straightRight = nullptr;
}

void QVWavePlayer::finishSubBlock (int offset, int numSamples, int written, std::shared_ptr<QVModulationData>& modulation,
                                   bool sampleEnded)
{
    // Closes a sub-block in a fixed order: silence after the last written sample, then effects,
    // group gain, the effect fade and the mix. start is taken before samplesRendered moves on,
    // since the fade counts from the sub-block's first sample.
    const auto start = samplesRendered;

    // Where the sample ended the group effects' input falls silent; their output fades from
    // there. From then on the whole sub-block counts, as time goes on for the effects.
    if (sampleEnded && silentFrom < 0)
        silentFrom = start + written;

    // With 1000 samples rendered and a sample that ends after 40 of 128, silentFrom becomes 1040
    // and samplesRendered 1128. Later calls pass 0 written samples and the count still grows by
    // the whole sub-block, which is what lets the fade reach its end.
    samplesRendered += silentFrom >= 0 ? numSamples : written;

    // The effects read the whole buffer, so what is left from an earlier sub-block has to go.
    if (written < numSamples)
        for (int channel = 0; channel < 2; ++channel)
            workBuffer.clear (channel, written, numSamples - written);

    const auto firstSample = firstSampleAt (offset);

    if (effectChain != nullptr && ! sampler.disableVoiceLevelEffects.load())
        effectChain->process (workBuffer, effectMidi, modulation, firstSample);

    // The group gain comes after the effects, so that a change of volume acts on their tail as
    // well as on the note.
    applyGroupGain (modulation.get(), numSamples, firstSample);

    auto mixed = written;

    if (silentFrom >= 0 && ! rendersDirect())
    {
        fadeChainOutput (start, numSamples);
        mixed = numSamples;
    }

    for (int channel = 0; channel < 2; ++channel)
        outputBuffer.addFrom (channel, offset, workBuffer, channel, 0, mixed);
}

void QVWavePlayer::fadeChainOutput (juce::int64 start, int numSamples) noexcept
{
    if (fadeOut (workBuffer, 0, numSamples, start, silentFrom, fadeSamples (chainFadeSeconds)))
        chainFaded = true;
}

void QVWavePlayer::renderChainTail (int offset, int numSamples, std::shared_ptr<QVModulationData>& modulation)
{
    // A path that ended without saying where fades from here.
    if (silentFrom < 0)
        silentFrom = samplesRendered;

    prepareRenderBuffers (2, numSamples);
    finishSubBlock (offset, numSamples, 0, modulation);
}

//==============================================================================
void QVWavePlayer::panGains (const juce::AudioBuffer<float>& sineTable, float pan, float& left, float& right) noexcept
{
    // Equal power: the two gains are sine and cosine of one angle, so pan 0 gives about 0.707 on
    // each side and pan -1 gives 1 and 0. The sum of several pans may exceed -1..1 and is cut
    // here. A quarter of the table's length stands for 90 degrees; the modulo keeps the rounded
    // index inside.
    const auto q = juce::jlimit (0.0f, 1.0f, 0.5f * pan + 0.5f);
    const auto size = QVMPESampler::wavetableLength;

    if (sineTable.getNumSamples() < size)
    {
        left = std::sin ((1.0f - q) * juce::MathConstants<float>::halfPi);
        right = std::sin (q * juce::MathConstants<float>::halfPi);
        return;
    }

    const auto* table = sineTable.getReadPointer (0);
    left = table[juce::roundToInt ((1.0f - q) * 0.25f * (float) size) % size];
    right = table[juce::roundToInt (q * 0.25f * (float) size) % size];
}

float QVWavePlayer::modulatedGroupValue (float value, const QVModulationData::Frame* frame, int groupIndex,
                                         const int* tags, int tagCount, int parameter) noexcept
{
    if (frame == nullptr)
        return value;

    const auto hasTags = tags != nullptr && tagCount > 0;

    // Outputs are applied in turn, each to the result of the one before, so their order in the
    // frame can matter.
    for (const auto& output : *frame)
    {
        if ((output.type != ampType && output.type != generalType) || output.level != groupLevel
            || output.parameter != parameter)
            continue;

        bool applies = true;

        // With a group or tags given, an output must share one tag or name the same group; with
        // neither, each output that passed the filter above applies.
        if (groupIndex >= 0 || hasTags)
        {
            applies = false;

            for (int i = 0; i < tagCount && ! applies; ++i)
                for (int j = 0; j < juce::jmin (output.tagCount, QVModulationTarget::maxTags); ++j)
                    if (tags[i] == output.tags[j])
                    {
                        applies = true;
                        break;
                    }

            if (! applies)
                applies = output.groupIndex == groupIndex;
        }

        if (applies)
            value = (float) output.applyTo ((double) value);
    }

    return value;
}

// Turns a sub-block into segments, one for each grid frame it touches, each a straight ramp of
// step, left gain and right gain. Pitch, pan and envelope are worked out once a frame and the
// ramps bridge the gaps. The memory path reads the segments; the slice and grain paths read the
// per-sample arrays that perSample fills in as well. It moves the envelope on by n samples, so it
// must run exactly once per sub-block.
void QVWavePlayer::computeFrameParameters (const QVZoneSnapshot& snd, int n, juce::int64 elapsedSamples,
                                           const QVModulationData* modulation, int firstSample, bool perSample)
{
    numSegments = 0;

    if (n <= 0)
        return;

    ensureSegmentCapacity (n);

    if (perSample && n > arrayCapacity)
    {
        arrayCapacity = n;
        stepArray.free();
        leftGainArray.free();
        rightGainArray.free();
        stepArray.malloc ((size_t) n);
        leftGainArray.malloc ((size_t) n);
        rightGainArray.malloc ((size_t) n);
    }

    firstSample = juce::jmax (0, firstSample);
    const auto phase = firstSample % frameLength;

    // Writes samples [from, from + length) of the frame begun last, whose first frameSamplesDone
    // samples were written before: the k-th sample of a frame has the start value plus k
    // increments, however the frame was split between sub-blocks.
    const auto writeRamps = [this, perSample] (int from, int length) noexcept
    {
        auto& segment = segments[numSegments++];
        segment.start = from;
        segment.length = length;
        segment.firstK = frameSamplesDone;
        segment.resumed = frameSamplesDone > 0;
        segment.stepStart = frameStepStart;
        segment.stepIncrement = frameStepIncrement;
        segment.leftStart = frameLeftStart;
        segment.leftIncrement = frameLeftIncrement;
        segment.rightStart = frameRightStart;
        segment.rightIncrement = frameRightIncrement;
        segment.groupGain = 1.0f;
        segment.groupGainIncrement = 0.0f;
        segment.groupGainRamps = false;

        if (perSample)
        {
            auto* steps = stepArray.get() + from;
            auto* lefts = leftGainArray.get() + from;
            auto* rights = rightGainArray.get() + from;

            for (int i = 0; i < length; ++i)
            {
                // k counts from 1, so the first sample of a frame already carries one increment
                // and the last sample of a whole frame lands on the target. A gain going from 0 to
                // 1 starts at 1 / frameLength.
                const auto k = (float) (frameSamplesDone + i + 1);
                steps[i] = frameStepStart + frameStepIncrement * k;
                lefts[i] = frameLeftStart + frameLeftIncrement * k;
                rights[i] = frameRightStart + frameRightIncrement * k;
            }
        }

        frameSamplesDone += length;
        const auto end = (float) frameSamplesDone;
        lastStep = frameStepStart + frameStepIncrement * end;
        leftGainSmoother.setCurrentAndTargetValue (frameLeftStart + frameLeftIncrement * end);
        rightGainSmoother.setCurrentAndTargetValue (frameRightStart + frameRightIncrement * end);
    };

    auto done = 0;

    // A sub-block that starts inside the frame the previous one began (a block split by a
    // MIDI event) goes on with that frame's ramps and envelope, as the whole block would.
    if (phase > 0 && frameSamplesLeft == frameLength - phase && lastStep >= 0.0f)
    {
        // The remaining length has to match the grid exactly. It does not for a note that starts
        // inside a frame, and such a note begins a new ramp in the loop below. The increments were
        // set when the frame began, so a change of pitch or pan waits for the next frame.
        done = juce::jmin (frameSamplesLeft, n);
        writeRamps (0, done);

        if (ampEnvEnabled)
            envelope.skipSamples (done);
    }

    const auto* group = snapshot != nullptr && juce::isPositiveAndBelow (snd.group, (int) snapshot->groups.size())
                          ? snapshot->groups[(size_t) snd.group].live.get() : nullptr;
    static const QVInstrumentLive neutral;
    const auto& instrument = snapshot != nullptr && snapshot->instrument != nullptr ? *snapshot->instrument : neutral;
    // A file rate of zero or less counts as the output rate. For a file at 44100 and an output at
    // 48000 rateFactor is 0.91875, the frames to advance per sample at the file's own pitch.
    const auto waveRate = snd.fileSampleRate > 0.0 ? snd.fileSampleRate : sampleRate;
    const auto rateFactor = sampleRate > 0.0 ? waveRate / sampleRate : 1.0;
    const auto& sineTable = sampler.getSineTable();

    const auto keyTrack = (double) snd.pitchKeyTrack;
    const auto root = (double) snd.rootNote;
    const auto ignoresKeyTrack = snd.tuningIgnoresKeyTrack;
    const auto soundTuning = snd.tuning;
    const auto soundPan = snd.pan;
    const auto soundVolume = snd.volume;
    const auto tunedNote = (double) tuningManager.getTunedNoteNumber (note);
    const auto* tags = groupTagCount > 0 ? groupTags : nullptr;

    // New frames begin on the grid, or where the player starts inside a frame.
    while (done < n)
    {
        const auto frameStart = done;
        // Cut at the next grid line or the sub-block's end. If frameLength were 64, a sub-block of
        // 100 samples with firstSample 10 would give segments of 54 and 46 samples, and f would be
        // 0 and then 1.
        const auto length = juce::jmin (frameLength - (firstSample + frameStart) % frameLength, n - frameStart);
        const auto f = (firstSample + frameStart) / frameLength;
        const auto* frame = modulationFrame (modulation, f);

        auto groupPan = group != nullptr ? group->pan.load() : 0.0f;
        auto groupTuning = group != nullptr ? group->tuning.load() : 0.0f;
        auto instrumentPan = instrument.pan.load();
        auto globalTuning = instrument.tuning.load();

        if (frame != nullptr && frame->getNumOutputs() > 0)
        {
            if (group != nullptr)
            {
                groupPan = frame->combine (groupPan, groupLevel, ampType, panParameter, groupIndex, -1, tags, groupTagCount);
                groupTuning = frame->combine (groupTuning, groupLevel, ampType, groupTuningParameter, groupIndex, -1,
                                              tags, groupTagCount);
            }

            instrumentPan = frame->combine (instrumentPan, instrumentLevel, ampType, panParameter, -1, -1, nullptr, 0);
            globalTuning = frame->combine (globalTuning, instrumentLevel, ampType, globalTuningParameter, -1, -1, nullptr, 0);
        }

        auto t = (double) (elapsedSamples + frameStart);

        if (sampleRate > 1.0)
            t /= sampleRate;

        auto p = tunedNote;
        // The glide is linear in semitones over the time since the note began: from 60 to 72 in
        // 0.5 seconds, p is 63 after 0.125 seconds. A glide time of zero or less counts as done.
        const auto progress = glideTime > 0.0f ? juce::jmin (1.0, t / (double) glideTime) : 1.0;

        if (glideStartNote >= 0 && p != (double) glideStartNote && progress < 1.0)
            p = (double) glideStartNote + progress * (p - (double) glideStartNote);

        const auto offsetSemitones = (double) globalTuning + (double) groupTuning + soundTuning;
        const double inputs[6] { p, pitchBend, offsetSemitones, root, keyTrack, ignoresKeyTrack ? 1.0 : 0.0 };

        // A steady note asks for the same ratio frame after frame.
        if (! std::equal (std::begin (inputs), std::end (inputs), std::begin (cachedRatioInputs)))
        {
            // ignoresKeyTrack keeps the tuning out of the key tracking. With note 72, root 60,
            // tracking 0.5, a tuning of 2 and no bend, the pitch rises 6 + 2 = 8 semitones;
            // otherwise the tuning is scaled too and it rises 14 x 0.5 = 7.
            cachedRatio = ignoresKeyTrack ? std::exp2 ((p + pitchBend - root) * keyTrack / 12.0) * std::exp2 (offsetSemitones / 12.0)
                                          : std::exp2 (((p + offsetSemitones) + pitchBend - root) * keyTrack / 12.0);
            std::copy (std::begin (inputs), std::end (inputs), std::begin (cachedRatioInputs));
        }

        const auto ratio = cachedRatio;
        const auto targetStep = (float) juce::jmin (maxStep, ratio * rateFactor);

        // Pan moves rarely: its gains are looked up again only when it does.
        const auto pan = instrumentPan + groupPan + soundPan;

        if (pan != cachedPan)
        {
            panGains (sineTable, pan, cachedPanLeft, cachedPanRight);
            cachedPan = pan;
        }

        const auto panLeft = cachedPanLeft, panRight = cachedPanRight;

        // One envelope value serves the whole frame: taking it moves the envelope by one sample,
        // and the skip after the ramps moves it by the other length - 1. The gains reach this
        // level at the end of a whole frame, so they trail the envelope.
        const auto envelopeLevel = ampEnvEnabled ? envelope.getNextSample() : 1.0f;
        const auto targetLeft = leftGain * envelopeLevel * panLeft * 0.5f * soundVolume;
        const auto targetRight = envelopeLevel * rightGain * panRight * 0.5f * soundVolume;

        // The first frame that starts silent after the envelope ended: from here the player
        // adds nothing more, and its group effects' output fades.
        if (silentFrom < 0 && ampEnvEnabled && ! envelope.isActive() && targetLeft == 0.0f && targetRight == 0.0f
            && std::abs (leftGainSmoother.getCurrentValue()) <= silenceLevel
            && std::abs (rightGainSmoother.getCurrentValue()) <= silenceLevel)
            silentFrom = elapsedSamples + frameStart;

        // The step starts at its target on the first frame of a note (either reset marks
        // it); gains always ramp.
        if (lastStep < 0.0f || smoothedPitchRatio < 0.0)
            lastStep = targetStep;

        smoothedPitchRatio = ratio;
        frameStepStart = lastStep;
        frameLeftStart = leftGainSmoother.getCurrentValue();
        frameRightStart = rightGainSmoother.getCurrentValue();
        // Divided by frameLength even when the grid cuts this frame short. A note that starts with
        // half a frame to go covers half the way to its target, and the next frame ramps on from
        // there.
        frameStepIncrement = (targetStep - frameStepStart) / (float) frameLength;
        frameLeftIncrement = (targetLeft - frameLeftStart) / (float) frameLength;
        frameRightIncrement = (targetRight - frameRightStart) / (float) frameLength;
        frameSamplesDone = 0;
        writeRamps (frameStart, length);

        if (ampEnvEnabled)
            envelope.skipSamples (length - 1);

        done += length;
    }

    // What is left of the last frame for the next sub-block. With a frameLength of 64, firstSample
    // 10 and n 100, 110 % 64 is 46 and 18 samples remain. The outer modulo turns a whole frame
    // into 0, which means that the next sub-block begins a new one.
    frameSamplesLeft = (frameLength - (firstSample + n) % frameLength) % frameLength;
}

const QVModulationData::Frame* QVWavePlayer::modulationFrame (const QVModulationData* modulation, int f) noexcept
{
    return modulation != nullptr && f >= 0 && f < modulation->getNumFrames() ? modulation->getFrame (f) : nullptr;
}

float QVWavePlayer::crossfadedSample (const float* data, juce::int64 frame, const QVZoneSnapshot& snd) const noexcept
{
    // The crossfade fields have to be set for this zone first. In the region the tail at frame is
    // blended with the lead-in the same distance past crossfadeSourceStart, and data must hold
    // both frames.
    if (crossfadeActive && frame >= crossfadeRegionStart && frame < crossfadeRegionStart + crossfadeLength)
    {
        const auto t = (float) (frame - crossfadeRegionStart) / (float) crossfadeLength;
        const auto lead = crossfadeSourceStart + (frame - crossfadeRegionStart);
        return blendCrossfade (data[frame], data[lead], t, snd.audio.crossfadeMode == QVZoneAudio::linearCrossfade);
    }

    return data[frame];
}

float QVWavePlayer::groupGainTarget (const QVModulationData* modulation, int f) const noexcept
{
    // Needs zone and snapshot set, which computeGroupGainSegments() and applyGroupGain() check.
    // Tag volumes multiply; modulation acts on the group's part alone, and the tags' product is
    // applied after it. A tag or group index outside the snapshot counts as a gain of 1.
    const auto& snd = *zone;

    auto tagGain = 1.0f;

    for (const auto tag : snd.tags)
        if (juce::isPositiveAndBelow (tag, (int) snapshot->tags.size()))
            tagGain *= snapshot->tags[(size_t) tag]->volume.load();

    const auto* groupState = juce::isPositiveAndBelow (snd.group, (int) snapshot->groups.size()) ? &snapshot->groups[(size_t) snd.group]
                                                                                                 : nullptr;
    const auto* group = groupState != nullptr ? groupState->live.get() : nullptr;
    auto groupGain = group != nullptr ? group->volume.load() * group->modVolume.load() : 1.0f;

    if (group != nullptr && modulation != nullptr && f >= 0 && f < modulation->getNumFrames())
    {
        if (const auto* frame = modulation->getFrame (f); frame != nullptr && frame->getNumOutputs() > 0)
        {
            const auto* tags = ! groupState->tags.empty() ? groupState->tags.data() : nullptr;
            groupGain = frame->combine (groupGain, groupLevel, ampType, ampVolumeParameter, groupState->groupIndex, -1, tags,
                                        (int) groupState->tags.size());
        }
    }

    return tagGain * groupGain;
}

void QVWavePlayer::beginGroupGainFrame (const QVModulationData* modulation, int gridSample) noexcept
{
    gridSample = juce::jmax (0, gridSample);
    groupGainSmoother.setTargetValue (groupGainTarget (modulation, gridSample / frameLength));

    // The line runs to the frame's end on the grid, not to the end of the sub-block that
    // begins it: a frame cut by a host block or a MIDI event ramps as it would in one piece.
    const auto length = frameLength - gridSample % frameLength;
    // skip() takes the smoother to the frame's end right away, and the samples between are
    // computed from start and increment. Calling this twice for one frame would therefore start
    // its line at the end value.
    groupGainFrameStart = groupGainSmoother.getCurrentValue();
    groupGainFrameIncrement = (groupGainSmoother.skip (length) - groupGainFrameStart) / (float) length;
    groupGainFrameDone = 0;
}

// The counterpart of applyGroupGain() for notes that render direct: it stores the gain line in
// each segment for the renderer to fold in. Both move groupGainFrameDone on, so a sub-block runs
// through one of them and not both, or its line would advance twice.
void QVWavePlayer::computeGroupGainSegments (const QVModulationData* modulation, int numSamples, int firstSample)
{
    if (zone == nullptr || snapshot == nullptr || numSamples <= 0)
        return;

    // The segments begin and continue frames where the group gain's frames do.
    for (int s = 0; s < numSegments; ++s)
    {
        auto& segment = segments[s];

        if (! segment.resumed)
            beginGroupGainFrame (modulation, firstSample + segment.start);

        // This line starts with no increment on its first sample, unlike the step and pan gains,
        // whose first sample already has one; the per-sample code adds the increment after each
        // sample.
        segment.groupGain = groupGainFrameStart + groupGainFrameIncrement * (float) groupGainFrameDone;
        segment.groupGainRamps = groupGainFrameIncrement != 0.0f;
        segment.groupGainIncrement = groupGainFrameIncrement;
        groupGainFrameDone += segment.length;
    }

    groupGainSamplesLeft = (frameLength - (firstSample + numSamples) % frameLength) % frameLength;
}

void QVWavePlayer::applyGroupGain (const QVModulationData* modulation, int numSamples, int firstSample)
{
    if (zone == nullptr || snapshot == nullptr || numSamples <= 0)
        return;

    firstSample = juce::jmax (0, firstSample);
    const auto phase = firstSample % frameLength;

    // A sub-block that starts inside the frame the previous one began goes on along that
    // frame's line; new frames begin on the grid.
    const auto continues = phase > 0 && groupGainSamplesLeft == frameLength - phase;

    for (int start = 0; start < numSamples;)
    {
        const auto resumed = continues && start == 0;
        const auto length = juce::jmin (resumed ? groupGainSamplesLeft : frameLength - (firstSample + start) % frameLength,
                                        numSamples - start);

        if (! resumed)
            beginGroupGainFrame (modulation, firstSample + start);

        // Each sample's gain from the frame's start, so that the line does not depend on
        // where the frame was cut.
        const auto from = groupGainFrameStart + groupGainFrameIncrement * (float) groupGainFrameDone;

        for (int channel = 0; channel < workBuffer.getNumChannels(); ++channel)
        {
            if (groupGainFrameIncrement != 0.0f)
            {
                auto* data = workBuffer.getWritePointer (channel, start);

                for (int i = 0; i < length; ++i)
                    data[i] *= groupGainFrameStart + groupGainFrameIncrement * (float) (groupGainFrameDone + i);
            }
            else if (from != 1.0f)
            {
                workBuffer.applyGain (channel, start, length, from);
            }
        }

        groupGainFrameDone += length;
        start += length;
    }

    groupGainSamplesLeft = (frameLength - (firstSample + numSamples) % frameLength) % frameLength;
}

bool QVWavePlayer::boundTravel (const RampSegment* segmentsToPlay, int count, float stepLimit, std::uint64_t& travel) noexcept
{
    travel = 0;

    for (int s = 0; s < count; ++s)
    {
        const auto& segment = segmentsToPlay[s];
        const auto firstStep = segment.stepStart + segment.stepIncrement * (float) (segment.firstK + 1);
        const auto lastStep = segment.stepStart + segment.stepIncrement * (float) (segment.firstK + segment.length);

        // A step ramps linearly and float rounding keeps it monotonic: its ends bound it.
        if (! (juce::jmin (firstStep, lastStep) >= 0.0f && juce::jmax (firstStep, lastStep) <= stepLimit) || segment.length < 0)
            return false;

        // Each sample is counted at its segment's largest step, in fixed point with 32 fraction
        // bits. 64 samples ramping from 1.0 to 1.5 count as 96 frames, more than they travel, so a
        // start plus travel that stays below a limit shows that the real position does too.
        travel += (std::uint64_t) segment.length * QVMemorySpanRenderer::stepToFixed (juce::jmax (firstStep, lastStep));
    }

    return true;
}

//==============================================================================
void QVWavePlayer::renderNormalFromMemory (int offset, int numSamples, std::shared_ptr<QVModulationData>& modulation)
{
    const auto& snd = *zone;

    const auto loopEnabled = snd.audio.loopEnabled;
    const auto loopStart = (juce::int64) snd.audio.getEffectiveLoopStart();
    const auto loopEndFrame = (juce::int64) snd.audio.getEffectiveLoopEnd();
    const auto crossfade = (juce::int64) snd.audio.getEffectiveLoopCrossfade();

    crossfadeActive = loopEnabled && ! leavingLoop && crossfade >= 1;

    if (crossfadeActive)
    {
        // With loopStart 1000, loopEndFrame 1999 and a crossfade of 100, the lead-in is 900..999
        // and the region 1900..1999. With loopStart 30 there are only 30 frames of lead-in, and
        // the region shrinks to 1970..1999. With loopStart 0 there are none, and the crossfade is
        // switched off.
        crossfadeSourceStart = juce::jmax ((juce::int64) 0, loopStart - crossfade);
        crossfadeLength = loopStart - crossfadeSourceStart;
        crossfadeRegionStart = crossfadeSourceStart + (loopEndFrame + 1) - loopStart;
        crossfadeActive = crossfadeLength >= 1;
    }

    const auto firstSample = firstSampleAt (offset);
    computeFrameParameters (snd, numSamples, samplesRendered, modulation.get(), firstSample, false);

    const auto* audio = snd.memoryAudio.get();

    if (audio != nullptr && audio != memoryView.audio)
        memoryView = MemoryView::of (*audio);

    // Without its audio the player can never sound again: it ends and goes back to its pool
    // rather than hold a place there in silence.
    if (audio == nullptr || memoryView.frames < 1)
    {
        clearPlaybackState();
        return;
    }

    const auto* x0 = memoryView.left;
    const auto* x1 = memoryView.right;
    const auto lastFrame = memoryView.frames - 1;
    const auto end = juce::jmin ((juce::int64) snd.audio.getEffectiveEnd(), lastFrame);
    const auto loopEnd = juce::jmin (loopEndFrame, lastFrame);
    const auto loopLength = loopEnd - loopStart + 1;
    const auto linearCrossfade = snd.audio.crossfadeMode == QVZoneAudio::linearCrossfade;

    auto looping = loopEnabled && ! leavingLoop;

    // Without group effects the samples are added straight into the output buffer (its
    // region was cleared) with the group and tag gain folded in; with them, into the work
    // buffer that the effects and then the group gain process.
    const auto direct = rendersDirect();
    float* outLeft;
    float* outRight;

    if (direct)
    {
        computeGroupGainSegments (modulation.get(), numSamples, firstSample);
        outLeft = (straightLeft != nullptr ? straightLeft : outputBuffer.getWritePointer (0)) + offset;
        outRight = (straightRight != nullptr ? straightRight : outputBuffer.getWritePointer (1)) + offset;
    }
    else
    {
        prepareRenderBuffers (2, numSamples);
        workBuffer.clear (0, numSamples);
        outLeft = workBuffer.getWritePointer (0);
        outRight = workBuffer.getWritePointer (1);
    }

    // Frames below this limit (and their partners) lie before the crossfade region and the
    // loop end or sample end, so they read straight from the source.
    auto plainLimit = looping ? loopEnd : end;

    // With a region from 1900, plainLimit is 1899: a read at frame 1898 interpolates with 1899,
    // which is still unblended.
    if (crossfadeActive)
        plainLimit = juce::jmin (plainLimit, crossfadeRegionStart - 1);

    const auto regionStart = crossfadeRegionStart;
    const auto regionEnd = crossfadeRegionStart + crossfadeLength;
    const auto leadShift = crossfadeSourceStart - crossfadeRegionStart;
    const auto regionLength = (float) crossfadeLength;
    const QVMemorySpanRenderer::Crossfade crossfadeSpan { regionStart, leadShift, regionLength, linearCrossfade };

    // The region blended beforehand plays as plainly as the rest of the loop; without it
    // (audio given otherwise than through a snapshot) each read is blended here.
    const auto* blended = snd.loopCrossfadeFrames.get();

    if (blended != nullptr && ! (crossfadeActive && blended->regionStart == regionStart && blended->length == crossfadeLength
                                 && blended->linear == linearCrossfade))
        blended = nullptr;

    const auto blendedShift = blended != nullptr ? (std::uint64_t) regionStart << 32 : 0;

    auto read = [&] (const float* data, juce::int64 frame) noexcept
    {
        if (crossfadeActive && frame >= regionStart && frame < regionEnd)
            return blendCrossfade (data[frame], data[frame + leadShift], (float) (frame - regionStart) / regionLength,
                                   linearCrossfade);

        return data[frame];
    };

    auto pos = position;
    auto written = 0;
    auto ended = false;
    auto firstSegment = 0;

    // Mostly the whole sub-block lies before every boundary: its segments then play in one
    // go, span after span with no check between them. The position goes through a double
    // between spans as below, so that both roads play the same fractions.
    if (std::uint64_t travel = 0; numSegments > 0 && pos >= 0.0 && pos < (double) ((juce::int64) 1 << 31)
                                  && plainLimit >= 1 && plainLimit < ((juce::int64) 1 << 31)
                                  && boundTravel (segments.get(), numSegments, (float) maxStep, travel))
    {
        // Positions below 2^31 frames fit a 64-bit fixed-point number with 32 fraction bits.
        // travel overestimates, so when even that stays short of plainLimit the whole sub-block
        // plays here; otherwise nothing is lost, and the loop below takes it in pieces.
        const auto start = QVMemorySpanRenderer::toFixed (pos);

        // A frame to spare: the double between spans rounds positions beyond 2^21 frames.
        if (start + travel + ((std::uint64_t) 1 << 32) < ((std::uint64_t) plainLimit << 32))
        {
            const auto finish = QVMemorySpanRenderer::renderSequence (x0, x1, outLeft + segments[0].start, outRight + segments[0].start,
                                                                      segments.get(), numSegments,
                                                                      sizeof (RampSegment), start, 0, prefetchDistance (travel, numSamples));
            pos = QVMemorySpanRenderer::toFrames (finish);
            written = segments[numSegments - 1].start + segments[numSegments - 1].length;
            firstSegment = numSegments;
        }
    }

    for (int s = firstSegment; s < numSegments && ! ended; ++s)
    {
        const auto& segment = segments[s];
        auto groupGain = segment.groupGain;

        // A preset's samples are mostly far larger than the cache, and every voice reads its own.
        const auto prefetchAhead = segment.prefetchDistance (numSamples);

        for (int n = 0; n < segment.length;)
        {
            const auto j = segment.start + n;

            // The samples from here to the next loop end, crossfade or sample end play as one
            // span, and so do those inside the crossfade up to the loop end; the sample that
            // meets a boundary plays below.
            if (pos >= 0.0 && pos < (double) ((juce::int64) 1 << 31))
            {
                auto span = segment.spanFrom (n, groupGain);
                const auto start = QVMemorySpanRenderer::toFixed (pos);
                auto run = QVMemorySpanRenderer::countPlainSamples (span, start, plainLimit);
                // No plain sample is left and the position is inside the region: the run is
                // counted again, this time up to the loop end or the region's last frame,
                // whichever comes first.
                const auto fading = run == 0 && looping && crossfadeActive && (juce::int64) pos >= regionStart;

                if (fading)
                    run = QVMemorySpanRenderer::countPlainSamples (span, start, juce::jmin (loopEnd, regionEnd - 1));

                if (run > 0)
                {
                    span.length = run;
                    std::uint64_t finish;

                    if (! fading)
                        finish = QVMemorySpanRenderer::renderPrefetching (x0, x1, outLeft + j, outRight + j, span, start,
                                                                          groupGain, prefetchAhead);
                    else if (blended != nullptr)
                        finish = QVMemorySpanRenderer::render (blended->frames.getReadPointer (0), blended->frames.getReadPointer (1),
                                                               outLeft + j, outRight + j, span, start - blendedShift, groupGain)
                                 + blendedShift;
                    else
                        finish = QVMemorySpanRenderer::renderCrossfade (x0, x1, outLeft + j, outRight + j, span, start,
                                                                        crossfadeSpan, groupGain);

                    pos = QVMemorySpanRenderer::toFrames (finish);
                    n += run;
                    written = segment.start + n;
                    continue;
                }
            }

            const auto k = (float) (segment.firstK + n + 1);
            auto next = pos + (double) (segment.stepStart + segment.stepIncrement * k);
            const auto i = (juce::int64) pos;
            const auto gainLeft = segment.leftStart + segment.leftIncrement * k;
            const auto gainRight = segment.rightStart + segment.rightIncrement * k;
            const auto sampleGroupGain = groupGain;

            if (segment.groupGainRamps)
                groupGain += segment.groupGainIncrement;

            ++n;

            if (i < plainLimit && (juce::int64) next <= plainLimit)
            {
                // Nothing to wrap, end or blend here.
                const auto f = (float) (pos - (double) i);
                outLeft[j] += interpolate (x0[i], x0[i + 1], f) * gainLeft * sampleGroupGain;
                outRight[j] += interpolate (x1[i], x1[i + 1], f) * gainRight * sampleGroupGain;
                pos = next;
                written = j + 1;
                continue;
            }

            juce::int64 partner;

            if (looping)
            {
                // In a loop of 1000..1999, position 1999.25 interpolates between frame 1999 and
                // frame 1000, as if the loop were joined there. A next of 2000.5 lies past the
                // loop end and becomes 1000.5, keeping its fraction.
                partner = loopEnd < i + 1 ? loopStart : i + 1;

                if (loopEnd < (juce::int64) next)
                {
                    // A loop of no length cannot be wrapped by subtraction: the while loop would
                    // not end.
                    if (loopLength <= 0)
                        next = (double) loopStart;
                    else
                        while ((juce::int64) next > loopEnd)
                            next -= (double) loopLength;

                    // A scheduled exit takes effect at this wrap. The position has already jumped
                    // back by one loop, so the note plays from the loop start once more and then
                    // on past the loop end to the sample end.
                    if (loopExitScheduled)
                    {
                        loopExitScheduled = false;
                        leavingLoop = true;
                        looping = false;
                    }
                }
            }
            else
            {
                if (i > end)
                {
                    ended = true;
                    break;
                }

                // Interpolation never reads beyond the end of what is played.
                if (end < (juce::int64) next)
                {
                    // The next read would lie past the end, so this is the last sample. It still
                    // sounds, interpolated with itself, which holds frame i.
                    ended = true;
                    partner = i;
                }
                else
                {
                    partner = juce::jmin (i + 1, end);
                }
            }

            if (gainLeft != 0.0f || gainRight != 0.0f)
            {
                const auto f = (float) (pos - (double) i);
                outLeft[j] += interpolate (read (x0, i), read (x0, partner), f) * gainLeft * sampleGroupGain;
                outRight[j] += interpolate (read (x1, i), read (x1, partner), f) * gainRight * sampleGroupGain;
            }

            // Leaving the loop at a wrap also ends the crossfade for the frames from here on.
            if (leavingLoop && crossfadeActive)
            {
                crossfadeActive = false;
                plainLimit = end;
            }

            pos = next;
            written = j + 1;

            if (ended)
                break;
        }
    }

    position = pos;

    // direct was taken once at the top, as the setting behind it may change during the render.
    // Where the samples went and how they are finished have to agree: this branch has the group
    // gain folded in, the other still needs it.
    if (direct)
        samplesRendered += written;
    else
        finishSubBlock (offset, numSamples, written, modulation, ended);

    // The player goes back to its pool at its next render, once this audio is mixed.
    if (ended)
        endReached = true;
}

//==============================================================================
void QVWavePlayer::renderNormalStreaming (int offset, int numSamples, std::shared_ptr<QVModulationData>& modulation)
{
    QVStreamedWaveRenderer::render (*this, offset, numSamples, modulation);
}

//==============================================================================
float QVWavePlayer::cubicInterpolate (double x, const float* data, int last) noexcept
{
    if (last < 0)
        return 0.0f;

    if (x < 0.0)
        return data[0];

    if (x > (double) last)
        return data[last];

    const auto i = (int) x;
    const auto u = (float) (x - (double) i);
    // Catmull-Rom through four frames, passing exactly through p1 at u = 0 and p2 at u = 1.
    // Neighbours beyond either end repeat the end frame, and so does a position outside the data,
    // so last must be the index of the last frame and not the count.
    const auto p0 = data[juce::jmax (i, 1) - 1];
    const auto p1 = data[i];
    const auto p2 = data[juce::jmin (i + 1, last)];
    const auto p3 = data[juce::jmin (i + 2, last)];

    return p1 + u * ((p2 - p0) * 0.5f + u * ((p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) + u * ((p3 - p0) * 0.5f + 1.5f * (p1 - p2))));
}

void QVWavePlayer::renderSliceSample (SliceVoice& voice, const SliceParameters& parameters, const float* left,
                                      const float* right, int length, double step, float& outLeft, float& outRight) noexcept
{
    // Adds one output sample of one slice and moves it on. voice.position is in source frames and
    // age in output samples, so a higher pitch speeds up the reading but not the envelope.
    if (! voice.active || left == nullptr || length < 1)
        return;

    auto w = 1.0f;

    if (parameters.envelope < 100.0f)
    {
        // 100 means no decay. At 0 the exponent is 0.2 and the level is down to about 0.13
        // halfway; at 50 e is 32, the exponent 6.4, and halfway it is still about 0.99. Past the
        // slice's duration the level is 0.
        const auto e = parameters.envelope > 0.0f ? std::exp2 (parameters.envelope / 10.0f) : 1.0f;
        const auto phase = (double) voice.age / juce::jmax (1.0, voice.duration);
        w = phase < 1.0 ? juce::jmax (0.0f, 1.0f - (float) std::pow (phase, 0.2 * (double) e)) : 0.0f;
    }

    w *= voice.gain;

    if (voice.direction < 1)
    {
        // Backwards, the slice turns round at loopStart by reflection: with loopStart 1000 a
        // position of 995.5 becomes 1004.5.
        if (voice.position <= voice.loopStart)
        {
            voice.direction = 1;
            voice.position = voice.loopStart + (voice.loopStart - voice.position);
        }
    }
    else if (voice.looping && parameters.loopMode == 1)
    {
        // Mode 1 repeats loopStart..loopEnd and keeps the overshoot: in a loop from 1000 to 2000,
        // 2003 becomes 1003.
        if (voice.position >= voice.loopEnd && voice.loopEnd > voice.loopStart)
            voice.position = voice.loopStart + std::fmod (voice.position - voice.loopEnd, voice.loopEnd - voice.loopStart);
    }
    else if (voice.looping && parameters.loopMode == 2)
    {
        // Mode 2 plays to and fro: it turns at the slice's last frame, not at loopEnd, and comes
        // back to loopStart.
        const auto turn = (double) (voice.endFrame - 1);

        if (voice.position >= turn)
        {
            voice.direction = -1;
            voice.position = turn - (voice.position - turn);
        }
    }
    else
    {
        if (voice.position >= (double) voice.endFrame)
        {
            voice.active = false;
            return;
        }

        // A slice that does not loop ends at endFrame, with its last 2 ms faded. remaining is in
        // output samples, hence the division by the step: at 48000 the fade is 96 samples, and 48
        // to go give half the level.
        const auto remaining = ((double) voice.endFrame - voice.position) / juce::jmax (step, 0.000001);
        const auto fade = parameters.sampleRate * 0.002;

        if (remaining < fade)
            w *= (float) (remaining / fade);
    }

    const auto l = cubicInterpolate (voice.position, left, length - 1);
    outLeft += l * w;
    outRight += (right != nullptr ? cubicInterpolate (voice.position, right, length - 1) : l) * w;

    ++voice.age;
    voice.position += voice.direction < 1 ? -step : step;
}

void QVWavePlayer::renderSliceStretch (int offset, int numSamples, std::shared_ptr<QVModulationData>& modulation)
{
    const auto& snd = *zone;
    prepareRenderBuffers (2, numSamples);
    computeFrameParameters (snd, numSamples, samplesRendered, modulation.get(), firstSampleAt (offset));

    const auto bpm = (double) tempoManager.getBpm();
    // Tempo is held within 1 to 999 beats per minute; 16.65 is 999 / 60. At 120 and 48000 samples
    // a second a beat lasts 24000 samples. It is read once per sub-block, so a tempo change takes
    // effect at the next one.
    const auto beatsPerSecond = bpm < 1.0 ? 1.0 / 60.0 : (bpm > 999.0 ? 16.65 : bpm / 60.0);
    const auto outputRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const auto beatsPerSample = beatsPerSecond / outputRate;

    const auto* table = snd.sliceTable.get();
    const auto* audio = snd.memoryAudio.get();

    if (table == nullptr || table->slicePositions.empty() || audio == nullptr || audio->getNumSamples() < 1)
        return;

    const auto audioLength = juce::jmin (audio->getNumSamples(), juce::jmax (1, snd.audio.playableLength));
    const auto* left = audio->getReadPointer (0);
    const auto* right = audio->getNumChannels() > 1 ? audio->getReadPointer (1) : nullptr;
    const auto sliceCount = (int) juce::jmin (table->slicePositions.size(), table->sliceBeatPositions.size());
    const auto lengthInBeats = juce::jmax (0.001, table->lengthInBeats);

    if (! slicesStarted)
    {
        slicesStarted = true;
        sliceIndex = 0;
        lastSliceTable = table;
    }
    else if (table != lastSliceTable)
    {
        lastSliceTable = table;
        // A new table arrived while the note plays: it goes on with the first slice after the
        // current beat. When there is none, sliceIndex stays at sliceCount and nothing starts
        // until the beat wraps. The slice now sounding is not cut.
        sliceIndex = sliceCount;

        for (int k = 0; k < sliceCount; ++k)
            if (table->sliceBeatPositions[(size_t) k] > beatPosition)
            {
                sliceIndex = k;
                break;
            }

        beatPosition = juce::jmin (beatPosition, lengthInBeats);
    }

    auto startSlice = [&] (int k)
    {
        if (currentSlice.active)
        {
            // The old slice fades over 3 ms, 144 samples at 48000, while the new one starts. There
            // is one place for a fading slice: one still fading there is dropped.
            fadingSlice = currentSlice;
            fadingSliceStep = fadingSlice.gain / (float) juce::jmax (1.0, 0.003 * outputRate);
        }

        const auto lastAudioFrame = audioLength - 1;
        const auto start = juce::jlimit (0, lastAudioFrame, table->slicePositions[(size_t) k]);
        const auto nextStart = k + 1 < sliceCount ? table->slicePositions[(size_t) k + 1] : table->endFrame + 1;
        // end is one past the slice's last frame and lies at least one frame after start, even if
        // positions repeat or run backwards in the table.
        const auto end = nextStart <= start ? start + 1 : juce::jmin (nextStart, juce::jmax (start + 1, audioLength));
        const auto nextBeat = k + 1 < sliceCount ? table->sliceBeatPositions[(size_t) k + 1] : lengthInBeats;

        SliceVoice voice;
        voice.active = true;
        voice.position = (double) start;
        voice.direction = 1;
        voice.endFrame = end;
        voice.gain = 1.0f;
        voice.age = 0;
        // How long the slice is due to sound, in output samples: half a beat at 120 and 48000
        // gives 12000. The slice envelope measures its phase against it.
        voice.duration = juce::jmax (1.0, (nextBeat - table->sliceBeatPositions[(size_t) k]) / beatsPerSample);

        // The stretch loop runs between rising zero crossings near the middle and the end.
        const auto length = end - start;
        auto loopStartFrame = start + length / 2;
        auto loopEndFrame = end;

        if (length > 1)
        {
            const auto middle = start + length / 2;
            auto found = false;

            // Searches outwards from the middle by up to a quarter of the length, trying the
            // earlier frame first. For a slice of 4000 frames from 0 that covers 1000 to 3000.
            // Without a crossing the loop starts at the middle itself.
            for (int k2 = 0; k2 <= length / 4 && ! found; ++k2)
            {
                const auto before = middle - k2;
                const auto after = middle + k2;

                if (before > start && before < audioLength && isRisingZeroCrossing (left, right, before))
                {
                    loopStartFrame = before;
                    found = true;
                }
                else if (after < end && after > 0 && after < audioLength && isRisingZeroCrossing (left, right, after))
                {
                    loopStartFrame = after;
                    found = true;
                }
            }

            // Searches back from the slice's end over its last quarter and stops short of
            // loopStartFrame, so the loop end stays after the loop start.
            for (int frame = end - 1; frame > juce::jmax (end - 1 - length / 4, loopStartFrame); --frame)
                if (frame > 0 && frame < audioLength && isRisingZeroCrossing (left, right, frame))
                {
                    loopEndFrame = frame;
                    break;
                }
        }

        voice.loopStart = (double) loopStartFrame;
        voice.loopEnd = (double) loopEndFrame;
        // A loop of 63 frames or fewer is not repeated; such a slice plays through to its end and
        // fades.
        voice.looping = length > 1 && loopEndFrame - loopStartFrame > 63;
        currentSlice = voice;
    };

    // The slice envelope of each frame, with its group-level modulation.
    const auto* tags = groupTagCount > 0 ? groupTags : nullptr;
    const auto* steps = stepArray.get();
    auto* outLeft = workBuffer.getWritePointer (0);
    auto* outRight = workBuffer.getWritePointer (1);

    const auto firstSample = firstSampleAt (offset);

    // Frames on the block's grid, as computeFrameParameters steps them.
    for (int frameStart = 0, frameEnd = 0; frameStart < numSamples; frameStart = frameEnd)
    {
        frameEnd = juce::jmin (numSamples, frameStart + frameLength - (firstSample + frameStart) % frameLength);
        const auto f = (firstSample + frameStart) / frameLength;
        const auto* frame = modulationFrame (modulation.get(), f);

        SliceParameters parameters;
        parameters.loopMode = snd.sliceLoopMode;
        parameters.sampleRate = outputRate;
        parameters.envelope = juce::jlimit (0.0f, 100.0f, modulatedGroupValue (snd.sliceEnvelope, frame, groupIndex, tags,
                                                                              groupTagCount, sliceEnvelopeParameter));

        for (int j = frameStart; j < frameEnd; ++j)
        {
            // A loop, as several slices may fall due on one sample; the last one started is then
            // the one that plays on. The 1e-9 absorbs the rounding that builds up in beatPosition
            // from adding a small fraction per sample.
            while (sliceIndex < sliceCount && beatPosition + 1e-9 >= table->sliceBeatPositions[(size_t) sliceIndex])
                startSlice (sliceIndex++);

            auto sumLeft = 0.0f, sumRight = 0.0f;
            const auto step = (double) steps[j];

            renderSliceSample (currentSlice, parameters, left, right, audioLength, step, sumLeft, sumRight);

            if (fadingSlice.active)
            {
                renderSliceSample (fadingSlice, parameters, left, right, audioLength, step, sumLeft, sumRight);
                fadingSlice.gain -= fadingSliceStep;

                if (fadingSlice.gain <= 0.0f)
                    fadingSlice.active = false;
            }

            outLeft[j] = sumLeft * leftGainArray[j];
            outRight[j] = sumRight * rightGainArray[j];

            beatPosition += beatsPerSample;

            if (beatPosition >= lengthInBeats)
            {
                // The overshoot is carried into the next pass, so the rhythm does not drift by a
                // fraction of a sample each time round.
                beatPosition = juce::jmax (0.0, beatPosition - lengthInBeats);
                sliceIndex = 0;
            }
        }
    }

    // The sub-block counts as full, as the slices start over with each pass. Nothing in this path
    // sets endReached, so the length of the sample does not end the note.
    finishSubBlock (offset, numSamples, numSamples, modulation);
}

//==============================================================================
void QVWavePlayer::renderGranular (int offset, int numSamples, std::shared_ptr<QVModulationData>& modulation)
{
    const auto& snd = *zone;
    prepareRenderBuffers (2, numSamples);
    computeFrameParameters (snd, numSamples, samplesRendered, modulation.get(), firstSampleAt (offset));

    const auto* audio = snd.memoryAudio.get();

    if (audio == nullptr || audio->getNumSamples() < 1)
        return;

    const auto audioLast = audio->getNumSamples() - 1;
    const auto regionStart = juce::jlimit (0, audioLast, snd.audio.getEffectiveStart());
    const auto regionEnd = juce::jlimit (regionStart, audioLast, snd.audio.getEffectiveEnd());
    // regionLength is the index of the region's last frame, counted from its start: a region of
    // 100..1099 gives 999. Grain positions are relative to the region, because both pointers are
    // moved to its start.
    const auto regionLength = regionEnd - regionStart;
    const auto* left = audio->getReadPointer (0) + regionStart;
    const auto* right = audio->getReadPointer (audio->getNumChannels() > 1 ? 1 : 0) + regionStart;

    const auto outputRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const auto fileRate = snd.fileSampleRate > 0.0 ? snd.fileSampleRate : outputRate;
    // A one-pole factor with a time constant of 20 ms: at 48000 the level closes about 0.1 percent
    // of its gap per sample.
    const auto smoothing = 1.0f - (float) std::exp (-1.0 / (0.02 * outputRate));
    const auto* tags = groupTagCount > 0 ? groupTags : nullptr;
    const auto* steps = stepArray.get();
    auto* outLeft = workBuffer.getWritePointer (0);
    auto* outRight = workBuffer.getWritePointer (1);

    const auto firstSample = firstSampleAt (offset);

    // Frames on the block's grid, as computeFrameParameters steps them.
    for (int frameStart = 0, frameEnd = 0; frameStart < numSamples; frameStart = frameEnd)
    {
        frameEnd = juce::jmin (numSamples, frameStart + frameLength - (firstSample + frameStart) % frameLength);
        const auto f = (firstSample + frameStart) / frameLength;
        const auto* frame = modulationFrame (modulation.get(), f);
        auto value = [&] (float base, int code) { return modulatedGroupValue (base, frame, groupIndex, tags, groupTagCount, code); };

        const auto grainPosition = juce::jlimit (0.0f, 1.0f, value (snd.grainPosition, grainPositionParameter));
        const auto grainScan = juce::jlimit (-4.0f, 4.0f, value (snd.grainScan, grainScanParameter));
        const auto grainSize = juce::jlimit (0.0f, 2000.0f, value (snd.grainSize, grainSizeParameter));
        const auto density = juce::jlimit (0.1f, 500.0f, value (snd.grainDensity, grainDensityParameter));
        const auto positionScatter = juce::jlimit (0.0f, 10000.0f, value (snd.grainPositionScatter, grainPositionScatterParameter));
        const auto pitchScatter = juce::jlimit (0.0f, 48.0f, value (snd.grainPitchScatter, grainPitchScatterParameter));
        const auto intervalChance = juce::jlimit (0.0f, 1.0f, value (snd.grainIntervalChance, grainIntervalChanceParameter));
        const auto panScatter = juce::jlimit (0.0f, 1.0f, value (snd.grainPanScatter, grainPanScatterParameter));
        const auto reverse = juce::jlimit (0.0f, 1.0f, value (snd.grainReverse, grainReverseParameter));
        const auto windowShape = snd.grainWindow;
        const auto numIntervals = juce::jlimit (0, QVZoneSnapshot::maxGrainIntervals, snd.numGrainIntervals);

        // Samples between grain starts: a density of 20 at 48000 gives 2400.
        const auto interval = outputRate / juce::jmax (0.1, (double) density);
        // A grainScan of 1 crosses the region in the time the sound itself would take: a region of
        // 96000 frames at 48000 moves 1/96000 per sample, 2 seconds a pass. Up to 1.0e-6 either
        // way the scan stands still.
        const auto scanPerSample = std::abs (grainScan) > 1.0e-6f
                                     ? (double) grainScan * fileRate / (((double) regionLength + 1.0) * outputRate)
                                     : 0.0;

        auto startGrain = [&] (double step)
        {
            auto slot = -1;

            for (int k = 0; k < numGrainSlots; ++k)
            {
                // The search starts after the slot used last. When all slots are busy the grain is
                // left out, and no sounding grain is cut.
                const auto candidate = (nextGrainSlot + k) % numGrainSlots;

                if (! grains[candidate].active)
                {
                    slot = candidate;
                    break;
                }
            }

            if (slot < 0)
                return;

            nextGrainSlot = (slot + 1) % numGrainSlots;

            auto pitchOffset = (2.0 * random.nextDouble() - 1.0) * (double) pitchScatter;

            if (numIntervals > 0 && random.nextDouble() < (double) intervalChance)
                pitchOffset += (double) snd.grainIntervals[random.nextInt (numIntervals)];

            auto& grain = grains[slot];
            grain.active = true;
            grain.pitchRatio = std::exp2 (pitchOffset / 12.0);
            grain.reversed = random.nextDouble() < (double) reverse;
            grain.length = juce::jmax (1, juce::roundToInt ((double) grainSize * outputRate / 1000.0));
            grain.age = 0;

            // The source frames this grain will cover if the step stays as it is now. It is used
            // to place the grain, so that its far end falls in the region too.
            const auto span = (double) grain.length * step * grain.pitchRatio;
            // While the scan offset is 0 the position is cut to 0..1, so a position of 1 stays at
            // the end. With an offset it wraps instead: 0.9 + 0.3 plays at 0.2.
            auto where = (double) grainPosition + scanOffset;
            where = scanOffset == 0.0 ? juce::jlimit (0.0, 1.0, where) : where - std::floor (where);

            auto startOffset = (double) regionLength * where
                             + (2.0 * random.nextDouble() - 1.0) * (double) positionScatter * fileRate / 1000.0;

            // Folded back into the region by reflection.
            const auto range = (double) regionLength - span;

            // A grain as long as the region or longer starts from offset 0; reading forwards, it
            // holds the last frame once it has run past it.
            if (range <= 0.0)
            {
                startOffset = 0.0;
            }
            else
            {
                // With a range of 1000, a start of 1300 folds back to 700, and -200 goes through
                // 1800 to 200.
                const auto period = 2.0 * range;
                startOffset = std::fmod (startOffset, period);

                if (startOffset < 0.0)
                    startOffset += period;

                if (startOffset > range)
                    startOffset = period - startOffset;
            }

            // A reversed grain starts at the far end of its span and reads back to startOffset,
            // covering the same frames.
            grain.position = grain.reversed ? juce::jmin (startOffset + span, (double) regionLength) : startOffset;

            if (panScatter > 0.0f)
            {
                // At the centre the angle is 45 degrees and both gains are 1, the same as without
                // scatter. Full scatter spreads the angle over 0 to 90 degrees, where one side has
                // about 1.414 and the other 0 at the extremes.
                const auto angle = (1.0 + (2.0 * random.nextDouble() - 1.0) * (double) panScatter) * juce::MathConstants<double>::pi / 4.0;
                grain.leftGain = (float) (std::cos (angle) * juce::MathConstants<double>::sqrt2);
                grain.rightGain = (float) (std::sin (angle) * juce::MathConstants<double>::sqrt2);
            }
            else
            {
                grain.leftGain = grain.rightGain = 1.0f;
            }

            ++grainsInUse;
        };

        for (int j = frameStart; j < frameEnd; ++j)
        {
            const auto step = (double) steps[j];

            if (scanPerSample != 0.0)
            {
                // Wrapped on each sample to stay in 0..1, whichever way the scan runs; subtracting
                // the floor turns -0.1 into 0.9.
                scanOffset += scanPerSample;
                scanOffset -= std::floor (scanOffset);
            }

            if (firstGrainPending)
            {
                firstGrainPending = false;
                grainClock = 0.0;
                startGrain (step);
            }
            else
            {
                grainClock += 1.0;

                if (grainClock >= interval)
                {
                    startGrain (step);
                    // Subtracting the interval keeps its fraction: at 2400.5 samples the gaps are
                    // 2401 and 2400 in turn. When the density has jumped up and a whole interval
                    // is still left over, the clock starts afresh instead of sending a burst of
                    // grains.
                    grainClock -= interval;

                    if (grainClock >= interval)
                        grainClock = 0.0;
                }
            }

            auto sumLeft = 0.0f, sumRight = 0.0f;
            auto active = 0;

            for (auto& grain : grains)
            {
                if (! grain.active)
                    continue;

                ++active;
                // The phase runs from 0 on the first sample to just under 1 on the last, as the
                // age is counted up after the read.
                const auto w = grainWindow (windowShape, (float) grain.age / (float) grain.length);
                sumLeft += w * cubicInterpolate (grain.position, left, regionLength) * grain.leftGain;
                sumRight += w * cubicInterpolate (grain.position, right, regionLength) * grain.rightGain;

                const auto move = step * grain.pitchRatio;
                grain.position += grain.reversed ? -move : move;

                if (++grain.age >= grain.length)
                {
                    grain.active = false;
                    --grainsInUse;
                }
            }

            // Grains that do not match each other add up in power, so the sum is divided by the
            // root of their number: four active grains are scaled by 0.5. With none the divisor is
            // 1.
            const auto target = 1.0f / std::sqrt ((float) juce::jmax (1, active));

            if (! normalisationValid)
            {
                normalisationGain = target;
                normalisationValid = true;
            }
            else
            {
                normalisationGain += smoothing * (target - normalisationGain);
            }

            outLeft[j] = sumLeft * normalisationGain * leftGainArray[j];
            outRight[j] = sumRight * normalisationGain * rightGainArray[j];
        }
    }

    finishSubBlock (offset, numSamples, numSamples, modulation);
}
