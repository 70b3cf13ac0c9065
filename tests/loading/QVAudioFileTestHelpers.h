/*
 * Makes the audio files that loading tests read. One route fills a buffer with a signal whose
 * value tells its frame, and has a JUCE writer save it, with loop and cue metadata if wanted. The
 * other, RiffBuilder, puts a file together chunk by chunk, so sizes and layouts can be odd or
 * plainly wrong. Both end in a finished file on disk.
 */
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>

namespace qvtest
{
    // Frame i of a test signal: exact in 32-bit float files, different on every frame and
    // on each channel, so a test can tell which frame landed where.
    inline float leftValueOf (juce::int64 frame)   { return (float) frame / 65536.0f; }
    // The left value negated: frame 16384 is 0.25 on the left and -0.25 on the right.
    inline float rightValueOf (juce::int64 frame)  { return -(float) frame / 65536.0f; }

    // Needs at least one channel. Channels after the second are not filled.
    inline juce::AudioBuffer<float> makeIndexSignal (int channels, int frames)
    {
        juce::AudioBuffer<float> audio (channels, frames);

        for (int i = 0; i < frames; ++i)
        {
            audio.setSample (0, i, leftValueOf (i));

            if (channels > 1)
                audio.setSample (1, i, rightValueOf (i));
        }

        return audio;
    }

    // Writes the audio as a new file of that format (replacing any old one).
    inline juce::File writeAudioFile (juce::AudioFormat&& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                                      double sampleRate, int bitsPerSample,
                                      const juce::StringPairArray& metadata = {}, int qualityIndex = 0)
    {
        // A JUCE output stream appends to an existing file, so the old one has to go first.
        file.deleteFile();
        file.getParentDirectory().createDirectory();

        auto stream = file.createOutputStream();
        EXPECT_NE (stream, nullptr) << file.getFullPathName();

        // The writer is declared after the stream and so is destroyed first. Its destructor
        // completes the file, which is therefore whole by the time the caller has it.
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate,
                                                                                 (unsigned int) audio.getNumChannels(),
                                                                                 bitsPerSample, metadata, qualityIndex));
        EXPECT_NE (writer, nullptr) << file.getFullPathName();

        if (writer != nullptr)
        {
            // A writer that was created owns the stream and deletes it, so the unique_ptr must let
            // go to avoid a double delete. If creation failed, the stream stays here and is freed
            // here.
            stream.release();
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }

        return file;
    }

    // A 32-bit float WAV of the index signal, with optional metadata.
    inline juce::File writeIndexWav (const juce::File& file, int frames, int channels = 2, double sampleRate = 1000.0,
                                     const juce::StringPairArray& metadata = {})
    {
        return writeAudioFile (juce::WavAudioFormat(), file, makeIndexSignal (channels, frames), sampleRate, 32, metadata);
    }

    // WAV metadata as JUCE's writer turns it into `smpl` and `cue ` chunks.
    inline juce::StringPairArray wavLoopMetadata (int loopStart, int loopEnd, int unityNote)
    {
        juce::StringPairArray metadata;
        metadata.set ("MidiUnityNote", juce::String (unityNote));
        metadata.set ("NumSampleLoops", "1");
        metadata.set ("Loop0Type", "0");
        metadata.set ("Loop0Start", juce::String (loopStart));
        metadata.set ("Loop0End", juce::String (loopEnd));
        return metadata;
    }

    // Offsets { 100, 200 } give Cue0 with identifier 1, Cue1 with identifier 2 and a NumCuePoints
    // of 2. Numbering starts at 0 on each call, so a second call on the same metadata overwrites
    // the first cues.
    inline void addCuePoints (juce::StringPairArray& metadata, std::initializer_list<int> offsets)
    {
        int index = 0;

        for (const auto offset : offsets)
        {
            const auto prefix = "Cue" + juce::String (index);
            metadata.set (prefix + "Identifier", juce::String (index + 1));
            metadata.set (prefix + "Offset", juce::String (offset));
            ++index;
        }

        metadata.set ("NumCuePoints", juce::String (index));
    }

    //==============================================================================
    // RIFF files written byte by byte, for files JUCE's writer would never produce.
    class RiffBuilder
    {
    public:
        // Writes the 12-byte container header with a size of 0 as a placeholder and remembers
        // where it is, for build to fill in. The ids need at least four characters.
        explicit RiffBuilder (const char* formType = "WAVE", bool bigEndian = false, const char* containerId = nullptr)
            : bigEndianSizes (bigEndian)
        {
            writeId (containerId != nullptr ? containerId : (bigEndian ? "FORM" : "RIFF"));
            sizePosition = data.getSize();
            write32 (0);
            writeId (formType);
        }

        // A chunk with the given body; the declared size is the body's unless given.
        RiffBuilder& chunk (const char* id, const juce::MemoryBlock& body, std::int64_t declaredSize = -1)
        {
            writeId (id);
            // A size given by the caller goes into the header unchecked, while the body is written
            // in full, so a chunk can claim more or less than it has.
            write32 ((std::uint32_t) (declaredSize >= 0 ? declaredSize : (std::int64_t) body.getSize()));
            data.append (body.getData(), body.getSize());

            // RIFF chunks start at even offsets. A body of 3 bytes takes 8 + 3 + 1 in the file,
            // but the declared size stays 3, as the padding is not counted.
            if ((body.getSize() & 1) != 0)
                data.append ("\0", 1);

            return *this;
        }

        // The little-endian `fmt ` body of a PCM or float format.
        static juce::MemoryBlock wavFormat (int format, int channels, int sampleRate, int bits)
        {
            juce::MemoryOutputStream out;
            out.writeShort ((short) format);
            out.writeShort ((short) channels);
            out.writeInt (sampleRate);
            // Bytes per second, then bytes per frame: 2 channels of 16 bits at 44100 Hz give
            // 176400 and 4. The body comes to 16 bytes.
            out.writeInt (sampleRate * channels * bits / 8);
            out.writeShort ((short) (channels * bits / 8));
            out.writeShort ((short) bits);
            return out.getMemoryBlock();
        }

        static juce::MemoryBlock zeros (size_t size)
        {
            juce::MemoryBlock block (size, true);
            return block;
        }

        juce::MemoryBlock build (bool fixContainerSize = true) const
        {
            // Works on a copy, so more chunks can be added afterwards and build called again.
            auto result = data;

            if (fixContainerSize)
            {
                // The container's size leaves out its own id and size field, 8 bytes together:
                // with no chunks, 12 bytes give 4. It counts the bytes really present, whatever
                // sizes the chunks declare. Without the fix the placeholder 0 remains.
                const auto size = (std::uint32_t) (result.getSize() - 8);
                auto* bytes = static_cast<std::uint8_t*> (result.getData()) + sizePosition;

                for (int i = 0; i < 4; ++i)
                    bytes[i] = (std::uint8_t) (bigEndianSizes ? size >> (8 * (3 - i)) : size >> (8 * i));
            }

            return result;
        }

        juce::File writeTo (const juce::File& file, bool fixContainerSize = true) const
        {
            file.getParentDirectory().createDirectory();
            EXPECT_TRUE (file.replaceWithData (build (fixContainerSize).getData(), build (fixContainerSize).getSize()));
            return file;
        }

    private:
        void writeId (const char* id)  { data.append (id, 4); }

        void write32 (std::uint32_t value)
        {
            std::uint8_t bytes[4];

            // Big-endian order takes the highest byte first, with shifts of 24, 16, 8 and 0;
            // little-endian order goes the other way.
            for (int i = 0; i < 4; ++i)
                bytes[i] = (std::uint8_t) (bigEndianSizes ? value >> (8 * (3 - i)) : value >> (8 * i));

            data.append (bytes, 4);
        }

        juce::MemoryBlock data;
        size_t sizePosition = 0;
        bool bigEndianSizes;
    };
}
