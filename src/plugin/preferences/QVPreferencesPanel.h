#pragma once

#include "plugin/preferences/QVSettingsPanel.h"

class QVAudioProcessor;

// The preferences' pages: "General" and "Engine", with their icons. Message thread only.
class QVPreferencesPanel : public QVSettingsPanel
{
public:
    explicit QVPreferencesPanel (QVAudioProcessor& processor);
    ~QVPreferencesPanel() override;

protected:
    std::unique_ptr<juce::Component> createPage (const juce::String& name) override;

private:
    QVAudioProcessor& processor;
    std::unique_ptr<juce::Drawable> generalIcon, engineIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVPreferencesPanel)
};
