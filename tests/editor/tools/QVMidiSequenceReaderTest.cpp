#include "editor/tools/QVMidiSequenceReader.h"

#include "QVTestEnvironment.h"
#include "shared/QVMidiFileBuilder.h"
#include "shared/QVIdentifiers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <vector>

namespace id = QVIdentifiers;

// The tests live in a namespace of their own, so that the builders they use by their short
// names stay out of the files compiled beside this one.
namespace qvmidireadertest
{
using namespace qvtest::midi;

namespace
{
    QVMidiSequenceReader::Result read (const Bytes& bytes, int quantize, const juce::String& name = "song")
    {
        juce::MemoryInputStream stream (bytes.data(), bytes.size(), false);
        return QVMidiSequenceReader::read (stream, name, quantize);
    }

    // "position/length/note/velocity in thousandths" per note, in document order.
    juce::StringArray describeNotes (const juce::ValueTree& sequence)
    {
        juce::StringArray notes;

        for (const auto& note : sequence)
            notes.add (note[id::position].toString() + "/" + note[id::length].toString() + "/" + note[id::note].toString()
                       + "/" + juce::String (juce::roundToInt ((double) note[id::velocity] * 1000.0)));

        return notes;
    }
}

TEST (MidiSequenceReader, QuantisesPositionsAndLengthsToTheGridAndWritesNotesInTheOrderTheyEnd)
{
    struct Case
    {
        const char* name;
        juce::uint16 division;
        int quantize;
        std::vector<Event> events;
        const char* notes;   // "position/length/note/velocity" joined by spaces
        double length;
        int rate;
    };

    const Case cases[] {
        // 480 ticks per quarter note at 1/16: 120 ticks a step; 100 ticks round to 1, 59 to 0.
        // Velocity 127 is 1.0, 1 about 0.00787.
        { "grid", 480, 4, { on (480, 60), off (100, 60), on (20, 62, 127), off (59, 62), on (1161, 64, 1), off (100, 64) },
          "4/1/60/787 5/0/62/1000 15/1/64/8", 16.0, 4 },
        { "ticks", 96, -1, { on (96, 60), off (100, 60) }, "96/100/60/787", 196.0, 96 },
        // A repeated note-on ends the first note where the second begins; the last is ended
        // at the last note event.
        { "repeat", 480, 4, { on (0, 60), on (480, 60), on (0, 62), off (240, 62) }, "0/4/60/787 4/2/62/787 4/2/60/787", 6.0, 4 },
        // The reader puts a note-off before a note-on of the same tick: the old note ends
        // there and the new one is left sounding until the end.
        { "same tick", 480, 4, { on (0, 60), on (480, 60), off (0, 60), on (480, 61), off (480, 61) },
          "0/4/60/787 8/4/61/787 4/8/60/787", 12.0, 4 },
        // Channels do not separate notes: a note-off on channel 2 ends the note of channel 1.
        { "channels", 480, 4, { on (0, 60, 100, 0), off (240, 60, 1), off (240, 60, 0) }, "0/2/60/787", 4.0, 4 },
        { "velocity 0 is a note-off", 480, 1, { on (0, 60), on (960, 60, 0) }, "0/2/60/787", 2.0, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = read (midiFile (c.division, { c.events }), c.quantize);
        ASSERT_TRUE (result.sequence.isValid()) << result.error;
        EXPECT_TRUE (result.sequence.hasType (id::sequence));
        EXPECT_EQ (result.sequence[id::name].toString(), "song");
        EXPECT_EQ (describeNotes (result.sequence).joinIntoString (" "), c.notes);
        EXPECT_EQ ((double) result.sequence[id::length], c.length);
        EXPECT_EQ ((int) result.sequence[id::rate], c.rate);
    }
}

TEST (MidiSequenceReader, ImportsOnlyTheFirstTrackThatPlaysANote)
{
    const auto result = read (midiFile (480, { { tempo (0) }, { on (0, 50, 0), off (10, 50) }, { on (0, 70), off (480, 70) },
                                               { on (0, 80), off (480, 80) } }), 4);
    ASSERT_TRUE (result.sequence.isValid());
    EXPECT_EQ (describeNotes (result.sequence), juce::StringArray ("0/4/70/787"));
}

TEST (MidiSequenceReader, RefusesFilesItCannotUseWithTheirReason)
{
    auto truncated = midiFile (480, { { on (0, 60), off (480, 60) } });
    truncated.resize (truncated.size() - 5);

    juce::Random random (51);
    Bytes noise (400);

    for (auto& byte : noise)
        byte = (juce::uint8) random.nextInt (256);

    constexpr auto unreadable = "Unable to read from this MIDI file.";

    struct Case
    {
        Bytes bytes;
        const char* error;
        const char* reason;
    };

    const Case cases[] {
        { midiFile (0xe728, { { on (0, 60), off (40, 60) } }), "MIDI file's time is not in a compatible format.", "" },
        { midiFile (0, { { on (0, 60), off (40, 60) } }),      "MIDI file's time is not in a compatible format.", "" },
        { midiFile (480, {}),                                  "This MIDI file does not contain any tracks.", "" },
        { midiFile (480, { { tempo (0) }, { on (0, 60, 0) } }), "This MIDI file does not contain any note data.", "" },
        { truncated,                                           unreadable, "The file is damaged: track 1 is longer than the file." },
        { oneRawTrack ({ 0x00, 0x3c, 0x40 }),                  unreadable, "The file is damaged: a data byte without a status in track 1." },
        { noise,                                               unreadable, "The file is not a MIDI file." },
        { Bytes(),                                             unreadable, "The file is not a MIDI file." },
    };

    for (const auto& c : cases)
    {
        const auto result = read (c.bytes, 4);
        EXPECT_FALSE (result.sequence.isValid());
        EXPECT_EQ (result.error, c.error);
        EXPECT_EQ (result.reason, c.reason);
    }

    qvtest::TempFolder folder;
    const auto missing = QVMidiSequenceReader::read (folder / "missing.mid", 4);
    EXPECT_EQ (missing.error, unreadable);
    EXPECT_EQ (missing.reason, "The file does not exist.");
}

TEST (MidiSequenceReader, AnEscapedSequenceIsLeftOutAndItsTimeStillCounts)
{
    // The escaped bytes come 480 ticks in, the note after them without a delay.
    const auto result = read (oneRawTrack ({ 0x83, 0x60, 0xf7, 0x02, 0xf3, 0x01, 0x00, 0xf0, 0x03, 0x7e, 0x01, 0xf7,
                                             0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0 }), 4);
    ASSERT_TRUE (result.sequence.isValid()) << result.error;
    EXPECT_EQ (describeNotes (result.sequence), juce::StringArray ("4/4/60/787"));
}

TEST (MidiSequenceReader, NeverFailsOnDamagedFiles)
{
    // Every prefix and single-byte corruption of a real file ends with a sequence or a reason.
    const auto good = midiFile (96, { { tempo (0) }, { on (0, 60), on (10, 64), off (30, 60), off (5, 64) } });
    juce::Random random (7);

    for (size_t cut = 0; cut <= good.size(); ++cut)
    {
        const auto result = read (Bytes (good.begin(), good.begin() + (std::ptrdiff_t) cut), 4);
        EXPECT_TRUE (result.sequence.isValid() || result.error.isNotEmpty());
    }

    for (int i = 0; i < 2000; ++i)
    {
        auto damaged = good;
        damaged[(size_t) random.nextInt ((int) damaged.size())] = (juce::uint8) random.nextInt (256);
        const auto result = read (damaged, -1);
        EXPECT_TRUE (result.sequence.isValid() || result.error.isNotEmpty());
    }
}

TEST (MidiSequenceReader, ReadsRealFiles)
{
    const juce::File folder ("/usr/share/games/openttd/baseset/openmsx");
    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*.mid");

    if (files.isEmpty())
        GTEST_SKIP() << "the set-up package openttd-openmsx is not installed";

    EXPECT_EQ (files.size(), 31);

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        const auto result = QVMidiSequenceReader::read (file, 4);
        ASSERT_TRUE (result.sequence.isValid()) << result.error;
        EXPECT_EQ (result.sequence[id::name].toString(), file.getFileNameWithoutExtension());
        EXPECT_GT (result.sequence.getNumChildren(), 0);

        // The chosen track is the first one that plays a note.
        juce::FileInputStream stream (file);
        juce::MidiFile midi;
        ASSERT_TRUE (midi.readFrom (stream));
        int firstNoteTrack = -1;

        for (int t = 0; t < midi.getNumTracks() && firstNoteTrack < 0; ++t)
            for (const auto* event : *midi.getTrack (t))
                if (event->message.isNoteOn())
                {
                    firstNoteTrack = t;
                    break;
                }

        if (file.getFileName() == "busy_schedule.mid")
        {
            EXPECT_EQ (firstNoteTrack, 2);
        }

        int notesOn = 0;

        for (const auto* event : *midi.getTrack (firstNoteTrack))
            notesOn += event->message.isNoteOn() ? 1 : 0;

        EXPECT_EQ (result.sequence.getNumChildren(), notesOn);
    }

    EXPECT_EQ (QVMidiSequenceReader::read (folder.getChildFile ("keep_on_rolling.mid"), 4).sequence.getNumChildren(), 489);
}

} // namespace qvmidireadertest
