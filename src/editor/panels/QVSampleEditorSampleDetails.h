#pragma once

#include "editor/inspector/QVPanelSections.h"
#include "editor/panels/QVSampleEditorSliceControls.h"
#include "editor/panels/QVWaveformComponent.h"
#include "engine/voice/QVMPESampler.h"
#include "model/QVSamplerSound.h"
#include "ui/foundation/QVDualTextButton.h"
#include "ui/foundation/QVNumericInput.h"
#include "ui/foundation/QVSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class QVFileManager;
class QVWaveCache;

// The inspector panel of the selected sample zones: their audio file and sample mode, pitch
// tracking and tuning, playback range, volume, pan and round-robin position, and their loop,
// or, in slice mode, the slice controls. Every edit goes to all edited zones through the
// editor's undo history; values are read with inheritance (zone, group, `groups`), a field
// tells where its value comes from, and one whose zones disagree shows "Mixed". The panel
// owns the waveform view (shown by the waveform panel under the zone list) and writes its
// marker moves, and it plays slices and the loop through the sampler's preview slot.
// Message thread only.
class QVSampleEditorSampleDetails : public juce::Component,
                                    public juce::Button::Listener,
                                    public QVSlider::Listener,
                                    public juce::ValueTree::Listener,
                                    public QVSamplerSound::Listener,
                                    public juce::FileDragAndDropTarget,
                                    public QVWaveformComponent::Listener
{
public:
    QVSampleEditorSampleDetails (juce::AudioFormatManager& formatManager, QVMPESampler& sampler, juce::UndoManager& undoManager,
                                 QVWaveCache& waveCache, QVFileManager& fileManager);
    ~QVSampleEditorSampleDetails() override;

    // Called after the panel's own layout changed (slice mode, slice rows).
    std::function<void()> onLayoutChanged;

    // Called when a file is chosen or dropped while no zone is edited; it should add a zone
    // and hand it here.
    std::function<void()> onZoneNeeded;

    // Edits these zones; the sound is the first zone's (may be null). The same zones again
    // change nothing.
    void setZones (const juce::Array<juce::ValueTree>& newZones, const QVSamplerSound::Ptr& firstSound);
    void clearZones();

    const juce::Array<juce::ValueTree>& getZones() const noexcept  { return zones; }
    QVSamplerSound* getSound() const noexcept                      { return sound.get(); }

    // The height the panel needs for its sections now.
    int getContentHeight() const;

    // Re-reads the property from the zones into its field.
    void refreshField (const juce::Identifier& property);

    // Follows the first zone's sample mode: slice controls or loop rows, the view's mode.
    void refreshSampleMode();

    // Runs refreshSampleMode later on the message thread, unless the panel is gone by then.
    void scheduleSliceRefresh();

    bool isInSliceMode() const noexcept  { return sliceMode; }

    // What the panel knows of the first zone's file: -1 when unknown.
    int getFileLength() const noexcept            { return fileLength; }
    double getFileSampleRate() const noexcept     { return fileSampleRate; }

    // Writes a value to every zone, or removes the zones' own values, through the undo
    // history, and refreshes the field.
    void setPropertyOnZones (const juce::Identifier& property, const juce::var& value);
    void removePropertyFromZones (const juce::Identifier& property);

    // The revert menu of a field whose zones hold their own value, and its action.
    void showRevertMenu (const juce::Identifier& property, juce::Component* target);
    void useInheritedValue (const juce::Identifier& property);

    // The sample-mode menu and what a choice in it does.
    juce::PopupMenu createSampleModeMenu() const;
    void applySampleModeMenuResult (int result);

    // Asks for a WAV or AIFF file and uses it.
    void chooseFile();

    // Uses the file for the zones (a zone is asked for first when none is edited).
    void useChosenFile (const juce::File& file);

    // Stores the file as the zones' path and drops their range and loop.
    void setSampleFile (const juce::File& file);

    // Plays slice i of the first zone once through the preview slot.
    void auditionSlice (int index);

    // The preview slot: a new item swapped in, then the playing flag; or the flag cleared.
    void startBufferPreview (const juce::AudioBuffer<float>& audio, bool loop, double sampleRate);
    void stopPreview();
    bool isPreviewPlaying() const noexcept  { return sampler.previewPlaying.load(); }

    // The last item this panel put into the preview slot.
    std::shared_ptr<const QVMPESampler::PreviewBuffer> getLastPreview() const noexcept  { return lastPreview; }

    // How the panel shows a menu at a field; asynchronous. Tests put their own in place.
    std::function<void (const juce::PopupMenu&, juce::Component*, std::function<void (int)>)> showMenu;

    // The waveform view, shown by the waveform panel.
    QVWaveformComponent waveformView;

    //==============================================================================
    // Fields, for the waveform panel and tests.
    enum class Field { tuning, start, end, length, volume, pan, seqPosition, loopStart, loopEnd, loopLength, crossfade };
    QVNumericInput& getField (Field field) noexcept;
    QVDualTextButton& getFileButton() noexcept           { return fileButton; }
    QVDualTextButton& getSampleModeButton() noexcept     { return sampleModeButton; }
    QVDualTextButton& getPitchTrackingButton() noexcept  { return pitchTrackingButton; }
    QVDualTextButton& getLoopModeButton() noexcept       { return loopModeButton; }
    QVDualTextButton& getViewButton() noexcept           { return viewButton; }
    QVDualTextButton& getLoopPreviewButton() noexcept    { return loopPreviewButton; }
    QVSampleEditorSliceControls& getSliceControls() noexcept  { return sliceControls; }
    const std::vector<QVSectionHeader>& getHeaders() const noexcept  { return headers; }
    bool isMixed (const juce::Identifier& property) const  { return (bool) mixedProperties[property]; }

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void slicesChanged (QVWaveformComponent*, const std::vector<int>& positions) override;
    void sliceClicked (QVWaveformComponent*, int sliceIndex) override;
    void buttonClicked (juce::Button* button) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void loopStartChanged (QVWaveformComponent*, int frame) override;
    void loopEndChanged (QVWaveformComponent*, int frame) override;
    void startChanged (QVWaveformComponent*, int frame) override;
    void samplerSoundLoaded (QVSamplerSound* sound) override;
    void rightClicked (const QVSlider& slider, const juce::MouseEvent& e) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    std::vector<QVPanelSection> buildSections() const;
    void updateRangeLimits();
    void refreshFileDisplay();
    void setFieldValueSource (const juce::Identifier& property, int level);
    void refreshLoopPreview();
    void applyRoundRobinRule();

    juce::AudioFormatManager& formatManager;
    QVMPESampler& sampler;
    juce::UndoManager& undoManager;
    QVWaveCache& waveCache;
    QVFileManager& fileManager;

    juce::Array<juce::ValueTree> zones;
    QVSamplerSound::Ptr sound;

    // The zones' groups and the `groups` element above them: a value set there is what a zone
    // without its own shows. Their own listener, because a tree's listeners also hear every
    // change below it, the edited zones' included, which the panel already hears once.
    class InheritedValuesListener : public juce::ValueTree::Listener
    {
    public:
        explicit InheritedValuesListener (QVSampleEditorSampleDetails& owner) : panel (owner) {}
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    private:
        QVSampleEditorSampleDetails& panel;
    };

    InheritedValuesListener inheritedValuesListener { *this };
    juce::Array<juce::ValueTree> ancestors;
    juce::int64 lastPreviewRefresh = 0;
    std::shared_ptr<const QVMPESampler::PreviewBuffer> lastPreview;

    int fileLength = -1, fileLoopStart = -1, fileLoopEnd = -1;
    double fileSampleRate = -1.0;
    int start = -1, end = -1, loopStart = -1, loopEnd = -1, loopCrossfade = -1;
    int loopEnabled = -1;
    bool sliceMode = false;
    std::vector<QVSectionHeader> headers;
    juce::NamedValueSet mixedProperties;

    QVDualTextButton fileButton, sampleModeButton, pitchTrackingButton;
    QVNumericInput tuningInput, startInput, endInput, lengthInput, volumeInput, panInput, seqPositionInput;
    QVDualTextButton loopModeButton;
    QVNumericInput loopStartInput, loopEndInput, loopLengthInput, crossfadeInput;
    QVSampleEditorSliceControls sliceControls;

    // Never shown: the waveform panel's switch and play button act through them.
    QVDualTextButton viewButton, loopPreviewButton;

    JUCE_DECLARE_WEAK_REFERENCEABLE (QVSampleEditorSampleDetails)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleEditorSampleDetails)
};
