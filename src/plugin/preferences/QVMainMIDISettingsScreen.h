#pragma once

#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVSlider.h"

class QVAudioProcessor;

// The "Main" page of the per-instrument settings: the preset's global tuning, MPE on or
// off, the MPE channel count or the single input channel, and the pitch-bend ranges. Every
// change takes effect at once: MIDI values are stored, saved and applied to the
// synthesiser; the tuning is written into the loaded preset. Message thread only.
class QVMainMIDISettingsScreen : public juce::Component,
                                 public juce::Button::Listener,
                                 public QVSlider::Listener
{
public:
    explicit QVMainMIDISettingsScreen (QVAudioProcessor& processor);
    ~QVMainMIDISettingsScreen() override;

    void sliderValueChanged (juce::Slider* slider) override;
    void buttonClicked (juce::Button* button) override;

    // Shows the rows that belong to the MPE state and names the pitch-bend range after it.
    void updateMPEControls();

    void resized() override;
    void paint (juce::Graphics& g) override;

    QVSlider& getGlobalTuningSlider() noexcept         { return globalTuningSlider; }
    juce::ToggleButton& getMpeToggle() noexcept         { return mpeToggle; }
    QVSlider& getMpeChannelsSlider() noexcept           { return mpeChannelsSlider; }
    QVSlider& getMidiInputChannelSlider() noexcept      { return midiInputChannelSlider; }
    juce::Slider& getPitchBendRangeSlider() noexcept    { return pitchBendRangeSlider; }
    juce::Slider& getNotePitchBendRangeSlider() noexcept { return notePitchBendRangeSlider; }
    QVLabel& getPitchBendRangeLabel() noexcept          { return pitchBendRangeLabel; }

private:
    void storeApplyAndSave (const juce::String& key, int value);

    QVAudioProcessor& processor;

    QVLabel title { "MIDI Settings", "MIDI Settings" };
    QVLabel globalTuningLabel { "Global Tuning", "Global Tuning:" };
    QVSlider globalTuningSlider;
    QVLabel mpeLabel { {}, "MPE:" };
    juce::ToggleButton mpeToggle { "Enabled" };
    QVLabel mpeChannelsLabel { {}, "MPE Channels:" };
    QVSlider mpeChannelsSlider;
    QVLabel midiInputChannelLabel { {}, "MIDI Input Channel:" };
    QVSlider midiInputChannelSlider;
    QVLabel pitchBendRangeLabel { "Global Pitch Bend Range", "Global Pitch Bend Range:" };
    juce::Slider pitchBendRangeSlider;
    QVLabel notePitchBendRangeLabel { "Note-level Pitch Bend Range", "Note-level Pitch Bend Range:" };
    juce::Slider notePitchBendRangeSlider;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVMainMIDISettingsScreen)
};
