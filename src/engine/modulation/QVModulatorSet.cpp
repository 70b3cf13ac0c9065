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
    removeAllModulators();
}

std::unique_ptr<QVModulator> QVModulatorSet::createModulator (const juce::ValueTree& element)
{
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
    sampleRate = (int) newSampleRate;

    const char* const wantedScope = scope == voiceScope ? "voice" : "global";
    int position = 0;

    for (const auto& child : modulatorsElement)
    {
        const auto& childScope = child.getProperty (QVIdentifiers::scope);

        if (childScope.isVoid() ? scope != globalScope : childScope.toString() != wantedScope)
            continue;

        if (auto* existing = modulators[position]; existing != nullptr && existing->type == child.getType())
        {
            existing->setValueTree (child);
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
    takeSettings();

    for (auto* modulator : modulators)
        modulator->noteStarted();
}

void QVModulatorSet::noteReleased()
{
    for (auto* modulator : modulators)
        modulator->noteReleased();
}

int QVModulatorSet::getTotalNumBindings() const noexcept
{
    int total = 0;

    for (const auto* modulator : modulators)
        total += modulator->getNumBindings();

    return total;
}

int QVModulatorSet::getLastReceivedControllerValue (int midiChannel, int controllerNumber) const noexcept
{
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

void QVModulatorSet::renderBlock (std::shared_ptr<QVModulationData>& data, int numSamples)
{
    if (data == nullptr || numSamples <= 0 || modulators.isEmpty())
        return;

    takeSettings();
    pushControllerInputs();

    auto& target = *data;
    QVModulationOutput output;
    constexpr int frameLength = QVModulationData::samplesPerFrame;

    for (int frame = 0, start = 0; start < numSamples; ++frame, start += frameLength)
    {
        const int length = juce::jmin (frameLength, numSamples - start);

        for (auto* modulator : modulators)
        {
            const bool isMpeKind = modulator->type == QVIdentifiers::mpeTimbre || modulator->type == QVIdentifiers::mpePressure;

            if (isMpeKind && ! mpeInput)
                continue;

            if (const auto numBindings = modulator->getNumBindings(); numBindings > 0)
            {
                const float out = modulator->getCurrentOutput();
                const bool isEnabled = modulator->enabled.load (std::memory_order_relaxed);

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

                    if (isEnabled)
                    {
                        output.behaviour = binding.behaviour;
                        output.value = translateForBinding (binding, out);
                    }
                    else
                    {
                        output.behaviour = QVModulationOutput::add;
                        output.value = 0.0;
                    }

                    target.addOutput (frame, output);
                }
            }

            modulator->skipSamples (length - 1);
            modulator->getNextValue();
        }
    }
}

double QVModulatorSet::getModulatedParameter (int parameterCode, double baseValue) const
{
    constexpr int instrumentLevel = 3;
    constexpr int arpeggiatorType = 14;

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
