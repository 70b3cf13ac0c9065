#pragma once

// Standard MIDI files written byte for byte in a test, for the MIDI file check and the
// sequence import: the bytes are exactly as given, so a test can write damaged ones too.

#include <juce_core/juce_core.h>

#include <vector>

namespace qvtest::midi
{
    using Bytes = std::vector<juce::uint8>;

    // One track event: delta ticks, then the raw message bytes.
    struct Event
    {
        int delta;
        Bytes bytes;
    };

    inline void appendBigEndian (Bytes& out, juce::uint32 value, int numBytes)
    {
        for (int i = numBytes; --i >= 0;)
            out.push_back ((juce::uint8) (value >> (8 * i)));
    }

    inline void appendVariableLength (Bytes& out, juce::uint32 value)
    {
        Bytes reversed { (juce::uint8) (value & 0x7f) };

        while ((value >>= 7) != 0)
            reversed.push_back ((juce::uint8) ((value & 0x7f) | 0x80));

        out.insert (out.end(), reversed.rbegin(), reversed.rend());
    }

    // A standard MIDI file: format 1, the division as written, each track closed by an
    // end-of-track event.
    inline Bytes midiFile (juce::uint16 division, const std::vector<std::vector<Event>>& tracks)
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

    // A file of one track of 480 ticks per quarter note holding the track's raw bytes as
    // given, without an end-of-track event added.
    inline Bytes oneRawTrack (const Bytes& body)
    {
        Bytes out { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0, 'M', 'T', 'r', 'k' };
        appendBigEndian (out, (juce::uint32) body.size(), 4);
        out.insert (out.end(), body.begin(), body.end());
        return out;
    }

    inline Event on (int delta, int note, int velocity = 100, int channel = 0)  { return { delta, { (juce::uint8) (0x90 | channel), (juce::uint8) note, (juce::uint8) velocity } }; }
    inline Event off (int delta, int note, int channel = 0)                     { return { delta, { (juce::uint8) (0x80 | channel), (juce::uint8) note, 0x40 } }; }
    inline Event tempo (int delta)                                              { return { delta, { 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20 } }; }
}
