#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// How the audio thread adds MIDI events to a block's buffer: a block holds at most
// blockBytes of MIDI, which the processor reserves for each of its block buffers up front.
// An event beyond that, which would make the buffer grow and allocate, is dropped instead.
namespace QVMidiCapacity
{
    constexpr int blockBytes = 32768;

    // What a buffer keeps with each event besides its bytes: its position and its size.
    constexpr int eventOverheadBytes = (int) (sizeof (juce::int32) + sizeof (juce::uint16));

    // Whether an event of that size still fits a block.
    inline bool fits (const juce::MidiBuffer& buffer, int numBytes) noexcept
    {
        return buffer.data.size() + eventOverheadBytes + numBytes <= blockBytes;
    }

    // Adds the event when it fits; returns whether it did.
    inline bool add (juce::MidiBuffer& buffer, const void* data, int numBytes, int samplePosition) noexcept
    {
        if (numBytes <= 0 || ! fits (buffer, numBytes))
            return false;

        buffer.addEvent (data, numBytes, samplePosition);
        return true;
    }

    inline bool add (juce::MidiBuffer& buffer, const juce::MidiMessage& message, int samplePosition) noexcept
    {
        return add (buffer, message.getRawData(), message.getRawDataSize(), samplePosition);
    }

    // Adds the events of source from startSample to startSample + numSamples - 1, moved by
    // offset, as far as they fit; returns how many were dropped.
    inline int addRange (juce::MidiBuffer& destination, const juce::MidiBuffer& source, int startSample, int numSamples,
                         int offset) noexcept
    {
        int dropped = 0;

        for (auto it = source.findNextSamplePosition (startSample); it != source.cend(); ++it)
        {
            const auto event = *it;

            if (event.samplePosition - startSample >= numSamples)
                break;

            if (! add (destination, event.data, event.numBytes, event.samplePosition + offset))
                ++dropped;
        }

        return dropped;
    }
}
