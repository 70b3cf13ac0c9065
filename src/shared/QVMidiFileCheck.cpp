/*
 * Checks a MIDI file held in memory and builds a fresh copy of it holding the events JUCE can
 * read, or gives the reason for refusing it. The check unwraps a RIFF container if there is one,
 * validates the header, then hands the track chunks one by one to a routine that parses each event
 * and encodes it anew. The first damage found ends the work: the result then has an empty block
 * and a reason worded to follow a subject ("is damaged: ..."). The input is not modified, and no
 * state outlives a call.
 */
#include "shared/QVMidiFileCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
    // The bytes of one chunk or track, read forward with every length checked.
    struct Reader
    {
        // Points into the caller's buffer, which the reader does not own, so the buffer must
        // outlive it. Copying a Reader copies the view and the position, not the bytes.
        const std::uint8_t* data;
        size_t size;
        size_t position = 0;

        // The subtraction is unsigned, so code that moves position directly must keep it from
        // passing size.
        size_t left() const noexcept { return size - position; }

        bool byte (std::uint8_t& value) noexcept
        {
            if (left() < 1)
                return false;

            value = data[position++];
            return true;
        }

        // Checks the whole width before reading: on failure neither the position nor value has
        // changed. The result has 32 bits, so bytes may be at most 4.
        bool bigEndian (int bytes, std::uint32_t& value) noexcept
        {
            if (left() < (size_t) bytes)
                return false;

            value = 0;

            for (int i = 0; i < bytes; ++i)
                value = (value << 8) | data[position++];

            return true;
        }

        // A variable-length quantity: at most four bytes, seven bits each.
        bool variableLength (std::uint32_t& value, bool& tooLong) noexcept
        {
            // Each byte gives its low seven bits, and a set top bit means another follows: 81 48
            // reads as (1 << 7) | 0x48 = 200. On failure the bytes read so far stay consumed.
            value = 0;
            tooLong = false;

            for (int i = 0; i < 4; ++i)
            {
                std::uint8_t b = 0;

                if (! byte (b))
                    return false;

                value = (value << 7) | (b & 0x7f);

                if ((b & 0x80) == 0)
                    return true;
            }

            // The fourth byte still announced another one. The flag lets the caller tell this from
            // data that simply ran out, which also returns false.
            tooLong = true;
            return false;
        }
    };

    void writeBigEndian (juce::MemoryOutputStream& out, std::uint32_t value, int bytes)
    {
        for (int i = bytes - 1; i >= 0; --i)
            out.writeByte ((char) ((value >> (8 * i)) & 0xff));
    }

    void writeVariableLength (juce::MemoryOutputStream& out, std::uint32_t value)
    {
        // Five groups of seven bits are enough for any 32-bit value. They are gathered lowest
        // first and written in reverse: 200 gives 48, then 81, and goes out as 81 48.
        std::uint8_t bytes[5];
        int n = 0;
        bytes[n++] = (std::uint8_t) (value & 0x7f);

        while ((value >>= 7) != 0)
            bytes[n++] = (std::uint8_t) ((value & 0x7f) | 0x80);

        while (n > 0)
            out.writeByte ((char) bytes[--n]);
    }

    // The track's events as JUCE can read them, or why the track is damaged.
    juce::String copyTrack (Reader track, int trackNumber, juce::MemoryOutputStream& out)
    {
        const auto damaged = [trackNumber] (const juce::String& what)
        {
            return "is damaged: " + what + " in track " + juce::String (trackNumber);
        };

        // Zero means there is no status to continue. Channel messages set it; system exclusive,
        // escaped and meta events clear it, so a data byte straight after one of those is refused.
        std::uint8_t runningStatus = 0;
        std::uint32_t carriedDelta = 0;   // the times of the events left out

        // Runs to the end of the chunk rather than stopping at an end-of-track event, so whatever
        // follows such an event must parse too. An empty track passes.
        while (track.left() > 0)
        {
            std::uint32_t delta = 0;
            bool tooLong = false;

            if (! track.variableLength (delta, tooLong))
                return damaged (tooLong ? "a time longer than four bytes" : "an event cut off");

            std::uint8_t status = 0;

            if (! track.byte (status))
                return damaged ("an event cut off");

            // A data byte continues the last channel message's status.
            const auto* eventStart = track.data + track.position - 1;
            size_t dataBytes = 0;

            if (status < 0x80)
            {
                if (runningStatus == 0)
                    return damaged ("a data byte without a status");

                status = runningStatus;
                eventStart = nullptr;   // written with its status below
                // One data byte has already been read in place of the status, so this counts what
                // remains: none for Cn and Dn, one for the others.
                dataBytes = (status & 0xf0) == 0xc0 || (status & 0xf0) == 0xd0 ? 0 : 1;
            }
            else if (status < 0xf0)
            {
                runningStatus = status;
                dataBytes = (status & 0xf0) == 0xc0 || (status & 0xf0) == 0xd0 ? 1 : 2;
            }

            if (status < 0xf0)
            {
                // Under running status, the byte just read is the first data byte; it is kept so
                // that it can be written after the restored status.
                const auto firstData = eventStart == nullptr ? track.data + track.position - 1 : nullptr;

                if (track.left() < dataBytes)
                    return damaged ("a channel message cut off");

                // An omitted event's time moves to the next one written: 100 ticks left out before
                // a delta of 20 gives 120, so later events keep their positions. 0x0fffffff is the
                // largest value four bytes of seven bits can hold.
                const auto total = carriedDelta + (std::uint64_t) delta;

                if (total > 0x0fffffff)
                    return damaged ("a time beyond what a MIDI file can write");

                writeVariableLength (out, (std::uint32_t) total);
                carriedDelta = 0;
                out.writeByte ((char) status);

                if (firstData != nullptr)
                    out.writeByte ((char) *firstData);

                out.write (track.data + track.position, dataBytes);
                track.position += dataBytes;
                continue;
            }

            if (status == 0xf0 || status == 0xf7)
            {
                // System exclusive, or an escaped sequence: its length, then its bytes.
                runningStatus = 0;
                std::uint32_t length = 0;

                if (! track.variableLength (length, tooLong))
                    return damaged (tooLong ? "a system exclusive length longer than four bytes" : "an event cut off");

                if (length > track.left())
                    return damaged ("a system exclusive event longer than its track");

                const auto* bytes = track.data + track.position;
                track.position += length;

                // JUCE reads a whole system exclusive message (data bytes, then F7) as the
                // file writes it; an escaped sequence or a message in parts it cannot read.
                const auto whole = status == 0xf0 && length > 0 && bytes[length - 1] == 0xf7
                                   && std::all_of (bytes, bytes + length - 1, [] (std::uint8_t b) { return b < 0x80; });

                if (! whole)
                {
                    // The event is dropped but its time is kept. Both terms are at most 0x0fffffff
                    // here, so the 32-bit sum cannot wrap before the check.
                    carriedDelta += delta;

                    if (carriedDelta > 0x0fffffff)
                        return damaged ("a time beyond what a MIDI file can write");

                    continue;
                }

                const auto total = carriedDelta + (std::uint64_t) delta;

                if (total > 0x0fffffff)
                    return damaged ("a time beyond what a MIDI file can write");

                writeVariableLength (out, (std::uint32_t) total);
                carriedDelta = 0;
                out.writeByte ((char) 0xf0);
                writeVariableLength (out, length);
                out.write (bytes, length);
                continue;
            }

            if (status == 0xff)
            {
                runningStatus = 0;
                std::uint8_t type = 0;
                std::uint32_t length = 0;

                // If the type byte is missing, tooLong is still false from reading the delta, so
                // the message is "an event cut off".
                if (! track.byte (type) || ! track.variableLength (length, tooLong))
                    return damaged (tooLong ? "a meta event length longer than four bytes" : "an event cut off");

                if (length > track.left())
                    return damaged ("a meta event longer than its track");

                const auto total = carriedDelta + (std::uint64_t) delta;

                if (total > 0x0fffffff)
                    return damaged ("a time beyond what a MIDI file can write");

                writeVariableLength (out, (std::uint32_t) total);
                carriedDelta = 0;
                out.writeByte ((char) 0xff);
                out.writeByte ((char) type);
                writeVariableLength (out, length);
                out.write (track.data + track.position, length);
                track.position += length;
                continue;
            }

            return damaged ("an event of no kind a MIDI file holds");
        }

        return {};
    }
}

QVMidiFileCheck::Result QVMidiFileCheck::check (const void* data, size_t size)
{
    const auto refuse = [] (const juce::String& why) { return Result { {}, why }; };
    Reader file { static_cast<const std::uint8_t*> (data), size };

    // A RIFF-wrapped file ("RMID") holds the standard file in its data chunk: read from there.
    if (size >= 20 && std::memcmp (file.data, "RIFF", 4) == 0 && std::memcmp (file.data + 8, "RMID", 4) == 0)
    {
        file.position = 12;

        while (file.left() >= 8 && std::memcmp (file.data + file.position, "data", 4) != 0)
        {
            file.position += 4;
            std::uint32_t length = 0;
            file.bigEndian (4, length);
            length = juce::ByteOrder::swap (length);   // RIFF lengths are little-endian

            if (length > file.left())
                return refuse ("is damaged: a chunk longer than the file");

            file.position += length + (length & 1);
        }

        if (file.left() < 8)
            return refuse ("is damaged: it holds no MIDI data");

        // Steps over the data chunk's id and length. The length is not used: the new reader spans
        // the rest of the buffer, and the header's track count limits the reading.
        file.position += 8;
        file = Reader { file.data + file.position, file.left() };
    }

    std::uint32_t id = 0, headerLength = 0, format = 0, tracks = 0, division = 0;

    // Fourteen bytes are the id, the length and the three two-byte fields.
    if (file.left() < 14 || std::memcmp (file.data, "MThd", 4) != 0)
        return refuse ("is not a MIDI file");

    file.bigEndian (4, id);
    file.bigEndian (4, headerLength);

    if (headerLength < 6 || headerLength > file.left())
        return refuse ("is damaged: its header has a length of " + juce::String (headerLength));

    // A header may be longer than the six bytes read here. The extra bytes are skipped, and the
    // copy gets a plain six-byte header.
    const auto headerEnd = file.position + headerLength;
    file.bigEndian (2, format);
    file.bigEndian (2, tracks);
    file.bigEndian (2, division);
    file.position = headerEnd;

    // Every time in the file is counted in ticks of this length: without one, no event has a
    // time (the reader divides by it, or leaves the ticks as seconds).
    if ((division & 0x8000) != 0 && (division & 0xff) == 0)
        return refuse ("is damaged: its timing gives 0 ticks per frame");

    if (division == 0)
        return refuse ("is damaged: its timing gives 0 ticks per quarter note");

    juce::MemoryOutputStream out;
    out.write ("MThd", 4);
    writeBigEndian (out, 6, 4);
    writeBigEndian (out, format, 2);
    // Remembers where the track count sits, since the number of tracks found is known only after
    // the loop.
    const auto trackCountAt = out.getPosition();
    writeBigEndian (out, tracks, 2);
    writeBigEndian (out, division, 2);

    std::uint32_t tracksRead = 0;

    // Ends at the announced count or at the end of the data, whichever comes first, so missing
    // tracks are accepted while a chunk cut short is refused.
    while (tracksRead < tracks && file.left() > 0)
    {
        if (file.left() < 8)
            return refuse ("is damaged: a chunk cut off");

        const auto* chunkId = file.data + file.position;
        file.position += 4;
        std::uint32_t length = 0;
        file.bigEndian (4, length);

        if (length > file.left())
            return refuse ("is damaged: track " + juce::String (tracksRead + 1) + " is longer than the file");

        const Reader chunk { file.data + file.position, length };
        file.position += length;

        // Chunks of other kinds are skipped, as the standard asks.
        if (std::memcmp (chunkId, "MTrk", 4) != 0)
            continue;

        ++tracksRead;
        // A track's length precedes its bytes, and the copy's size can differ from the source's:
        // running statuses are written out and some events are left out. Each track is therefore
        // built separately first.
        juce::MemoryOutputStream track;

        if (const auto why = copyTrack (chunk, (int) tracksRead, track); why.isNotEmpty())
            return refuse (why);

        out.write ("MTrk", 4);
        writeBigEndian (out, (std::uint32_t) track.getDataSize(), 4);
        out.write (track.getData(), track.getDataSize());
    }

    // The copy counts the tracks it holds.
    out.flush();
    auto result = out.getMemoryBlock();
    // Overwrites the announced count, high byte first: a header promising 3 tracks with 2 present
    // ends up with 00 02.
    result[trackCountAt] = (char) ((tracksRead >> 8) & 0xff);
    result[trackCountAt + 1] = (char) (tracksRead & 0xff);
    return { std::move (result), {} };
}
