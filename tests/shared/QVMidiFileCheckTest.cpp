// A MIDI file's lengths are checked before JUCE's reader sees them (the sequence import reads
// through the check): a damaged file is refused with its reason.

#include "editor/tools/QVMidiSequenceReader.h"

#include "shared/QVIdentifiers.h"
#include "shared/QVMidiFileCheck.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <vector>

namespace id = QVIdentifiers;

namespace qvmidicheck
{
    using Bytes = std::vector<juce::uint8>;

    // One track event: delta ticks, then the raw message bytes.
    struct Event
    {
        int delta;
        Bytes bytes;
    };

    void appendBigEndian (Bytes& out, juce::uint32 value, int numBytes)
    {
        for (int i = numBytes; --i >= 0;)
            out.push_back ((juce::uint8) (value >> (8 * i)));
    }

    void appendVariableLength (Bytes& out, juce::uint32 value)
    {
        Bytes reversed { (juce::uint8) (value & 0x7f) };

        while ((value >>= 7) != 0)
            reversed.push_back ((juce::uint8) ((value & 0x7f) | 0x80));

        out.insert (out.end(), reversed.rbegin(), reversed.rend());
    }

    // A standard MIDI file, byte for byte as given: format 1, the division as written.
    Bytes midiFile (juce::uint16 division, const std::vector<std::vector<Event>>& tracks)
    {
        Bytes out { 'M', 'T', 'h', 'd' };
        appendBigEndian (out, 6, 4);
        appendBigEndian (out, 1, 2);
        appendBigEndian (out, (juce::uint32) tracks.size(), 2);
        appendBigEndian (out, division, 2);

        for (const auto& track : tracks)
        {
            Bytes body;

            for (const auto& event : track)
            {
                appendVariableLength (body, (juce::uint32) event.delta);
                body.insert (body.end(), event.bytes.begin(), event.bytes.end());
            }

            body.insert (body.end(), { 0x00, 0xff, 0x2f, 0x00 });
            out.insert (out.end(), { 'M', 'T', 'r', 'k' });
            appendBigEndian (out, (juce::uint32) body.size(), 4);
            out.insert (out.end(), body.begin(), body.end());
        }

        return out;
    }

    Event on (int delta, int note, int velocity = 100, int channel = 0)  { return { delta, { (juce::uint8) (0x90 | channel), (juce::uint8) note, (juce::uint8) velocity } }; }
    Event off (int delta, int note, int channel = 0)                     { return { delta, { (juce::uint8) (0x80 | channel), (juce::uint8) note, 0x40 } }; }
    Event tempo (int delta)                                              { return { delta, { 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20 } }; }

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

using namespace qvmidicheck;

TEST (QVMidiFileCheck, EveryLengthIsCheckedBeforeTheFileIsParsed)
{
    // A track's raw bytes (no end-of-track event added) in a file of one track.
    const auto oneTrack = [] (const Bytes& body)
    {
        Bytes out { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0, 'M', 'T', 'r', 'k' };
        appendBigEndian (out, (juce::uint32) body.size(), 4);
        out.insert (out.end(), body.begin(), body.end());
        return out;
    };

    const Bytes note { 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0 };

    const auto with = [&note] (const Bytes& event)
    {
        Bytes body (event);
        body.insert (body.end(), note.begin(), note.end());
        return body;
    };

    const std::pair<Bytes, const char*> damaged[] {
        { with ({ 0x00, 0xf7, 0xff, 0xff, 0xff, 0x7f }),       "a system exclusive event longer than its track" },
        { with ({ 0x00, 0xf0, 0x81, 0x00, 0x01, 0xf7 }),       "a system exclusive event longer than its track" },
        { with ({ 0x00, 0xff, 0x01, 0x40, 0x41 }),             "a meta event longer than its track" },
        { with ({ 0x00, 0xff, 0x01, 0x80, 0x80, 0x80, 0x80, 0x01 }), "a meta event length longer than four bytes" },
        { with ({ 0x80, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 1 }), "a time longer than four bytes" },
        { with ({ 0x00, 0x3c, 0x40 }),                         "a data byte without a status" },
        { with ({ 0x00, 0xf4 }),                               "an event of no kind a MIDI file holds" },
        { Bytes { 0x00, 0x90, 60 },                            "a channel message cut off" },
    };

    for (const auto& [body, reason] : damaged)
    {
        const auto result = read (oneTrack (body), 4);
        EXPECT_FALSE (result.sequence.isValid()) << reason;
        EXPECT_EQ (result.error, "Unable to read from this MIDI file (the file is damaged: " + juce::String (reason) + " in track 1).");
    }

    // Whole system exclusive messages and escaped sequences with truthful lengths are no
    // damage: the escaped one is left out, and its time still counts.
    const auto result = read (oneTrack (with ({ 0x83, 0x60, 0xf7, 0x02, 0xf3, 0x01, 0x00, 0xf0, 0x03, 0x7e, 0x01, 0xf7 })), 4);
    ASSERT_TRUE (result.sequence.isValid()) << result.error;
    EXPECT_EQ (describeNotes (result.sequence), juce::StringArray ("4/4/60/787"));
}

TEST (QVMidiFileCheck, ACheckedFileReadsAsTheOriginal)
{
    // Running status, a tempo and notes on two channels come through unchanged.
    Bytes body { 0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20, 0x00, 0x90, 60, 100, 0x10, 62, 90, 0x20, 0x91, 64, 80,
                 0x60, 0x80, 60, 0, 0x00, 0x90, 62, 0, 0x00, 0x81, 64, 0, 0x00, 0xff, 0x2f, 0x00 };
    Bytes file { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x00, 0x60, 'M', 'T', 'r', 'k' };
    appendBigEndian (file, (juce::uint32) body.size(), 4);
    file.insert (file.end(), body.begin(), body.end());

    const auto checked = QVMidiFileCheck::check (file.data(), file.size());
    ASSERT_TRUE (checked.why.isEmpty()) << checked.why;

    const auto events = [] (const void* data, size_t size)
    {
        juce::MemoryInputStream stream (data, size, false);
        juce::MidiFile midi;
        EXPECT_TRUE (midi.readFrom (stream, false));
        juce::StringArray list;

        for (const auto* event : *midi.getTrack (0))
            list.add (juce::String (event->message.getTimeStamp()) + " " + juce::String::toHexString (event->message.getRawData(), event->message.getRawDataSize()));

        return list;
    };

    EXPECT_EQ (events (checked.midi.getData(), checked.midi.getSize()), events (file.data(), file.size()));
}

// Every time in a file counts ticks of the length its header gives: a header that gives no
// length (SMPTE timing with 0 ticks per frame, or 0 ticks per quarter note) leaves no event a
// time, and the file is refused rather than read as a sequence that plays nothing.
TEST (QVMidiFileCheck, ATimingOfNoTicksIsRefused)
{
    const std::vector<std::vector<Event>> song { { tempo (0), on (0, 60), off (960, 60), on (0, 62), off (960, 62) } };

    const std::pair<juce::uint16, const char*> cases[] {
        { 0xe700, "its timing gives 0 ticks per frame" },   // 25 frames a second
        { 0xe200, "its timing gives 0 ticks per frame" },   // 30 frames a second
        { 0x0000, "its timing gives 0 ticks per quarter note" },
        { 0xe728, "" },                                     // 25 frames of 40 ticks
        { 0x01e0, "" },
    };

    for (const auto& [division, reason] : cases)
    {
        SCOPED_TRACE (juce::String::toHexString ((int) division));
        const auto bytes = midiFile (division, song);
        const auto checked = QVMidiFileCheck::check (bytes.data(), bytes.size());

        if (juce::String (reason).isEmpty())
        {
            // Every event gets a time in seconds, the last note's end a second or so on.
            ASSERT_TRUE (checked.why.isEmpty()) << checked.why;
            juce::MemoryInputStream stream (checked.midi, false);
            juce::MidiFile midi;
            ASSERT_TRUE (midi.readFrom (stream));
            midi.convertTimestampTicksToSeconds();
            EXPECT_GT (midi.getLastTimestamp(), 0.5);
            EXPECT_LT (midi.getLastTimestamp(), 3.0);
        }
        else
        {
            EXPECT_EQ (checked.why, "is damaged: " + juce::String (reason));
            EXPECT_EQ (read (bytes, 4).error, "Unable to read from this MIDI file (the file is damaged: " + juce::String (reason) + ").");
        }
    }
}
