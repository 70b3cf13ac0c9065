/*
 * Feeds the same MIDI to juce::MPEInstrument and to QVMPENoteTracker and compares what each one
 * tells its listener. A Recorder turns every callback into a line of text, so a whole run compares
 * as two lists of strings. keyboardStream supplies the seeded input, and a Layout sets both sides
 * up alike before the first message. After each stream the held notes, the most recent note of
 * every channel and the order of a release-all are compared as well. A second test drives the
 * tracker alone past maxNotes and checks which notes it gives up.
 */
#include "engine/voice/QVMPENoteTracker.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
    // Writes down every callback with the whole state of the note it carries.
    struct Recorder : juce::MPEInstrument::Listener
    {
        std::vector<std::string> log;

        void add (const char* what, const juce::MPENote& n)
        {
            // The note ID is part of the line, so both sides must number their notes alike, not
            // just sound the same pitches. The 14-bit values compare exactly; the total pitchbend
            // is a computed float and is cut to four decimals, so a difference far below that in
            // the arithmetic seldom shows.
            log.push_back (juce::String::formatted ("%s ch%d n%d id%d on%d off%d bend%d tot%.4f pr%d tb%d key%d", what,
                                                    (int) n.midiChannel, (int) n.initialNote, (int) n.noteID,
                                                    n.noteOnVelocity.as14BitInt(), n.noteOffVelocity.as14BitInt(),
                                                    n.pitchbend.as14BitInt(), (double) n.totalPitchbendInSemitones,
                                                    n.pressure.as14BitInt(), n.timbre.as14BitInt(), (int) n.keyState)
                               .toStdString());
        }

        void noteAdded (juce::MPENote n) override             { add ("add", n); }
        void notePressureChanged (juce::MPENote n) override   { add ("pressure", n); }
        void notePitchbendChanged (juce::MPENote n) override  { add ("bend", n); }
        void noteTimbreChanged (juce::MPENote n) override     { add ("timbre", n); }
        void noteKeyStateChanged (juce::MPENote n) override   { add ("key", n); }
        void noteReleased (juce::MPENote n) override          { add ("release", n); }
        // A layout change gets its own line, so its place among the note callbacks is compared
        // too.
        void zoneLayoutChanged() override                     { log.push_back ("layout"); }
    };

    // A stream of everything a keyboard sends: notes (some played twice, some ended by a
    // note-on of velocity 0), bends, pressure, timbre in 7 and 14 bits, pedals, polyphonic
    // pressure, resets, and the MPE configuration message.
    std::vector<juce::MidiMessage> keyboardStream (unsigned seed, int length)
    {
        // The seed makes a failing stream repeatable with the same standard library. The
        // distribution's algorithm is left to the library, so another one may give other messages;
        // the comparison still holds, because both sides read the same vector.
        std::mt19937 random (seed);
        const auto pick = [&random] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (random); };
        std::vector<juce::MidiMessage> stream;

        for (int i = 0; i < length; ++i)
        {
            // One message in four goes to channel 1 or 16, the master channels of the lower and
            // upper MPE zones; the rest spread over all sixteen. Channel 1 thus gets 1/8 + 3/4 x
            // 1/16, about 17 percent, where a middle channel gets under 5.
            const auto channel = pick (0, 3) == 0 ? (pick (0, 1) == 0 ? 1 : 16) : pick (1, 16);
            // Only 25 pitches, so that the same note is often played again while it is held and
            // note-offs and polyphonic pressure often meet a sounding note.
            const auto note = pick (36, 60);

            // Sixteen equally likely cases: four start a note and three end one, so notes overlap
            // and pile up on a channel, which is where the tracking modes differ.
            switch (pick (0, 15))
            {
                case 0: case 1: case 2: case 3:
                    stream.push_back (juce::MidiMessage::noteOn (channel, note, (juce::uint8) pick (1, 127))); break;
                case 4: case 5:
                    stream.push_back (juce::MidiMessage::noteOff (channel, note, (juce::uint8) pick (0, 127))); break;
                case 6:  stream.push_back (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 0)); break;
                case 7:  stream.push_back (juce::MidiMessage::pitchWheel (channel, pick (0, 16383))); break;
                case 8:  stream.push_back (juce::MidiMessage::channelPressureChange (channel, pick (0, 127))); break;
                case 9:  stream.push_back (juce::MidiMessage::controllerEvent (channel, pick (0, 1) == 0 ? 74 : 70, pick (0, 127))); break;
                // 106 and 102 are 74 and 70 plus 32, MIDI's pairing of a controller's low seven
                // bits with its high seven. The parts are drawn independently, so a low part can
                // arrive without its high part following.
                case 10: stream.push_back (juce::MidiMessage::controllerEvent (channel, pick (0, 1) == 0 ? 106 : 102, pick (0, 127))); break;
                case 11: stream.push_back (juce::MidiMessage::controllerEvent (channel, pick (0, 1) == 0 ? 64 : 66, pick (0, 1) * 127)); break;
                case 12: stream.push_back (juce::MidiMessage::aftertouchChange (channel, note, pick (0, 127))); break;
                case 13:
                    // Passes one time in eight, so resets come about once in 128 draws, some 23 in
                    // a stream of 3000. More of them would keep emptying the record before many
                    // notes overlap. A failed draw adds no message.
                    if (pick (0, 7) == 0)
                        stream.push_back (pick (0, 1) == 0 ? juce::MidiMessage::allNotesOff (channel)
                                                           : juce::MidiMessage::controllerEvent (channel, 121, 0));
                    break;
                case 14:
                    // About one draw in 256, or 12 per stream. Each configuration is several
                    // controller messages, pushed one by one in buffer order, because the receiver
                    // has to put the zone together from the single messages.
                    if (pick (0, 15) == 0)
                        for (const auto& m : juce::MidiBuffer (juce::MPEMessages::setLowerZone (pick (1, 15), pick (0, 96), pick (0, 96))))
                            stream.push_back (m.getMessage());
                    break;
                default:
                    stream.push_back (juce::MidiMessage::controllerEvent (channel, 1, pick (0, 127))); break;
            }
        }

        return stream;
    }

    // One setup held twice, because std::function needs a fixed parameter type and the two classes
    // are configured through separate types. Both functions of an entry must do the same, or the
    // logs part for reasons unrelated to the tracker.
    struct Layout
    {
        const char* name;
        std::function<void (juce::MPEInstrument&)> configureReference;
        std::function<void (QVMPENoteTracker&)> configure;
    };

    // A template, so one body serves both classes and the tracker has to offer the same setter
    // names as JUCE's. With both zones, seven members and a master each fill channels 1 to 8 and 9
    // to 16; a single zone of fifteen members and its master takes all sixteen.
    template <typename Instrument>
    void setUpMpe (Instrument& instrument, juce::MPEInstrument::TrackingMode mode, bool bothZones)
    {
        juce::MPEZoneLayout layout;
        layout.setLowerZone (bothZones ? 7 : 15, 48, 2);

        if (bothZones)
            layout.setUpperZone (7, 24, 12);

        instrument.setZoneLayout (layout);
        instrument.setPitchbendTrackingMode (mode);
        instrument.setPressureTrackingMode (mode);
        instrument.setTimbreTrackingMode (mode);
    }

    // juce::Range excludes its end, so { 1, 17 } means channels 1 to 16 and { 3, 4 } means channel
    // 3 alone. Pitchbend is set to follow every note on the channel, as a plain MIDI wheel does;
    // pressure and timbre keep the mode they had.
    template <typename Instrument>
    void setUpPlain (Instrument& instrument, juce::Range<int> channels)
    {
        instrument.enableLegacyMode (12, channels);
        instrument.setPitchbendTrackingMode (juce::MPEInstrument::allNotesOnChannel);
    }
}

// The sampler's note record must behave exactly as JUCE's, which every voice was written
// against: for long streams of everything a keyboard sends, in plain MIDI and in MPE with
// each tracking mode, both tell their listeners the same changes of the same notes, in the
// same order, and hold the same notes afterwards.
TEST (QVMPENoteTracker, TellsTheSameNoteChangesAsJucesRecord)
{
    using Mode = juce::MPEInstrument::TrackingMode;

    const std::vector<Layout> layouts {
        { "plain MIDI on every channel", [] (auto& i) { setUpPlain (i, { 1, 17 }); }, [] (auto& i) { setUpPlain (i, { 1, 17 }); } },
        { "plain MIDI on channel 3", [] (auto& i) { setUpPlain (i, { 3, 4 }); }, [] (auto& i) { setUpPlain (i, { 3, 4 }); } },
        { "MPE, last note", [] (auto& i) { setUpMpe (i, Mode::lastNotePlayedOnChannel, false); },
                            [] (auto& i) { setUpMpe (i, Mode::lastNotePlayedOnChannel, false); } },
        { "MPE, two zones, lowest note", [] (auto& i) { setUpMpe (i, Mode::lowestNoteOnChannel, true); },
                                         [] (auto& i) { setUpMpe (i, Mode::lowestNoteOnChannel, true); } },
        { "MPE, two zones, highest note", [] (auto& i) { setUpMpe (i, Mode::highestNoteOnChannel, true); },
                                          [] (auto& i) { setUpMpe (i, Mode::highestNoteOnChannel, true); } },
        { "MPE, all notes", [] (auto& i) { setUpMpe (i, Mode::allNotesOnChannel, false); },
                            [] (auto& i) { setUpMpe (i, Mode::allNotesOnChannel, false); } },
    };

    for (const auto& layout : layouts)
    {
        // Both instruments and both recorders are built anew for each seed, so no run inherits
        // notes, pedals or a changed zone layout from the one before.
        for (unsigned seed = 1; seed <= 4; ++seed)
        {
            SCOPED_TRACE (std::string (layout.name) + ", seed " + std::to_string (seed));

            juce::MPEInstrument reference;
            QVMPENoteTracker tracker;
            Recorder expected, actual;
            // The listeners go on before the setup, so callbacks made while configuring are
            // compared as well.
            reference.addListener (&expected);
            tracker.setListener (&actual);

            layout.configureReference (reference);
            layout.configure (tracker);

            for (const auto& message : keyboardStream (seed, 3000))
            {
                reference.processNextMidiEvent (message);
                tracker.processNextMidiEvent (message);
            }

            // Has to stop the test on failure: the loop below indexes both logs by the length of
            // the expected one.
            ASSERT_EQ (actual.log.size(), expected.log.size());

            for (size_t i = 0; i < expected.log.size(); ++i)
                ASSERT_EQ (actual.log[i], expected.log[i]) << "callback " << i;

            ASSERT_EQ (tracker.getNumPlayingNotes(), reference.getNumPlayingNotes());

            for (int i = 0; i < reference.getNumPlayingNotes(); ++i)
                EXPECT_EQ (tracker.getNote (i).noteID, reference.getNote (i).noteID);

            // Channels without a note are compared too, so both must answer with the same ID when
            // there is nothing to return.
            for (int channel = 1; channel <= 16; ++channel)
                EXPECT_EQ (tracker.getMostRecentNote (channel).noteID, reference.getMostRecentNote (channel).noteID);

            // Ending everything releases the same notes, newest first.
            expected.log.clear();
            actual.log.clear();
            reference.releaseAllNotes();
            tracker.releaseAllNotes();
            EXPECT_EQ (actual.log, expected.log);
            EXPECT_EQ (tracker.getNumPlayingNotes(), 0);

            reference.removeListener (&expected);
        }
    }
}

// More notes than the storage holds: the oldest note is released to make room for each
// new one, the newest notes stay, and a note off for a let-go note changes nothing.
TEST (QVMPENoteTracker, AFullRecordLetsItsOldestNoteGo)
{
    QVMPENoteTracker tracker;
    Recorder recorder;
    tracker.setListener (&recorder);
    tracker.enableLegacyMode (2, { 1, 17 });
    // Drops what the setup logged, leaving only lines caused by the notes.
    recorder.log.clear();

    const auto total = QVMPENoteTracker::maxNotes + 10;

    // Every note gets its own pair of channel and pitch: 0 to 127 on channel 1, then i = 128
    // starts channel 2 at pitch 0. A repeated pair could retrigger a held note instead of filling
    // another place.
    for (int i = 0; i < total; ++i)
        tracker.noteOn (1 + i / 128, i % 128, juce::MPEValue::from7BitInt (100));

    EXPECT_EQ (tracker.getNumPlayingNotes(), QVMPENoteTracker::maxNotes);

    int released = 0;

    for (const auto& line : recorder.log)
    {
        // rfind with position 0 tests whether the line starts with the word. Cutting at " id" then
        // leaves, for example, "release ch1 n0", free of the ID and values that do not matter
        // here.
        if (line.rfind ("release", 0) == 0)
        {
            // Notes 0..9 of channel 1, in the order they started.
            EXPECT_EQ (line.substr (0, line.find (" id")), "release ch1 n" + std::to_string (released));
            ++released;
        }
    }

    EXPECT_EQ (released, 10);
    // Index 0 is the oldest note held. Pitches 0 to 9 have gone, so it is 10, and the last index
    // is the note started last.
    EXPECT_EQ (tracker.getNote (0).initialNote, 10);
    EXPECT_EQ (tracker.getNote (QVMPENoteTracker::maxNotes - 1).initialNote, (total - 1) % 128);

    recorder.log.clear();
    // Pitch 3 on channel 1 is among the ten let go, so this note-off finds no match.
    tracker.noteOff (1, 3, juce::MPEValue::from7BitInt (64));
    EXPECT_TRUE (recorder.log.empty());
    EXPECT_EQ (tracker.getNumPlayingNotes(), QVMPENoteTracker::maxNotes);
}
