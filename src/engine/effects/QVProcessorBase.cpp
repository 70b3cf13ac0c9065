/*
 * Keeps an effect in step with its publication: the values stay pinned while the effect reads
 * them, and a newer publication is pinned and applied before the block is processed.
 */
#include "engine/effects/QVProcessorBase.h"

QVProcessorBase::QVProcessorBase() = default;

QVProcessorBase::~QVProcessorBase()
{
    values.release();
}

void QVProcessorBase::processWithModulation (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                             std::shared_ptr<QVModulationData>&, int, int, int, const int*, int, int)
{
    refreshSettings();
    processBlock (buffer, midi);
}

void QVProcessorBase::setEffectSetting (std::shared_ptr<QVEffectParameters> newSetting)
{
    if (newSetting != setting)
    {
        // The pin goes first, since replacing setting may drop the last reference to the
        // publication it came from.
        values.release();
        setting = std::move (newSetting);
    }

    values = setting != nullptr ? setting->pin() : QVEffectParameters::Pin();

    if (values)
        enabled = values->enabled;

    applySettings();
}

void QVProcessorBase::refreshSettings() noexcept
{
    if (setting == nullptr || setting->isCurrent (values))
        return;

    values = setting->pin();

    // Without values, the enabled flag stays as it was.
    if (values)
        enabled = values->enabled;

    applySettings();
}

void QVProcessorBase::snapToSettings() noexcept
{
    // Jumps to the target, so the next sample starts without a glide.
    for (int i = 0; i < numRamps; ++i)
        ramps[(size_t) i]->setCurrentAndTargetValue (ramps[(size_t) i]->getTargetValue());
}

void QVProcessorBase::addRamp (Ramp& ramp) noexcept
{
    jassert (numRamps < maxRamps);

    if (numRamps < maxRamps)
        ramps[(size_t) numRamps++] = &ramp;
}
