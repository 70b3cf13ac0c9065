#include "engine/effects/QVProcessorBase.h"

QVProcessorBase::QVProcessorBase() = default;

QVProcessorBase::~QVProcessorBase()
{
    detachFromSetting();
}

void QVProcessorBase::processWithModulation (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                             std::shared_ptr<QVModulationData>&, int, int, int, const int*, int)
{
    processBlock (buffer, midi);
}

void QVProcessorBase::effectSettingChanged (QVEffectSetting& changedSetting)
{
    if (&changedSetting != setting.get())
        return;

    enabled = changedSetting.enabled;
    applySettings();
}

void QVProcessorBase::setEffectSetting (std::shared_ptr<QVEffectSetting> newSetting)
{
    if (newSetting != setting)
    {
        detachFromSetting();
        setting = std::move (newSetting);

        if (setting != nullptr)
            setting->addListener (this);
    }

    applySettings();
}

void QVProcessorBase::detachFromSetting()
{
    if (setting != nullptr)
        setting->removeListener (this);
}
