#pragma once

#include "ui/foundation/QVLabel.h"

class QVAudioProcessor;

// The "Engine" page of the preferences: voice limits, whether samples play from memory or
// stream from disk, the two streaming buffer sizes and whether idle effects are bypassed.
// Only the page's own controls change while it is open; when it goes, and only when the
// user changed something, every value reaches the processor in one step, which applies and
// stores them. Message thread only.
class QVEnginePreferencesScreen : public juce::Component,
                                  public juce::Button::Listener,
                                  public juce::Slider::Listener
{
public:
    explicit QVEnginePreferencesScreen (QVAudioProcessor& processor);
    ~QVEnginePreferencesScreen() override;

    void sliderValueChanged (juce::Slider* slider) override;
    void buttonClicked (juce::Button* button) override;

    // RAM and Disk Streaming are for the user to choose only without Auto; the buffer
    // sizes matter only when streaming without Auto.
    void updateEngineModeControls();

    void resized() override;

    bool hasUnappliedChanges() const noexcept  { return settingsChanged; }

    juce::Slider& getMaxVoicesSlider() noexcept           { return maxVoicesSlider; }
    juce::Slider& getMaxOscillatorVoicesSlider() noexcept { return maxOscillatorVoicesSlider; }
    juce::ToggleButton& getAutoToggle() noexcept           { return autoToggle; }
    juce::ToggleButton& getRamToggle() noexcept            { return ramToggle; }
    juce::ToggleButton& getDiskStreamingToggle() noexcept  { return diskStreamingToggle; }
    juce::Slider& getPreloadSlider() noexcept              { return preloadSlider; }
    juce::Slider& getReadSlider() noexcept                 { return readSlider; }
    juce::ToggleButton& getDisableEffectsToggle() noexcept { return disableEffectsToggle; }

private:
    void applySettings();

    QVAudioProcessor& processor;
    bool settingsChanged = false;

    QVLabel title { {}, "Engine Preferences" };
    QVLabel maxVoicesLabel { "maxVoicesLabel", "Maximum Voices:" };
    juce::Slider maxVoicesSlider;
    QVLabel maxOscillatorVoicesLabel { "maxOscillatorVoicesLabel", "Max Oscillator Voices:" };
    juce::Slider maxOscillatorVoicesSlider;
    QVLabel modeLabel { {}, "Sampling Engine Mode:" };
    juce::ToggleButton autoToggle { "Auto" }, ramToggle { "RAM" }, diskStreamingToggle { "Disk Streaming" };
    QVLabel preloadLabel { {}, "Preload Buffer Size:" };
    juce::Slider preloadSlider;
    QVLabel readLabel { {}, "Read Buffer Size:" };
    juce::Slider readSlider;
    QVLabel disableEffectsLabel { "disableEffectsWhenNotInUseLabel", "Effects:" };
    juce::ToggleButton disableEffectsToggle { "Disable when not in use" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVEnginePreferencesScreen)
};
