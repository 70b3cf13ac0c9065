#include "loading/QVPresetLoadingTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

// How a voice whose group has effects (echoes, a room, a chorus) ends, as a preset plays it
// through the whole processor, offline: its effects' output ends without a step where its
// sound ends or where a newer note takes its place, and the output does not depend on the
// blocks the host plays, for notes that end as for notes held, with modulators moving.
namespace
{
    constexpr double renderRate = 48000.0;

    // A stereo room: decaying noise, different in each channel.
    juce::File writeRoom (const juce::File& file, double seconds)
    {
        const auto length = (int) (seconds * renderRate);
        juce::Random random (7);
        juce::AudioBuffer<float> samples (2, length);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                samples.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f) * std::exp (-6.0f * (float) i / (float) length));

        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), renderRate, 2, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
        return file;
    }

    struct Note
    {
        int start;      // sample
        int length;     // samples held; past the render's end for a held note
        int key;
    };

    // One processor with the preset loaded, rendered offline in blocks of one size.
    class Render
    {
    public:
        Render (const juce::File& preset, int blockSizeToUse, int maxVoices = 12)
            : blockSize (blockSizeToUse)
        {
            fileManager.setDelegate (&headless);
            processor->getSampler().setMaxVoices (maxVoices);
            processor->getSampler().setMaxOscillatorVoices (2);
            processor->setNonRealtime (true);
            processor->prepareToPlay (renderRate, blockSize);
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

        // The main output, numSamples long, with these notes.
        juce::AudioBuffer<float> play (int numSamples, const std::vector<Note>& notes)
        {
            juce::AudioBuffer<float> output (2, numSamples);
            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;

            for (int position = 0; position < numSamples; position += blockSize)
            {
                const auto n = juce::jmin (blockSize, numSamples - position);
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

    // The largest difference between two renders, and the sample where it lies.
    float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int& at)
    {
        float largest = 0.0f;

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < a.getNumSamples(); ++i)
            {
                if (const auto difference = std::abs (a.getSample (ch, i) - b.getSample (ch, i)); difference > largest)
                {
                    largest = difference;
                    at = i;
                }
            }
        }

        return largest;
    }

    // The largest step from one sample to the next in [start, end).
    float largestStep (const juce::AudioBuffer<float>& buffer, int start, int end)
    {
        float largest = 0.0f;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = juce::jmax (1, start); i < juce::jmin (end, buffer.getNumSamples()); ++i)
                largest = juce::jmax (largest, std::abs (buffer.getSample (ch, i) - buffer.getSample (ch, i - 1)));

        return largest;
    }

    // The last sample that is not silent, in either channel; -1 for silence.
    int lastSound (const juce::AudioBuffer<float>& buffer)
    {
        for (int i = buffer.getNumSamples(); --i >= 0;)
            if (buffer.getSample (0, i) != 0.0f || buffer.getSample (1, i) != 0.0f)
                return i;

        return -1;
    }

    class QVVoiceEndRenderTest : public ::testing::Test
    {
    protected:
        // One group with a delay, a convolution and a chorus (or without effects) over a
        // steady tone on every key, with a short release; with modulators, a global LFO
        // moves the group's volume and a voice LFO its tuning, each started again by every
        // note.
        juce::File writePreset (bool withEffects = true, bool withModulators = false)
        {
            const auto tone = qvtest::writeSineWav (folder / "tone.wav", 330.0, 3.0, renderRate, 0.4f);
            const auto room = writeRoom (folder / "IR/room.wav", 0.15);
            auto file = folder / (juce::String (withEffects ? "effects" : "dry") + (withModulators ? "-modulated" : "") + ".qvpreset");
            const juce::String effects = withEffects ? "<effects>"
                                                       "<effect type=\"delay\" delayTime=\"0.05\" wetLevel=\"0.5\"/>"
                                                       "<effect type=\"convolution\" irFile=\"" + room.getFullPathName() + "\" mix=\"0.4\"/>"
                                                       "<effect type=\"chorus\"/>"
                                                       "</effects>"
                                                     : "";
            const juce::String modulators = withModulators
                ? "<modulators>"
                  "<lfo frequency=\"12\"><binding type=\"amp\" level=\"group\" groupIndex=\"0\" parameter=\"AMP_VOLUME\""
                  " translation=\"linear\" translationOutputMin=\"0.3\" translationOutputMax=\"1\"/></lfo>"
                  "<lfo scope=\"voice\" frequency=\"5\"><binding type=\"amp\" level=\"group\" groupIndex=\"0\" parameter=\"GROUP_TUNING\""
                  " modBehavior=\"add\" translation=\"linear\" translationOutputMin=\"-0.5\" translationOutputMax=\"0.5\"/></lfo>"
                  "</modulators>"
                : "";
            file.replaceWithText ("<Quorvantelisk><groups><group>" + effects +
                                  "<sample path=\"" + tone.getFullPathName() + "\" loNote=\"0\" hiNote=\"127\" rootNote=\"64\""
                                  " ampVelTrack=\"0\" attack=\"0.004\" release=\"0.03\"/></group></groups>" + modulators
                                  + "</Quorvantelisk>");
            return file;
        }

        qvtest::TempFolder folder;
    };
}

// A note ends: its group effects' output fades out from where its own sound fell silent
// instead of stopping dead, so no sample steps further than the sound itself moved before;
// then the output is silent and the player is back in its pool.
TEST_F (QVVoiceEndRenderTest, AVoiceEndsWithoutAStepInItsEffectsOutput)
{
    Render render (writePreset(), 256);
    ASSERT_TRUE (render.loaded);

    constexpr int length = 24000;
    const auto output = render.play (length, { { 1000, 7000, 64 } });

    const auto end = lastSound (output);
    ASSERT_GT (end, 9000) << "the effects ring on after the note's release";
    ASSERT_LT (end, length - 4096) << "and end within the render";

    // The sound's own slope: its largest step in the 2000 samples before its release.
    const auto ownSlope = largestStep (output, 6000, 8000);
    ASSERT_GT (ownSlope, 0.001f);

    // Around the end: the last 30 ms before it (release and fade) and what follows.
    EXPECT_LE (largestStep (output, end - 1440, end + 2), ownSlope) << "at sample " << end;
    EXPECT_EQ (render.processor->getStatistics().wavePlayersInUse.load(), 0);
    EXPECT_EQ (render.processor->getStatistics().activeVoices.load(), 0);
}

// Notes that end and notes held, starting and ending anywhere on the frames (in either half
// of one), with the group's effects and without, with modulators moving the group's volume
// and tuning and without: the output is the same at every block size, those shorter than a
// frame or not a multiple of one included, which go on with the frame the block before
// began as a longer block would. The modulators start again at each note's own sample,
// wherever the host's block around it begins.
TEST_F (QVVoiceEndRenderTest, NotesSoundTheSameAtEveryBlockSize)
{
    constexpr int length = 30000;
    const std::vector<Note> notes { { 0, 5000, 64 }, { 1234, length, 67 }, { 7001, 3333, 71 }, { 12345, 6789, 60 },
                                    { 15017, length, 52 } };

    struct Preset { bool withEffects, withModulators; const char* name; };
    juce::AudioBuffer<float> unmodulated[2];

    for (const auto& preset : { Preset { true, false, "delay, convolution and chorus" }, Preset { false, false, "no effects" },
                                Preset { true, true, "effects, a global and a voice LFO" }, Preset { false, true, "a global and a voice LFO" } })
    {
        SCOPED_TRACE (preset.name);
        const auto file = writePreset (preset.withEffects, preset.withModulators);

        Render reference (file, 64);
        ASSERT_TRUE (reference.loaded);
        const auto expected = reference.play (length, notes);
        ASSERT_GT (expected.getMagnitude (0, 0, length), 0.05f);

        // The modulators move the sound audibly.
        if (preset.withModulators)
        {
            int at = -1;
            ASSERT_GT (largestDifference (expected, unmodulated[preset.withEffects ? 1 : 0], at), 0.05f);
        }
        else
        {
            unmodulated[preset.withEffects ? 1 : 0].makeCopyOf (expected);
        }

        for (const int blockSize : { 16, 32, 48, 96, 128, 256, 1024, 4096 })
        {
            SCOPED_TRACE (blockSize);
            Render render (file, blockSize);
            ASSERT_TRUE (render.loaded);

            int at = -1;
            EXPECT_LE (largestDifference (render.play (length, notes), expected, at), 1.0e-6f) << "at sample " << at;
        }
    }
}

// Two players for three notes, in a group whose echoes (a delay fed back) and chorus ring on
// after each note, for sample zones and for oscillators: the third note takes the player of
// a note that has ended first, then of a released one, and only then of the oldest, and the
// note that gives way fades out while the new one starts. No sample of the output steps
// further than the tones themselves do.
TEST_F (QVVoiceEndRenderTest, ANoteTakingThePlaceOfAnotherStartsWithoutAStep)
{
    const auto tone = qvtest::writeSineWav (folder / "tone.wav", 330.0, 3.0, renderRate, 0.4f);
    const juce::String effects = "<effects><effect type=\"delay\" delayTime=\"0.05\" feedback=\"0.6\" wetLevel=\"0.5\"/>"
                                 "<effect type=\"chorus\"/></effects>";

    // Keys up to 99 play the first group, whose release is short; keys from 100 the second,
    // whose release lasts a second, at one pitch on every key (its root's).
    const auto zones = [&tone] (const char* kind, int loNote, int hiNote, int root, const char* release)
    {
        return juce::String ("<") + kind + (juce::String (kind) == "sample" ? " path=\"" + tone.getFullPathName() + "\"" : " waveform=\"sine\"")
             + " loNote=\"" + juce::String (loNote) + "\" hiNote=\"" + juce::String (hiNote) + "\" rootNote=\"" + juce::String (root)
             + "\" pitchKeyTrack=\"" + (loNote > 0 ? "0" : "1") + "\" ampVelTrack=\"0\" attack=\"0.004\" release=\"" + release + "\"/>";
    };

    constexpr int length = 24000;
    constexpr int third = 15926;    // 0.3318 s

    struct Case
    {
        const char* name;
        std::vector<Note> notes;
        std::vector<int> soundingAfter;   // the keys whose notes sound at the end
    };

    const std::vector<Case> cases {
        { "the second note has ended, its echoes fade",     { { 0, length, 64 }, { 4800, 9600, 67 }, { third, length, 71 } }, { 64, 71 } },
        { "the second note is released, still sounding",    { { 0, length, 64 }, { 4800, 9600, 105 }, { third, length, 71 } }, { 64, 71 } },
        { "both notes are held: the oldest gives way",      { { 0, length, 64 }, { 4800, length, 67 }, { third, length, 71 } }, { 67, 71 } },
    };

    for (const auto* kind : { "sample", "oscillator" })
    {
        SCOPED_TRACE (kind);
        const auto preset = folder / (juce::String (kind) + "-echoes.qvpreset");
        preset.replaceWithText ("<Quorvantelisk><groups><group>" + effects + zones (kind, 0, 99, 64, "0.03") + "</group>"
                                "<group>" + zones (kind, 100, 127, 52, "1") + "</group></groups></Quorvantelisk>");

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            Render render (preset, 256, 2);
            ASSERT_TRUE (render.loaded);
            const auto output = render.play (length, c.notes);

            // The tones' own slope: the largest step once the new note sounds beside the one
            // that stays, with the echoes of all three. Around the new note's start nothing
            // steps further: the one that gave way fades out.
            const auto ownSlope = largestStep (output, third + 2400, length);
            ASSERT_GT (ownSlope, 0.001f);

            int at = -1;
            float largest = 0.0f;

            for (int i = third - 64; i < third + 480; ++i)
            {
                if (const auto step = largestStep (output, i, i + 1); step > largest)
                {
                    largest = step;
                    at = i;
                }
            }

            EXPECT_LE (largest, ownSlope) << "at sample " << at;

            // The notes that gave way or ended have left their players by now.
            std::vector<int> sounding;
            const auto& sampler = render.processor->getSampler();

            for (auto* player : sampler.getWavePlayers())
                if (player->note >= 0)
                    sounding.push_back (player->note);

            for (auto* player : sampler.getOscillatorPlayers())
                if (player->note >= 0)
                    sounding.push_back (player->note);

            std::sort (sounding.begin(), sounding.end());
            EXPECT_EQ (sounding, c.soundingAfter);
        }
    }
}
