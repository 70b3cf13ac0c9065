/*
 * Drives MIDI notes and controllers into the instrument and checks which bindings fire, with which
 * event, note and value. A note first updates the held-note table of its channel and the per-note
 * counts, then queues a write for the bindings of each mapping that it triggers. Most tests pop
 * that queue themselves and look at the writes, while one drains it through the instrument and
 * reads the changed tree. The queue and the held notes live on between calls, so each test has to
 * take what earlier notes queued before it checks the next step.
 */
#include "model/QVInstrument.h"

#include "QVTestEnvironment.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrumentTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // What one queued application carries, with the binding told apart by a `name`
    // attribute on its element (the binding itself ignores it).
    struct Fired
    {
        juce::String name;
        int event = 0;
        int note = 0;
        double value = 0.0;

        // Compares the value exactly as well, which suits the values 0.0 and 1.0 used in whole
        // comparisons; other velocities are checked with a tolerance.
        bool operator== (const Fired&) const = default;

        // Lets the test framework print readable entries when two lists differ.
        friend std::ostream& operator<< (std::ostream& os, const Fired& f)
        {
            return os << f.name << " event " << f.event << " note " << f.note << " value " << f.value;
        }
    };

    class QVMidiNoteBindingsTest : public qvtest::InstrumentFixture
    {
    protected:
        // Takes what the MIDI side queued, without applying it.
        std::vector<Fired> takeFired()
        {
            // Pops until the queue is empty, so each call returns just what was queued since the
            // last one, in firing order.
            std::vector<Fired> fired;
            QVBindingWriteQueue::Write write;

            while (instrument.getBindingWriteQueue().pop (write))
                fired.push_back ({ write.binding->tree.getProperty (QVIdentifiers::name).toString(), write.event,
                                   write.note, (double) write.getValue() });

            return fired;
        }

        void on (int note, int channel = 1, float velocity = 1.0f)  { instrument.processMidiNoteOn (channel, note, 0, velocity); }
        // Releases use velocity 0, which is why the expected note-off entries carry the value 0.0.
        void off (int note, int channel = 1)                        { instrument.processMidiNoteOff (channel, note, 0, 0.0f); }

        static constexpr int noteOn = QVInstrument::eventNoteOn;
        static constexpr int noteOff = QVInstrument::eventNoteOff;
    };

    //==============================================================================
    TEST_F (QVMidiNoteBindingsTest, NoteRangesAndEventTypesAreReadWithTheirErrors)
    {
        // Two note elements are good and two are dropped: 200 is above 127, and NoteOn is not an
        // accepted spelling of the event type. The unknown element is skipped without an issue.
        load (R"(
            <Quorvantelisk><midi>
              <note note="C3-C4"/>
              <note note="64"/>
              <note note="200"/>
              <note note="5" eventType="NoteOn"/>
              <cc number="64.7"><binding/></cc>
              <cc number="128"><binding/></cc>
              <cc number="9"><binding/></cc>
              <cc number="9"><binding/><binding/></cc>
              <something/>
            </midi></Quorvantelisk>)");

        ASSERT_EQ (instrument.noteMappings.size(), 2u);
        EXPECT_EQ (instrument.noteMappings[0]->loNote, 60);
        EXPECT_EQ (instrument.noteMappings[0]->hiNote, 72);
        // A single number gives a range of one note, with both ends at 64.
        EXPECT_EQ (instrument.noteMappings[1]->loNote, 64);
        EXPECT_EQ (instrument.noteMappings[1]->hiNote, 64);

        juce::StringArray issues;
        for (const auto& issue : processor->getFileManager().getPresetIssues())
        {
            issues.add (issue.text);
            EXPECT_EQ (issue.severity, 1);
        }

        EXPECT_EQ (issues, juce::StringArray ("Invalid MIDI Note 200 in MIDI bindings.",
                                              "Invalid eventType NoteOn in MIDI bindings.",
                                              "Invalid CC Number 128 in MIDI bindings."));

        // 64.7 binds controller 64; of two elements for 9 the later one wins.
        EXPECT_EQ (instrument.getBindingsForCc (64, false)->size(), 1);
        // The later element replaces the earlier list. Merging the two would give three bindings.
        EXPECT_EQ (instrument.getBindingsForCc (9, false)->size(), 2);
    }

    TEST_F (QVMidiNoteBindingsTest, FirstAndLastNoteLookAtTheWholeRangeOnEveryChannel)
    {
        load (R"(
            <Quorvantelisk><midi>
              <note note="60-72" eventType="first_note_on"><binding name="first"/></note>
              <note note="60-72" eventType="last_note_off"><binding name="last"/></note>
            </midi></Quorvantelisk>)");

        on (60);
        on (64, 1, 0.5f);
        // Note 64 came while 60 was held, so it is not a first note, and its velocity of 0.5 does
        // not appear.
        EXPECT_EQ (takeFired(), (std::vector<Fired> { { "first", noteOn, 60, 1.0 } }));

        // Releasing 64 while 60 is held fires nothing; releasing 60 fires with the first note.
        off (64);
        EXPECT_TRUE (takeFired().empty());
        off (60);
        EXPECT_EQ (takeFired(), (std::vector<Fired> { { "last", noteOff, 60, 0.0 } }));

        // The range is free again: the next note is a first note. The same note on a second
        // channel keeps the range busy until both are released.
        on (66, 1);
        on (66, 2);
        EXPECT_EQ (takeFired(), (std::vector<Fired> { { "first", noteOn, 66, 1.0 } }));
        // The count is the number of channels holding the note, here channels 1 and 2. Releasing
        // one leaves 1, so the range is still busy.
        EXPECT_EQ (instrument.heldNoteCounts[66], 2);

        off (66, 1);
        EXPECT_TRUE (takeFired().empty());
        off (66, 2);
        EXPECT_EQ (takeFired(), (std::vector<Fired> { { "last", noteOff, 66, 0.0 } }));
    }

    TEST_F (QVMidiNoteBindingsTest, HeldNotesAreCountedOncePerChannelAndChannelsAreClamped)
    {
        // With no eventType the mapping fires on both note on and note off, which the totals below
        // depend on.
        load (R"(<Quorvantelisk><midi><note note="60"><binding name="any"/></note></midi></Quorvantelisk>)");

        // A repeated note on fires each time but is counted once.
        on (60);
        on (60);
        EXPECT_EQ (takeFired().size(), 2u);
        // The second note on came on the same channel, where the note was already held. Counting
        // it again would leave the note stuck after a single release.
        EXPECT_EQ (instrument.heldNoteCounts[60], 1);

        // Channel 0 is channel 1, channel 17 is channel 16.
        on (60, 0);
        EXPECT_EQ (instrument.heldNoteCounts[60], 1);
        on (60, 17);
        // Channels count from 1 and the table from 0, so channel 16 is row 15.
        EXPECT_TRUE (instrument.heldNotes[15][60]);
        EXPECT_EQ (instrument.heldNoteCounts[60], 2);

        off (60, 0);
        // Channel 99 is limited to 16 and so releases the note started as channel 17. The count
        // goes 2, 1, 0.
        off (60, 99);
        EXPECT_EQ (instrument.heldNoteCounts[60], 0);

        // A note off for a note not held still fires note-off bindings but counts nothing.
        off (60, 3);
        EXPECT_EQ (instrument.heldNoteCounts[60], 0);
        // Two note ons, on channels 0 and 17, and three note offs, on 0, 99 and 3, make five
        // writes since the queue was last emptied.
        EXPECT_EQ (takeFired().size(), 5u);

        // Notes outside 0..127 fire nothing and hold nothing.
        on (-1);
        on (128);
        EXPECT_TRUE (takeFired().empty());
    }

    TEST_F (QVMidiNoteBindingsTest, AllNotesOffReleasesOneChannelAndFiresRangesThatBecameFree)
    {
        load (R"(
            <Quorvantelisk><midi>
              <note note="60-62" eventType="last_note_off"><binding name="low"/></note>
              <note note="70-72" eventType="last_note_off"><binding name="high"/></note>
              <note note="80" eventType="last_note_off"><binding name="idle"/></note>
            </midi></Quorvantelisk>)");

        on (61, 2);
        on (70, 2);
        on (71, 3);
        // Empties the queue, so that what is taken below comes from the release of the channel.
        takeFired();

        instrument.processAllNotesOff (2, 0);

        // 60-62 became free and fires with its first note; 70-72 is still held on channel 3;
        // 80 held nothing before.
        EXPECT_EQ (takeFired(), (std::vector<Fired> { { "low", noteOff, 61, 0.0 } }));
        // Row 1 is channel 2. Note 70 is released even though its range stays busy through note 71
        // on channel 3.
        EXPECT_FALSE (instrument.heldNotes[1][70]);
        EXPECT_TRUE (instrument.heldNotes[2][71]);
        EXPECT_EQ (instrument.heldNoteCounts[61], 0);
    }

    TEST_F (QVMidiNoteBindingsTest, SwallowingMappingsNameTheirNotesAndStillFire)
    {
        load (R"(
            <Quorvantelisk><midi>
              <note note="60-61" swallowNotes="true"><binding name="swallow"/></note>
              <note note="62" swallowNotes="true" eventType="note_off"/>
              <note note="63" swallowNotes="true" eventType="first_note_on"/>
              <note note="64" swallowNotes="true" enabled="false"/>
            </midi></Quorvantelisk>)");

        // Notes are swallowed by enabled mappings that react to a note on. The mapping for 62
        // listens to note off and the one for 64 is disabled, so both notes pass, while
        // first_note_on on 63 is enough to swallow it.
        const std::pair<int, bool> cases[] { { 59, false }, { 60, true }, { 61, true }, { 62, false },
                                             { 63, true }, { 64, false } };

        for (const auto& [note, swallowed] : cases)
            EXPECT_EQ (instrument.isNoteSwallowed (note), swallowed) << note;

        // A swallowed note still fires its mapping.
        on (60);
        EXPECT_EQ (takeFired(), (std::vector<Fired> { { "swallow", noteOn, 60, 1.0 } }));
    }

    TEST_F (QVMidiNoteBindingsTest, ReReadingAMappingKeepsItsFirstNoteAndANewPresetForgetsTheOld)
    {
        load (R"(<Quorvantelisk><midi><note note="60-72" eventType="last_note_off"><binding name="last"/></note></midi></Quorvantelisk>)");

        on (62);
        on (65);
        // Each change of the attribute makes the instrument read the mapping again while two of
        // its notes are held.
        instrument.midiTree.getChild (0).setProperty (QVIdentifiers::enabled, false, nullptr);
        instrument.midiTree.getChild (0).setProperty (QVIdentifiers::enabled, true, nullptr);

        ASSERT_EQ (instrument.noteMappings.size(), 1u);
        // Reading again has to refill the binding list, not append to it; otherwise the two edits
        // would leave three bindings.
        EXPECT_EQ (instrument.noteMappings[0]->bindings.size(), 1);
        EXPECT_EQ (instrument.noteMappings[0]->firstNote->load(), 62);

        off (62);
        off (65);
        // Note 65 is released last, yet the write names 62, the first note of the hold. This shows
        // that firstNote survived both edits.
        EXPECT_EQ (takeFired(), (std::vector<Fired> { { "last", noteOff, 62, 0.0 } }));

        // Writes still queued from the first preset are not applied to the second.
        on (60);
        on (61);
        off (60);
        off (61);
        load (R"(<Quorvantelisk><arpeggiator/></Quorvantelisk>)");
        // The return value is the number of writes applied. The release of 61 had queued one, so 0
        // shows that loading discarded it.
        EXPECT_EQ (instrument.drainBindingWrites(), 0);

        on (62);
        off (62);
        // The new preset has no note mappings, so a write here would come from a mapping kept from
        // the old one.
        EXPECT_TRUE (takeFired().empty());
    }

    TEST_F (QVMidiNoteBindingsTest, FiredBindingsReachTheModelOnTheMessageThread)
    {
        load (R"(
            <Quorvantelisk>
              <arpeggiator/>
              <midi>
                <note note="60" eventType="note_on"><binding level="instrument" type="arpeggiator" parameter="ARP_GATE_LENGTH"/></note>
                <cc number="7"><binding level="instrument" type="arpeggiator" parameter="ARP_RATE_MULTIPLIER"
                                        translation="linear" translationOutputMin="1" translationOutputMax="4"/></cc>
              </midi>
            </Quorvantelisk>)");

        // The note's velocity is the value passed to the binding, so 0.5 ends up as the gate
        // length.
        instrument.processMidiNoteOn (1, 60, 0, 0.5f);

        // Nothing is written until the message thread takes the queue.
        EXPECT_FALSE (instrument.arpeggiatorTree.hasProperty (QVIdentifiers::arpGateLength));
        EXPECT_EQ (instrument.drainBindingWrites(), 1);
        EXPECT_DOUBLE_EQ ((double) instrument.arpeggiatorTree[QVIdentifiers::arpGateLength], 0.5);
        // The drained write went through the undo manager and can be taken back like an edit by
        // hand.
        EXPECT_TRUE (undoManager.canUndo());

        // Controller values arrive over 0..127.
        const std::pair<int, double> ccCases[] { { 0, 1.0 }, { 127, 4.0 } };

        for (const auto& [value, expected] : ccCases)
        {
            // Controller values are applied at once, with no drain in between. The linear
            // translation maps 0..127 to 1..4, as 1 + 3 * value / 127, so 0 gives 1 and 127 gives
            // 4.
            instrument.applyControllerBindings (7, value);
            EXPECT_NEAR ((double) instrument.arpeggiatorTree[QVIdentifiers::arpRateMultiplier], expected, 1.0e-9) << value;
        }

        // A controller without bindings changes nothing.
        instrument.applyControllerBindings (8, 64);
        EXPECT_NEAR ((double) instrument.arpeggiatorTree[QVIdentifiers::arpRateMultiplier], 4.0, 1.0e-9);
    }

    TEST_F (QVMidiNoteBindingsTest, ABlocksNotesFireInOrderWithTheirPositionsAndVelocities)
    {
        load (R"(<Quorvantelisk><midi><note note="60-72"><binding name="range"/></note></midi></Quorvantelisk>)");
        processor->prepareToPlay (48000.0, 256);

        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        // The events differ in channel, note and position. Note 50 is outside the mapped range, so
        // of the four events three should fire.
        midi.addEvent (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 127), 10);
        midi.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100), 20);
        midi.addEvent (juce::MidiMessage::noteOff (2, 64, (juce::uint8) 64), 30);
        midi.addEvent (juce::MidiMessage::noteOn (3, 72, (juce::uint8) 0), 40);   // a note off
        processor->processBlock (buffer, midi);

        std::vector<std::pair<int, int>> positions;
        QVBindingWriteQueue::Write write;
        std::vector<Fired> fired;

        // Pops the queue directly because the sample offset, which Fired does not carry, is
        // checked too. The mapping has one binding, so its name is filled in as a constant.
        while (instrument.getBindingWriteQueue().pop (write))
        {
            positions.emplace_back (write.note, write.sampleOffset);
            fired.push_back ({ "range", write.event, write.note, (double) write.getValue() });
        }

        EXPECT_EQ (positions, (std::vector<std::pair<int, int>> { { 64, 10 }, { 64, 30 }, { 72, 40 } }));
        ASSERT_EQ (fired.size(), 3u);
        EXPECT_EQ (fired[0].event, noteOn);
        EXPECT_FLOAT_EQ ((float) fired[0].value, 1.0f);
        EXPECT_EQ (fired[1].event, noteOff);
        // MIDI velocities are divided by 127, so a release velocity of 64 arrives as about 0.504.
        EXPECT_NEAR (fired[1].value, 64.0 / 127.0, 1.0e-6);
        // MIDI treats a note on with velocity 0 as a note off. Note 72 was never held, but its
        // note-off binding fires all the same.
        EXPECT_EQ (fired[2], (Fired { "range", noteOff, 72, 0.0 }));
        EXPECT_EQ (instrument.heldNoteCounts[64], 0);
        // Note 50 fires nothing but is still counted as held, because held notes are tracked
        // whether or not a mapping covers them.
        EXPECT_EQ (instrument.heldNoteCounts[50], 1);
    }

    TEST_F (QVMidiNoteBindingsTest, ControllerNumbersAreReadFromAttributeNames)
    {
        struct Case
        {
            const char* attributes;
            std::vector<int> expected;
        };

        // A controller is listed once even if both prefixes name it. Numbers outside 0 to 127,
        // such as 200 and -4, are dropped, and a bare prefix counts as controller 0. The
        // attribute's value plays no part: loCC12="0" still lists 12.
        const Case cases[] {
            { R"(loCC7="1" hiCC7="2")", { 7 } },
            { R"(loCC200="1")", {} },
            { R"(loCC="1")", { 0 } },
            { R"(hiCC3="1" loCC-4="1" loCC12="0" volume="1")", { 3, 12 } },
        };

        for (const auto& c : cases)
        {
            const auto element = juce::ValueTree::fromXml ("<sample " + juce::String (c.attributes) + "/>");
            juce::Array<int> numbers;
            QVInstrument::collectControllerNumbers (element, numbers, { "loCC", "hiCC" });
            // The whole list is compared, so the order of the attributes and the absence of
            // duplicates are checked too.
            EXPECT_EQ (std::vector<int> (numbers.begin(), numbers.end()), c.expected) << c.attributes;
        }
    }
}
