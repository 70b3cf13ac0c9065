/*
 * Loads the first channel of an audio file as 16-bit wavetable frames at several lengths, each
 * level halving the frame length of the one before. load turns away unusable files first, takes
 * the frame size from readFrameSizeChunk or, failing that, from its argument, then reads the whole
 * frames and fills the levels. Power-of-two frames are low-passed by FFT before samples are
 * dropped; frames of other sizes are cut short instead. A failure gives back no levels and one
 * error sentence.
 */
#include "model/QVWavetableFile.h"

#include "model/QVAudioFileCheck.h"
#include "model/QVWavChunkFilter.h"
#include "shared/QVRegularFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <limits>

namespace
{
    // Scaling by 32767 on both sides keeps the range symmetric, so -32768 is never produced: 0.5
    // gives 16383 and -2.0 gives -32767.
    juce::int16 toSample (float x) noexcept
    {
        // Truncated toward zero; a value past full scale stays at full scale.
        return (juce::int16) (int) juce::jlimit (-32767.0f, 32767.0f, x * 32767.0f);
    }
}

int QVWavetableFile::readFrameSizeChunk (const juce::File& file)
{
    if (! QVRegularFile::isReadable (file, -1))
        return 0;

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return 0;

    // The fifth byte stays zero and ends the string after the four bytes read into it.
    char riff[5] {};

    if (stream.read (riff, 4) != 4 || juce::String (riff) != "RIFF")
        return 0;

    // The RIFF size is skipped and the form type is read without being compared, so the chunk walk
    // starts at byte 12.
    stream.skipNextBytes (4);
    char form[4];
    stream.read (form, 4);

    while (! stream.isExhausted())
    {
        char chunkId[4];

        if (stream.read (chunkId, 4) != 4)
            return 0;

        // Taken as unsigned so that a size of 2 GB or more does not turn negative and spoil the
        // skip below.
        const auto size = (juce::uint32) stream.readInt();

        if (std::memcmp (chunkId, "clm ", 4) == 0)
        {
            // A chunk that claims more than the file holds is read only as far as the file goes.
            const auto left = juce::jmax ((juce::int64) 0, stream.getTotalLength() - stream.getPosition());
            const auto length = (int) juce::jmin ((juce::int64) size, left, (juce::int64) maxChunkTextBytes);
            juce::MemoryBlock bytes;
            stream.readIntoMemoryBlock (bytes, length);

            auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());

            if (text.startsWith ("<!>"))
                text = text.substring (3);

            text = text.trim();

            if (! text.containsAnyOf ("0123456789"))
                return 0;

            // Text such as "<!>2048 10000000" has become "2048 10000000" by now and gives 2048,
            // since getIntValue stops at the first character that is no digit; "-512" gives 0.
            return juce::jmax (0, text.getIntValue());
        }

        // RIFF pads a chunk of odd size with one byte: a size of 5 skips 6. Without the pad the
        // next id would be read one byte early.
        stream.skipNextBytes ((juce::int64) size + (size & 1u));
    }

    return 0;
}

QVWavetableFile::Result QVWavetableFile::load (const juce::File& file, int frameSizeAttribute)
{
    const auto path = file.getFullPathName();

    if (! file.existsAsFile())
        return { nullptr, "Wavetable file not found: " + path };

    // Only a regular file of a wavetable's size is opened: a FIFO would block the message
    // thread for good, a device never ends.
    if (const auto why = QVRegularFile::whyNotReadable (file, maxFileBytes); why.isNotEmpty())
        return { nullptr, "Wavetable file cannot be read: " + path + " (the file " + why + ")" };

    if (file.getSize() == 0)
        return { nullptr, "Wavetable file is empty (0 bytes), so it cannot be loaded: " + path
                            + " -- if it lives in a cloud-synced folder, it may not have been downloaded yet." };

    auto frameSize = readFrameSizeChunk (file);

    // A size from the chunk wins over the argument. The floor of 1 keeps the divisions by
    // frameSize below from dividing by zero.
    if (frameSize <= 0)
        frameSize = juce::jmax (1, frameSizeAttribute);

    if (const auto why = QVAudioFileCheck::whyNotReadable (file, maxFileBytes); why.isNotEmpty())
        return { nullptr, "Wavetable file is not readable as audio: " + path + " (" + why + ")" };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto reader = QVWavChunkFilter::createReaderFor (formats, file);

    if (reader == nullptr)
        return { nullptr, "Wavetable file is not readable as audio: " + path };

    const auto length = reader->lengthInSamples;

    if (length > maxSamples)
        return { nullptr, "Wavetable file is too long (" + juce::String (length) + " samples, at most "
                            + juce::String (maxSamples) + "): " + path };

    // Past this check there is at least one whole frame.
    if (length < frameSize)
        return { nullptr, "Wavetable file is shorter than one frame (" + juce::String (length) + " samples, frame size "
                            + juce::String (frameSize) + "): " + path };

    // Samples after the last whole frame are dropped: 5000 samples at frame size 2048 give 2
    // frames and 4096 used samples.
    const auto frameCount = (int) juce::jmin ((juce::int64) std::numeric_limits<int>::max() / frameSize, length / frameSize);
    const auto used = frameCount * frameSize;

    juce::AudioBuffer<float> source (1, used);
    reader->read (&source, 0, used, 0, true, false);
    const auto* input = source.getReadPointer (0);

    const auto isPowerOfTwo = juce::isPowerOfTwo (frameSize);
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> work;

    if (isPowerOfTwo && frameSize > 1)
    {
        fft = std::make_unique<juce::dsp::FFT> (juce::roundToInt (std::log2 ((double) frameSize)));
        // JUCE's real-only transforms work in place and need twice the frame size, for real and
        // imaginary parts side by side.
        work.resize ((size_t) (2 * frameSize));
    }

    auto levels = std::make_shared<QVWavetableLevels>();
    levels->frameSize = frameSize;

    for (int level = 0; level < QVWavetableLevels::numLevels; ++level)
    {
        auto& table = levels->levels[(size_t) level];
        // A frame of 2048 becomes 256 at level 3. A frame shorter than 2^level gets length 0 and
        // an empty table.
        table.frameLength = frameSize >> level;
        table.totalLength = frameCount * table.frameLength;
        table.samples.assign ((size_t) table.totalLength, 0);

        if (level == 0 || fft == nullptr)
        {
            // Without a power-of-two frame the octaves are not filtered: each level's frames
            // are the first samples of the matching source frames, so a frame still holds
            // the start of its own cycle.
            for (int f = 0; f < frameCount; ++f)
                for (int i = 0; i < table.frameLength; ++i)
                    table.samples[(size_t) (f * table.frameLength + i)] = toSample (input[f * frameSize + i]);

            continue;
        }

        // Keep bins 0 to frameSize >> (level + 1), then take every 2^level-th sample.
        const auto keptFloats = 2 * (frameSize >> (level + 1)) + 2;

        for (int f = 0; f < frameCount; ++f)
        {
            // Both transforms overwrite work, so every frame of every filtered level starts again
            // from the source.
            std::copy (input + f * frameSize, input + (f + 1) * frameSize, work.begin());
            std::fill (work.begin() + frameSize, work.end(), 0.0f);
            fft->performRealOnlyForwardTransform (work.data(), false);
            // At frame size 2048 and level 1, keptFloats is 1026: bins 0 to 512 stay, up to half
            // the rate of the new 1024-sample frame. The mirrored upper half may be cleared as
            // well, because the inverse uses only the first frameSize / 2 + 1 bins.
            std::fill (work.begin() + juce::jmin (keptFloats, 2 * frameSize), work.end(), 0.0f);
            fft->performRealOnlyInverseTransform (work.data());

            for (int i = 0; i < table.frameLength; ++i)
                table.samples[(size_t) (f * table.frameLength + i)] = toSample (work[(size_t) (i << level)]);
        }
    }

    return { std::move (levels), {} };
}
