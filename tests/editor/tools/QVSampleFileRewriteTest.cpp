#include "editor/tools/QVSampleFileRewrite.h"

#include "QVTestEnvironment.h"
#include "loading/QVAudioFileTestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST (SampleFileRewrite, ReplacesOnlyTheLoopKeys)
{
    auto metadata = qvtest::wavLoopMetadata (5, 50, 48);
    metadata.set ("NumSampleLoops", "2");
    metadata.set ("Loop1Start", "60");
    metadata.set ("Loop1End", "70");
    metadata.set ("Loop0PlayCount", "3");
    metadata.set ("LoopMode", "kept");
    qvtest::addCuePoints (metadata, { 1, 2 });

    const auto result = withSingleForwardLoop (metadata, 100, 200);
    EXPECT_EQ (result["NumSampleLoops"], "1");
    EXPECT_EQ (result["Loop0Start"], "100");
    EXPECT_EQ (result["Loop0End"], "200");
    EXPECT_EQ (result["Loop0Type"], "0");
    EXPECT_FALSE (result.containsKey ("Loop1Start"));
    EXPECT_FALSE (result.containsKey ("Loop0PlayCount"));
    EXPECT_EQ (result["LoopMode"], "kept");
    EXPECT_EQ (result["MidiUnityNote"], "48");
    EXPECT_EQ (result["NumCuePoints"], "2");
}

TEST (SampleFileRewrite, ALinkedSampleIsRewrittenWhereItLies)
{
    qvtest::TempFolder folder;
    const auto target = qvtest::writeIndexWav (folder / "store/real.wav", 100, 1, 44100.0);
    const auto link = folder / "link.wav";
    std::filesystem::create_symlink (target.getFullPathName().toStdString(), link.getFullPathName().toStdString());

    juce::AudioBuffer<float> audio (1, 10);
    audio.clear();
    ASSERT_TRUE (rewriteSampleFile (link, audio, 44100.0, 16, {}));

    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (target.getSize(), link.getSize());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (target.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 10);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles), 1);
    EXPECT_EQ ((folder / "store").getNumberOfChildFiles (juce::File::findFiles), 1);
}
