#include "editor/tools/QVToolSampleWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

juce::File writeToolSample (const juce::File& folder, const juce::String& stem, const juce::String& suffix,
                            const juce::AudioBuffer<float>& audio, double sampleRate,
                            std::optional<QVToolSampleLoop> loop, int unityNote)
{
    if (! folder.isDirectory())
        folder.createDirectory();

    auto file = folder.getChildFile (stem + suffix + ".wav");

    if (file.exists())
    {
        const auto base = file.getFileNameWithoutExtension();

        for (int m = 2; file.exists(); ++m)
            file = folder.getChildFile (base + "_" + juce::String (m) + ".wav");
    }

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

    // The program's samples are mono or stereo: a wider source keeps its first two channels.
    const auto channels = juce::jmin (2, audio.getNumChannels());

    if (channels <= 0)
        return {};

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
