#pragma once

#include "editor/panels/QVTransientSlicer.h"
#include "model/QVSamplerSound.h"
#include "ui/foundation/QVDualTextButton.h"
#include "ui/foundation/QVNumericInput.h"
#include "ui/foundation/QVSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The "Slices" section of the sample details, shown while the edited zone plays in slice
// mode: the beat count or original tempo, the grid, the slice loop mode and envelope, and the
// slices themselves, which come from an explicit list, the file's cue points or the grid. It
// divides the playable range evenly, keeps or clears an explicit list, and slices at
// transients: it proposes points found in the audio, shows them on the waveform view and
// writes them on Apply.
//
// The controls write nothing themselves: the sample details panel gives them callbacks that
// set, remove and read the zones' properties (through the undo history). The slices shown
// come from the sound's slice table, which the engine rebuilds after every slice change.
// Message thread only.
class QVSampleEditorSliceControls : public juce::Component,
                                    public juce::Button::Listener,
                                    public QVSlider::Listener
{
public:
    QVSampleEditorSliceControls();
    ~QVSampleEditorSliceControls() override;

    // Set by the sample details panel.
    std::function<void (const juce::Identifier&, const juce::var&)> setProperty;
    std::function<void (const juce::Identifier&)> removeProperty;
    std::function<juce::var (const juce::Identifier&)> readProperty;   // the first zone's inherited value
    std::function<void (const std::vector<int>&)> showPendingSlices;    // may be empty
    std::function<void()> onLayoutChanged;                              // may be empty

    // How the controls show a menu at a row; asynchronous. Tests put their own in place.
    std::function<void (const juce::PopupMenu&, juce::Component*, std::function<void (int)>)> showMenu;

    // A different sound ends transient slicing without keeping its points; then refresh.
    void setSound (QVSamplerSound* newSound);
    QVSamplerSound* getSound() const noexcept  { return sound.get(); }

    // Re-reads every row from the zones and the sound's slice table.
    void refresh();

    // A copy of the edited sound's slice positions (empty without a sound or a slice table).
    // hasSlicesAttribute tells whether the edited zones carry a `slices` text that is not
    // blank; without a way to read the zones it is false.
    std::vector<int> getSlicePositions (bool& hasSlicesAttribute) const;

    // Stores the positions after the first (the start of the playable range) as `slices`;
    // fewer than two positions remove it.
    void commitSlices (const std::vector<int>& positions);

    // The three menus, and what a choice in each does (0 does nothing).
    void showGridMenu();
    void showLoopModeMenu();
    void showSlicesMenu();
    juce::PopupMenu createGridMenu() const;
    juce::PopupMenu createLoopModeMenu() const;
    juce::PopupMenu createSlicesMenu() const;
    void applyGridMenuResult (int result);
    void applyLoopModeMenuResult (int result);
    void applySlicesMenuResult (int result);

    // Copies the playable range (at most 120 s, two channels) and proposes slices; nothing
    // without a slice table or audio in memory.
    void startSliceAtTransients();

    // Proposes slice points from the copied audio with the current Sensitivity and Minimum
    // gap; only while slicing at transients.
    void detectTransientSlices();

    // Ends slicing at transients, writing the proposed points when keep is set.
    void finishSliceAtTransients (bool keep);

    bool isInTransientMode() const noexcept                      { return transientMode; }
    const std::vector<int>& getPendingPositions() const noexcept  { return pendingPositions; }
    int getAnalysisOffset() const noexcept                        { return analysisOffset; }
    const juce::AudioBuffer<float>& getAnalysisAudio() const noexcept  { return slicer.getAudio(); }

    // Shows the rows of the current mode, lays them out and tells the panel.
    void updateControlVisibility();

    // The rows shown now: 6 normally, 4 while slicing at transients; each 28 pixels high.
    int getNumVisibleRows() const noexcept  { return transientMode ? 4 : 6; }

    QVNumericInput& getBeatsInput() noexcept           { return beatsInput; }
    QVNumericInput& getTempoInput() noexcept           { return tempoInput; }
    QVNumericInput& getEnvelopeInput() noexcept        { return envelopeInput; }
    QVNumericInput& getSensitivityInput() noexcept     { return sensitivityInput; }
    QVNumericInput& getGapInput() noexcept             { return gapInput; }
    QVDualTextButton& getGridButton() noexcept         { return gridButton; }
    QVDualTextButton& getLoopModeButton() noexcept     { return loopModeButton; }
    QVDualTextButton& getSlicesButton() noexcept       { return slicesButton; }
    QVDualTextButton& getApplyButton() noexcept        { return applyButton; }
    QVDualTextButton& getCancelButton() noexcept       { return cancelButton; }

    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void sliderValueChanged (juce::Slider* slider) override;

private:
    juce::String currentGrid() const;
    std::shared_ptr<const QVSliceTable> getSliceTable() const;
    std::vector<juce::Component*> getVisibleRows() const;
    void openMenu (juce::PopupMenu menu, juce::Component& target, void (QVSampleEditorSliceControls::*apply) (int));

    QVSamplerSound::Ptr sound;

    QVNumericInput beatsInput, tempoInput, envelopeInput;
    QVDualTextButton gridButton, loopModeButton, slicesButton;
    bool transientMode = false;
    QVNumericInput sensitivityInput, gapInput;
    QVDualTextButton applyButton, cancelButton;

    std::vector<int> pendingPositions;
    QVTransientSlicer slicer;   // holds the audio being analysed
    int analysisOffset = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleEditorSliceControls)
};
