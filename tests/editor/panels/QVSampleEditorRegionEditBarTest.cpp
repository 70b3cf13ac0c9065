/*
 * Checks the bar that shows and edits the root note and the note and velocity ranges of the
 * selected zones, and that runs sample tools on them. One fixture hands it bare zone trees without
 * audio, for display, inheritance and layout. The other opens a preset from a temporary folder and
 * hands over the processor's own trees and sounds, so that detection and file writing work on real
 * audio. In both, setZones gives the bar its selection before a test drives it; the results are
 * then read from the zones' properties, the undo description and the files. Detection reports
 * through the message loop, so those tests pump messages until the completion has run.
 */
#include "editor/panels/QVSampleEditorRegionEditBar.h"

#include "QVMessagePump.h"
#include "editor/inspector/QVValueInheritance.h"
#include "editor/tools/QVAudioAnalysisTestSignals.h"
#include "editor/tools/QVLoopDetection.h"
#include "editor/tools/QVSampleFileRewrite.h"
#include "editor/tools/QVPitchDetection.h"
#include "loading/QVAudioFileTestHelpers.h"
#include "loading/QVPresetLoadingTestHelpers.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrument.h"
#include "ui/foundation/QVEditorLookAndFeel.h"

#include <gtest/gtest.h>

namespace id = QVIdentifiers;

namespace
{
    // Plain zone trees under a group under `groups`, as the editor hands them over; no audio.
    struct BarFixture : ::testing::Test
    {
        BarFixture()
        {
            groups.appendChild (group, nullptr);
            // The bar keeps a pointer to the look, not a copy, so the destructor takes it back
            // before the members are destroyed.
            bar.setLookAndFeel (&look);
            bar.setBounds (0, 0, 280, bar.getContentHeight());
        }

        ~BarFixture() override  { bar.setLookAndFeel (nullptr); }

        juce::ValueTree addZone (const juce::Identifier& type, std::initializer_list<juce::NamedValueSet::NamedValue> values)
        {
            juce::ValueTree zone (type, values);
            group.appendChild (zone, nullptr);
            return zone;
        }

        // Passes the slider's current value through its own text conversion, so a test reads what
        // the box displays, "Mixed" included, and not the bare number.
        juce::String textOf (int field)  { return bar.getField (field).getSlider().getTextFromValue (bar.getField (field).getSlider().getValue()); }

        // Takes the path of typed text: the slider's parser turns it into a value, and the
        // synchronous notification makes the bar write it to the zones before this returns.
        void type (int field, const juce::String& text)
        {
            auto& slider = bar.getField (field).getSlider();
            slider.setValue (slider.getValueFromText (text), juce::sendNotificationSync);
        }

        QVEditorLookAndFeel look;
        juce::ValueTree groups { id::groups };
        juce::ValueTree group { id::group };
        juce::UndoManager undo;
        // Declared after the look and the undo manager because it refers to both. Members are
        // destroyed in reverse order, so the bar goes first.
        QVSampleEditorRegionEditBar bar { undo };
    };

    // Indices for getField, in the order of the rows from top to bottom: root is row 0 and highVel
    // row 4.
    enum { root, low, high, lowVel, highVel };

    // No sound for each of n zones: oscillators, or samples without audio.
    juce::ReferenceCountedArray<QVSamplerSound> noSounds (int n)
    {
        // Zones and sounds are matched by index, so a zone without a sound still needs its null
        // entry.
        juce::ReferenceCountedArray<QVSamplerSound> sounds;

        for (int i = 0; i < n; ++i)
            sounds.add (nullptr);

        return sounds;
    }
}

TEST_F (BarFixture, ShowsAndTakesNotesAsNamesOrNumbers)
{
    auto zone = addZone (id::sample, { { id::rootNote, 60 } });
    bar.setZones ({ zone }, noSounds (1));

    EXPECT_EQ (textOf (root), "C3 (60)");
    // The zone stores nothing but a root note, so these fields show their defaults. Octaves count
    // from -2: note 60 is 60 / 12 - 2 = octave 3, and note 0 is C-2.
    EXPECT_EQ (textOf (low), "C-2 (0)");
    EXPECT_EQ (textOf (high), "G8 (127)");
    EXPECT_EQ (textOf (highVel), "127");

    struct Case
    {
        const char* typed;
        int stored;
    };

    // The cases build on each other, since each starts from the value the one before stored. F#3
    // is 60 + 6 = 66 and Db3 is 60 + 1 = 61; text that cannot be parsed leaves the 61 in place.
    for (const auto& c : { Case { "F#3", 66 }, Case { "61", 61 }, Case { "Db3", 61 }, Case { "nonsense", 61 } })
    {
        type (root, c.typed);
        EXPECT_EQ ((int) zone[id::rootNote], c.stored) << c.typed;
    }

    // A stored 0 is note C-2, not clamped away.
    zone.setProperty (id::rootNote, 0, nullptr);
    EXPECT_EQ (textOf (root), "C-2 (0)");
    // A number outside the 0 to 127 of MIDI has no note name, so the name part stays empty and the
    // number remains.
    EXPECT_EQ (QVSampleEditorRegionEditBar::noteValueText (200), " (200)");
}

TEST_F (BarFixture, MixedValuesInheritanceAndPartnerRanges)
{
    auto a = addZone (id::sample, { { id::loNote, 36 } });
    auto b = addZone (id::oscillator, { { id::loNote, 48 } });
    bar.setZones ({ a, b }, noSounds (2));

    EXPECT_TRUE (bar.getField (low).getMixed());
    EXPECT_EQ (textOf (low), "Mixed");
    // Neither zone stores a high note, so both come to the same default and the field does not
    // count as mixed.
    EXPECT_FALSE (bar.getField (high).getMixed());

    // A drag writes the same value to both, and High note can no longer go below it.
    bar.getField (low).getSlider().setValue (50, juce::sendNotificationSync);
    EXPECT_EQ ((int) a[id::loNote], 50);
    EXPECT_EQ ((int) b[id::loNote], 50);
    EXPECT_FALSE (bar.getField (low).getMixed());
    EXPECT_EQ (bar.getField (high).getSlider().getMinimum(), 50.0);

    // An edit made elsewhere shows at once; the Low note's upper limit follows High note.
    a.setProperty (id::hiNote, 70, nullptr);
    // Written past the slider and without an undo manager, so the bar can learn of it through the
    // tree alone. The two zones now agree on 70.
    b.setProperty (id::hiNote, 70, nullptr);
    EXPECT_EQ (bar.getField (low).getSlider().getMaximum(), 70.0);

    // Inherited values show with their source; a revert drops the zones' own value.
    EXPECT_EQ (bar.getField (highVel).getSlider().getValue(), 127.0);
    EXPECT_EQ (bar.getField (highVel).getValueSource(), QVNumericInput::fromDefault);

    // The editor passes on changes of groups; the bar hears only its zones.
    group.setProperty (id::hiVel, 100, nullptr);
    bar.refreshRangeField (id::hiVel);
    EXPECT_EQ (bar.getField (highVel).getSlider().getValue(), 100.0);
    EXPECT_EQ (bar.getField (highVel).getValueSource(), QVNumericInput::fromGroup);

    // An edit in the bar gives both zones a value of their own, which hides the group's 100.
    bar.getField (highVel).getSlider().setValue (90, juce::sendNotificationSync);
    EXPECT_EQ (bar.getField (highVel).getValueSource(), QVNumericInput::ownValue);
    // Names where the value would come from after a revert, although the zone has its own 90 at
    // this point.
    EXPECT_EQ (describeInheritedValueSource (a, id::hiVel), "Use group value");

    // The revert removes the property and does not write 100 into the zones, so they go on
    // following the group.
    bar.useInheritedValue (id::hiVel);
    EXPECT_FALSE (a.hasProperty (id::hiVel));
    EXPECT_FALSE (b.hasProperty (id::hiVel));
    EXPECT_EQ (bar.getField (highVel).getSlider().getValue(), 100.0);
    EXPECT_EQ (undo.getUndoDescription(), "Use inherited value");

    // A bad stored value is shown inside the range and left as it is.
    a.setProperty (id::loVel, 0, nullptr);
    // Velocities start at 1 in this field, so a stored 0 is displayed as 1. Displaying it must not
    // write the corrected value back.
    EXPECT_EQ (bar.getField (lowVel).getSlider().getValue(), 1.0);
    EXPECT_EQ ((int) a[id::loVel], 0);
}

TEST_F (BarFixture, SettingTheSameZonesAgainChangesNothingAndClearingShowsTheDefaults)
{
    auto zone = addZone (id::oscillator, { { id::rootNote, 72 } });
    bar.setZones ({ zone }, noSounds (1));

    // Read after the first setZones, because that call may move the counters itself. What counts
    // below is the difference from here: none for the same selection, one for clearing it.
    const auto pitchRequests = bar.getPitchRequestCounter(), loopRequests = bar.getLoopRequestCounter();
    bar.setZones ({ zone }, noSounds (1));
    EXPECT_EQ (bar.getPitchRequestCounter(), pitchRequests);
    EXPECT_EQ (bar.getLoopRequestCounter(), loopRequests);
    EXPECT_EQ (bar.getField (root).getSlider().getValue(), 72.0);

    bar.clearZones();
    EXPECT_EQ (bar.getPitchRequestCounter(), pitchRequests + 1);
    EXPECT_EQ (bar.getLoopRequestCounter(), loopRequests + 1);

    // Listed in the order of the field indices: root note 48, notes 0 to 127, velocities 1 to 127.
    // The 72 shown before must not linger in the root field.
    const double defaults[] { 48, 0, 127, 1, 127 };

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (bar.getField (i).getSlider().getValue(), defaults[i]) << i;

    // Nothing is edited any more.
    bar.getField (root).getSlider().setValue (30, juce::sendNotificationSync);
    // The slider still moves, but the zone has left the selection and keeps its 72.
    EXPECT_EQ ((int) zone[id::rootNote], 72);
}

TEST_F (BarFixture, LaysOutOneMappingSectionWithTheButtonBesideTheRootNote)
{
    // The rows start at 34 and five of them take 5 * 28 = 140, which leaves 8 below: 34 + 140 + 8
    // = 182.
    EXPECT_EQ (bar.getContentHeight(), 182);

    // Rows 28 high from 34 below the top, 12 in from either side.
    EXPECT_EQ (bar.getField (root).getBounds(), juce::Rectangle<int> (12, 34, 256, 28));
    // The fixture makes the bar 280 wide, so a row is 280 - 2 * 12 = 256 wide. The fifth row
    // starts four row heights below the first.
    EXPECT_EQ (bar.getField (highVel).getBounds(), juce::Rectangle<int> (12, 34 + 4 * 28, 256, 28));
    // The row ends at x = 268. The button spans 110 to 134, which is 6 short of 268 - 128 = 140.
    // Its vertical centre is that of the first row, 34 + 28 / 2 = 48, from which half its height
    // of 24 is taken.
    EXPECT_EQ (bar.getDetectionButton().getBounds(), juce::Rectangle<int> (268 - 128 - 30, 48 - 12, 24, 24));

    auto oscillator = addZone (id::oscillator, {});
    bar.setZones ({ oscillator }, noSounds (1));
    EXPECT_FALSE (bar.getDetectionButton().isVisible());
    EXPECT_FALSE (bar.getDetectionButton().isEnabled());
    EXPECT_EQ (bar.getDetectionButton().getTooltip(), "Only available for samples.");
}

//==============================================================================
namespace
{
    // A preset of real zones over files in a temporary folder, loaded by a processor.
    struct LoadedBarFixture : qvtest::PresetLoadingFixture
    {
        // The base fixture is built before the members, so the processor already exists when the
        // bar takes its undo manager.
        LoadedBarFixture()   { bar.setLookAndFeel (&look); }
        ~LoadedBarFixture() override  { bar.setLookAndFeel (nullptr); }

        // Each entry is the attributes of one `sample` element, the path included.
        void load (const juce::StringArray& zoneAttributes)
        {
            // The attributes go into the XML as they are, so callers have to quote the values
            // themselves.
            juce::String xml ("<Quorvantelisk><groups><group>");

            for (const auto& attributes : zoneAttributes)
                xml << "<sample " << attributes << "/>";

            xml << "</group></groups></Quorvantelisk>";
            // A failed ASSERT in a helper leaves the helper alone and not the test that called it.
            // The test then runs on with a bar that was given no zones.
            ASSERT_TRUE (open (writePreset ("Test.qvpreset", xml)).loaded);
            ASSERT_TRUE (waitForLoad());

            juce::Array<juce::ValueTree> zones;
            juce::ReferenceCountedArray<QVSamplerSound> sounds;

            // Copying a ValueTree shares its data, so the bar edits the loaded instrument itself.
            // Zones and sounds are added in step to keep their indices matched, and the first
            // group is the one read because load writes a single group.
            for (const auto& tree : processor->getInstrument().groupsTree.getChild (0))
            {
                zones.add (tree);
                sounds.add (processor->getInstrument().findSoundForTree (tree));
            }

            bar.setZones (zones, sounds);
        }

        // Looks the zone up in the bar's current selection, so the index follows the order of the
        // entries given to load and works as long as the zones are still set.
        juce::ValueTree zone (int index)  { return bar.getZones()[index]; }
        juce::UndoManager& undo()         { return processor->getUndoManager(); }

        juce::MemoryBlock bytesOf (const juce::File& file)
        {
            juce::MemoryBlock block;
            file.loadFileAsData (block);
            return block;
        }

        std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::File& file)
        {
            juce::WavAudioFormat wav;
            // The reader takes over the stream released here. The true has the stream deleted as
            // well if it turns out not to be a readable WAV file.
            return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
        }

        // Reads a single frame of the left channel straight from the file, past the bar and the
        // wave cache.
        float frameOf (const juce::File& file, int frame)
        {
            const auto reader = readerFor (file);
            juce::AudioBuffer<float> one (1, 1);
            reader->read (&one, 0, 1, frame, true, false);
            return one.getSample (0, 0);
        }

        QVEditorLookAndFeel look;
        QVSampleEditorRegionEditBar bar { processor->getUndoManager() };
    };

    juce::File writeMono (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate = 44100.0,
                          const juce::StringPairArray& metadata = {})
    {
        // Written with 32 bits, so the levels the tests calculate with are not rounded to 16-bit
        // steps.
        return qvtest::writeAudioFile (juce::WavAudioFormat(), file, audio, sampleRate, 32, metadata);
    }
}

TEST_F (LoadedBarFixture, DetectedRootNoteAndTuningMakeTheZonePlayInTune)
{
    // 445 Hz lies 12 * log2 (445 / 440), about 0.196 semitones, above note 69. The zone therefore
    // has to be tuned down by about that much, and its root note moves from 40 to 69.
    qvtest::writeSineWav (folder / "Sharp.wav", 445.0, 2.0, 44100.0);
    processor->prepareToPlay (44100.0, 512);
    load ({ "path=\"Sharp.wav\" rootNote=\"40\"" });
    ASSERT_TRUE (bar.getDetectionButton().isVisible());

    bool done = false;
    bar.runPitchDetection ([&done] { done = true; });
    // The completion comes through the message loop, which has not been pumped yet, so the
    // detection still counts as running and the button is disabled.
    EXPECT_FALSE (bar.getDetectionButton().isEnabled());
    ASSERT_TRUE (qvtest::pumpUntil ([&done] { return done; }, 10000));
    EXPECT_TRUE (bar.getDetectionButton().isEnabled());

    EXPECT_EQ ((int) zone (0)[id::rootNote], 69);
    EXPECT_NEAR ((double) zone (0)[id::tuning], -0.198, 0.003);
    EXPECT_EQ (bar.getField (root).getSlider().getValue(), 69.0);

    // Key 69 now sounds at 440 Hz.
    ASSERT_TRUE (waitForLoad());
    // The blocks below are rendered as fast as they can be computed, so the processor is told that
    // it is not running in real time.
    processor->setNonRealtime (true);
    juce::AudioBuffer<float> rendered (2, 44100);
    rendered.clear();

    // 44100 frames take 87 blocks: 86 full ones cover 44032 frames and the last adds 68.
    for (int block = 0; block * 512 < rendered.getNumSamples(); ++block)
    {
        juce::MidiBuffer midi;

        // The note starts in the first block and gets no note-off, so it is held for the whole
        // render.
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);

        const auto count = juce::jmin (512, rendered.getNumSamples() - block * 512);
        // The processor is handed a full block of 512 each time, even at the end; count then
        // limits what is copied, so the last block does not run past the buffer.
        juce::AudioBuffer<float> part (2, 512);
        part.clear();
        processor->processBlock (part, midi);
        rendered.copyFrom (0, block * 512, part, 0, 0, count);
    }

    // Measuring starts a tenth of a second in, past the onset of the note, and ends at frame 4410
    // + 30000 = 34410, inside the 44100 rendered.
    const auto frequency = qvtest::measureFrequency (rendered.getReadPointer (0, 4410), 30000, 44100.0);
    // The difference is in cents. Without the detected tuning it would be about 19.6, far outside
    // the tolerance of 1.
    EXPECT_NEAR (1200.0 * std::log2 (frequency / 440.0), 0.0, 1.0) << frequency << " Hz";
}

TEST_F (LoadedBarFixture, OnlyTheLatestDetectionRequestIsApplied)
{
    qvtest::writeSineWav (folder / "A.wav", 440.0, 1.0, 44100.0);
    load ({ "path=\"A.wav\" rootNote=\"40\"" });

    // Counts the writes to the root note, since the final value alone would not show how many
    // there were.
    struct Counter : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
        {
            rootNoteWrites += property == id::rootNote ? 1 : 0;
        }

        int rootNoteWrites = 0;
    } counter;

    // Kept apart from the bar, because zone() reads the selection and clearZones empties it
    // further down.
    auto tree = zone (0);
    tree.addListener (&counter);

    int completions = 0;
    bar.runPitchDetection ([&completions] { ++completions; });
    bar.runPitchDetection ([&completions] { ++completions; });
    // A request that has been overtaken still runs its completion; its result is what gets
    // dropped. Waiting for both also makes sure no write is outstanding when the counter is read.
    ASSERT_TRUE (qvtest::pumpUntil ([&completions] { return completions == 2; }, 10000));
    EXPECT_EQ (counter.rootNoteWrites, 1);
    EXPECT_EQ ((int) tree[id::rootNote], 69);

    // A selection changed while a detection runs drops its result.
    tree.setProperty (id::rootNote, 40, nullptr);
    // Setting the root note back to 40 was itself counted, so the counter starts afresh. With 40
    // stored, a late write of 69 would be a change and reach the listener.
    counter.rootNoteWrites = 0;
    // An empty completion is allowed. Whether this detection was dropped too shows in the missing
    // loop start below.
    bar.runLoopDetection ({});
    bar.runPitchDetection ([&completions] { ++completions; });
    bar.clearZones();
    ASSERT_TRUE (qvtest::pumpUntil ([&completions] { return completions == 3; }, 10000));
    qvtest::pumpFor (50);   // time for a late write that must not come
    EXPECT_EQ (counter.rootNoteWrites, 0);
    EXPECT_FALSE (tree.hasProperty (id::loopStart));
    // The tree holds a plain pointer to the counter, so the listener is removed before the counter
    // goes out of scope.
    tree.removeListener (&counter);

    // Nothing to analyse: the completion runs at once.
    bool called = false;
    // No messages are pumped between this call and the check, so the completion must have run
    // inside the call.
    bar.runPitchDetection ([&called] { called = true; });
    EXPECT_TRUE (called);
    EXPECT_TRUE (bar.getDetectionButton().isEnabled());
}

TEST_F (LoadedBarFixture, LoopDetectionWritesTheLoopInFileFramesAsOneStep)
{
    writeMono (folder / "Tone.wav", qvtest::makeSine (441.0, 44100.0, 3 * 44100));
    // One period of 441 Hz is 100 frames here. The tone lasts three seconds, the click 6615 frames
    // or 0.15 seconds, which is too short for a loop to be found.
    writeMono (folder / "Click.wav", qvtest::makeSine (441.0, 44100.0, 6615));
    load ({ "path=\"Tone.wav\" start=\"1000\"", "path=\"Click.wav\"" });

    bool done = false;
    bar.runLoopDetection ([&done] { done = true; });
    ASSERT_TRUE (qvtest::pumpUntil ([&done] { return done; }, 10000));

    // The playable range from frame 1000 is analysed: its loop, moved into file frames.
    juce::AudioBuffer<float> range (1, 3 * 44100 - 1000);
    readerFor (folder / "Tone.wav")->read (&range, 0, range.getNumSamples(), 1000, true, false);
    const auto expected = findLoopPoints (range, 44100.0);
    ASSERT_TRUE (expected.found);

    const auto tone = zone (0);
    // findLoopPoints counts from the start of the buffer it is given, so the zone's start of 1000
    // is added to get frames of the file.
    EXPECT_EQ ((int) tone[id::loopStart], 1000 + expected.loopStart);
    EXPECT_EQ ((int) tone[id::loopEnd], 1000 + expected.loopEnd);
    // The loop end is the last frame played, hence the + 1. 98400 frames are 984 whole periods of
    // 100.
    EXPECT_EQ (expected.loopEnd - expected.loopStart + 1, 98400);
    EXPECT_EQ ((int) tone[id::loopCrossfade], 300);
    EXPECT_TRUE ((bool) tone[id::loopEnabled]);
    EXPECT_EQ (undo().getUndoDescription(), "Auto-detect loop points");

    // A zone for which no loop is found gets no loop properties at all, while the other zone of
    // the same run is still written.
    EXPECT_FALSE (zone (1).hasProperty (id::loopStart));
    EXPECT_FALSE (zone (1).hasProperty (id::loopEnabled));
}

TEST_F (LoadedBarFixture, CrossfadeSuggestionAndZeroCrossingSnap)
{
    // A ramp through zero at frame 500: -0.5 at 499, exactly 0 at 500, +0.5 at 501.
    juce::AudioBuffer<float> ramp (1, 2000);

    // The slope of 0.5 per frame reaches the limits two frames away, at 498 and 502. All else is
    // flat at -1 or 1, so 500 is the one crossing in the file.
    for (int i = 0; i < 2000; ++i)
        ramp.setSample (0, i, juce::jlimit (-1.0f, 1.0f, (float) (i - 500) * 0.5f));

    writeMono (folder / "Ramp.wav", ramp);
    writeMono (folder / "Tone.wav", qvtest::makeSine (441.0, 44100.0, 44100));

    load ({ "path=\"Tone.wav\" loopEnabled=\"1\" loopStart=\"30\" loopEnd=\"20030\"",
            "path=\"Tone.wav\" loopEnabled=\"1\" loopStart=\"1000\" loopEnd=\"1035\" loopCrossfade=\"7\"",
            "path=\"Ramp.wav\" loopEnabled=\"1\" loopStart=\"500\" loopEnd=\"1700\"",
            "path=\"Ramp.wav\" loopEnabled=\"1\" loopStart=\"620\" loopEnd=\"1900\"" });

    bar.autoSuggestCrossfadeLength();
    EXPECT_EQ (undo().getUndoDescription(), "Auto-Suggest Crossfade Length");
    EXPECT_GE ((int) zone (0)[id::loopCrossfade], 20);
    // The loop starts at frame 30, so no more than 30 frames lie before it to fade from.
    EXPECT_LE ((int) zone (0)[id::loopCrossfade], 30);
    // The second zone's loop is just 36 frames long, 1000 to 1035. It gets no suggestion and keeps
    // the 7 it had.
    EXPECT_EQ ((int) zone (1)[id::loopCrossfade], 7);

    bar.snapLoopPointsToZeroCrossings();
    EXPECT_EQ (undo().getUndoDescription(), "Snap Loop Points To Zero Crossing");

    struct Case
    {
        int zone;
        const juce::Identifier& property;
        int expected;
    };

    // Distances to the crossing at 500: the loop start at 620 is 120 frames away and moves, the
    // loop end at 1700 is 1200 away and stays.
    const Case cases[] {
        { 2, id::loopStart, 500 },     // on the exact zero
        { 3, id::loopStart, 500 },     // the only crossing within 300 frames
        { 2, id::loopEnd, 1700 },      // no crossing near: stays
    };

    for (const auto& c : cases)
        EXPECT_EQ ((int) zone (c.zone)[c.property], c.expected) << c.zone << " " << c.property.toString();
}

TEST_F (LoadedBarFixture, LoopsAndRootNotesFromRealFileMetadata)
{
    const juce::File data ("/usr/share/doc/chuck-data/examples/data");
    // Stops the test at once with a hint on what to install, since every check below needs these
    // files.
    ASSERT_TRUE (data.getChildFile ("kick.wav").existsAsFile()) << "install the package chuck-data (scripts/setup.sh does)";

    load ({ "path=\"" + data.getChildFile ("kick.wav").getFullPathName() + "\" rootNote=\"40\"",
            "path=\"" + data.getChildFile ("snare.wav").getFullPathName() + "\"" });

    const auto loops = bar.readLoopPointsFromFileMetadata();
    EXPECT_EQ (undo().getUndoDescription(), "Read Loop Audio File Metadata");
    EXPECT_EQ ((int) zone (0)[id::loopStart], 0);
    EXPECT_EQ ((int) zone (0)[id::loopEnd], 18175);
    EXPECT_TRUE ((bool) zone (0)[id::loopEnabled]);
    EXPECT_FALSE (zone (1).hasProperty (id::loopEnabled));

    // The file without a loop is named: the user knows why its zone did not change.
    EXPECT_EQ (loops.found, 1);
    EXPECT_EQ (loops.lacking, juce::StringArray ("snare.wav"));
    EXPECT_EQ (loops.describeLacking ("loop metadata"), "No loop metadata in 1 of 2 files; its zone was left as it was:\n\nsnare.wav");

    const auto roots = bar.setRootNotesFromFileMetadata();
    EXPECT_EQ (undo().getUndoDescription(), "Set Root Note From Audio File Metadata");
    EXPECT_EQ ((int) zone (0)[id::rootNote], 60);
    // Each zone is either found or lacking, so the sum is 2 whether or not the second file holds a
    // root note.
    EXPECT_EQ (roots.found + roots.lacking.size(), 2);
    // The message is empty exactly when no file lacks the metadata, so a caller can tell from the
    // text whether there is anything to report.
    EXPECT_EQ (roots.describeLacking ("root note metadata").isEmpty(), roots.lacking.isEmpty());
}

TEST_F (LoadedBarFixture, VolumesAndVelocityLayersFromTheLevels)
{
    juce::AudioBuffer<float> silence (1, 1000);
    silence.clear();

    // 441 Hz at 44.1 kHz peaks on a frame: exactly at the amplitude.
    writeMono (folder / "Full.wav", qvtest::makeSine (441.0, 44100.0, 44100, 1, 1.0f));
    writeMono (folder / "Half.wav", qvtest::makeSine (441.0, 44100.0, 44100, 1, 0.5f));
    writeMono (folder / "Quiet.wav", qvtest::makeSine (441.0, 44100.0, 44100, 1, 0.1f));
    writeMono (folder / "Silent.wav", silence);

    // The entries are not in order of loudness, so the layers below cannot come out right by
    // position alone.
    load ({ "path=\"Full.wav\" rootNote=\"60\"", "path=\"Quiet.wav\" rootNote=\"60\"", "path=\"Half.wav\" rootNote=\"60\"",
            "path=\"Silent.wav\" volume=\"-3dB\" rootNote=\"62\"" });

    bar.balanceVolumes();
    EXPECT_EQ (undo().getUndoDescription(), "Balance Volumes To -12dB");
    EXPECT_EQ (zone (0)[id::volume].toString(), "-12.0000dB");
    // Half amplitude peaks at 20 * log10 (0.5) = -6.0206 dB, so reaching -12 dB takes -12 + 6.0206
    // = -5.9794 dB.
    EXPECT_EQ (zone (2)[id::volume].toString(), "-5.9794dB");
    // Silence has no peak to balance against, so the stored text stays exactly as it was.
    EXPECT_EQ (zone (3)[id::volume].toString(), "-3dB");

    // The volumes have just been balanced, yet the layers still follow the levels in the files:
    // quiet, half, full. The three zones on note 60 share 127 velocities in steps of 127 / 3 = 42,
    // and the loudest takes the remainder, 85 to 127.
    bar.setVelocityLayersFromLoudness();
    EXPECT_EQ (undo().getUndoDescription(), "Set Velocity Layer From Audio Loudness");

    struct Case
    {
        int zone, lo, hi;
    };

    // Quietest first on note 60; the silent zone on 62 is a layer of its own.
    for (const auto& c : { Case { 1, 1, 42 }, Case { 2, 43, 84 }, Case { 0, 85, 127 }, Case { 3, 1, 127 } })
    {
        EXPECT_EQ ((int) zone (c.zone)[id::loVel], c.lo) << c.zone;
        EXPECT_EQ ((int) zone (c.zone)[id::hiVel], c.hi) << c.zone;
    }

    // One step takes it all back.
    undo().undo();
    // The step undone is the one for the velocity layers; the balanced volumes were a step before
    // it.
    EXPECT_FALSE (zone (0).hasProperty (id::loVel));
}

TEST_F (LoadedBarFixture, LoopPointsGoIntoTheFileAndNothingElseOfItChanges)
{
    // The file starts with a loop, a root note and cue points of its own, so the test can tell the
    // loop that must be replaced from the data that must survive.
    auto metadata = qvtest::wavLoopMetadata (5, 50, 48);
    qvtest::addCuePoints (metadata, { 100, 200, 300 });
    const auto take = qvtest::writeIndexWav (folder / "take.wav", 4000, 2, 44100.0, metadata);
    // Occupies the first name for a temporary file, so the rewrite has to move on to
    // take_qvtmp2.wav and leave this one alone.
    const auto older = folder / "take_qvtmp.wav";
    older.replaceWithText ("an older file of the user's");

    qvtest::writeIndexWav (folder / "same.wav", 4000, 1, 44100.0);
    qvtest::writeIndexWav (folder / "implicit.wav", 4000, 1, 44100.0);
    qvtest::writeIndexWav (folder / "off.wav", 4000, 1, 44100.0);
    qvtest::writeAudioFile (juce::AiffAudioFormat(), folder / "other.aiff", qvtest::makeIndexSignal (1, 4000), 44100.0, 24);

    // The third zone loops because it has loop points, as the engine plays it; the fourth is
    // switched off although it has them.
    load ({ "path=\"take.wav\" loopEnabled=\"1\" loopStart=\"1000\" loopEnd=\"3000\"",
            "path=\"same.wav\" loopEnabled=\"1\" loopStart=\"1000\" loopEnd=\"1000\"",
            "path=\"implicit.wav\" loopStart=\"200\" loopEnd=\"800\"",
            "path=\"off.wav\" loopEnabled=\"0\" loopStart=\"200\" loopEnd=\"800\"",
            "path=\"other.aiff\" loopEnabled=\"1\" loopStart=\"1000\" loopEnd=\"3000\"" });

    const auto originalTake = bytesOf (take);
    // auto makes this a std::initializer_list, which has no index operator; that is why the files
    // are reached through begin()[i] below.
    const auto untouched = { folder / "same.wav", folder / "off.wav", folder / "other.aiff" };
    std::vector<juce::MemoryBlock> originals;

    for (const auto& file : untouched)
        originals.push_back (bytesOf (file));

    // Any failing step leaves the file as it was, says so, and leaves no temporary behind.
    for (const auto failing : { QVRewriteStep::write, QVRewriteStep::flush, QVRewriteStep::check, QVRewriteStep::rename })
    {
        bool temporarySeen = false;
        // The hook is asked at every step and makes the chosen one fail by returning true. It also
        // notes whether the temporary exists at that moment, since it must be gone again when the
        // call returns.
        sampleRewriteFaultForTests = [&] (QVRewriteStep step)
        {
            temporarySeen = temporarySeen || (folder / "take_qvtmp2.wav").existsAsFile();
            return step == failing;
        };

        const auto problems = bar.writeLoopPointsToAudioFiles();
        // The hook is a global that refers to locals of this loop, so it is cleared before they go
        // out of scope and before the run without faults.
        sampleRewriteFaultForTests = nullptr;

        EXPECT_TRUE (temporarySeen) << (int) failing;
        EXPECT_EQ (bytesOf (take), originalTake) << (int) failing;
        // Two problems, because two files are due to be written: take.wav and implicit.wav. The
        // loop with equal ends, the zone switched off and the AIFF file are passed over without a
        // message.
        EXPECT_TRUE (problems.size() == 2 && problems[0].startsWith ("take.wav: ")) << problems.joinIntoString ("\n");
        EXPECT_FALSE ((folder / "take_qvtmp2.wav").exists()) << (int) failing;
        EXPECT_EQ (older.loadFileAsString(), "an older file of the user's");
    }

    EXPECT_TRUE (bar.writeLoopPointsToAudioFiles().isEmpty());

    EXPECT_EQ (older.loadFileAsString(), "an older file of the user's");
    EXPECT_FALSE ((folder / "take_qvtmp2.wav").exists());

    for (size_t i = 0; i < originals.size(); ++i)
        EXPECT_EQ (bytesOf (untouched.begin()[i]), originals[i]) << untouched.begin()[i].getFileName();

    // Only the loop chunk changed (it keeps its size: one loop before, one after), so every
    // byte before and after it is the same.
    const auto written = bytesOf (take);
    juce::String reason;
    const auto layout = QVWaveFileLayout::read (take, reason);
    ASSERT_TRUE (layout.has_value()) << reason;
    ASSERT_EQ (written.getSize(), originalTake.getSize());
    // The span runs from the header of the chunk to its end, so everything outside it can be
    // compared byte for byte. The equal file sizes checked above keep the second comparison in
    // bounds.
    const auto smplAt = (size_t) layout->find ("smpl")->headerOffset, smplEnd = (size_t) layout->find ("smpl")->end();
    EXPECT_EQ (std::memcmp (written.begin(), originalTake.begin(), smplAt), 0);
    EXPECT_EQ (std::memcmp (written.begin() + smplEnd, originalTake.begin() + smplEnd, written.getSize() - smplEnd), 0);

    const auto reader = readerFor (take);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->metadataValues["Loop0Start"], "1000");
    EXPECT_EQ (reader->metadataValues["Loop0End"], "3000");
    EXPECT_EQ (reader->metadataValues["NumSampleLoops"], "1");
    // The root note sits in the same chunk as the loop, so it has to be carried over when that
    // chunk is rewritten.
    EXPECT_EQ (reader->metadataValues["MidiUnityNote"], "48");
    EXPECT_EQ (reader->metadataValues["NumCuePoints"], "3");
    // This file was written without loop metadata, so here the loop has to be added and not
    // replaced.
    EXPECT_EQ (readerFor (folder / "implicit.wav")->metadataValues["Loop0End"], "800");

    // The wave cache reads the new file.
    EXPECT_EQ (processor->getInstrument().findSoundForTree (zone (0))->getWaveCacheFile()->loopStart, 1000);
}

TEST_F (LoadedBarFixture, BurningTheCrossfadeWritesABlendedCopyTheZonesThenPlay)
{
    // leftValueOf gives the value this signal holds at an index, so a frame in the copy can be
    // checked against the source frame it should come from.
    const auto file = qvtest::writeIndexWav (folder / "pad.wav", 40000, 1, 44100.0, qvtest::wavLoopMetadata (20000, 30000, 60));
    qvtest::writeIndexWav (folder / "short.wav", 40000, 1, 44100.0);

    // The first two loop because loop points are set, the first by its own flag.
    load ({ "path=\"pad.wav\" loopEnabled=\"1\" loopStart=\"20000\" loopEnd=\"30000\" loopCrossfade=\"1000\"",
            "path=\"pad.wav\" loopStart=\"20000\" loopEnd=\"30000\" loopCrossfade=\"1000\"",
            "path=\"short.wav\" loopEnabled=\"1\" loopStart=\"500\" loopEnd=\"30000\" loopCrossfade=\"1000\"" });

    const auto originalPad = bytesOf (file);
    const auto originalShort = bytesOf (folder / "short.wav");

    EXPECT_TRUE (bar.burnCrossfadeIntoSamples().isEmpty());
    EXPECT_EQ (undo().getUndoDescription(), "Burn Crossfade Into Samples");

    // The user's files stay as they were.
    EXPECT_EQ (bytesOf (file), originalPad);
    EXPECT_EQ (bytesOf (folder / "short.wav"), originalShort);

    // The copy: the fade runs over frames 29001..30000, its first frame keeps its value, its
    // last is the frame before the loop start; everything else is the file's, bytes and loop.
    const auto copy = folder / "pad_crossfaded.wav";
    ASSERT_TRUE (copy.existsAsFile());
    EXPECT_EQ (frameOf (copy, 29001), qvtest::leftValueOf (29001));
    EXPECT_EQ (frameOf (copy, 30000), qvtest::leftValueOf (19999));
    EXPECT_NE (frameOf (copy, 29500), qvtest::leftValueOf (29500));
    EXPECT_EQ (readerFor (copy)->metadataValues["Loop0Start"], "20000");

    const auto copied = bytesOf (copy);
    ASSERT_EQ (copied.getSize(), originalPad.getSize());
    juce::String reason;
    const auto dataAt = (size_t) QVWaveFileLayout::read (copy, reason)->data().dataOffset;
    // A frame is 4 bytes in this mono file. Frame 29001 keeps its value, so the bytes may differ
    // from 29002 on, up to the loop end at 30000 inclusive.
    const auto fadeFrom = dataAt + 29002 * 4, fadeTo = dataAt + 30001 * 4;
    EXPECT_EQ (std::memcmp (copied.begin(), originalPad.begin(), fadeFrom), 0);
    EXPECT_EQ (std::memcmp (copied.begin() + fadeTo, originalPad.begin() + fadeTo, copied.getSize() - fadeTo), 0);

    // Both zones use the same file, loop and crossfade, so they share one copy.
    for (int i : { 0, 1 })
    {
        EXPECT_EQ (zone (i)[id::path].toString(), "pad_crossfaded.wav") << i;
        // The fade is now part of the audio, so a crossfade left on the zone would blend the loop
        // a second time.
        EXPECT_EQ ((int) zone (i)[id::loopCrossfade], 0) << i;
    }

    // A crossfade longer than the audio before the loop start cannot be burnt.
    EXPECT_EQ ((int) zone (2)[id::loopCrossfade], 1000);
    // Its loop starts at frame 500, so there are not the 1000 frames before it that the crossfade
    // needs, and the zone keeps its file.
    EXPECT_EQ (zone (2)[id::path].toString(), "short.wav");

    // The zones play the copy; one undo step brings back the original and its crossfade.
    auto sound = processor->getInstrument().findSoundForTree (zone (0));
    const auto newFile = sound->getWaveCacheFile();
    // The wave cache loads the new file in the background, so the test waits for its flag before
    // it looks at the file.
    ASSERT_TRUE (qvtest::pumpUntil ([&newFile] { return newFile->loaded.load(); }));
    EXPECT_EQ (newFile->getResolvedFile(), copy);

    undo().undo();
    EXPECT_EQ (zone (0)[id::path].toString(), "pad.wav");
    // The path is checked on one zone and the crossfade on the other, which shows that the single
    // step covered both.
    EXPECT_EQ ((int) zone (1)[id::loopCrossfade], 1000);
}

TEST_F (LoadedBarFixture, TruncatedCopiesHoldThePlayableRangeAsTheFileHoldsIt)
{
    // 16-bit noise: a decode and encode through floats would move some samples by a step.
    juce::AudioBuffer<float> noise (2, 60000);
    // A fixed seed gives the same noise on every run. Scaled to -0.9 up to 0.9, it stays clear of
    // clipping.
    juce::Random random (7);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 60000; ++i)
            noise.setSample (c, i, random.nextFloat() * 1.8f - 0.9f);

    const auto source = qvtest::writeAudioFile (juce::WavAudioFormat(), folder / "Samples/long.wav", noise, 44100.0, 16);
    const auto sourceBytes = bytesOf (source);

    // The second zone ends at 59999, the last of the 60000 frames, so it already plays the whole
    // file.
    load ({ "path=\"Samples/long.wav\" start=\"1000\" end=\"50000\" loopEnabled=\"1\" loopStart=\"20000\" loopEnd=\"30000\"",
            "path=\"Samples/long.wav\" end=\"59999\"" });

    struct Case
    {
        bool keepTail;
        const char* name;
        int lastFrame;
    };

    // Without the tail the copy ends at the loop end, 30000, and with it at the zone's own end,
    // 50000. The second name gets a 2 because undo restores the zone but leaves the first copy on
    // disk.
    for (const auto& c : { Case { false, "long_trimmed.wav", 30000 }, Case { true, "long_trimmed2.wav", 50000 } })
    {
        EXPECT_TRUE (bar.createTruncatedCopies (c.keepTail).isEmpty());
        EXPECT_EQ (undo().getUndoDescription(), "Create Truncated Copies");

        const auto copy = folder / ("Samples/" + juce::String (c.name));
        juce::String reason;
        const auto layout = QVWaveFileLayout::read (copy, reason);
        ASSERT_TRUE (layout.has_value()) << c.name << ": " << reason;
        // Both ends are included: 30000 - 1000 + 1 = 29001 frames, or 49001 with the tail.
        EXPECT_EQ (layout->numFrames, c.lastFrame - 1000 + 1) << c.name;
        EXPECT_EQ (layout->bitsPerSample, 16) << c.name;

        // Frame for frame the bytes of the source, from frame 1000 on.
        const auto copied = bytesOf (copy);
        const auto sourceData = (size_t) QVWaveFileLayout::read (source, reason)->data().dataOffset;
        // Two channels of 16 bits make 4 bytes a frame, so frame 1000 of the source is 4000 bytes
        // into its data.
        EXPECT_EQ (std::memcmp (copied.begin() + layout->data().dataOffset, sourceBytes.begin() + sourceData + 1000 * 4,
                                (size_t) layout->data().size), 0) << c.name;

        const auto trimmed = zone (0);
        EXPECT_EQ (trimmed[id::path].toString(), "Samples/" + juce::String (c.name));
        // The copy holds just the playable range, so the old limits would cut it a second time.
        // The loop points move down by the 1000 frames removed, 20000 to 19000.
        EXPECT_FALSE (trimmed.hasProperty (id::start));
        EXPECT_FALSE (trimmed.hasProperty (id::end));
        EXPECT_EQ ((int) trimmed[id::loopStart], 19000);
        EXPECT_EQ ((int) trimmed[id::loopEnd], 29000);

        // The zone playing the whole file gets no copy.
        EXPECT_EQ (zone (1)[id::path].toString(), "Samples/long.wav");

        // Puts the zone back on the source file with its start, end and loop, so the next case
        // cuts from the same material; the reload has to finish first.
        undo().undo();
        ASSERT_TRUE (waitForLoad());
    }

    // A zone looping by its loop points alone is cut at its loop end too.
    zone (0).removeProperty (id::loopEnabled, nullptr);
    EXPECT_TRUE (bar.createTruncatedCopies (false).isEmpty());
    EXPECT_EQ (zone (0)[id::path].toString(), "Samples/long_trimmed3.wav");
    juce::String reason;
    // The same 29001 frames as in the first case, although the loop flag is gone. The name counts
    // on to 3 because both earlier copies still exist.
    EXPECT_EQ (QVWaveFileLayout::read (folder / "Samples/long_trimmed3.wav", reason)->numFrames, 29001);
}
