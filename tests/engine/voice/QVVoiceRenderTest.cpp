#include "loading/QVPresetLoadingTestHelpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    class QVVoiceRenderTest : public qvtest::PresetLoadingFixture
    {
    protected:
        // Loads a preset of one zone over every key, a 0.8-second tone, with more of the
        // preset's root element (a `modulators` element) after its groups.
        bool loadTone (const juce::String& extraRootContent)
        {
            const auto wav = qvtest::writeSineWav (folder / "tone.wav", 440.0, 0.8);
            const auto preset = writePreset ("tone.qvpreset", qvtest::presetWithZones ({ wav.getFullPathName() }, extraRootContent));

            if (! open (preset).loaded || ! waitForLoad())
                return false;

            processor->prepareToPlay (sampleRate, blockSize);
            processor->getSamplerSounds().compileSnapshot();
            return true;
        }

        // Plays the MIDI in the first of numBlocks blocks.
        void play (juce::MidiBuffer midi, int numBlocks)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer none;

            for (int n = 0; n < numBlocks; ++n)
                processor->processBlock (buffer, n == 0 ? midi : none);
        }

        int playingWavePlayers()
        {
            int count = 0;

            for (auto* player : processor->getSampler().getWavePlayers())
                count += player->isPlaying() ? 1 : 0;

            return count;
        }

        // Plays note 69 (the zone's root) from the first block and returns the level of each
        // block, with modulators (a `modulators` element) in the preset.
        std::vector<float> blockLevels (const juce::String& modulators, int numBlocks)
        {
            if (! loadTone (modulators))
                return {};

            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            std::vector<float> levels;

            for (int n = 0; n < numBlocks; ++n)
            {
                midi.clear();

                if (n == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127), 0);

                buffer.clear();
                processor->processBlock (buffer, midi);
                levels.push_back (buffer.getRMSLevel (0, 0, blockSize));

                // At the pace of a device, so that the streaming thread keeps up.
                juce::Thread::sleep (5);
            }

            return levels;
        }
    };
}

// A voice's own envelope on the group volume shapes its note: the note rises over the
// attack instead of starting at full level, and reaches the level of the unmodulated note.
TEST_F (QVVoiceRenderTest, AVoiceEnvelopeOnTheVolumeShapesTheNote)
{
    // 0.5 s of attack: about 94 blocks of the 150 (0.8 s).
    const auto plain = blockLevels ({}, 150);
    const auto shaped = blockLevels ("<modulators><envelope scope='voice' attack='0.5' decay='0' sustain='1' release='0.1'>"
                                     "<binding type='amp' level='group' groupIndex='0' parameter='AMP_VOLUME' modBehavior='multiply'/></envelope></modulators>", 150);

    ASSERT_EQ (plain.size(), 150u);
    ASSERT_EQ (shaped.size(), 150u);
    ASSERT_GT (plain[2], 0.1f);

    // Unmodulated, the note is at full level from its start.
    EXPECT_NEAR (plain[2], plain[120], 0.1f * plain[120]);

    // Shaped, it starts far below and rises through the attack ...
    EXPECT_LT (shaped[2], 0.3f * shaped[120]);
    EXPECT_LT (shaped[10], shaped[30]);
    EXPECT_LT (shaped[30], shaped[50]);

    // ... to the level of the plain note once the attack is over.
    EXPECT_NEAR (shaped[120], plain[120], 0.1f * plain[120]);
}

// A note that takes the voice of a sounding note (every voice is busy) lets that note's
// player go within a few milliseconds, instead of leaving it to ring under the new note.
TEST_F (QVVoiceRenderTest, ANoteTakingASoundingVoiceEndsItsOldNoteQuickly)
{
    ASSERT_TRUE (loadTone ({}));

    juce::MidiBuffer chord;

    for (int i = 0; i < QVMPESampler::numMpeVoices; ++i)
        chord.addEvent (juce::MidiMessage::noteOn (1, 48 + i, (juce::uint8) 100), 0);

    play (chord, 4);
    ASSERT_EQ (playingWavePlayers(), QVMPESampler::numMpeVoices);

    juce::MidiBuffer oneMore;
    oneMore.addEvent (juce::MidiMessage::noteOn (1, 80, (juce::uint8) 100), 0);

    // 20 ms later only the new note and the notes that kept their voices sound.
    play (oneMore, 4);
    EXPECT_EQ (playingWavePlayers(), QVMPESampler::numMpeVoices);
}
