#pragma once

#include "QVTestEnvironment.h"
#include "engine/modulation/QVModulationData.h"
#include "engine/voice/QVMPESampler.h"
#include "engine/voice/QVWavePlayer.h"
#include "loading/QVAudioFileTestHelpers.h"
#include "model/QVGroup.h"
#include "model/QVInstrumentTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace qvtest
{
    // A sine of that frequency and amplitude on every channel, starting at phase 0.
    inline juce::AudioBuffer<float> makeSine (int channels, int frames, double sampleRate, double frequency,
                                              float amplitude = 0.5f)
    {
        juce::AudioBuffer<float> audio (channels, frames);

        for (int i = 0; i < frames; ++i)
        {
            const auto value = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);

            for (int channel = 0; channel < channels; ++channel)
                audio.setSample (channel, i, value);
        }

        return audio;
    }

    // The frequency of a rendered sine, from the first to the last rising zero crossing
    // (each placed between its two samples by linear interpolation).
    inline double measureFrequency (const float* samples, int count, double sampleRate)
    {
        double first = -1.0, last = -1.0;
        int crossings = 0;

        for (int i = 1; i < count; ++i)
        {
            if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
            {
                const auto t = (double) (i - 1) + (double) -samples[i - 1] / (double) (samples[i] - samples[i - 1]);

                if (first < 0.0)
                    first = t;

                last = t;
                ++crossings;
            }
        }

        if (crossings < 2)
            return 0.0;

        return (double) (crossings - 1) * sampleRate / (last - first);
    }

    // A processor with one zone, and wave players set up as note start sets them up.
    class WavePlayerFixture : public InstrumentFixture
    {
    protected:
        void SetUp() override
        {
            processor->getFileManager().presetFolder = temp.get();
        }

        void TearDown() override
        {
            players.clear();
        }

        // Loads a preset whose only group holds one zone on that file, and reads its audio.
        QVSamplerSound& loadZone (const juce::String& fileName, const juce::String& sampleAttributes = {},
                                  const juce::String& groupAttributes = {})
        {
            load ("<Quorvantelisk><groups><group " + groupAttributes + "><sample path=\"" + fileName + "\" "
                  + sampleAttributes + "/></group></groups></Quorvantelisk>");

            auto& sound = *instrument.groups[0]->sampleZones[0];
            sound.applyProperty (QVIdentifiers::path, true);
            sound.handleUpdateNowIfNeeded();
            EXPECT_TRUE (sound.audioLoaded.load()) << fileName;
            return sound;
        }

        // Prepares the zone for playback from memory or for streaming, as the engine mode
        // does once its audio is in, and hands it to the engine.
        void prepareZone (QVSamplerSound& sound, bool streaming)
        {
            sampler.sampleEngineMode = streaming ? diskStreamingMode : ramMode;
            sounds.prepareSoundForPlayback (sound);

            if (sounds.getNumSounds() == 0)
                sounds.addSound (&sound);

            sounds.compileSnapshot();
        }

        // A player of the sampler's kind, at that output rate and block size.
        QVWavePlayer& makePlayer (double sampleRate, int blockSize)
        {
            auto* player = new QVWavePlayer (sampler, sampler.getTuningManager(), sampler.getTempoManager(),
                                             sampler.getStreamingThread(), players.size() + 1);
            players.add (player);
            player->sampleRate = sampleRate;
            player->envelope.setSampleRate (sampleRate);
            player->prepareBuffers (blockSize);
            return *player;
        }

        // What wave-player start sets: the zone as the engine's snapshot has it, note,
        // source, position, envelope, gains, group, fresh ramps (the step starts at its
        // target, the gains from 0), and for streaming the loader's buffers and its start.
        void startPlayer (QVWavePlayer& player, QVSamplerSound& sound, int note, bool streaming,
                          int readBufferSize = 44000)
        {
            player.stop (false, 0.0f);

            const auto& zone = zoneSnapshot (sound);
            player.note = note;
            player.zone = &zone;
            player.startPlaying (sampler.getPlayState(), zone.group);
            player.source = streaming ? QVWavePlayer::streaming : QVWavePlayer::inMemory;
            player.prepareBuffers (player.blockSize);
            player.position = player.startPosition = zone.audio.getEffectiveStart();

            player.ampEnvEnabled = sound.ampEnvEnabled;

            if (player.ampEnvEnabled)
            {
                auto& envelope = player.envelope;
                envelope.setSampleRate (player.sampleRate);
                envelope.attack = sound.attack;
                envelope.decay = sound.decay;
                envelope.sustain = sound.sustain;
                envelope.release = sound.release;
                envelope.attackCurve = sound.attackCurve;
                envelope.decayCurve = sound.decayCurve;
                envelope.releaseCurve = sound.releaseCurve;
                envelope.updateParameters();
                envelope.noteOn();
            }

            player.leftGain = player.rightGain = 1.0f;
            player.resetRamps();
            player.groupGainSmoother.setCurrentAndTargetValue (0.0f);

            if (streaming)
            {
                player.initPreloadBuffer (readBufferSize);
                player.sampleLoader.startSound (&zone.audio, player.playState.keepAlive());
            }
        }

        // Renders total samples in blocks, as the voice does, and returns them.
        juce::AudioBuffer<float> render (QVWavePlayer& player, int total, int blockSize,
                                         std::shared_ptr<QVModulationData> modulation = {})
        {
            juce::AudioBuffer<float> result (2, total);
            result.clear();

            for (int done = 0; done < total; done += blockSize)
            {
                const auto n = juce::jmin (blockSize, total - done);
                player.outputBuffer.setSize (2, n, false, false, true);
                player.outputBuffer.clear();
                player.render (0, n, modulation);

                for (int channel = 0; channel < 2; ++channel)
                    result.copyFrom (channel, done, player.outputBuffer, channel, 0, n);
            }

            return result;
        }

        TempFolder temp;
        juce::ReferenceCountedArray<QVWavePlayer> players;
    };
}
