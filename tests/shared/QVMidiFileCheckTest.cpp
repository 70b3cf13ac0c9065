// A MIDI file's lengths are checked before JUCE's reader sees them: a damaged file is
// refused with its reason, and what passes reads as the file means.

#include "shared/QVMidiFileCheck.h"

#include "shared/QVMidiFileBuilder.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

// The tests live in a namespace of their own, so that the builders they use by their short
// names stay out of the files compiled beside this one.
namespace qvmidichecktest
{
using namespace qvtest::midi;

namespace
{
    QVMidiFileCheck::Result checkBytes (const Bytes& file)
    {
        return QVMidiFileCheck::check (file.data(), file.size());
    }

    // Every event of the first track as JUCE reads it: "ticks hex-bytes".
    juce::StringArray eventsJuceReads (const void* data, size_t size)
    {
        juce::MemoryInputStream stream (data, size, false);
        juce::MidiFile midi;
        EXPECT_TRUE (midi.readFrom (stream, false));
        juce::StringArray list;

        if (midi.getNumTracks() > 0)
            for (const auto* event : *midi.getTrack (0))
                list.add (juce::String (event->message.getTimeStamp()) + " "
                          + juce::String::toHexString (event->message.getRawData(), event->message.getRawDataSize()));

        return list;
    }

    juce::StringArray eventsJuceReads (const Bytes& file)  { return eventsJuceReads (file.data(), file.size()); }
}

TEST (QVMidiFileCheck, EveryLengthIsCheckedBeforeTheFileIsParsed)
{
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
        const auto result = checkBytes (oneRawTrack (body));
        EXPECT_EQ (result.why, "is damaged: " + juce::String (reason) + " in track 1");
        EXPECT_EQ (result.midi.getSize(), 0u) << reason;
    }

    // Whole system exclusive messages and escaped sequences with truthful lengths are no
    // damage: the escaped one is left out, and its time still counts.
    const auto escaped = checkBytes (oneRawTrack (with ({ 0x83, 0x60, 0xf7, 0x02, 0xf3, 0x01, 0x00, 0xf0, 0x03, 0x7e, 0x01, 0xf7 })));
    ASSERT_TRUE (escaped.why.isEmpty()) << escaped.why;
    const auto withoutTheEscape = oneRawTrack (with ({ 0x83, 0x60, 0xf0, 0x03, 0x7e, 0x01, 0xf7 }));
    EXPECT_EQ (eventsJuceReads (escaped.midi.getData(), escaped.midi.getSize()), eventsJuceReads (withoutTheEscape));
}

TEST (QVMidiFileCheck, ACheckedFileReadsAsTheOriginal)
{
    // Running status, a tempo and notes on two channels come through unchanged.
    const Bytes body { 0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20, 0x00, 0x90, 60, 100, 0x10, 62, 90, 0x20, 0x91, 64, 80,
                       0x60, 0x80, 60, 0, 0x00, 0x90, 62, 0, 0x00, 0x81, 64, 0, 0x00, 0xff, 0x2f, 0x00 };
    const auto file = oneRawTrack (body);

    const auto checked = checkBytes (file);
    ASSERT_TRUE (checked.why.isEmpty()) << checked.why;
    EXPECT_EQ (eventsJuceReads (checked.midi.getData(), checked.midi.getSize()), eventsJuceReads (file));
}

} // namespace qvmidichecktest
