/*
 * Checks a convolution effect against results known in advance: single-sample responses that only
 * scale the input, a directly computed convolution, and a plain effect compared with pooled
 * voices. Tests write a WAV file into a temporary preset folder, name it by relative path in a
 * setting, and prepare the processor, which publishes a response cut for that rate and block size.
 * The effect takes up the published response when it next processes, so several checks run a block
 * before they look at what plays. Tail work is forced to finish when due, which keeps the
 * comparisons repeatable.
 */
#include "engine/effects/QVConvolutionProcessor.h"

#include "engine/effects/QVEffectFactory.h"
#include "engine/voice/QVEffectChain.h"
#include "engine/effects/QVEffectTestHelpers.h"
#include "shared/QVLoggerTestHelpers.h"
#include "snapshot/QVImpulseResponse.h"
#include "engine/effects/QVConvolutionResponse.h"
#include "QVTestEnvironment.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace qvtest;

namespace
{
    // The function must return void because the assertions inside it are fatal; a failed one
    // leaves only this function, and the calling test goes on.
    void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double rate)
    {
        // A JUCE file stream opened on an existing file writes at its end, so a name used again
        // needs the old file gone first.
        file.deleteFile();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        juce::WavAudioFormat wav;
        // The writer takes over the released stream and closes it when it goes out of scope, so
        // the file is complete on return. At 32 bits JUCE writes floating point, which lets values
        // such as 3 or -2 through unclipped.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate,
                                                                              (unsigned int) samples.getNumChannels(), 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    }

    // One seeded generator fills the channels in turn, so they differ from each other but repeat
    // from run to run. The envelope falls from 1 to about e^-4, or 0.018, at the end.
    juce::AudioBuffer<float> decayingNoise (int channels, int length, juce::int64 seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> samples (channels, length);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                samples.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * std::exp (-4.0f * (float) i / (float) length));

        return samples;
    }

    // A response of single samples: channel c is `values[c]` at sample 0.
    juce::AudioBuffer<float> unitResponse (std::initializer_list<float> values)
    {
        juce::AudioBuffer<float> samples ((int) values.size(), 1);
        int ch = 0;

        for (const float v : values)
            samples.setSample (ch++, 0, v);

        return samples;
    }
}

class QVConvolutionProcessorTest : public EffectFixture
{
protected:
    void SetUp() override
    {
        // Files are written below this folder and named relative to it, so it has to be set before
        // a setting looks for its response.
        processor->getFileManager().presetFolder = folder.get();
    }

    std::shared_ptr<QVEffectSetting> convolutionSetting (const juce::String& file, double mix)
    {
        return makeSetting ("convolution", { { "irFile", file }, { "mix", mix } });
    }

    // Replaces the fixture's setting, so later edits and prepared() refer to the effect attached
    // last.
    void attach (QVConvolutionProcessor& convolution, const juce::String& file, double mix, double rate, int blockSize)
    {
        setting = convolutionSetting (file, mix);
        convolution.setEffectSetting (setting->getParameters());
        convolution.prepareToPlay (rate, blockSize);
    }

    // Processes in blocks of blockSize, as the chain does.
    static void run (QVConvolutionProcessor& convolution, juce::AudioBuffer<float>& buffer, int blockSize)
    {
        for (int done = 0; done < buffer.getNumSamples(); done += blockSize)
        {
            // The block refers to the caller's memory, so results land in the buffer itself. The
            // last block may be short: 1000 samples in blocks of 256 end with one of 232.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), done,
                                            juce::jmin (blockSize, buffer.getNumSamples() - done));
            convolution.process (block, 0, block.getNumSamples());
        }
    }

    // What is published for the setting's response: what the effect plays from its next block.
    std::shared_ptr<QVConvolutionResponse> prepared() const
    {
        // Null means that the setting has no values, that no response was read, or that none has
        // been made ready yet.
        const auto values = setting->getParameters()->getLatest();
        return values != nullptr && values->impulseResponse != nullptr ? values->impulseResponse->prepared.getLatest() : nullptr;
    }

    TempFolder folder;
    std::shared_ptr<QVEffectSetting> setting;

    // Tail jobs are done when due, so that what is compared never depends on the timing of
    // the tail threads (in real time a job still running when due is left out).
    QVConvolutionTailThreads::OfflineScope offline { true };
};

TEST_F (QVConvolutionProcessorTest, NameAndFactory)
{
    QVConvolutionProcessor convolution;
    EXPECT_EQ (convolution.getName(), "Convolution");
    EXPECT_FALSE (convolution.canSkipWhenIdle());

    const auto made = QVEffectFactory::createProcessor (QVEffectSetting::convolution, processor->getTempoManager());
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (made->getName(), "Convolution");
}

TEST_F (QVConvolutionProcessorTest, BlocksPassUnchangedUntilAResponseIsReadAndTheEffectPrepared)
{
    writeWav (folder / "IR/one.wav", unitResponse ({ 1.0f }), 48000.0);
    const auto original = makeNoise (2, 512);

    // No file named.
    QVConvolutionProcessor withoutFile;
    attach (withoutFile, {}, 1.0, 48000.0, 512);
    auto buffer = original;
    withoutFile.process (buffer, 0, 512);
    EXPECT_TRUE (bitIdentical (buffer, original));

    // A file, but no prepare yet; then prepared, it convolves.
    QVConvolutionProcessor unprepared;
    unprepared.setEffectSetting (convolutionSetting ("IR/one.wav", 1.0)->getParameters());
    // The buffer still equals the original after the first effect, so it can serve as input again
    // here.
    unprepared.process (buffer, 0, 512);
    EXPECT_TRUE (bitIdentical (buffer, original));

    unprepared.prepareToPlay (48000.0, 512);
    unprepared.process (buffer, 0, 512);
    // A response of 1 leaves just the wet gain of 0.25, which is about -12 dB.
    EXPECT_FLOAT_EQ (buffer.getSample (1, 300), 0.25f * original.getSample (1, 300));
}

TEST_F (QVConvolutionProcessorTest, TheWetPathIsTwelveDecibelsDown)
{
    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> response;
        double mix;
        float left, right;     // output over input
    };

    // The dry part is scaled by 1 - mix and the wet part by mix x 0.25 x the response. In the
    // stereo case the right side is 0.25 x -2 = -0.5; with four channels the third and fourth have
    // no effect on the output.
    const Case cases[] {
        { "mix 1",                      unitResponse ({ 1.0f }),                    1.0, 0.25f,  0.25f },
        { "mix 0.5: 0.5 x + 0.125 x",   unitResponse ({ 1.0f }),                    0.5, 0.625f, 0.625f },
        { "mix 0",                      unitResponse ({ 1.0f }),                    0.0, 1.0f,   1.0f },
        { "stereo: each its own",       unitResponse ({ 1.0f, -2.0f }),             1.0, 0.25f, -0.5f },
        { "four channels: the first two", unitResponse ({ 1.0f, 0.5f, 3.0f, 4.0f }), 1.0, 0.25f, 0.125f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The same name is written for each case, and the new setting made in attach has to read
        // the new content.
        writeWav (folder / "IR/unit.wav", c.response, 44100.0);
        QVConvolutionProcessor convolution;
        attach (convolution, "IR/unit.wav", c.mix, 44100.0, 256);

        const auto original = makeNoise (2, 1000);
        auto buffer = original;
        run (convolution, buffer, 256);

        // Input and output are compared at the same index, so a delay of even one sample would
        // fail.
        for (int i = 0; i < 1000; ++i)
        {
            ASSERT_NEAR (buffer.getSample (0, i), c.left * original.getSample (0, i), 1.0e-6) << i;
            ASSERT_NEAR (buffer.getSample (1, i), c.right * original.getSample (1, i), 1.0e-6) << i;
        }
    }
}

TEST_F (QVConvolutionProcessorTest, ALongStereoResponseEqualsTheDirectConvolutionWithoutLatency)
{
    // Three seconds of decaying noise at 48 kHz: the tail runs on the background threads.
    const auto response = decayingNoise (2, 3 * 48000, 8);
    writeWav (folder / "IR/hall.wav", response, 48000.0);
    const auto input = makeNoise (2, 40000, 9);

    // The direct convolution, at every one of the first samples and at points spread after.
    std::vector<int> points;

    // The direct sum costs n + 1 products per point, so beyond the first 200 samples only every
    // 151st is taken, some 460 points in all. As 151 is odd, they fall at changing offsets within
    // the blocks.
    for (int n = 0; n < input.getNumSamples(); n += (n < 200 ? 1 : 151))
        points.push_back (n);

    std::vector<double> expected[2];
    double tolerance[2];

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* x = input.getReadPointer (ch);
        const auto* h = response.getReadPointer (ch);
        double energy = 0.0;

        for (const int n : points)
        {
            double sum = 0.0;

            // The sum stops at n because the input before sample 0 is silence. The response has
            // 144000 samples and n stays below 40000, so h is not read past its end.
            for (int k = 0; k <= n; ++k)
                sum += (double) x[n - k] * (double) h[k];

            expected[ch].push_back (0.25 * sum);
            // Sums the squares of the expected output: 0.0625 is the wet gain of 0.25 squared.
            energy += 0.0625 * sum * sum;
        }

        // One ten-thousandth of the RMS of the expected output, so the allowed rounding error
        // scales with the signal and not with single samples that may lie near zero.
        tolerance[ch] = 1.0e-4 * std::sqrt (energy / (double) points.size());
    }

    // The sizes include one that is not a power of two, and 512 leaves a short last block of 64
    // samples.
    for (const int blockSize : { 64, 512, 1000 })
    {
        SCOPED_TRACE (blockSize);
        QVConvolutionProcessor convolution;
        attach (convolution, "IR/hall.wav", 1.0, 48000.0, blockSize);

        auto buffer = input;
        run (convolution, buffer, blockSize);
        ASSERT_NE (convolution.getPlaying(), nullptr);
        EXPECT_TRUE (convolution.getPlaying()->getLeft().hasBackgroundStage());

        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < points.size(); ++i)
                ASSERT_NEAR (buffer.getSample (ch, points[i]), expected[ch][i], tolerance[ch]) << "channel " << ch << ", sample " << points[i];
    }
}

TEST_F (QVConvolutionProcessorTest, HeadAndTailFollowTheBlockSizeAndTheResponseLength)
{
    struct Case
    {
        int length, blockSize;
        size_t head, tail;
        bool background;
    };

    // The head is the block size rounded up to a power of two, so 1000 gives 1024. The tail
    // follows the length in the same way: 3000 gives 4096, 100 is raised to the head's 512, and
    // 100000 stops at 8192 and brings in the background stage.
    const Case cases[] {
        { 100000, 512, 512, 8192, true },
        { 100000, 1000, 1024, 8192, true },
        { 3000, 512, 512, 4096, false },
        { 100, 512, 512, 512, false },     // shorter than the head
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.length);
        writeWav (folder / "IR/sized.wav", decayingNoise (1, c.length, 3), 44100.0);
        QVConvolutionProcessor convolution;
        attach (convolution, "IR/sized.wav", 1.0, 44100.0, c.blockSize);
        auto block = makeNoise (2, c.blockSize);
        // A block has to run first, since the effect picks up the published response while
        // processing.
        convolution.process (block, 0, c.blockSize);
        const auto* playing = convolution.getPlaying();
        ASSERT_NE (playing, nullptr);

        // The file has one channel, yet both sides must exist and be cut alike.
        for (const auto* side : { &playing->getLeft(), &playing->getRight() })
        {
            EXPECT_EQ (side->getHeadBlockSize(), c.head);
            EXPECT_EQ (side->getTailBlockSize(), c.tail);
            EXPECT_EQ (side->hasBackgroundStage(), c.background);
        }
    }
}

TEST_F (QVConvolutionProcessorTest, AResponseAtAnotherRateIsResampledAndScaled)
{
    // A flat response shows the scale in its middle.
    juce::AudioBuffer<float> flat (2, 4800);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (flat.getWritePointer (ch), 0.5f, 4800);

    writeWav (folder / "IR/flat48.wav", flat, 48000.0);
    QVConvolutionProcessor convolution;
    attach (convolution, "IR/flat48.wav", 1.0, 44100.0, 512);

    const auto first = prepared();
    ASSERT_NE (first, nullptr);
    const float ratio = 48000.0f / 44100.0f;
    EXPECT_NEAR (ratio, 1.0884f, 0.0001f);
    EXPECT_EQ (first->getRate(), 44100);
    // 4800 / 1.0884 comes to about 4410 samples. Scaling their value by the same ratio keeps the
    // sum of the response, and so its loudness: 4410 x 0.5442 is about 2400, as is 4800 x 0.5.
    EXPECT_EQ (first->getWorking().getNumSamples(), (int) std::ceil (4800.0 / (double) ratio));

    // The points keep clear of both ends, where the resampler meets the edges of the flat stretch.
    for (int ch = 0; ch < 2; ++ch)
        for (const int i : { 100, 2000, 4000 })
            EXPECT_NEAR (first->getWorking().getSample (ch, i), 0.5f * ratio, 1.0e-4) << i;

    // The same rate and block size again make nothing; a new block size cuts the response
    // again but keeps it resampled.
    convolution.prepareToPlay (44100.0, 512);
    EXPECT_EQ (prepared(), first);
    convolution.prepareToPlay (44100.0, 256);
    const auto recut = prepared();
    EXPECT_NE (recut, first);
    // Equal addresses show that the resampled samples are shared and not made again. Holding on to
    // the first response keeps its address from being reused, so the comparison means something.
    EXPECT_EQ (&recut->getWorking(), &first->getWorking());
    EXPECT_EQ (recut->getLeft().getHeadBlockSize(), 256u);

    // At the file's own rate the response is taken as it is.
    convolution.prepareToPlay (48000.0, 256);
    EXPECT_EQ (prepared()->getWorking().getNumSamples(), 4800);
    // Exact equality is possible because no resampling touches the samples.
    EXPECT_EQ (prepared()->getWorking().getSample (1, 2000), 0.5f);
}

TEST_F (QVConvolutionProcessorTest, MissingAndUnreadableFilesAreLoggedAndTheOldResponsePlaysOn)
{
    FreshLogger logger (QVLogger::warning);
    writeWav (folder / "IR/one.wav", unitResponse ({ 1.0f }), 44100.0);
    (folder / "IR/broken.wav").replaceWithText ("not audio");

    QVConvolutionProcessor convolution;
    attach (convolution, "IR/one.wav", 1.0, 44100.0, 256);
    const auto first = setting->getParameters()->getLatest()->impulseResponse;
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->fileRate, 44100);

    // Sample 400 lies in the second block, so the old response must last beyond the block that
    // picks up the edit. The unit response makes the expected output a plain quarter of the input.
    const auto playsTheUnitResponse = [&]
    {
        convolution.refreshSettings();
        const auto original = makeNoise (2, 512, 31);
        auto buffer = original;
        run (convolution, buffer, 256);
        return std::abs (buffer.getSample (0, 400) - 0.25f * original.getSample (0, 400)) < 1.0e-6f;
    };

    struct Step
    {
        const char* irFile;
        const char* logged;
    };

    const auto missing = (folder / "IR/gone.wav").getFullPathName();
    const auto broken = (folder / "IR/broken.wav").getFullPathName();

    const Step steps[] {
        { "IR/gone.wav",   "Convolution file doesn't exist: " },
        { "IR/broken.wav", "Unable to create a reader for Convolution file: " },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.irFile);
        setting->effectTree.setProperty (QVIdentifiers::irFile, step.irFile, nullptr);
        EXPECT_TRUE (playsTheUnitResponse());

        // Every later change that still names the file tries again, and says so again, also
        // a change of an attribute the convolution does not read.
        setting->effectTree.setProperty (QVIdentifiers::feedback, (double) setting->effectTree[QVIdentifiers::feedback] + 0.1, nullptr);
        // The 0.1 added above makes the value really differ; a JUCE tree sends no change message
        // when a property is set to what it already holds.
        EXPECT_TRUE (playsTheUnitResponse());

        const auto path = juce::String (step.irFile) == "IR/gone.wav" ? missing : broken;
        int count = 0;

        // The log grows over both steps, but each message ends in the full path, so the two files
        // are counted apart. Two are expected: one for the new name and one for the later change.
        for (const auto& message : logger.messages())
            count += message == juce::String (step.logged) + path ? 1 : 0;

        EXPECT_EQ (count, 2);
    }

    // A file that keeps its path is not read again.
    setting->effectTree.setProperty (QVIdentifiers::irFile, "IR/one.wav", nullptr);
    const auto reread = setting->getParameters()->getLatest()->impulseResponse;
    ASSERT_NE (reread, nullptr);
    // Changing the mix publishes new values, which must carry the same response object as before.
    setting->effectTree.setProperty (QVIdentifiers::mix, 0.9, nullptr);
    EXPECT_EQ (setting->getParameters()->getLatest()->impulseResponse, reread);

    // Neither warning for an effect that names no file.
    const auto before = logger.messages().size();
    makeSetting ("convolution");
    EXPECT_EQ (logger.messages().size(), before);
}

TEST_F (QVConvolutionProcessorTest, ANewResponsePlaysOnceItIsMadeReadyAndTheOldOnePlaysUntilThen)
{
    writeWav (folder / "IR/one.wav", unitResponse ({ 1.0f }), 44100.0);
    writeWav (folder / "IR/two.wav", unitResponse ({ 2.0f }), 44100.0);

    QVConvolutionProcessor convolution;
    attach (convolution, "IR/one.wav", 1.0, 44100.0, 256);

    auto buffer = makeOnes (2, 256);
    convolution.process (buffer, 0, 256);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 100), 0.25f);
    // Kept to show later that the new response gets its own stream instead of continuing this one.
    const auto* firstVoice = convolution.getVoice();

    // The edit reaches the effect when it next processes; the new response is not ready to
    // play yet, so the old one plays on.
    setting->effectTree.setProperty (QVIdentifiers::irFile, "IR/two.wav", nullptr);
    buffer = makeOnes (2, 256);
    // processBlock takes up the edited setting by itself, so no refreshSettings is called here.
    convolution.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 100), 0.25f);

    // Made ready (what the compiled snapshot does), it plays from the next block, with a
    // stream of its own.
    const auto newResponse = setting->getParameters()->getLatest()->impulseResponse;
    ASSERT_NE (newResponse, nullptr);
    // Rate and block size have to match what the effect was prepared with, 44100 and 256, or it
    // would go on with the old response.
    ASSERT_NE (QVConvolutionResponse::prepare (*newResponse, 44100, 256, true, nullptr), nullptr);

    buffer = makeOnes (2, 256);
    convolution.processBlock (buffer, midi);
    // The first sample on one channel and the last on the other already have the new gain, 0.25 x
    // 2 = 0.5, so the whole block comes from the new response.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.5f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 255), 0.5f);
    EXPECT_NE (convolution.getVoice(), firstVoice);

    // Made ready for another block size only, it does not play: the effect keeps what it has.
    setting->effectTree.setProperty (QVIdentifiers::irFile, "IR/one.wav", nullptr);
    QVConvolutionResponse::prepare (*setting->getParameters()->getLatest()->impulseResponse, 44100, 512, true, nullptr);
    buffer = makeOnes (2, 256);
    convolution.processBlock (buffer, midi);
    // 0.5 is still the second file's gain; the response cut for 512 would have given 0.25.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 100), 0.5f);
}

TEST_F (QVConvolutionProcessorTest, HoldsAfterOneSecondOfSilenceAndSkipsWhenNotInUse)
{
    writeWav (folder / "IR/one.wav", unitResponse ({ 1.0f }), 44100.0);
    QVConvolutionProcessor convolution;
    attach (convolution, "IR/one.wav", 1.0, 44100.0, 441);

    juce::AudioBuffer<float> silence (2, 441);
    silence.clear();

    // A block of 441 samples is 10 ms, so 99 blocks stop just short of the second and the 100th
    // completes it.
    for (int i = 0; i < 99; ++i)
        convolution.process (silence, 0, 441);

    EXPECT_FALSE (convolution.isHolding());
    convolution.process (silence, 0, 441);
    EXPECT_TRUE (convolution.isHolding());

    auto sound = makeOnes (2, 441);
    convolution.process (sound, 0, 441);
    EXPECT_FALSE (convolution.isHolding());
    // The first sample after the hold is already convolved, so waking up loses nothing.
    EXPECT_FLOAT_EQ (sound.getSample (0, 0), 0.25f);

    // Mix 0 with the engine's skipping on: untouched.
    QVConvolutionProcessor unused;
    attach (unused, "IR/one.wav", 0.0, 44100.0, 441);
    unused.disableWhenNotInUse = true;
    const auto original = makeNoise (2, 441);
    auto buffer = original;
    unused.process (buffer, 0, 441);
    EXPECT_TRUE (bitIdentical (buffer, original));
}

TEST_F (QVConvolutionProcessorTest, VoicesTakeAStreamFromThePoolAtTheirFirstBlockAndGiveItBack)
{
    writeWav (folder / "IR/cabinet.wav", decayingNoise (2, 3000, 12), 48000.0);

    // A group's response, made ready as the compiled snapshot makes it: with a pool of two
    // streams.
    setting = convolutionSetting ("IR/cabinet.wav", 0.7);
    const auto response = setting->getParameters()->getLatest()->impulseResponse;
    ASSERT_NE (response, nullptr);
    // The cut comes before the pool because the pool's streams take their size from its capacity.
    // Both then go to prepare together, so the streams fit the response that is published.
    const auto cut = QVConvolutionResponse::make (*response, 48000, 256);
    const auto pool = std::make_shared<QVConvolutionVoicePool> (cut->getCapacity(), 2);
    QVConvolutionResponse::prepare (*response, 48000, 256, false, pool, cut);

    // The same effect on a bus, for what a voice must sound like from its first block.
    QVConvolutionProcessor bus;
    // The bus has a setting of its own, so preparing it leaves the group's response and its pool
    // alone.
    const auto busSetting = convolutionSetting ("IR/cabinet.wav", 0.7);
    bus.setEffectSetting (busSetting->getParameters());
    bus.prepareToPlay (48000.0, 256);

    std::vector<std::unique_ptr<QVEffectChain>> chains;

    // Three chains against two streams, so that the last must find the pool empty.
    for (int i = 0; i < 3; ++i)
    {
        chains.push_back (std::make_unique<QVEffectChain> (processor->getTempoManager(), 0));
        chains.back()->setLayout ({ QVEffectFactory::getProcessorKind (QVEffectSetting::convolution) });
        chains.back()->prepare (256, 2, true, 48000.0);
    }

    const QVEffectChain::Settings settings { setting->getParameters() };
    std::shared_ptr<QVModulationData> none;
    const auto input = makeNoise (2, 512, 13);

    auto expected = input;
    run (bus, expected, 256);

    // A note: the chain takes the group's setting, and plays two blocks.
    const auto playNote = [&] (QVEffectChain& chain)
    {
        // Selecting takes no stream yet; that waits for the first block, so the pool counts below
        // change only once a note plays.
        chain.select (settings, 0, nullptr, 0);
        chain.resetProcessors();
        auto buffer = input;

        for (int done = 0; done < 512; done += 256)
        {
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, done, 256);
            chain.process (block, midi, none);
        }

        return buffer;
    };

    const auto matches = [&] (const juce::AudioBuffer<float>& output)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                if (std::abs (output.getSample (ch, i) - expected.getSample (ch, i)) > 1.0e-6f)
                    return false;

        return true;
    };

    EXPECT_TRUE (matches (playNote (*chains[0]))) << "wet from the first block";
    EXPECT_TRUE (matches (playNote (*chains[1]))) << "a second voice at once, on a stream of its own";
    // Neither chain has been deselected, so both still hold their streams after the notes end.
    EXPECT_EQ (pool->getNumFree(), 0);

    // More voices than streams: the third plays dry rather than take a stream in use.
    EXPECT_TRUE (bitIdentical (playNote (*chains[2]), input));

    // A voice that lets go gives its stream back; the next note on it starts afresh.
    chains[0]->deselect();
    EXPECT_EQ (pool->getNumFree(), 1);
    // The response is 3000 samples long and a note only 512, so the last note would still be
    // ringing here if its stream were not cleared.
    EXPECT_TRUE (matches (playNote (*chains[1]))) << "a new note on the same voice hears nothing of the last";

    for (auto& chain : chains)
        chain->deselect();

    // Two, not more: the first chain had already given its stream back and the third had none, so
    // deselecting them adds nothing.
    EXPECT_EQ (pool->getNumFree(), 2);
}
