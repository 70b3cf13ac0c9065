/*
 * Keeps an ordered list of modulators in step with a `modulators` element and turns their outputs
 * into modulation data, frame by frame. For a block, renderBlock takes the published settings,
 * pushes the controller inputs, then walks frame starts and note events in sample order, advancing
 * the modulators to each point. A value goes from getCurrentOutput into frameOutput, then through
 * each binding's translation into the block's data. frameOutput and samplesAhead outlive the
 * block: one carries a frame across the block's edge, the other accounts for a sample taken early
 * at a start. The list changes without a lock, so rebuild it only while no block renders.
 */
#include "engine/modulation/QVModulatorSet.h"

#include "engine/modulation/QVEnvelopeModulator.h"
#include "engine/modulation/QVLFOModulator.h"
#include "engine/modulation/QVMPEPressureModulator.h"
#include "engine/modulation/QVMPETimbreModulator.h"
#include "engine/modulation/QVMidiCCModulator.h"
#include "engine/modulation/QVMidiVelocityModulator.h"
#include "engine/modulation/QVRandomModulator.h"
#include "shared/QVIdentifiers.h"

QVModulatorSet::QVModulatorSet (QVModulationModel& instrumentToUse, QVMPESampler* samplerToUse)
    : instrument (instrumentToUse),
      sampler (samplerToUse)
{
}

QVModulatorSet::~QVModulatorSet()
{
    // Modulators hold a reference to this set, so they are deleted here, while its other members
    // still exist.
    removeAllModulators();
}

std::unique_ptr<QVModulator> QVModulatorSet::createModulator (const juce::ValueTree& element)
{
    // The class chosen here must agree with the casts in pushControllerInputs, which go by the
    // modulator's type alone.
    const auto kind = element.getType();

    if (kind == QVIdentifiers::envelope)      return std::make_unique<QVEnvelopeModulator> (*this, element);
    if (kind == QVIdentifiers::mpePressure)   return std::make_unique<QVMPEPressureModulator> (*this, element);
    if (kind == QVIdentifiers::mpeTimbre)     return std::make_unique<QVMPETimbreModulator> (*this, element);
    if (kind == QVIdentifiers::midiCC)        return std::make_unique<QVMidiCCModulator> (*this, element);
    if (kind == QVIdentifiers::midiVelocity)  return std::make_unique<QVMidiVelocityModulator> (*this, element);
    if (kind == QVIdentifiers::random)        return std::make_unique<QVRandomModulator> (*this, element);
    if (kind == QVIdentifiers::lfo)           return std::make_unique<QVLFOModulator> (*this, element);

    // Any other name takes no position.
    return nullptr;
}

void QVModulatorSet::createFromValueTree (const juce::ValueTree& modulatorsElement, int scope, double newSampleRate)
{
    // The fraction is dropped: 44100.7 becomes 44100. Kept and new modulators both get this whole
    // number, so they run at one rate.
    sampleRate = (int) newSampleRate;

    const char* const wantedScope = scope == voiceScope ? "voice" : "global";
    // Counts only children that ended up with a modulator. For an lfo, an unknown name and a
    // random of the right scope, the positions are 0, none and 1.
    int position = 0;

    for (const auto& child : modulatorsElement)
    {
        const auto& childScope = child.getProperty (QVIdentifiers::scope);

        if (childScope.isVoid() ? scope != globalScope : childScope.toString() != wantedScope)
            continue;

        // Past the end of the list the array gives null, so a child without a counterpart goes on
        // to creation.
        if (auto* existing = modulators[position]; existing != nullptr && existing->type == child.getType())
        {
            existing->setValueTree (child);
            // Read separately because a kind's setValueTree need not cover it: QVRandomModulator's
            // does not.
            existing->readEnabled (child);
            existing->setSampleRate ((double) sampleRate);
            ++position;
            continue;
        }

        auto modulator = createModulator (child);

        if (modulator == nullptr)
            continue;

        modulator->setSampleRate ((double) sampleRate);
        modulator->readEnabled (child);

        // The list takes ownership; replacing an entry also deletes the modulator that stood
        // there.
        if (position < modulators.size())
            modulators.set (position, modulator.release(), true);
        else
            modulators.add (modulator.release());

        ++position;
    }

    while (modulators.size() > position)
        modulators.removeLast();
}

void QVModulatorSet::removeAllModulators()
{
    while (! modulators.isEmpty())
        modulators.removeLast();
}

void QVModulatorSet::setSampleRate (double newSampleRate)
{
    sampleRate = (int) newSampleRate;

    for (auto* modulator : modulators)
        modulator->setSampleRate ((double) sampleRate);
}

void QVModulatorSet::takeSettings() noexcept
{
    for (auto* modulator : modulators)
    {
        modulator->takeSettings();
        modulator->takeBindings();
    }
}

void QVModulatorSet::noteStarted()
{
    // Settings come first, so that the start already follows the newest mode, seed and trigger.
    takeSettings();
    startModulators();

    // The frame the note starts inside of carries the outputs from the note's sample on.
    takeFrameOutputs();
}

void QVModulatorSet::startModulators() noexcept
{
    for (auto* modulator : modulators)
        modulator->noteStarted();

    // A modulator that starts again holds the output it had before until it advances: its
    // first sample is taken at once, and the next advance is a sample shorter.
    for (auto* modulator : modulators)
        if (runs (*modulator))
            modulator->getNextValue();

    // Makes the next advance one sample shorter, for the sample just taken.
    samplesAhead = 1;
}

void QVModulatorSet::noteReleased()
{
    for (auto* modulator : modulators)
        modulator->noteReleased();
}

int QVModulatorSet::getTotalNumBindings() const noexcept
{
    int total = 0;

    // MPE kinds count even while MPE input is off, so the total does not depend on the inputs.
    for (const auto* modulator : modulators)
        total += modulator->getNumBindings();

    return total;
}

int QVModulatorSet::getLastReceivedControllerValue (int midiChannel, int controllerNumber) const noexcept
{
    // Channels count from 1 and rows from 0: channel 1 reads row 0, and channel 0 becomes -1 and
    // is refused.
    if (lastReceivedControllerValues == nullptr
         || ! juce::isPositiveAndBelow (midiChannel - 1, numChannels)
         || ! juce::isPositiveAndBelow (controllerNumber, numControllers))
        return 0;

    return lastReceivedControllerValues[midiChannel - 1][controllerNumber];
}

double QVModulatorSet::translateForBinding (const QVBindingDescriptor& binding, float modulatorOutput) noexcept
{
    return binding.translateOutput (modulatorOutput);
}

void QVModulatorSet::pushControllerInputs()
{
    for (auto* modulator : modulators)
    {
        const auto& kind = modulator->type;

        if (kind == QVIdentifiers::mpeTimbre || kind == QVIdentifiers::mpePressure)
        {
            // Scales 0..16383 to 0..1: the default 8192 gives about 0.50003.
            if (mpeInput)
                static_cast<QVMPEExpressionModulator*> (modulator)->pushInput ((float) (kind == QVIdentifiers::mpeTimbre ? timbre : pressure) / 16383.0f);
        }
        else if (kind == QVIdentifiers::midiVelocity)
        {
            static_cast<QVMidiVelocityModulator*> (modulator)->pushInput();
        }
        else if (kind == QVIdentifiers::midiCC)
        {
            static_cast<QVMidiCCModulator*> (modulator)->pushInput();
        }
    }
}

bool QVModulatorSet::runs (const QVModulator& modulator) const noexcept
{
    return mpeInput || (modulator.type != QVIdentifiers::mpeTimbre && modulator.type != QVIdentifiers::mpePressure);
}

void QVModulatorSet::advance (int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // Uses up the sample a start took early: with samplesAhead at 1, advancing by 64 moves the
    // modulators by 63, and advancing by 1 leaves them in place.
    const auto taken = juce::jmin (numSamples, samplesAhead);
    samplesAhead -= taken;
    numSamples -= taken;

    if (numSamples <= 0)
        return;

    for (auto* modulator : modulators)
    {
        if (! runs (*modulator))
            continue;

        // The last sample goes through getNextValue, so the output is up to date where the piece
        // ends; the skip covers the rest, possibly 0 samples.
        modulator->skipSamples (numSamples - 1);
        modulator->getNextValue();
    }
}

void QVModulatorSet::takeFrameOutputs() noexcept
{
    // Overwrites what the frame in progress had noted, so a later writeFrame for a frame already
    // begun repeats the values from the note's start.
    for (auto* modulator : modulators)
        if (runs (*modulator))
            modulator->frameOutput = { modulator->getCurrentOutput(), modulator->enabled.load (std::memory_order_relaxed), true };
}

void QVModulatorSet::writeFrame (QVModulationData& target, int h, bool begunBefore) noexcept
{
    // Reused for all bindings. Only the first tagCount tags are rewritten each time; entries past
    // them may still hold an earlier binding's tags.
    QVModulationOutput output;

    for (auto* modulator : modulators)
    {
        if (! runs (*modulator))
            continue;

        // A frame begun before the set ever wrote one (a set new in this block) takes the
        // outputs as they stand.
        if (! begunBefore || ! modulator->frameOutput.taken)
            modulator->frameOutput = { modulator->getCurrentOutput(), modulator->enabled.load (std::memory_order_relaxed), true };

        const auto numBindings = modulator->getNumBindings();
        const auto& frame = modulator->frameOutput;

        for (int b = 0; b < numBindings; ++b)
        {
            const auto& binding = modulator->getBinding (b);
            output.level = binding.level;
            output.type = binding.type;
            output.parameter = binding.parameter;
            output.groupIndex = binding.groupIndex;
            output.effectIndex = binding.effectIndex;
            output.tagCount = binding.tagCount;
            std::copy (binding.tags, binding.tags + binding.tagCount, output.tags);

            // A disabled modulator still writes its outputs, adding 0, so switching it off leaves
            // the number and order of outputs in a frame unchanged.
            if (frame.enabled)
            {
                output.behaviour = binding.behaviour;
                output.value = translateForBinding (binding, frame.value);
            }
            else
            {
                output.behaviour = QVModulationOutput::add;
                output.value = 0.0;
            }

            target.addOutput (h, output);
        }
    }
}

void QVModulatorSet::renderBlock (std::shared_ptr<QVModulationData>& data, int numSamples, int phase,
                                  const juce::MidiBuffer* notes)
{
    if (data == nullptr || numSamples <= 0 || modulators.isEmpty())
        return;

    // Both come before any advance, so the whole block runs on one set of settings and inputs.
    takeSettings();
    pushControllerInputs();

    constexpr int frameLength = QVModulationData::samplesPerFrame;
    phase = juce::jlimit (0, frameLength - 1, phase);
    auto& target = *data;

    if (phase > 0)
        writeFrame (target, 0, true);

    // Where the next frame begins, and the sample the modulators stand at. They advance in
    // pieces that end at the frames' first samples, the note events and the block's end:
    // a piece's length is all a modulator's state depends on, so the pieces' places do not
    // change what it reaches.
    auto frame = phase > 0 ? 1 : 0;
    // With phase 16 and 100 samples, frame 0 is the carried one, frame 1 starts at sample 48, and
    // the next start, 112, lies beyond the block.
    auto frameStart = phase > 0 ? frameLength - phase : 0;
    auto reached = 0;

    // Samples passed here must not decrease: advance ignores a negative distance, but `reached`
    // would still move back and later samples would be counted twice.
    const auto advanceTo = [this, &reached] (int sample) noexcept
    {
        advance (sample - reached);
        reached = sample;
    };

    auto event = notes != nullptr ? notes->cbegin() : juce::MidiBufferIterator {};
    const auto eventsEnd = notes != nullptr ? notes->cend() : juce::MidiBufferIterator {};

    for (;;)
    {
        // The next note message: a note-on starts the modulators, a note-off (or a note-on
        // at velocity 0) releases them. One at a frame's first sample comes before the frame.
        auto eventSample = numSamples;
        auto starts = false;

        // Stops on the note without stepping past it, so a note that lies after the next frame
        // start is found again once that frame is written.
        for (; event != eventsEnd; ++event)
        {
            const auto metadata = *event;
            // The mask removes the channel, so 0x93 counts as 0x90. Messages shorter than three
            // bytes become 0 and are passed over.
            const auto type = metadata.numBytes >= 3 ? (metadata.data[0] & 0xf0) : 0;

            if (type == 0x90 || type == 0x80)
            {
                // Held inside the block, so a note stamped at or past its end still takes effect,
                // at the last sample.
                eventSample = juce::jlimit (0, numSamples - 1, metadata.samplePosition);
                starts = type == 0x90 && metadata.data[2] > 0;
                break;
            }
        }

        // In the example of 100 samples at phase 16, a note at 48 acts before frame 1 is written
        // and shows in it; a note at 60 acts after it, once frameStart is 112.
        if (eventSample < numSamples && eventSample <= frameStart)
        {
            advanceTo (eventSample);

            if (starts)
            {
                startModulators();
            }
            else
            {
                for (auto* modulator : modulators)
                    modulator->noteReleased();
            }

            ++event;
            continue;
        }

        // No note is left at this point: with frameStart at or past the end, a remaining one would
        // have been handled above.
        if (frameStart >= numSamples)
            break;

        advanceTo (frameStart);
        writeFrame (target, frame, false);

        ++frame;
        frameStart += frameLength;
    }

    // Covers the samples after the last frame start or note, so that the next block continues from
    // its own first sample.
    advanceTo (numSamples);
}

double QVModulatorSet::getModulatedParameter (int parameterCode, double baseValue) const
{
    constexpr int instrumentLevel = 3;
    constexpr int arpeggiatorType = 14;

    // The first match in list order decides alone; later bindings for the same parameter are not
    // combined with it. The output is the current one, not the one noted for a frame.
    for (const auto* modulator : modulators)
    {
        if (! modulator->enabled.load (std::memory_order_relaxed))
            continue;

        for (int b = 0; b < modulator->getNumBindings(); ++b)
        {
            const auto& binding = modulator->getBinding (b);

            if (binding.type != arpeggiatorType || binding.level != instrumentLevel || binding.parameter != parameterCode)
                continue;

            QVModulationOutput output;
            output.behaviour = binding.behaviour;
            output.value = translateForBinding (binding, modulator->getCurrentOutput());
            return output.applyTo (baseValue);
        }
    }

    return baseValue;
}
