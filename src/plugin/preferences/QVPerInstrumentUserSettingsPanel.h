#pragma once

#include "plugin/preferences/QVSettingsPanel.h"

class QVAudioProcessor;
class QVModal;

// The per-instrument settings' pages: "Main", "Velocity" and "MPE", with their icons.
// Message thread only.
class QVPerInstrumentUserSettingsPanel : public QVSettingsPanel
{
public:
    QVPerInstrumentUserSettingsPanel (QVAudioProcessor& processor, QVModal& dialog);
    ~QVPerInstrumentUserSettingsPanel() override;

protected:
    std::unique_ptr<juce::Component> createPage (const juce::String& name) override;

private:
    QVAudioProcessor& processor;
    QVModal& dialog;
    std::unique_ptr<juce::Drawable> mainIcon, velocityIcon, mpeIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVPerInstrumentUserSettingsPanel)
};
