#pragma once

#include "QVTestEnvironment.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

// Files a hostile or careless user may hand the program: pipes, devices, files too large
// to be what their names say, documents nested deeper than any stack.
namespace qvtest
{
    inline juce::File makeFifo (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        ::mkfifo (file.getFullPathName().toRawUTF8(), 0600);
        return file;
    }

    // A link of that name to a device that never ends.
    inline juce::File linkToDevZero (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::File::createSymbolicLink (file, "/dev/zero", true);
        return file;
    }

    // A file of that size that takes no disk space (it is all a hole).
    inline juce::File makeSparseFile (const juce::File& file, juce::int64 size)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText ({});
        [[maybe_unused]] const auto result = ::truncate (file.getFullPathName().toRawUTF8(), (off_t) size);
        return file;
    }

    inline juce::File writeRandomBytes (const juce::File& file, size_t size, unsigned seed)
    {
        std::mt19937 random (seed);
        juce::MemoryBlock data (size);

        for (size_t i = 0; i < size; ++i)
            data[i] = (char) (random() & 0xff);

        file.getParentDirectory().createDirectory();
        file.replaceWithData (data.getData(), data.getSize());
        return file;
    }

    // An element nested depth deep inside the root.
    inline juce::String nestedDocument (const juce::String& rootTag, int depth)
    {
        juce::MemoryOutputStream text;
        text << "<" << rootTag << ">";

        for (int i = 0; i < depth; ++i)
            text << "<a>";

        for (int i = 0; i < depth; ++i)
            text << "</a>";

        text << "</" << rootTag << ">";
        return text.toString();
    }

    // A mono 32-bit float WAV file holding exactly these samples.
    inline juce::File writeFloatWav (const juce::File& file, const std::vector<float>& samples, double sampleRate = 48000.0)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();

        juce::AudioBuffer<float> audio (1, (int) samples.size());

        for (size_t i = 0; i < samples.size(); ++i)
            audio.setSample (0, (int) i, samples[i]);

        auto stream = file.createOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 1, 32, {}, 0));

        if (writer != nullptr)
        {
            stream.release();
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }

        return file;
    }

    // Sets the size every central-directory entry of a zip file declares for its
    // uncompressed data.
    inline void setDeclaredSizes (const juce::File& zipFile, std::uint32_t size)
    {
        juce::MemoryBlock data;
        zipFile.loadFileAsData (data);
        auto* bytes = static_cast<std::uint8_t*> (data.getData());

        for (size_t i = 0; i + 46 <= data.getSize(); ++i)
        {
            if (bytes[i] == 0x50 && bytes[i + 1] == 0x4b && bytes[i + 2] == 0x01 && bytes[i + 3] == 0x02)
                for (int b = 0; b < 4; ++b)
                    bytes[i + 24 + (size_t) b] = (std::uint8_t) (size >> (8 * b));
        }

        zipFile.replaceWithData (data.getData(), data.getSize());
    }
}
