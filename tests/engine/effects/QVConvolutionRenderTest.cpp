#include "loading/QVPresetLoadingTestHelpers.h"
#include "engine/effects/QVConvolutionProcessor.h"
#include "engine/voice/QVWavePlayer.h"
#include "model/QVEffectSetting.h"
#include "model/QVGroup.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// A convolution on a group, as a preset plays it through the whole processor: every voice
// convolves from its first block, the same note sounds the same every time and the way the
// same effect sounds on the bus, and an offline render gives the same output at any block
// size.
namespace
{
    constexpr double sampleRate = 48000.0;

    void writeResponseWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double rate)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate,
                                                                              (unsigned int) samples.getNumChannels(), 32, {}, 0));
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    }

    // A stereo room: decaying noise, different in each channel, at the file's own rate.
    juce::File writeRoom (const juce::File& file, double seconds, double rate = sampleRate)
    {
        const auto length = (int) (seconds * rate);
        juce::Random random (21);
        juce::AudioBuffer<float> samples (2, length);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                samples.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f) * std::exp (-5.0f * (float) i / (float) length));

        writeResponseWav (file, samples, rate);
        return file;
    }

    struct Note
    {
        int start;      // sample
        int length;     // samples held
        int key;
    };

    // One processor, a preset loaded into it, rendered offline in blocks of one size.
    class Render
    {
    public:
        Render (const juce::File& preset, int blockSizeToUse)
            : blockSize (blockSizeToUse)
        {
            fileManager.setDelegate (&headless);

            // Every player has a stream of each group convolution made ahead: a test needs few.
            processor->getSampler().setMaxVoices (12);
            processor->getSampler().setMaxOscillatorVoices (2);
            processor->setNonRealtime (true);
            processor->prepareToPlay (sampleRate, blockSize);
            loaded = fileManager.loadLibraryOrPresetFromUrl (juce::URL (preset), false, false,
                                                             QVFileManager::LoadState::userRequest).loaded
                     && waitForLoad();
        }

        ~Render()  { fileManager.setDelegate (nullptr); }

        bool waitForLoad()
        {
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;

            while (fileManager.loadState.status != QVFileManager::LoadState::loaded || fileManager.isLoadingLockHeld())
            {
                if (juce::Time::getMillisecondCounterHiRes() > deadline)
                    return false;

                juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
            }

            return true;
        }

        // The main output, numSamples long, with these notes; between blocks, edits run
        // (with the block's first sample).
        juce::AudioBuffer<float> play (int numSamples, const std::vector<Note>& notes,
                                       const std::function<void (int)>& betweenBlocks = {})
        {
            juce::AudioBuffer<float> output (2, numSamples);
            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;

            for (int position = 0; position < numSamples; position += blockSize)
            {
                const auto n = juce::jmin (blockSize, numSamples - position);

                if (betweenBlocks)
                    betweenBlocks (position);

                midi.clear();

                for (const auto& note : notes)
                {
                    if (note.start >= position && note.start < position + n)
                        midi.addEvent (juce::MidiMessage::noteOn (1, note.key, (juce::uint8) 100), note.start - position);

                    const auto end = note.start + note.length;

                    if (end >= position && end < position + n)
                        midi.addEvent (juce::MidiMessage::noteOff (1, note.key), end - position);
                }

                block.setSize (2, n, false, false, true);
                block.clear();
                processor->processBlock (block, midi);

                for (int ch = 0; ch < 2; ++ch)
                    output.copyFrom (ch, position, block, ch, 0, n);
            }

            return output;
        }

        std::unique_ptr<QVAudioProcessor> processor = std::make_unique<QVAudioProcessor>();
        QVFileManager& fileManager = processor->getFileManager();
        QVFileManagerHeadlessDelegate headless;
        const int blockSize;
        bool loaded = false;
    };

    // The largest difference between two stretches of the main output.
    float largestDifference (const juce::AudioBuffer<float>& a, int startA, const juce::AudioBuffer<float>& b, int startB, int length)
    {
        float largest = 0.0f;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                largest = juce::jmax (largest, std::abs (a.getSample (ch, startA + i) - b.getSample (ch, startB + i)));

        return largest;
    }

    float peak (const juce::AudioBuffer<float>& buffer, int start, int length)
    {
        return juce::jmax (buffer.getMagnitude (0, start, length), buffer.getMagnitude (1, start, length));
    }

    class QVConvolutionRenderTest : public ::testing::Test
    {
    protected:
        // A zone of a steady tone over every key, in one group with these effects, and these
        // instrument effects.
        juce::File writePreset (const juce::String& name, const juce::String& groupEffects, const juce::String& instrumentEffects = {})
        {
            const auto tone = qvtest::writeSineWav (folder / "tone.wav", 330.0, 2.0, sampleRate, 0.3f);
            auto file = folder / name;
            file.replaceWithText ("<Quorvantelisk>"
                                  + (instrumentEffects.isEmpty() ? juce::String() : "<effects>" + instrumentEffects + "</effects>")
                                  + "<groups><group><effects>" + groupEffects + "</effects>"
                                  "<sample path=\"" + tone.getFullPathName() + "\" loNote=\"0\" hiNote=\"127\" rootNote=\"64\""
                                  " ampVelTrack=\"0\" release=\"0.02\"/></group></groups></Quorvantelisk>");
            return file;
        }

        static juce::String convolution (const juce::File& response, double mix)
        {
            return "<effect type=\"convolution\" irFile=\"" + response.getFullPathName() + "\" mix=\"" + juce::String (mix) + "\"/>";
        }

        qvtest::TempFolder folder;
    };
}

// The same note twice, far apart, on a group convolution: both sound the same, wet from the
// first sample, and each sounds the way the same effect on the main bus sounds a single note.
TEST_F (QVConvolutionRenderTest, EveryNoteOnAGroupConvolutionSoundsAsTheBusEffectWould)
{
    const auto room = writeRoom (folder / "IR/room.wav", 0.2);
    Render onGroup (writePreset ("group.qvpreset", convolution (room, 1.0)), 256);
    Render onBus (writePreset ("bus.qvpreset", {}, convolution (room, 1.0)), 256);
    Render dry (writePreset ("dry.qvpreset", {}), 256);
    ASSERT_TRUE (onGroup.loaded && onBus.loaded && dry.loaded);

    constexpr int held = 9600, second = 48128, sounding = 9000;
    const auto group = onGroup.play (second + 12000, { { 0, held, 64 }, { second, held, 64 } });
    const auto bus = onBus.play (12000, { { 0, held, 64 } });
    const auto plain = dry.play (12000, { { 0, held, 64 } });

    // Wet from the first block: mix 1 takes the dry tone away, 12 dB down and convolved.
    ASSERT_GT (peak (plain, 0, 256), 0.05f);
    EXPECT_GT (largestDifference (group, 0, plain, 0, 256), 0.01f);

    EXPECT_LE (largestDifference (group, 0, group, second, sounding), 1.0e-6f) << "the second note as the first";

    // On the bus the note's 64-sample fade-in comes before the convolution, on a group after
    // it, so the two differ sample by sample; the sound of the room is the same.
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto groupLevel = group.getRMSLevel (ch, 0, sounding);
        const auto busLevel = bus.getRMSLevel (ch, 0, sounding);
        ASSERT_GT (busLevel, 0.0f);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (groupLevel / busLevel), 0.0f, 0.5f) << "the group's note as loud as the bus's";
    }
}

// Offline, the same preset and notes give the same output at every block size: the response
// is made ready before the first block, the tail is computed when due, and only the head's
// partitions follow the block size. (The notes start on the 64-sample frames of every one
// of these block sizes and sound on: the voices' control frames start again with each
// block.)
TEST_F (QVConvolutionRenderTest, AnOfflineRenderIsTheSameAtEveryBlockSize)
{
    // Long enough for the tail to run in the background stage at every block size.
    const auto hall = writeRoom (folder / "IR/hall.wav", 0.6, 44100.0);
    const auto preset = writePreset ("hall.qvpreset", convolution (hall, 0.6));
    constexpr int length = 100000;
    const std::vector<Note> notes { { 0, length, 60 }, { 48128, length, 67 } };

    Render reference (preset, 64);
    ASSERT_TRUE (reference.loaded);
    const auto expected = reference.play (length, notes);
    ASSERT_GT (peak (expected, 90000, 10000), 0.05f);

    for (const int blockSize : { 64, 256, 1000, 1024 })
    {
        SCOPED_TRACE (blockSize);
        Render render (preset, blockSize);
        ASSERT_TRUE (render.loaded);
        // The head's partitions follow the block size, so their transforms round
        // differently: a few units in the last place of a float, 114 dB under full scale.
        EXPECT_LE (largestDifference (render.play (length, notes), 0, expected, 0, length), 2.0e-6f);
    }
}

// An edit of the response while a note plays: offline, the block after the edit plays the
// new response (the render waits for what the edit needs); in real time the old one plays
// on until the message thread has made the new one ready.
TEST_F (QVConvolutionRenderTest, AnEditedResponsePlaysOnceReady)
{
    const auto first = writeRoom (folder / "IR/first.wav", 0.05);
    juce::AudioBuffer<float> doubled (2, 1);
    doubled.setSample (0, 0, 2.0f);
    doubled.setSample (1, 0, 2.0f);
    const auto unit = folder / "IR/unit.wav";
    writeResponseWav (unit, doubled, sampleRate);

    Render render (writePreset ("edit.qvpreset", convolution (first, 1.0)), 256);
    ASSERT_TRUE (render.loaded);
    Render dry (writePreset ("dry.qvpreset", {}), 256);
    ASSERT_TRUE (dry.loaded);

    auto effect = render.processor->getInstrument().groups[0]->groupEffectsTree.getChild (0);
    const auto plain = dry.play (24000, { { 0, 23000, 64 } });

    // Offline: from the block at 12032 on, the convolution is a plain gain of 0.5.
    const auto edited = render.play (24000, { { 0, 23000, 64 } }, [&] (int position)
    {
        if (position == 12032)
            effect.setProperty (QVIdentifiers::irFile, unit.getFullPathName(), nullptr);
    });

    const auto after = 12032 + 2400;   // past the first response's tail
    juce::AudioBuffer<float> halved (2, 4096);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            halved.setSample (ch, i, 0.5f * plain.getSample (ch, after + i));

    EXPECT_LE (largestDifference (edited, after, halved, 0, 4096), 1.0e-5f);

    // In real time: after the edit, the voice that starts next plays the response that was
    // ready before; once the message thread has compiled the snapshot, the new one plays.
    render.processor->setNonRealtime (false);
    effect.setProperty (QVIdentifiers::irFile, first.getFullPathName(), nullptr);
    EXPECT_TRUE (render.processor->getSamplerSounds().isCompilePending());

    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
    block.clear();
    render.processor->processBlock (block, midi);
    midi.clear();

    QVConvolutionProcessor* convolution = nullptr;

    for (auto* player : render.processor->getSampler().getWavePlayers())
        if (player->isPlaying() && player->effectChain != nullptr)
            convolution = dynamic_cast<QVConvolutionProcessor*> (player->effectChain->getProcessor (0));

    ASSERT_NE (convolution, nullptr);
    ASSERT_NE (convolution->getPlaying(), nullptr) << "wet from the first block";
    EXPECT_EQ (convolution->getPlaying()->getWorking().getNumSamples(), 1) << "the response ready before plays";

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;

    while (render.processor->getSamplerSounds().isCompilePending() && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    block.clear();
    render.processor->processBlock (block, midi);
    EXPECT_EQ (convolution->getPlaying()->getWorking().getNumSamples(), (int) (0.05 * sampleRate));
}
