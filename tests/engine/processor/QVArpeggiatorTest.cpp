/*
 * Checks the arpeggiator on its own and inside the whole plugin processor. Settings enter through
 * a ValueTree, are readable at once through getSettings, and reach the playing side when
 * takeSettings runs or the next block is processed. Key presses go to updateHeldNotes, and
 * processBlock turns the held keys into a pattern of timed note events. The helpers flatten that
 * MIDI into ArpEvent lists whose positions count from the start of a run, so a note can be
 * compared across block borders. A new element drops the held keys when it is taken, so cases that
 * swap elements call setValueTree, then takeSettings, and only then press keys.
 */
#include "engine/processor/QVArpeggiator.h"

#include "QVTestEnvironment.h"
#include "plugin/QVApplicationProperties.h"
#include "engine/modulation/QVModulatorSet.h"
#include "plugin/QVAudioProcessor.h"
#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"

#include <gtest/gtest.h>

#include <set>

// Covers defaults, names and limits. An unknown name falls back to the default, a number outside
// the range goes to the nearest limit, and for numeric settings a number written as text is parsed
// first.
TEST (QVArpeggiator, SettingsAreReadWithTheirLimits)
{
    QVAudioProcessor processor;
    auto& arpeggiator = processor.getArpeggiator();

    juce::ValueTree tree (QVIdentifiers::arpeggiator);
    arpeggiator.setValueTree (tree);

    // The tree has no properties yet, so these are the values used when an attribute is absent.
    // Several of the fallback cases below rely on them, such as order 0 and division 7.
    EXPECT_FALSE (arpeggiator.getSettings().enabled);
    EXPECT_EQ (arpeggiator.getSettings().order, 0);
    EXPECT_EQ (arpeggiator.getSettings().syncDivision, 7);
    EXPECT_FLOAT_EQ (arpeggiator.getSettings().gateLength, 0.75f);

    struct Case
    {
        const juce::Identifier& attribute;
        juce::var value;
        // Reads through a double so that integer and float settings share one table. It runs after
        // the property is set, so it sees the value just parsed.
        std::function<double()> read;
        // Compared as a double, so a limit stored as a float has to be written as one: 0.01f
        // widened to double differs from 0.01 by more than EXPECT_DOUBLE_EQ allows.
        double expected;
    };

    // Type matters for named settings. The number 12 is an index and is limited to 8, while the
    // text "12" is looked up as a name, is not found and gives 0. Octave range has no names, so
    // the text "9" is parsed and limited to 8. Gate length has a lower limit of 0, but 3 passes
    // unchanged.
    const Case cases[] {
        { QVIdentifiers::arpOrder,          "down_up",          [&] { return arpeggiator.getSettings().order; },          4 },
        { QVIdentifiers::arpOrder,          "sideways",         [&] { return arpeggiator.getSettings().order; },          0 },
        { QVIdentifiers::arpOrder,          12,                 [&] { return arpeggiator.getSettings().order; },          8 },
        { QVIdentifiers::arpOrder,          "12",               [&] { return arpeggiator.getSettings().order; },          0 },
        { QVIdentifiers::arpOctaveMode,     "interleaveByPitch", [&] { return arpeggiator.getSettings().octaveMode; },    1 },
        { QVIdentifiers::arpOctaveRange,    "9",                [&] { return arpeggiator.getSettings().octaveRange; },    8 },
        { QVIdentifiers::arpStepCount,      0,                  [&] { return arpeggiator.getSettings().stepCount; },      1 },
        { QVIdentifiers::arpGateLength,     "-0.5",             [&] { return arpeggiator.getSettings().gateLength; },     0 },
        { QVIdentifiers::arpGateLength,     "3",                [&] { return arpeggiator.getSettings().gateLength; },     3 },
        { QVIdentifiers::arpSyncDivision,   25,                 [&] { return arpeggiator.getSettings().syncDivision; },   20 },
        { QVIdentifiers::arpSyncDivision,   "noteWhole",        [&] { return arpeggiator.getSettings().syncDivision; },   19 },
        { QVIdentifiers::arpSyncDivision,   "1/4",              [&] { return arpeggiator.getSettings().syncDivision; },   7 },
        { QVIdentifiers::arpRateMultiplier, 0,                  [&] { return arpeggiator.getSettings().rateMultiplier; }, 0.01f },
        { QVIdentifiers::arpOverrideBpm,    "0",                [&] { return arpeggiator.getSettings().overrideTempo; },  1 },
        { QVIdentifiers::arpOverrideBpm,    5000,               [&] { return arpeggiator.getSettings().overrideTempo; },  1000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attribute.toString() + " = " + c.value.toString());
        // No takeSettings is needed here, because getSettings already reflects the edit once the
        // tree has notified its listener.
        tree.setProperty (c.attribute, c.value, nullptr);
        EXPECT_DOUBLE_EQ (c.read(), c.expected);
        // Takes the attribute away again so that each case starts from the defaults and cannot
        // pass on a value left by the one before.
        tree.removeProperty (c.attribute, nullptr);
    }
}

// Guards the listener in two ways: changes in a child element must be ignored, and an element that
// has been replaced must no longer have any effect.
TEST (QVArpeggiator, FollowsOnlyItsOwnElement)
{
    QVAudioProcessor processor;
    auto& arpeggiator = processor.getArpeggiator();

    juce::ValueTree first (QVIdentifiers::arpeggiator), second (QVIdentifiers::arpeggiator);
    juce::ValueTree child ("child");
    // JUCE reports a child's property changes to listeners on its parent too. With the child
    // attached, its "enabled" reaches the arpeggiator's listener, which has to tell the two trees
    // apart.
    first.appendChild (child, nullptr);

    arpeggiator.setValueTree (first);
    child.setProperty (QVIdentifiers::enabled, true, nullptr);
    EXPECT_FALSE (arpeggiator.getSettings().enabled);

    first.setProperty (QVIdentifiers::enabled, true, nullptr);
    EXPECT_TRUE (arpeggiator.getSettings().enabled);

    // The second element has no "enabled", so taking it over must bring back the default and not
    // keep the value read from the first.
    arpeggiator.setValueTree (second);
    EXPECT_FALSE (arpeggiator.getSettings().enabled);

    first.setProperty (QVIdentifiers::enabled, true, nullptr);
    // This changes a value on the old element. The count must stay at 16, the default that applies
    // to the second one.
    first.setProperty (QVIdentifiers::arpStepCount, 3, nullptr);
    EXPECT_EQ (arpeggiator.getSettings().stepCount, 16);
}

//==============================================================================
namespace
{
    struct ArpEvent
    {
        int position;   // from the start of the run
        bool on;
        int channel;
        int note;
        int velocity;
    };

    struct ArpeggiatorPlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override  { return position; }
        juce::Optional<PositionInfo> position;
    };

    // Feeds the tempo manager a play head that reports only a tempo. The other position fields
    // stay unset, so a case depends on nothing but the BPM it passes in.
    void setHostTempo (QVTempoManager& tempo, double bpm)
    {
        ArpeggiatorPlayHead head;
        juce::AudioPlayHead::PositionInfo position;
        position.setBpm (bpm);
        head.position = position;
        tempo.updateFromPlayHead (&head);
    }

    // Appends note events to the list and skips other messages. Adding the offset turns a position
    // within the block into one within the run: sample 200 of a block starting at 1500 becomes
    // 1700. A note-on with velocity 0 is recorded as a note-off, since isNoteOn returns false for
    // it.
    void collect (const juce::MidiBuffer& midi, int offset, std::vector<ArpEvent>& events)
    {
        for (const auto event : midi)
        {
            const auto message = event.getMessage();

            if (message.isNoteOnOrOff())
                events.push_back ({ offset + event.samplePosition, message.isNoteOn(), message.getChannel(),
                                    message.getNoteNumber(), message.getVelocity() });
        }
    }

    std::vector<int> notesStarted (const std::vector<ArpEvent>& events)
    {
        std::vector<int> notes;

        for (const auto& e : events)
            if (e.on)
                notes.push_back (e.note);

        return notes;
    }

    // An arpeggiator at 48 kHz and 120 BPM, whose 1/16 step is 6000 samples, driven through
    // its own block function.
    class QVArpeggiatorBlockTest : public ::testing::Test
    {
    protected:
        // The sample rate and the default 120 BPM give 48000 * 60 / 120 = 24000 samples per
        // quarter note, hence 6000 per 1/16. The tree is attached before it is enabled, so the
        // change arrives through the listener.
        void SetUp() override
        {
            processor.getTempoManager().setSampleRate (48000.0);
            arpeggiator.setValueTree (tree);
            tree.setProperty (QVIdentifiers::enabled, true, nullptr);

            // As the processor does at a block's start, before the block's notes arrive.
            arpeggiator.takeSettings();
        }

        // Keys go down in the order listed, which the as_played order depends on. They use channel
        // 3 so that output on channel 1 shows the arpeggiator's own channel and not a copied one.
        void press (std::initializer_list<int> notes, int velocity = 100)
        {
            for (auto note : notes)
                arpeggiator.updateHeldNotes (juce::MidiMessage::noteOn (3, note, (juce::uint8) velocity));
        }

        void release (int note)
        {
            arpeggiator.updateHeldNotes (juce::MidiMessage::noteOff (3, note));
        }

        // Renders consecutive blocks, each with an empty MIDI buffer, so what is collected was
        // produced by the arpeggiator. The elapsed count carries over between calls, so a second
        // run continues the positions of the first; cases that expect positions from 0 reset it
        // themselves.
        std::vector<ArpEvent> run (int numBlocks, int blockSize = 500)
        {
            std::vector<ArpEvent> events;

            for (int block = 0; block < numBlocks; ++block)
            {
                juce::MidiBuffer midi;
                arpeggiator.processBlock (midi, blockSize);
                collect (midi, elapsed, events);
                elapsed += blockSize;
            }

            return events;
        }

        QVAudioProcessor processor;
        // A reference into the processor, which therefore has to be declared before it.
        QVArpeggiator& arpeggiator = processor.getArpeggiator();
        juce::ValueTree tree { QVIdentifiers::arpeggiator };
        int elapsed = 0;
    };
}

TEST (QVArpeggiator, StepLengthFollowsTempoDivisionMultiplierAndOverride)
{
    struct Case
    {
        double sampleRate;
        double hostBpm;
        bool follow;
        float overrideBpm;
        const char* division;
        float multiplier;
        float expected;
    };

    // At 44100 Hz and 120 BPM a quarter is 22050 samples and a 1/16 is 5512.5; doubling the
    // multiplier halves that. A dotted eighth is 11025 * 1.5 = 16537.5. The two 256 results are a
    // lower limit: 1000 BPM with a 1/64 triplet would give 110.25, and a multiplier of 100 would
    // give 55.125.
    const Case cases[] {
        { 44100.0, 120.0, true,  120.0f,  "noteOneSixteenth",          1.0f, 5512.5f },
        { 44100.0, 120.0, true,  120.0f,  "noteOneSixteenth",          2.0f, 2756.25f },
        { 44100.0,  90.0, true,  120.0f,  "noteOneSixteenth",          1.0f, 7350.0f },
        { 44100.0, 120.0, true,  120.0f,  "noteOneEighthDotted",       1.0f, 16537.5f },
        { 44100.0, 120.0, true,  120.0f,  "noteWholeDotted",           0.5f, 264600.0f },
        { 48000.0, 140.0, false,  60.0f,  "noteOneSixteenth",          1.0f, 12000.0f },
        { 44100.0,  90.0, false, 1000.0f, "noteOneSixtyFourthTriplet", 1.0f, 256.0f },
        { 44100.0, 120.0, true,  120.0f,  "noteOneSixteenth",        100.0f, 256.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.hostBpm) + " BPM, " + c.division + ", x" + juce::String (c.multiplier)
                      + (c.follow ? "" : ", override " + juce::String (c.overrideBpm)));

        // A new processor per case, so no tempo or sample rate is carried over from the previous
        // row.
        QVAudioProcessor processor;
        auto& arpeggiator = processor.getArpeggiator();
        auto& tempo = processor.getTempoManager();

        juce::ValueTree tree (QVIdentifiers::arpeggiator);
        tree.setProperty (QVIdentifiers::arpFollowGlobalTempo, c.follow, nullptr);
        tree.setProperty (QVIdentifiers::arpOverrideBpm, c.overrideBpm, nullptr);
        tree.setProperty (QVIdentifiers::arpSyncDivision, c.division, nullptr);
        tree.setProperty (QVIdentifiers::arpRateMultiplier, c.multiplier, nullptr);
        arpeggiator.setValueTree (tree);
        arpeggiator.takeSettings();

        // The stored length follows the tempo manager through its listener.
        tempo.setSampleRate (c.sampleRate);
        setHostTempo (tempo, c.hostBpm);

        // The first call reads the stored length; the second works it out for a multiplier passed
        // in. Given the same multiplier they have to agree.
        EXPECT_FLOAT_EQ (arpeggiator.getStepLength(), c.expected);
        EXPECT_FLOAT_EQ (arpeggiator.getStepLengthSamples (c.multiplier), c.expected);
    }
}

// Separates two paths: a tempo change updates the stored length immediately, while a settings edit
// waits for takeSettings.
TEST (QVArpeggiator, StepLengthTracksTempoChangesAndMultiplierEdits)
{
    QVAudioProcessor processor;
    auto& arpeggiator = processor.getArpeggiator();
    auto& tempo = processor.getTempoManager();

    juce::ValueTree tree (QVIdentifiers::arpeggiator);
    arpeggiator.setValueTree (tree);
    arpeggiator.takeSettings();
    tempo.setSampleRate (48000.0);
    // No host tempo has been reported yet, so this is the 1/16 at the default 120 BPM.
    EXPECT_FLOAT_EQ (arpeggiator.getStepLength(), 6000.0f);

    setHostTempo (tempo, 60.0);
    EXPECT_FLOAT_EQ (arpeggiator.getStepLength(), 12000.0f);

    // An edit reaches the audio thread at its next block's start, not before.
    tree.setProperty (QVIdentifiers::arpRateMultiplier, 4.0f, nullptr);
    EXPECT_FLOAT_EQ (arpeggiator.getStepLength(), 12000.0f);
    arpeggiator.takeSettings();
    EXPECT_FLOAT_EQ (arpeggiator.getStepLength(), 3000.0f);

    // The multiplier handed in is limited like the setting.
    EXPECT_FLOAT_EQ (arpeggiator.getStepLengthSamples (0.0f), 12000.0f / 0.01f);

    tree.setProperty (QVIdentifiers::arpFollowGlobalTempo, false, nullptr);
    tree.setProperty (QVIdentifiers::arpOverrideBpm, 240.0f, nullptr);
    arpeggiator.takeSettings();
    // At 240 BPM a quarter is 12000 samples and a 1/16 is 3000; the multiplier of 4 set earlier
    // still applies, which leaves 750.
    EXPECT_FLOAT_EQ (arpeggiator.getStepLength(), 750.0f);

    // An overridden tempo ignores the host's.
    setHostTempo (tempo, 100.0);
    EXPECT_FLOAT_EQ (arpeggiator.getStepLength(), 750.0f);
}

TEST_F (QVArpeggiatorBlockTest, EachOrderWalksAHeldChord)
{
    struct Case
    {
        const char* order;
        // The first eight notes, enough to pass the turning point of a three-note chord more than
        // once. The plain up_down and down_up orders play the end notes once per turn, while the
        // inclusive ones play them twice in a row.
        std::vector<int> expected;
    };

    // G4, C4, E4 pressed in that order.
    const Case cases[] {
        { "up",                { 60, 64, 67, 60, 64, 67, 60, 64 } },
        { "down",              { 67, 64, 60, 67, 64, 60, 67, 64 } },
        { "up_down",           { 60, 64, 67, 64, 60, 64, 67, 64 } },
        { "up_down_inclusive", { 60, 64, 67, 67, 64, 60, 60, 64 } },
        { "down_up",           { 67, 64, 60, 64, 67, 64, 60, 64 } },
        { "down_up_inclusive", { 67, 64, 60, 60, 64, 67, 67, 64 } },
        { "as_played",         { 67, 60, 64, 67, 60, 64, 67, 60 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.order);

        juce::ValueTree fresh (QVIdentifiers::arpeggiator);
        fresh.setProperty (QVIdentifiers::enabled, true, nullptr);
        fresh.setProperty (QVIdentifiers::arpOrder, c.order, nullptr);
        arpeggiator.setValueTree (fresh);
        // Has to come before the keys are pressed: taking a new element clears the held keys, so a
        // chord pressed earlier would be lost.
        arpeggiator.takeSettings();
        elapsed = 0;

        press ({ 67, 60, 64 }, 100);
        const auto events = run (96);   // 48000 samples: 8 steps of 6000

        EXPECT_EQ (notesStarted (events), c.expected);

        // Every step starts on the step grid, on channel 1, with the key's velocity; each
        // note ends after three quarters of a step.
        int step = 0;

        for (const auto& e : events)
        {
            EXPECT_EQ (e.channel, 1);

            if (e.on)
            {
                EXPECT_EQ (e.position, 6000 * step++);
                EXPECT_EQ (e.velocity, 100);
            }
            else
            {
                // The step count has already moved on when the note-off arrives, so the note
                // belongs to step - 1. The second note starts at 6000 and leaves step at 2, so its
                // end is expected at 6000 * 1 + 4500 = 10500.
                EXPECT_EQ (e.position, 6000 * (step - 1) + 4500);
            }
        }
    }
}

TEST_F (QVArpeggiatorBlockTest, RandomOrdersStayInThePatternAndNoRepeatNeverRepeats)
{
    // Pressed once for both orders. The loop edits the same tree instead of replacing it, so the
    // keys stay held.
    press ({ 60, 64, 67, 71 });

    for (const auto* orderName : { "random", "random_no_repeat" })
    {
        SCOPED_TRACE (orderName);
        tree.setProperty (QVIdentifiers::arpOrder, orderName, nullptr);
        tree.setProperty (QVIdentifiers::arpRateMultiplier, 20.0f, nullptr);   // 300-sample steps

        const auto notes = notesStarted (run (120));   // 60000 samples: 200 steps
        ASSERT_EQ (notes.size(), 200u);

        const std::set<int> played (notes.begin(), notes.end());
        // Comparing sets checks both directions: no note from outside the chord, and none of the
        // four left out. Over 200 steps, a random order able to reach all four notes would hardly
        // ever miss one.
        EXPECT_EQ (played, (std::set<int> { 60, 64, 67, 71 }));

        if (juce::String (orderName) == "random_no_repeat")
        {
            // Starts at 1 because each note is compared with the one before it. The size check
            // above guarantees that there are notes to compare.
            for (size_t i = 1; i < notes.size(); ++i)
                EXPECT_NE (notes[i], notes[i - 1]) << "step " << i;
        }
    }
}

// When the change arrives, 3000 samples of the step have passed, which is ten of the new
// 300-sample steps. Those must not be made up for with ten notes at once: a single step is due,
// and the grid restarts from there.
TEST_F (QVArpeggiatorBlockTest, AShorterStepTakesOverWithoutABurstOfNotes)
{
    press ({ 60, 64 });
    run (6);   // one step of 6000 started at 0

    // From 3000 on, steps of 300: the next starts at once, the rest follow 300 apart.
    tree.setProperty (QVIdentifiers::arpRateMultiplier, 20.0f, nullptr);

    std::vector<int> starts;

    // Two blocks cover samples 3000 to 3999, so four starts fit and the next, at 4200, falls
    // outside.
    for (const auto& e : run (2))
        if (e.on)
            starts.push_back (e.position);

    EXPECT_EQ (starts, (std::vector<int> { 3000, 3300, 3600, 3900 }));
}

// Shows modulation applied on top of the settings: one binding replaces the step count, the other
// multiplies the rate. A controller at 0.25 on an output range of 0 to 8 gives 2, so the pattern
// is cut to two notes and the step becomes 6000 / 2 = 3000 samples.
TEST_F (QVArpeggiatorBlockTest, ArpeggiatorBindingsModulateStepCountAndRate)
{
    const auto modulators = juce::ValueTree::fromXml (R"(<modulators>
        <midiCC number="1">
            <binding type="arpeggiator" level="instrument" parameter="ARP_STEP_COUNT" modBehavior="replace"
                     translation="linear" translationOutputMin="0" translationOutputMax="8"/>
            <binding type="arpeggiator" level="instrument" parameter="ARP_RATE_MULTIPLIER" modBehavior="multiply"
                     translation="linear" translationOutputMin="0" translationOutputMax="8"/>
        </midiCC>
    </modulators>)");

    QVModulatorSet set (processor.getInstrument());
    set.createFromValueTree (modulators, QVModulatorSet::globalScope, 48000.0);
    set.controllerValues[0][1] = 0.25f;   // translated to 2
    auto data = std::make_shared<QVModulationData> (1, 8);
    // The set has to be rendered after the controller value is written and before the arpeggiator
    // runs, so that the bindings have current values to read.
    set.renderBlock (data, 64);

    arpeggiator.setModulatorSet (&set);
    press ({ 60, 64, 67 });

    const std::vector<int> expected { 60, 64, 60, 64 };   // two steps of 3000
    std::vector<int> notes, starts;

    for (const auto& e : run (24))
    {
        if (e.on)
        {
            notes.push_back (e.note);
            starts.push_back (e.position);
        }
    }

    EXPECT_EQ (arpeggiator.getPatternSize(), 2);
    EXPECT_EQ (notes, expected);
    EXPECT_EQ (starts, (std::vector<int> { 0, 3000, 6000, 9000 }));

    // The settings themselves stay as they were.
    EXPECT_EQ (arpeggiator.getSettings().stepCount, 16);
    EXPECT_FLOAT_EQ (arpeggiator.getSettings().rateMultiplier, 1.0f);

    // The set is a local of this test, while the arpeggiator lives on in the fixture, so the
    // pointer is cleared before the set is destroyed.
    arpeggiator.setModulatorSet (nullptr);
}

TEST_F (QVArpeggiatorBlockTest, OctaveModesAndStepCountShapeThePattern)
{
    struct Case
    {
        const char* mode;
        const char* order;
        int octaves;
        int steps;
        std::vector<int> pressed;
        // The stored pattern, not the order in which it is played: for "down" it is still listed
        // from low to high.
        std::vector<int> pattern;
    };

    // With as_played, replayPerOctave repeats the whole chord an octave higher, while
    // interleaveByPitch puts each key's octaves right after it: 60, 72, 64, 76. With up or down
    // both modes end up sorted by pitch. The step count cuts the finished pattern, so eight
    // octaves of four keys, 32 notes, stop at 16. Notes above the MIDI range are held at 127
    // rather than dropped: 120 + 12 and 120 + 24 both give 127.
    const Case cases[] {
        { "replayPerOctave",   "up",        2, 16, { 60, 64 },     { 60, 64, 72, 76 } },
        { "replayPerOctave",   "as_played", 2, 16, { 64, 60 },     { 64, 60, 76, 72 } },
        { "interleaveByPitch", "as_played", 2, 16, { 60, 64 },     { 60, 72, 64, 76 } },
        { "interleaveByPitch", "up",        2, 16, { 64, 60 },     { 60, 64, 72, 76 } },
        { "interleaveByPitch", "down",      3, 16, { 60, 67 },     { 60, 67, 72, 79, 84, 91 } },
        { "replayPerOctave",   "up",        2,  3, { 60, 64, 67 }, { 60, 64, 67 } },
        { "interleaveByPitch", "up",        2,  3, { 60, 64, 67 }, { 60, 64, 67 } },
        { "replayPerOctave",   "up",        3, 16, { 120 },        { 120, 127, 127 } },
        { "replayPerOctave",   "up",        8, 16, { 0, 1, 2, 3 }, { 0, 1, 2, 3, 12, 13, 14, 15, 24, 25, 26, 27, 36, 37, 38, 39 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " " + c.order + " x" + juce::String (c.octaves) + " steps " + juce::String (c.steps));

        juce::ValueTree fresh (QVIdentifiers::arpeggiator);
        fresh.setProperty (QVIdentifiers::enabled, true, nullptr);
        fresh.setProperty (QVIdentifiers::arpOctaveMode, c.mode, nullptr);
        fresh.setProperty (QVIdentifiers::arpOrder, c.order, nullptr);
        fresh.setProperty (QVIdentifiers::arpOctaveRange, c.octaves, nullptr);
        fresh.setProperty (QVIdentifiers::arpStepCount, c.steps, nullptr);
        arpeggiator.setValueTree (fresh);
        arpeggiator.takeSettings();

        for (auto note : c.pressed)
            press ({ note });

        // The pattern is read only after a block has been processed with the keys held.
        run (1);

        std::vector<int> pattern;

        for (int i = 0; i < arpeggiator.getPatternSize(); ++i)
            pattern.push_back (arpeggiator.getPatternNote (i));

        EXPECT_EQ (pattern, c.pattern);
    }
}

TEST_F (QVArpeggiatorBlockTest, GateLengthSetsHowLongEachNoteSounds)
{
    struct Case
    {
        float gate;
        // The order within the list counts as well: where an end and a start share position 6000,
        // the note-off must come first, or it would cut off the note just started.
        std::vector<std::pair<int, bool>> expected;   // (position, note-on) of note 60
    };

    // A gate of 0 still sounds for one sample, so a note never ends at the position where it
    // starts. With 1.5 the end would be due at 9000, but the next step at 6000 comes first.
    const Case cases[] {
        { 0.0f,  { { 0, true }, { 1, false }, { 6000, true }, { 6001, false } } },
        { 0.75f, { { 0, true }, { 4500, false }, { 6000, true }, { 10500, false } } },
        // A gate beyond one step ends the note just before it starts again.
        { 1.5f,  { { 0, true }, { 6000, false }, { 6000, true } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gate);

        juce::ValueTree fresh (QVIdentifiers::arpeggiator);
        fresh.setProperty (QVIdentifiers::enabled, true, nullptr);
        fresh.setProperty (QVIdentifiers::arpGateLength, c.gate, nullptr);
        arpeggiator.setValueTree (fresh);
        arpeggiator.takeSettings();
        elapsed = 0;

        press ({ 60 });

        std::vector<std::pair<int, bool>> seen;

        for (const auto& e : run (24))   // 12000 samples
            seen.emplace_back (e.position, e.on);

        EXPECT_EQ (seen, c.expected);
    }

    // A huge gate holds the note without overflowing its counter.
    juce::ValueTree fresh (QVIdentifiers::arpeggiator);
    fresh.setProperty (QVIdentifiers::enabled, true, nullptr);
    // 1.0e12 steps of 6000 samples is 6.0e15, far beyond a 32-bit count. The second step must
    // still start on time, so both notes are expected within 12000 samples.
    fresh.setProperty (QVIdentifiers::arpGateLength, 1.0e12, nullptr);
    fresh.setProperty (QVIdentifiers::arpStepCount, 2, nullptr);
    arpeggiator.setValueTree (fresh);
    arpeggiator.takeSettings();
    press ({ 60, 64 });
    EXPECT_EQ (notesStarted (run (24)), (std::vector<int> { 60, 64 }));
}

TEST_F (QVArpeggiatorBlockTest, HeldNotesFollowTheKeysAndReleaseEndsSoundingNotes)
{
    // Keys pressed while disabled are held already, and enabling starts at once.
    tree.setProperty (QVIdentifiers::enabled, false, nullptr);
    press ({ 60, 64 }, 127);
    press ({ 60 }, 64);   // pressed again: only its velocity changes
    EXPECT_EQ (arpeggiator.getNumHeldNotes(), 2);
    // These two blocks produce nothing but still advance the position, which is why the first note
    // below is expected at 1000.
    EXPECT_TRUE (run (2).empty());

    tree.setProperty (QVIdentifiers::enabled, true, nullptr);
    auto events = run (1);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].position, 1000);
    EXPECT_EQ (events[0].note, 60);
    EXPECT_EQ (events[0].velocity, 64);

    // Releasing a key drops it from the pattern; a velocity-0 note-on counts as a release.
    arpeggiator.updateHeldNotes (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0));
    // The key went down on channel 3 and is released on channel 1, so held keys are matched by
    // note number alone.
    EXPECT_EQ (arpeggiator.getNumHeldNotes(), 1);
    release (72);   // not held: nothing changes
    EXPECT_EQ (arpeggiator.getNumHeldNotes(), 1);

    // Releasing the last key ends the sounding note at the start of the next block.
    release (64);
    events = run (1);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_FALSE (events[0].on);
    // The sounding note is 60, started at 1000, although 64 was the last key let go. Its gate
    // would have run until 5500, so an end at 1500 can only come from the release.
    EXPECT_EQ (events[0].note, 60);
    EXPECT_EQ (events[0].position, 1500);
    EXPECT_TRUE (run (20).empty());

    // A new first key starts a step at the first sample of the block in which it went down.
    press ({ 67 });
    events = run (1);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_TRUE (events[0].on);
    // run has already moved elapsed past the block, so its start is 500 back, at 12000. The
    // earlier grid had steps at 7000 and 13000, so this start shows that the first key begins a
    // new grid.
    EXPECT_EQ (events[0].position, elapsed - 500);

    // Disabling ends it too.
    tree.setProperty (QVIdentifiers::enabled, false, nullptr);
    events = run (1);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_FALSE (events[0].on);
    EXPECT_EQ (events[0].position, elapsed - 500);

    // A new element forgets every held key, once the audio thread takes it.
    arpeggiator.setValueTree (juce::ValueTree (QVIdentifiers::arpeggiator));
    arpeggiator.takeSettings();
    // Key 67 was never released, so a count of 0 comes from the new element and not from a
    // note-off.
    EXPECT_EQ (arpeggiator.getNumHeldNotes(), 0);
}

//==============================================================================
namespace
{
    // A processor that copies its MIDI to its output, so what the synthesiser got is seen.
    class QVArpeggiatorProcessorTest : public ::testing::Test
    {
    protected:
        // The settings file is saved before the processor is constructed, so that MIDI output is
        // already switched on when the processor starts up.
        QVArpeggiatorProcessorTest()
        {
            {
                juce::PropertiesFile file (settingsFile(), QVApplicationProperties ("Quorvantelisk.xml").getOptions());
                file.setValue ("midiOutputEnabled", true);
                file.save();
            }

            processor = std::make_unique<QVAudioProcessor>();
        }

        ~QVArpeggiatorProcessorTest() override
        {
            // The processor is destroyed before its settings file is deleted, so nothing it does
            // while shutting down can come after the deletion.
            processor.reset();
            settingsFile().deleteFile();
        }

        static juce::File settingsFile()  { return getSettingsDirectory().getChildFile ("Quorvantelisk.xml"); }

        // Prepares for 48 kHz, empties the instrument, and then replaces the preset tree before
        // loading from it, so the loaded state comes from the given XML alone.
        void load (const juce::String& presetXml)
        {
            processor->prepareToPlay (48000.0, 512);
            processor->getInstrument().clear();
            processor->getPresetTree() = juce::ValueTree::fromXml (presetXml);
            processor->getInstrument().loadFromValueTree (processor->getPresetTree());
        }

        // The processor rewrites the buffer in place: it goes in holding the keys and comes out
        // holding what the synthesiser received. Messages other than notes are gathered only if a
        // list is passed in.
        std::vector<ArpEvent> process (juce::MidiBuffer& midi, std::vector<juce::MidiMessage>* others = nullptr)
        {
            juce::AudioBuffer<float> buffer (2, 512);
            processor->processBlock (buffer, midi);

            std::vector<ArpEvent> events;
            collect (midi, elapsed, events);

            if (others != nullptr)
                for (const auto event : midi)
                    if (! event.getMessage().isNoteOnOrOff())
                        others->push_back (event.getMessage());

            elapsed += 512;
            return events;
        }

        std::unique_ptr<QVAudioProcessor> processor;
        int elapsed = 0;
    };
}

TEST_F (QVArpeggiatorProcessorTest, HoldsIncomingNotesBackAndPlaysThePatternOnChannelOne)
{
    load (R"(<Quorvantelisk><arpeggiator enabled="1" arpOrder="down" arpGateLength="0.5"/></Quorvantelisk>)");

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (5, 60, (juce::uint8) 90), 10);
    midi.addEvent (juce::MidiMessage::controllerEvent (5, 7, 80), 20);
    midi.addEvent (juce::MidiMessage::noteOn (5, 67, (juce::uint8) 90), 30);

    std::vector<juce::MidiMessage> others;
    auto events = process (midi, &others);

    // The keys never reach the synthesiser; the controller does.
    ASSERT_EQ (others.size(), 1u);
    EXPECT_TRUE (others[0].isController());

    // The keys arrive at samples 10 and 30, yet the pattern starts at 0 with the higher one. The
    // block's incoming notes are all taken in before the pattern is played, so both keys are known
    // at its first step.
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].position, 0);
    EXPECT_EQ (events[0].channel, 1);
    EXPECT_EQ (events[0].note, 67);
    EXPECT_EQ (events[0].velocity, 90);

    // 1/16 at 120 BPM is 6000 samples; the notes last half a step.
    for (int block = 0; block < 24; ++block)
    {
        midi.clear();
        const auto more = process (midi);
        events.insert (events.end(), more.begin(), more.end());
    }

    // With the first block this makes 25 blocks, or 12800 samples. The third note starts at 12000
    // and would end at 15000, so it is still sounding when the keys are released.
    const std::vector<std::tuple<int, bool, int>> expected {
        { 0, true, 67 }, { 3000, false, 67 }, { 6000, true, 60 }, { 9000, false, 60 }, { 12000, true, 67 }
    };

    std::vector<std::tuple<int, bool, int>> seen;

    for (const auto& e : events)
        seen.emplace_back (e.position, e.on, e.note);

    EXPECT_EQ (seen, expected);

    // Letting go of the keys ends the sounding note at the start of the next block.
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (5, 60), 5);
    midi.addEvent (juce::MidiMessage::noteOff (5, 67), 6);
    // Kept before the call because process moves elapsed on by a block. The keys are released at
    // samples 5 and 6, but the note-off is expected at sample 0 of that block.
    const auto start = elapsed;
    events = process (midi);

    ASSERT_EQ (events.size(), 1u);
    EXPECT_FALSE (events[0].on);
    EXPECT_EQ (events[0].note, 67);
    EXPECT_EQ (events[0].channel, 1);
    EXPECT_EQ (events[0].position, start);
}

TEST_F (QVArpeggiatorProcessorTest, ADisabledArpeggiatorLetsNotesThroughButStillHoldsThem)
{
    load (R"(<Quorvantelisk><arpeggiator enabled="0"/></Quorvantelisk>)");

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (2, 62, (juce::uint8) 100), 0);
    const auto events = process (midi);

    ASSERT_EQ (events.size(), 1u);
    // Channel 2 shows that the original note went through, since a note from the arpeggiator would
    // be on channel 1. The key is still counted as held, so enabling later can start from it.
    EXPECT_EQ (events[0].channel, 2);
    EXPECT_EQ (processor->getArpeggiator().getNumHeldNotes(), 1);
}
