#include "loading/QVPresetLoadingTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int renderBlockSize = 256;

    // 1.5 s of a constant 0.5 in both channels, so that what a zone playing it outputs is its gain.
    juce::File writeLevelWav (const juce::File& wav)
    {
        juce::AudioBuffer<float> audio (2, 72000);

        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (audio.getWritePointer (channel), 0.5f, audio.getNumSamples());

        wav.getParentDirectory().createDirectory();
        wav.deleteFile();
        auto stream = wav.createOutputStream();
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));

        if (writer != nullptr)
        {
            stream.release();
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }

        return wav;
    }

    class QVVoiceRenderTest : public qvtest::PresetLoadingFixture
    {
    protected:
        // Loads a preset of one zone over every key, a 0.8-second tone, with more of the
        // preset's root element (a `modulators` element) after its groups.
        bool loadTone (const juce::String& extraRootContent)
        {
            const auto wav = qvtest::writeSineWav (folder / "tone.wav", 440.0, 0.8);
            return loadPreset (qvtest::presetWithZones ({ wav.getFullPathName() }, extraRootContent));
        }

        // Loads one zone on a 0.8-second tone with these attributes of its `sample` element.
        bool loadToneZone (const juce::String& sampleAttributes)
        {
            const auto wav = qvtest::writeSineWav (folder / "tone.wav", 440.0, 0.8);
            return loadPreset ("<Quorvantelisk><groups><group><sample path=\"" + wav.getFullPathName()
                               + "\" rootNote=\"69\" " + sampleAttributes + "/></group></groups></Quorvantelisk>");
        }

        bool loadPreset (const juce::String& text)
        {
            const auto preset = writePreset ("tone.qvpreset", text);

            if (! open (preset).loaded || ! waitForLoad())
                return false;

            // Rendered offline: a streamed zone's frames are waited for rather than played as
            // silence when the streaming thread is late, however busy the machine.
            processor->setNonRealtime (true);
            processor->prepareToPlay (sampleRate, renderBlockSize);
            processor->getSamplerSounds().compileSnapshot();
            return true;
        }

        // Plays the MIDI in the first of numBlocks blocks.
        void play (juce::MidiBuffer midi, int numBlocks)
        {
            juce::AudioBuffer<float> buffer (2, renderBlockSize);
            juce::MidiBuffer none;

            for (int n = 0; n < numBlocks; ++n)
                processor->processBlock (buffer, n == 0 ? midi : none);
        }

        // Renders one block with that MIDI and returns its level.
        float renderBlock (const juce::MidiBuffer& midi = {})
        {
            juce::AudioBuffer<float> buffer (2, renderBlockSize);
            buffer.clear();
            processor->processBlock (buffer, const_cast<juce::MidiBuffer&> (midi));
            return buffer.getRMSLevel (0, 0, renderBlockSize);
        }

        static juce::MidiBuffer controller (int channel, int number, int value)
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, number, value), 0);
            return midi;
        }

        // Sets an attribute of the first zone and publishes the changed preset.
        void setZoneProperty (const juce::Identifier& name, const juce::var& value)
        {
            auto& sound = *processor->getInstrument().groups[0]->sampleZones[0];
            sound.sampleTree.setProperty (name, value, nullptr);
            processor->getSamplerSounds().compileSnapshot();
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

            juce::AudioBuffer<float> buffer (2, renderBlockSize);
            juce::MidiBuffer midi;
            std::vector<float> levels;

            for (int n = 0; n < numBlocks; ++n)
            {
                midi.clear();

                if (n == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127), 0);

                buffer.clear();
                processor->processBlock (buffer, midi);
                levels.push_back (buffer.getRMSLevel (0, 0, renderBlockSize));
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

// A block split by 8 controller messages into 9 sub-blocks renders as the same block played
// whole, to float rounding, while a global LFO moves the sound every frame: players and effect
// chains step their 64-sample frames from the block's start, so a sub-block that begins inside
// a frame goes on with that frame's ramps instead of beginning a frame of its own there. Each
// case is a different path through which the modulation reaches the output.
TEST_F (QVVoiceRenderTest, ABlockSplitByMidiEventsRendersAsTheWholeBlock)
{
    constexpr int longBlock = 512;
    constexpr int numBlocks = 24;

    const auto level = writeLevelWav (folder / "level.wav").getFullPathName();
    const auto tone = qvtest::writeSineWav (folder / "tone.wav", 440.0, 1.5).getFullPathName();
    const auto lfo = [] (const juce::String& binding)
    {
        return "<modulators><lfo frequency='12' shape='sine'>" + binding + "</lfo></modulators>";
    };
    const juce::String onGroupVolume ("<binding type='amp' level='group' groupIndex='0' parameter='AMP_VOLUME' modBehavior='multiply'"
                                      " translation='linear' translationOutputMin='0.1' translationOutputMax='1'/>");

    struct Case
    {
        const char* name;
        juce::String group, modulators;
    };

    const Case cases[] = {
        { "group volume, zone in memory",
          "<group><sample path='" + level + "' loNote='0' hiNote='127' rootNote='69' playbackMode='memory'/></group>",
          lfo (onGroupVolume) },
        { "group volume, streamed zone",
          "<group><sample path='" + level + "' loNote='0' hiNote='127' rootNote='69'/></group>",
          lfo (onGroupVolume) },
        { "group tuning, zone in memory",
          "<group><sample path='" + tone + "' loNote='0' hiNote='127' rootNote='69' playbackMode='memory'/></group>",
          lfo ("<binding type='amp' level='group' groupIndex='0' parameter='GROUP_TUNING' modBehavior='add'"
               " translation='linear' translationOutputMin='-2' translationOutputMax='2'/>") },
        { "group volume, oscillator",
          "<group><oscillator loNote='0' hiNote='127' rootNote='69'/></group>",
          lfo (onGroupVolume) },
        { "group effect level",
          "<group><effects><effect type='gain'/></effects><sample path='" + level
              + "' loNote='0' hiNote='127' rootNote='69' playbackMode='memory'/></group>",
          lfo ("<binding type='effect' level='group' groupIndex='0' effectIndex='0' parameter='LEVEL'"
               " translation='linear' translationOutputMin='0.1' translationOutputMax='1'/>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto preset = writePreset ("split.qvpreset", "<Quorvantelisk><groups>" + c.group + "</groups>" + c.modulators
                                                           + "</Quorvantelisk>");

        const auto render = [&] (bool split)
        {
            std::vector<float> out;

            if (! open (preset).loaded || ! waitForLoad())
                return out;

            // Offline, so that a streamed zone's frames are waited for on any machine.
            processor->setNonRealtime (true);
            processor->prepareToPlay (sampleRate, longBlock);
            processor->getSamplerSounds().compileSnapshot();

            juce::AudioBuffer<float> buffer (2, longBlock);
            juce::MidiBuffer midi;

            for (int n = 0; n < numBlocks; ++n)
            {
                midi.clear();

                if (n == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127), 0);

                // Sub-blocks of 56 samples, longer than the synthesiser's shortest, each
                // starting at another place in its frame.
                if (split)
                    for (int event = 0; event < 8; ++event)
                        midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, (n + event) % 128), 40 + 56 * event);

                buffer.clear();
                processor->processBlock (buffer, midi);
                out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + longBlock);
            }

            return out;
        };

        const auto whole = render (false);
        const auto split = render (true);
        ASSERT_EQ (whole.size(), (size_t) (numBlocks * longBlock));
        ASSERT_EQ (split.size(), whole.size());

        // The note must be heard.
        float peak = 0.0f;

        for (auto i = (size_t) (4 * longBlock); i < whole.size(); ++i)
            peak = std::max (peak, std::abs (whole[i]));

        ASSERT_GT (peak, 0.05f);

        float worst = 0.0f;
        size_t worstAt = 0;

        for (size_t i = 0; i < whole.size(); ++i)
        {
            if (const auto difference = std::abs (split[i] - whole[i]); difference > worst)
            {
                worst = difference;
                worstAt = i;
            }
        }

        EXPECT_LE (worst, 1.0e-5f * peak) << "at block " << worstAt / longBlock << ", sample " << worstAt % longBlock;
    }
}

// A player that played a note of a quiet group starts its next note, in a loud group, with
// the group gain rising from silence as for any note: its first frame is the same as that of
// a player that never played, not a fall from the quiet group's gain.
TEST_F (QVVoiceRenderTest, ANoteRampsItsGroupGainUpFromSilenceWhateverThePlayerPlayedBefore)
{
    const auto wav = writeLevelWav (folder / "level.wav");
    const auto zone = [&wav] (const char* keys)
    {
        return "<sample path='" + wav.getFullPathName() + "' " + keys + " rootNote='69' playbackMode='memory' release='0.01'/>";
    };

    const auto preset = writePreset ("groups.qvpreset", "<Quorvantelisk><groups>"
                                     "<group volume='-20'>" + zone ("loNote='0' hiNote='59'") + "</group>"
                                     "<group>" + zone ("loNote='60' hiNote='127'") + "</group>"
                                     "</groups></Quorvantelisk>");

    const auto firstBlockOfLoudNote = [&] (bool quietNoteFirst)
    {
        std::vector<float> out;

        if (! open (preset).loaded || ! waitForLoad())
            return out;

        processor->prepareToPlay (sampleRate, renderBlockSize);
        processor->getSamplerSounds().compileSnapshot();

        juce::AudioBuffer<float> buffer (2, renderBlockSize);

        if (quietNoteFirst)
        {
            juce::MidiBuffer on, off;
            on.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 127), 0);
            off.addEvent (juce::MidiMessage::noteOff (1, 40), 0);
            play (on, 20);
            play (off, 100);

            for (auto* player : processor->getSampler().getWavePlayers())
                EXPECT_FALSE (player->isPlaying());
        }

        juce::MidiBuffer loud;
        loud.addEvent (juce::MidiMessage::noteOn (1, 80, (juce::uint8) 127), 0);
        buffer.clear();
        processor->processBlock (buffer, loud);
        out.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + renderBlockSize);
        return out;
    };

    const auto fresh = firstBlockOfLoudNote (false);
    const auto reused = firstBlockOfLoudNote (true);
    ASSERT_EQ (fresh.size(), (size_t) renderBlockSize);
    ASSERT_EQ (reused.size(), fresh.size());
    ASSERT_GT (fresh.back(), 0.1f);

    for (int i = 0; i < renderBlockSize; ++i)
        ASSERT_NEAR (reused[(size_t) i], fresh[(size_t) i], 1.0e-6f) << "at sample " << i;
}

// A zone triggered by a controller starts on a controller voice when the controller's value
// enters its range, at its root note, and sounds through the processor; a value outside
// the range or a repeat of the last value (on any channel) starts nothing more.
TEST_F (QVVoiceRenderTest, AControllerZoneStartsWhenItsControllerEntersItsRange)
{
    ASSERT_TRUE (loadToneZone ("trigger=\"cc\" onLoCC20=\"64\" onHiCC20=\"127\""));

    struct Step
    {
        int channel, value;
        int expectedPlayers;
        bool expectSound;
    };

    const Step steps[] = {
        { 1, 10, 0, false },    // below the range
        { 1, 100, 1, true },    // inside: the zone starts
        { 2, 100, 1, true },    // the same value again, on another channel
        { 1, 120, 2, true },    // a new value inside: a second start beside the first
        { 1, 30, 2, true },     // leaving the range stops nothing
    };

    for (const auto& step : steps)
    {
        auto level = renderBlock (controller (step.channel, 20, step.value));

        for (int n = 0; n < 3; ++n)
            level = juce::jmax (level, renderBlock());

        SCOPED_TRACE ("value " + juce::String (step.value) + " on channel " + juce::String (step.channel));
        EXPECT_EQ (playingWavePlayers(), step.expectedPlayers);
        EXPECT_EQ (level > 0.05f, step.expectSound) << level;
    }

    EXPECT_TRUE (processor->getSampler().getControllerVoices()[0]->isActive());
}

// A controller zone that is disabled, or a note zone without a trigger range, never starts
// from a controller.
TEST_F (QVVoiceRenderTest, OnlyEnabledZonesWithATriggerRangeStartFromAController)
{
    for (const auto* attributes : { "trigger=\"cc\" enabled=\"0\" onLoCC20=\"0\" onHiCC20=\"127\"",
                                    "loNote=\"0\" hiNote=\"127\"" })
    {
        SCOPED_TRACE (attributes);
        ASSERT_TRUE (loadToneZone (attributes));

        auto level = renderBlock (controller (1, 20, 90));
        level = juce::jmax (level, renderBlock());

        EXPECT_EQ (playingWavePlayers(), 0);
        EXPECT_LT (level, 1.0e-6f);
    }
}

// A continuous zone sounds from the first block with no note at all, stops at once when it
// is disabled, and starts again when it is enabled again.
TEST_F (QVVoiceRenderTest, AContinuousZoneStartsWithoutANoteAndStopsWhenDisabled)
{
    ASSERT_TRUE (loadToneZone ("trigger=\"continuous\""));

    auto level = 0.0f;

    for (int n = 0; n < 4; ++n)
        level = juce::jmax (level, renderBlock());

    EXPECT_GT (level, 0.1f);
    EXPECT_EQ (playingWavePlayers(), 1);
    EXPECT_TRUE (processor->getSampler().getContinuousVoice().isActive());

    setZoneProperty ("enabled", false);
    renderBlock();

    EXPECT_EQ (playingWavePlayers(), 0);
    EXPECT_LT (renderBlock(), 1.0e-6f);
    EXPECT_FALSE (processor->getSampler().getContinuousVoice().isActive());

    setZoneProperty ("enabled", true);
    renderBlock();
    EXPECT_GT (renderBlock(), 0.1f);
    EXPECT_EQ (playingWavePlayers(), 1);

    // Playing on does not start it again beside itself.
    for (int n = 0; n < 4; ++n)
        renderBlock();

    EXPECT_EQ (playingWavePlayers(), 1);
}

// The counts the engine status and the voice-count overlay show fall back when notes end:
// when a player's release runs out (wave and oscillator players alike) and when a one-shot
// sample ends under a held key, not only when the next note starts.
TEST_F (QVVoiceRenderTest, VoiceCountsFallBackWhenTheSoundsEnd)
{
    const auto shortWav = qvtest::writeSineWav (folder / "short.wav", 440.0, 0.05);
    const auto longWav = qvtest::writeSineWav (folder / "long.wav", 440.0, 2.0);
    ASSERT_TRUE (loadPreset ("<Quorvantelisk><groups>"
                             "<group><sample path=\"" + longWav.getFullPathName() + "\" loNote=\"0\" hiNote=\"59\" rootNote=\"69\" release=\"0.05\"/>"
                             "<oscillator waveform=\"saw\" loNote=\"0\" hiNote=\"59\" release=\"0.05\"/></group>"
                             "<group><sample path=\"" + shortWav.getFullPathName() + "\" loNote=\"60\" hiNote=\"127\" rootNote=\"69\""
                             " ampEnvEnabled=\"0\"/></group>"
                             "</groups></Quorvantelisk>"));

    auto& statistics = processor->getStatistics();
    const auto counts = [&]
    {
        return std::vector<int> { statistics.activeVoices.load(), statistics.activeControllerVoices.load(),
                                  statistics.wavePlayersInUse.load(), statistics.oscillatorPlayersInUse.load() };
    };

    juce::MidiBuffer on, off;
    on.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0);
    off.addEvent (juce::MidiMessage::noteOff (1, 48), 0);

    // A note released: its players' releases run out within a fifth of a second.
    play (on, 4);
    EXPECT_EQ (counts(), (std::vector<int> { 1, 0, 1, 1 }));
    play (off, 40);
    EXPECT_EQ (counts(), (std::vector<int> { 0, 0, 0, 0 }));

    // A one-shot of 50 ms under a held key: the player goes, the held note stays counted.
    juce::MidiBuffer oneShot, oneShotOff;
    oneShot.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 0);
    oneShotOff.addEvent (juce::MidiMessage::noteOff (1, 72), 0);
    play (oneShot, 1);
    EXPECT_EQ (counts(), (std::vector<int> { 1, 0, 1, 0 }));
    play ({}, 40);
    EXPECT_EQ (counts(), (std::vector<int> { 1, 0, 0, 0 }));
    play (oneShotOff, 1);
    EXPECT_EQ (counts(), (std::vector<int> { 0, 0, 0, 0 }));
}
