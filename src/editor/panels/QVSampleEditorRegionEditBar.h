#pragma once

#include "editor/inspector/QVPanelSections.h"
#include "model/QVSamplerSound.h"
#include "ui/foundation/QVEditorButton.h"
#include "ui/foundation/QVNumericInput.h"
#include "ui/foundation/QVSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The "Mapping" section at the top of the inspector: where the selected zones sit on the
// keyboard and in the velocity range (root note, low and high note, low and high
// velocity), for sample and oscillator zones, one or many at once, with inherited values,
// "Mixed" and revert. A button in the root-note row detects the samples' root notes from
// their audio.
//
// It also runs the zone list's batch tools over the zones it edits: root-note and loop
// detection (on worker threads, the results applied here), loop tidying, levels, velocity
// layers, loop points and crossfades written into the sample files, truncated copies.
//
// Message thread only, but for the detection workers, which touch nothing of it.
class QVSampleEditorRegionEditBar : public juce::Component,
                                    public juce::Button::Listener,
                                    public QVSlider::Listener,
                                    public juce::ValueTree::Listener,
                                    public QVSamplerSound::Listener
{
public:
    explicit QVSampleEditorRegionEditBar (juce::UndoManager& undoManager);
    ~QVSampleEditorRegionEditBar() override;

    // The selected zones and, in parallel, their sample sounds (null for oscillators).
    // Giving the same zones again changes nothing.
    void setZones (const juce::Array<juce::ValueTree>& zones, const juce::ReferenceCountedArray<QVSamplerSound>& sounds);

    // Forgets the zones, shows the defaults and makes pending detection results stale.
    void clearZones();

    // Shows the edited zones' value of the property, when it is one of the five.
    void refreshRangeField (const juce::Identifier& property);

    const juce::Array<juce::ValueTree>& getZones() const noexcept  { return zones; }
    const juce::ReferenceCountedArray<QVSamplerSound>& getSounds() const noexcept  { return sounds; }

    // 34 for the section header, 28 per row, 8 below: 182.
    int getContentHeight() const noexcept  { return 34 + 5 * 28 + 8; }

    //==============================================================================
    // Batch tools over the edited zones. The completions run on the message thread once the
    // results are applied (or dropped, or at once when there was nothing to analyse).

    // Sets each sample's `rootNote` to the note heard and `tuning` to what brings it onto
    // that note.
    void runPitchDetection (std::function<void()> completion);

    // Finds a sustain loop in each sample's playable range: "Auto-detect loop points".
    void runLoopDetection (std::function<void()> completion);

    // How many of the selected zones with loaded audio a command that reads data from
    // the audio files found it in, and the names of the files that lacked it.
    struct FileDataFound
    {
        int found = 0;
        juce::StringArray lacking;

        // Empty when every file had the data; otherwise says which did not and that their
        // zones were left as they were.
        juce::String describeLacking (const juce::String& data) const;
    };

    FileDataFound readLoopPointsFromFileMetadata();
    void autoSuggestCrossfadeLength();
    void snapLoopPointsToZeroCrossings();

    void balanceVolumes();
    void setVelocityLayersFromLoudness();
    FileDataFound setRootNotesFromFileMetadata();

    // The three tools that write sample files act on every zone that loops as the engine
    // plays it, however its loop came about. Each returns a line for every file it had to
    // leave alone ("name.wav: why"), for the user.

    // Puts each looping zone's loop into its WAV file, changing nothing else in the file.
    juce::StringArray writeLoopPointsToAudioFiles();

    // Writes a copy of each looping zone's WAV file with the crossfade blended into the
    // loop's end, and points the zone at it; the original file stays as it was.
    juce::StringArray burnCrossfadeIntoSamples();

    // Writes a copy of each zone's playable range (to its loop end, or beyond with keepTail)
    // beside its WAV file and points the zone at it.
    juce::StringArray createTruncatedCopies (bool keepTail);

    // The revert menu's action: the zones that hold the property lose it, as one
    // "Use inherited value" step.
    void useInheritedValue (const juce::Identifier& property);

    // Points the zone at a copy of its file written beside it, keeping a relative path relative.
    void useRewrittenCopy (juce::ValueTree zone, const juce::File& newFile);

    // Points the zone at its truncated copy, which begins at offset frames of the old file;
    // the loop points of a looping zone move with it.
    void useTruncatedCopy (juce::ValueTree zone, const juce::File& newFile, int offset, bool zoneLoops);

    //==============================================================================
    QVNumericInput& getField (int index) noexcept  { return *fields[(size_t) index]; }
    QVEditorButton& getDetectionButton() noexcept   { return detectionButton; }
    int getPitchRequestCounter() const noexcept      { return pitchRequestCounter; }
    int getLoopRequestCounter() const noexcept       { return loopRequestCounter; }

    // The value text of the note fields: "C3 (60)"; only the number outside 0..127.
    static juce::String noteValueText (double value);

    void paint (juce::Graphics& g) override;
    void resized() override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void rightClicked (const QVSlider& slider, const juce::MouseEvent& event) override;
    void buttonClicked (juce::Button*) override {}
    void sliderValueChanged (juce::Slider* slider) override;
    void samplerSoundLoaded (QVSamplerSound*) override {}

private:
    struct FieldSpec;
    static const FieldSpec& specOf (int index);
    int fieldIndexOf (const juce::Identifier& property) const;
    int fieldIndexOf (const juce::Slider* slider) const;

    void setPropertyOnZones (const juce::Identifier& property, const juce::var& value);
    void setOnZone (juce::ValueTree zone, const juce::Identifier& property, const juce::var& value);
    void setRange (int index, double low, double high);
    void reloadRewrittenFile (QVSamplerSound& sound);

    juce::UndoManager& undoManager;
    juce::Array<juce::ValueTree> zones;
    juce::ReferenceCountedArray<QVSamplerSound> sounds;

    std::vector<std::unique_ptr<QVNumericInput>> fields;
    QVEditorButton detectionButton { {}, 3, 12 };
    std::vector<QVSectionHeader> headers;

    int pitchRequestCounter = 0;
    int loopRequestCounter = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (QVSampleEditorRegionEditBar)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleEditorRegionEditBar)
};
