#include "model/QVWavChunkFilter.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{
    bool is (const char* id, const char (&name)[5]) noexcept
    {
        return std::memcmp (id, name, 4) == 0;
    }

    std::uint32_t littleEndian32 (const std::uint8_t* bytes) noexcept
    {
        return (std::uint32_t) bytes[0] | ((std::uint32_t) bytes[1] << 8) | ((std::uint32_t) bytes[2] << 16)
             | ((std::uint32_t) bytes[3] << 24);
    }

    QVWavChunkFilter::Plan::Patch patchOf (juce::int64 offset, std::uint32_t value)
    {
        return { offset, { (std::uint8_t) (value & 0xff), (std::uint8_t) ((value >> 8) & 0xff),
                           (std::uint8_t) ((value >> 16) & 0xff), (std::uint8_t) ((value >> 24) & 0xff) } };
    }

    QVWavChunkFilter::Plan::Patch hidden (juce::int64 offset)
    {
        return { offset, { 'J', 'U', 'N', 'K' } };
    }

    // The reader stops its walk at an empty chunk it does not know, and never reaches the
    // audio after it: an empty chunk is shown as an empty XML chunk, which it reads as
    // nothing and passes over.
    QVWavChunkFilter::Plan::Patch passedOver (juce::int64 offset)
    {
        return { offset, { 'a', 'x', 'm', 'l' } };
    }
}

QVWavChunkFilter::Plan QVWavChunkFilter::plan (const juce::File& file, bool audioOnly)
{
    Plan plan;
    juce::FileInputStream fileStream (file);

    if (! fileStream.openedOk())
        return plan;

    juce::BufferedInputStream in (fileStream, 8192);
    char header[12] {};

    if (in.read (header, 12) != 12 || ! (is (header, "RIFF") || is (header, "RF64")) || ! is (header + 8, "WAVE"))
        return plan;

    plan.isWav = true;
    const auto fileSize = fileStream.getTotalLength();
    juce::int64 position = 12;

    // The same walk as the reader's: chunk by chunk, each padded to an even length.
    while (position + 8 <= fileSize)
    {
        char id[4];
        std::uint8_t sizeBytes[4];

        if (! in.setPosition (position) || in.read (id, 4) != 4 || in.read (sizeBytes, 4) != 4)
            break;

        const auto size = (juce::int64) littleEndian32 (sizeBytes);
        const auto dataStart = position + 8;

        // An RF64 file's sizes stand in its ds64 chunk: from the data chunk on, the reader
        // is left alone.
        if (size == 0xffffffff)
            break;

        if (size == 0)
        {
            const auto shownAsItIs = is (id, "fmt ") || is (id, "data")
                                     || (! audioOnly && (is (id, "smpl") || is (id, "inst") || is (id, "INST")));

            if (! shownAsItIs)
                plan.patches.push_back (passedOver (position));

            position = dataStart;
            continue;
        }

        const auto isMetadata = is (id, "bext") || is (id, "axml") || is (id, "iXML") || is (id, "LIST") || is (id, "acid")
                                || is (id, "Trkn") || is (id, "cue ") || is (id, "smpl") || is (id, "inst") || is (id, "INST");

        if (audioOnly)
        {
            if (isMetadata)
                plan.patches.push_back (hidden (position));
        }
        else if (is (id, "cue "))
        {
            plan.patches.push_back (hidden (position));

            std::uint8_t countBytes[4];

            if (size >= 4 && in.read (countBytes, 4) == 4)
            {
                const auto claimed = littleEndian32 (countBytes);
                const auto held = (juce::int64) juce::jmin ((juce::int64) claimed, (size - 4) / 24);
                plan.cuePointsInFile = (int) juce::jmin ((juce::int64) claimed, (juce::int64) INT_MAX);
                const auto used = (int) juce::jmin (held, (juce::int64) maximumCuePoints);
                plan.cueOffsets.reserve ((size_t) used);

                // Each point: identifier, position, chunk, chunk start, block start, offset.
                for (int i = 0; i < used; ++i)
                {
                    std::uint8_t point[24];

                    if (in.read (point, 24) != 24)
                        break;

                    plan.cueOffsets.push_back ((std::int32_t) littleEndian32 (point + 20));
                }
            }
        }
        else if (is (id, "smpl"))
        {
            // The loop count stands after seven fields; one loop is all that plays.
            std::uint8_t fields[36];

            if (size >= 36 && in.read (fields, 36) == 36)
            {
                const auto loops = littleEndian32 (fields + 28);
                plan.loopsInFile = (int) juce::jmin ((juce::int64) loops, (juce::int64) INT_MAX);

                if (loops > 1)
                    plan.patches.push_back (patchOf (dataStart + 28, 1));
            }
        }
        else if (is (id, "bext") || is (id, "axml") || is (id, "iXML") || is (id, "LIST") || is (id, "acid")
                 || is (id, "Trkn"))
        {
            plan.patches.push_back (hidden (position));
        }

        position = dataStart + size + (size & 1);
    }

    return plan;
}

//==============================================================================
QVWavChunkFilter::Stream::Stream (const juce::File& fileToRead, Plan planToUse)
    : juce::FileInputStream (fileToRead),
      plan (std::move (planToUse))
{
}

int QVWavChunkFilter::Stream::read (void* destination, int numBytes)
{
    const auto start = getPosition();
    const auto got = juce::FileInputStream::read (destination, numBytes);

    if (got <= 0 || plan.patches.empty())
        return got;

    auto* bytes = static_cast<std::uint8_t*> (destination);
    const auto end = start + got;

    // The patches are in file order: only those the read covers are looked at.
    auto patch = std::partition_point (plan.patches.begin(), plan.patches.end(),
                                       [start] (const Plan::Patch& p) { return p.offset + 4 <= start; });

    for (; patch != plan.patches.end() && patch->offset < end; ++patch)
    {
        for (int k = 0; k < 4; ++k)
        {
            const auto at = patch->offset + k;

            if (at >= start && at < end)
                bytes[at - start] = patch->bytes[k];
        }
    }

    return got;
}

std::unique_ptr<juce::AudioFormatReader> QVWavChunkFilter::createReaderFor (juce::AudioFormatManager& formats, const juce::File& file)
{
    auto chunks = plan (file, true);

    if (! chunks.isWav)
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));

    auto stream = std::make_unique<Stream> (file, std::move (chunks));

    if (! stream->openedOk())
        return {};

    // The format deletes the stream when it makes no reader.
    return std::unique_ptr<juce::AudioFormatReader> (juce::WavAudioFormat().createReaderFor (stream.release(), true));
}
