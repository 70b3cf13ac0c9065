/*
 * Parses a harmonic snapshot from a stream: the magic and the fixed header come first, the
 * header's counts are checked, and only then are the frame buffers sized and filled. The first
 * failed check returns null data with a reason, so a caller gets either data or an error text.
 */
#include "snapshot/QVHarmonicSnapshotData.h"

#include <cstring>

QVHarmonicSnapshotData::ReadResult QVHarmonicSnapshotData::readFromStream (juce::InputStream& stream)
{
    // Zero-filled, so a stream shorter than eight bytes fails the comparison instead of comparing
    // unset memory.
    char magic[8] {};
    stream.read (magic, (int) sizeof (magic));

    if (std::memcmp (magic, "SSHOT001", sizeof (magic)) != 0)
        return { nullptr, "Not a valid .hsshot file (bad magic bytes)" };

    auto data = std::make_shared<QVHarmonicSnapshotData>();
    data->analysisSampleRate = stream.readFloat();
    data->hopSize = stream.readInt();
    data->frameCount = stream.readInt();
    const auto binCount = stream.readInt();
    data->loopStartFrame = stream.readInt();
    data->loopEndFrame = stream.readInt();
    data->releaseFrame = stream.readInt();
    data->referenceValue = stream.readFloat();
    const auto channels = stream.readInt();
    // Eight magic bytes and nine 4-byte fields make 44; skipping 20 puts the frames at byte 64,
    // the header size that maxFileBytes counts.
    stream.skipNextBytes (20);

    if (binCount != numHarmonics)
        return { nullptr, "Unsupported bin count: " + juce::String (binCount) + " (expected 64)" };

    if (data->frameCount <= 0)
        return { nullptr, "Snapshot file contains zero frames" };

    if (data->frameCount > maxFrameCount)
        return { nullptr, "Unsupported frame count: " + juce::String (data->frameCount) };

    // A count of 0 or less is read as mono; 3 is kept and refused below.
    data->channelCount = channels <= 0 ? 1 : channels;

    if (data->channelCount != 1 && data->channelCount != 2)
        return { nullptr, "Unsupported channel count: " + juce::String (data->channelCount) + " (expected 1 or 2)" };

    for (int c = 0; c < data->channelCount; ++c)
        data->frames[(size_t) c].assign ((size_t) data->frameCount, Frame {});

    // A file that ends early leaves the rest of its frames at 0: the stream reads 0 past its end.
    for (int f = 0; f < data->frameCount; ++f)
        for (int c = 0; c < data->channelCount; ++c)
            for (auto& value : data->frames[(size_t) c][(size_t) f])
                value = stream.readFloat();

    return { std::move (data), {} };
}
