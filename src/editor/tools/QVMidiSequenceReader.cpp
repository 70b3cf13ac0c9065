#include "editor/tools/QVMidiSequenceReader.h"

#include "shared/QVIdentifiers.h"
#include "shared/QVMidiFileCheck.h"
#include "shared/QVRegularFile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cmath>
#include <vector>

namespace id = QVIdentifiers;

namespace
{
    struct OpenNote
    {
        int note = 0;
        float velocity = 0.0f;
        double start = 0.0;
    };

    bool hasAudibleNoteOn (const juce::MidiMessageSequence& track)
    {
        for (const auto* event : track)
            if (event->message.isNoteOn (false))
                return true;

        return false;
    }

    // The message a user reads for every file that cannot be read is one sentence; what went
    // wrong, where known, comes with it as the reason.
    QVMidiSequenceReader::Result unreadable (const juce::String& reason)
    {
        return { {}, "Unable to read from this MIDI file.", reason };
    }

    // Halves away from zero, as the sequence player's step grid expects.
    int roundToStep (double value)
    {
        return (int) std::round (value);
    }
}

QVMidiSequenceReader::Result QVMidiSequenceReader::read (const juce::File& file, int quantize)
{
    // Only a regular file of a MIDI file's size: a FIFO would block the message thread for
    // good, and a device never ends.
    juce::MemoryBlock data;
    juce::String why;

    if (! QVRegularFile::read (file, maxFileBytes, data, why))
        return unreadable ("The file " + why + ".");

    juce::MemoryInputStream stream (data, false);
    return read (stream, file.getFileNameWithoutExtension(), quantize);
}

QVMidiSequenceReader::Result QVMidiSequenceReader::read (juce::InputStream& stream, const juce::String& name, int quantize)
{
    // The lengths in the file are checked before JUCE's reader trusts them.
    juce::MemoryBlock data;
    stream.readIntoMemoryBlock (data, (ssize_t) maxFileBytes + 1);

    if ((juce::int64) data.getSize() > maxFileBytes)
        return unreadable ("The file is larger than " + QVRegularFile::describeSize (maxFileBytes) + ".");

    const auto checked = QVMidiFileCheck::check (data.getData(), data.getSize());

    if (checked.why.isNotEmpty())
        return unreadable ("The file " + checked.why + ".");

    juce::MidiFile midi;
    juce::MemoryInputStream checkedStream (checked.midi, false);

    // The import pairs notes itself; JUCE's pairing looks through the rest of the track for
    // every note-on, which takes hours for a track of a million unmatched notes.
    if (! midi.readFrom (checkedStream, false))
        return unreadable ({});

    const auto ticksPerQuarter = (int) midi.getTimeFormat();

    // SMPTE time is negative; a division of 0 leaves every position without a divisor.
    if (ticksPerQuarter <= 0)
        return { {}, "MIDI file's time is not in a compatible format.", {} };

    const auto rate = quantize == -1 ? ticksPerQuarter : quantize;

    if (midi.getNumTracks() == 0)
        return { {}, "This MIDI file does not contain any tracks.", {} };

    const juce::MidiMessageSequence* track = nullptr;

    for (int i = 0; i < midi.getNumTracks() && track == nullptr; ++i)
        if (hasAudibleNoteOn (*midi.getTrack (i)))
            track = midi.getTrack (i);

    if (track == nullptr)
        return { {}, "This MIDI file does not contain any note data.", {} };

    juce::ValueTree sequence (id::sequence);
    sequence.setProperty (id::name, name, nullptr);

    const auto tpq = (double) ticksPerQuarter;
    std::vector<OpenNote> open;
    std::array<bool, 128> sounding {};
    double lastTime = 0.0;

    const auto endNote = [&] (std::vector<OpenNote>::iterator it, double time)
    {
        juce::ValueTree note (id::note);
        note.setProperty (id::position, roundToStep (it->start / tpq * rate), nullptr);
        note.setProperty (id::velocity, (double) it->velocity, nullptr);
        note.setProperty (id::note, it->note, nullptr);
        note.setProperty (id::length, roundToStep ((time - it->start) / tpq * rate), nullptr);
        sequence.appendChild (note, nullptr);
        open.erase (it);
    };

    const auto endFirstOpen = [&] (int number, double time)
    {
        for (auto it = open.begin(); it != open.end(); ++it)
            if (it->note == number)
                return endNote (it, time);
    };

    for (const auto* event : *track)
    {
        const auto& message = event->message;

        // Only note messages count; the channel does not.
        if (! message.isNoteOnOrOff())
            continue;

        const auto time = message.getTimeStamp();
        const auto number = message.getNoteNumber();

        // A damaged file can carry a data byte above 127: that is no note.
        if (! juce::isPositiveAndBelow (number, 128))
            continue;
        lastTime = juce::jmax (lastTime, time);

        if (message.isNoteOn (false))
        {
            if (sounding[(size_t) number])
                endFirstOpen (number, time);

            open.push_back ({ number, (float) message.getVelocity() / 127.0f, time });
            sounding[(size_t) number] = true;
        }
        else
        {
            endFirstOpen (number, time);
            sounding[(size_t) number] = false;
        }
    }

    for (int number = 0; number < 128; ++number)
        if (sounding[(size_t) number])
            endFirstOpen (number, lastTime);

    sequence.setProperty (id::length, (double) roundToStep (rate * lastTime / tpq), nullptr);
    sequence.setProperty (id::rate, rate, nullptr);
    return { sequence, {}, {} };
}
