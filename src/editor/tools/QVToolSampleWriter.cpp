#include "editor/tools/QVToolSampleWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    // Creates "<base>.wav", or "<base>_2.wav", "_3", ... when that is taken, and returns it
    // (empty, and writes nothing, when the folder will take no new file). Looking first and
    // creating after would let two runs of a tool (a stale one finishing beside a new one)
    // pick one name and write over each other's note, and the stale run's clean-up would then
    // delete the file the new run's zone names: the name is claimed by creating the file
    // exclusively, so no other writer can have it.
    juce::File claimFreshName (const juce::File& folder, const juce::String& base)
    {
        for (int m = 1; m < 100000; ++m)
        {
            const auto file = folder.getChildFile (m == 1 ? base + ".wav" : base + "_" + juce::String (m) + ".wav");
            const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

            if (fd >= 0)
            {
                ::close (fd);
                return file;
            }

            if (errno != EEXIST)
                return {};
        }

        return {};
    }
}

juce::File writeToolSample (const juce::File& folder, const juce::String& stem, const juce::String& suffix,
                            const juce::AudioBuffer<float>& audio, double sampleRate,
                            std::optional<QVToolSampleLoop> loop, int unityNote)
{
    // The program's samples are mono or stereo: a wider source keeps its first two channels.
    const auto channels = juce::jmin (2, audio.getNumChannels());

    if (channels <= 0)
        return {};

    if (! folder.isDirectory())
        folder.createDirectory();

    const auto file = claimFreshName (folder, stem + suffix);

    if (file == juce::File())
        return {};

    juce::StringPairArray metadata;

    if (loop.has_value())
    {
        metadata.set ("Loop0Start", juce::String (loop->start));
        metadata.set ("Loop0End", juce::String (loop->end));
        metadata.set ("Loop0Identifier", "0");
        metadata.set ("Loop0Type", "0");
        metadata.set ("NumSampleLoops", "1");
        metadata.set ("MidiUnityNote", juce::String (unityNote));
    }

    auto stream = std::make_unique<juce::FileOutputStream> (file, 16384);

    if (! stream->openedOk())
    {
        stream.reset();
        file.deleteFile();
        return {};
    }

    auto* streamPointer = stream.get();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (streamPointer, sampleRate,
                                                                          (unsigned int) channels, 24, metadata, 0));
    if (writer == nullptr)
    {
        stream.reset();
        file.deleteFile();
        return {};
    }

    stream.release();

    bool ok = writer->writeFromFloatArrays (audio.getArrayOfReadPointers(), channels, audio.getNumSamples());
    writer->flush();
    ok = ok && streamPointer->getStatus().wasOk();

    // Deleting the writer completes the headers and closes the file.
    writer.reset();

    // A file cut short by a full disk would load as a shorter note than the one made.
    if (ok)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        ok = reader != nullptr && reader->lengthInSamples == audio.getNumSamples();
    }

    if (! ok)
    {
        file.deleteFile();
        return {};
    }

    return file;
}
