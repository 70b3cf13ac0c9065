#include "editor/tools/QVSampleFileRewrite.h"

#include <cstdio>
#include <filesystem>

std::function<bool (QVRewriteStep)> sampleRewriteFaultForTests;

namespace
{
    bool failsAt (QVRewriteStep step)
    {
        return sampleRewriteFaultForTests != nullptr && sampleRewriteFaultForTests (step);
    }

    juce::File followLinks (const juce::File& file)
    {
        std::error_code error;
        const auto target = std::filesystem::canonical (file.getFullPathName().toStdString(), error);
        return error ? file : juce::File (juce::String (target.string()));
    }
}

namespace
{
    // "Loop<n><field>", the keys JUCE's WAV reader gives each loop of the `smpl` chunk.
    bool isLoopKey (const juce::String& key)
    {
        if (! key.startsWith ("Loop"))
            return false;

        const auto rest = key.substring (4);
        const auto digits = rest.initialSectionContainingOnly ("0123456789");

        if (digits.isEmpty())
            return false;

        const auto field = rest.substring (digits.length());
        return juce::StringArray { "Identifier", "Type", "Start", "End", "Fraction", "PlayCount" }.contains (field);
    }
}

juce::File findRewriteSibling (const juce::File& sample)
{
    const auto stem = sample.getFileNameWithoutExtension() + "_qvtmp";
    auto candidate = sample.getSiblingFile (stem + ".wav");

    for (int n = 2; candidate.exists(); ++n)
        candidate = sample.getSiblingFile (stem + juce::String (n) + ".wav");

    return candidate;
}

bool readWavFacts (const juce::File& file, int& bitsPerSample, double& sampleRate, juce::StringPairArray& metadata)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return false;

    bitsPerSample = (int) reader->bitsPerSample;
    sampleRate = reader->sampleRate;
    metadata = reader->metadataValues;
    return true;
}

juce::StringPairArray withSingleForwardLoop (juce::StringPairArray metadata, int loopStart, int loopEnd)
{
    const auto keys = metadata.getAllKeys();

    for (const auto& key : keys)
        if (isLoopKey (key))
            metadata.remove (juce::StringRef (key));

    metadata.set ("Loop0Start", juce::String (loopStart));
    metadata.set ("Loop0End", juce::String (loopEnd));
    metadata.set ("Loop0Identifier", "0");
    metadata.set ("Loop0Type", "0");
    metadata.set ("NumSampleLoops", "1");
    return metadata;
}

bool rewriteSampleFile (const juce::File& sample, const juce::AudioBuffer<float>& audio, double sampleRate,
                        int bitsPerSample, const juce::StringPairArray& metadata)
{
    const auto target = followLinks (sample);

    if (! target.existsAsFile() || audio.getNumChannels() <= 0)
        return false;

    // The whole file is built in memory first, so its size is known and can be checked.
    juce::MemoryBlock encoded;
    {
        juce::WavAudioFormat wav;
        auto* memory = new juce::MemoryOutputStream (encoded, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (memory, sampleRate, (unsigned int) audio.getNumChannels(),
                                                                              bitsPerSample, metadata, 0));
        if (writer == nullptr)
        {
            delete memory;
            return false;
        }

        if (! writer->writeFromFloatArrays (audio.getArrayOfReadPointers(), audio.getNumChannels(), audio.getNumSamples()))
            return false;
    }

    const auto temporary = findRewriteSibling (target);
    bool written = false;
    {
        juce::FileOutputStream out (temporary);

        if (out.openedOk() && ! failsAt (QVRewriteStep::write))
        {
            written = out.write (encoded.getData(), encoded.getSize());
            out.flush();
            written = written && out.getStatus().wasOk() && ! failsAt (QVRewriteStep::flush);
        }
    }

    // What lies on disk must read back as the audio written before it replaces the sample.
    bool checked = false;

    if (written && temporary.getSize() == (juce::int64) encoded.getSize() && ! failsAt (QVRewriteStep::check))
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (temporary.createInputStream().release(), true));
        checked = reader != nullptr && reader->lengthInSamples == audio.getNumSamples()
                  && (int) reader->numChannels == audio.getNumChannels();
    }

    // rename() replaces the target in one step: a reader sees the old file or the new one.
    if (checked && ! failsAt (QVRewriteStep::rename)
        && std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        return true;

    temporary.deleteFile();
    return false;
}
