#pragma once

#include "ui/foundation/QVEditorButton.h"
#include "ui/foundation/QVEditorSegmentedControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

class QVSampleEditorSampleDetails;

// The strip under the zone list that shows the selected sample zone's waveform: the sample
// details panel's waveform view, with a header of a loop-preview button, the file's name,
// length and rate, and a switch between the waveform and the loop tuner. Both controls act
// through the sample details panel, which owns the view and the preview. The playing state
// and the view's mode are polled every 250 ms. Message thread only.
class QVSampleEditorWaveformPanel : public juce::Component,
                                    public juce::Timer
{
public:
    explicit QVSampleEditorWaveformPanel (QVSampleEditorSampleDetails& details);
    ~QVSampleEditorWaveformPanel() override;

    // What the selection is: 1 a sample zone, 2 an oscillator zone, anything else nothing to
    // show.
    void setZoneKind (int kind);

    // Brings the play button, the switch and the file line up to date.
    void refreshStatus();

    // The play button's and the switch's actions.
    void playClicked();
    void viewSwitchChanged (int index);

    QVEditorButton& getPlayButton() noexcept               { return playButton; }
    QVEditorSegmentedControl& getViewSwitch() noexcept     { return viewSwitch; }
    juce::Rectangle<int> getInfoBounds() const noexcept    { return infoBounds; }
    const juce::String& getFileName() const noexcept       { return fileName; }
    const juce::String& getDetailsText() const noexcept    { return detailsText; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void timerCallback() override;

private:
    QVSampleEditorSampleDetails& details;
    QVEditorButton playButton { {}, 0, 9 };
    QVEditorSegmentedControl viewSwitch { juce::StringArray { "Waveform", "Loop tuner" } };
    juce::Rectangle<int> infoBounds;
    juce::String fileName, detailsText;
    bool sampleZone = false, oscillatorZone = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleEditorWaveformPanel)
};
