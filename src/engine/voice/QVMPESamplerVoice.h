#pragma once

#include "engine/voice/QVOscillatorPlayer.h"
#include "engine/voice/QVWavePlayer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

class QVAudioProcessor;
class QVMPESampler;
class QVInstrument;
class QVTuningManager;
class QVModulationData;

// One voice of the sampler: plays one MIDI or MPE note (or one controller-triggered or
// continuous sound) through the wave and oscillator players it borrows from the sampler's
// pools. The sampler renders the voices itself (renderToBuses), so JUCE's per-voice render
// does nothing.
class QVMPESamplerVoice : public juce::MPESynthesiserVoice
{
public:
    QVMPESamplerVoice (QVAudioProcessor& processor, QVMPESampler& sampler, QVInstrument& instrument,
                       QVTuningManager& tuningManager);
    ~QVMPESamplerVoice() override;

    // Active while it holds a note or any player it started still sounds.
    bool isActive() const override;

    void noteStarted() override;
    void noteStopped (bool allowTailOff) override;
    void notePressureChanged() override {}
    void notePitchbendChanged() override {}
    void noteTimbreChanged() override {}
    void noteKeyStateChanged() override {}

    void renderNextBlock (juce::AudioBuffer<float>&, int, int) override {}
    void renderNextBlock (juce::AudioBuffer<double>&, int, int) override {}

    // Renders the sub-block startSample..startSample + numSamples - 1 of every player it
    // holds into the sampler's buses and the output's auxiliary channel pairs. Players the
    // pool has taken back are dropped from the voice's lists here.
    void renderToBuses (juce::AudioBuffer<float>& output, int startSample, int numSamples,
                        std::shared_ptr<QVModulationData>& globalModulation);

    // Stops every player the voice holds, with or without its release.
    void stopAllPlayers (bool allowTailOff);

    // Stops the note as JUCE's shutdown does: note-off velocity 64, key up, then noteStopped.
    void turnOff (bool allowTailOff);

    // The MPE expression curve of one dimension: value (0 to 1) shaped by a sensitivity
    // (-100 to 100) and limited to min..max, as a 14-bit value.
    static int shapeExpression (float value, float sensitivity, float minimum, float maximum) noexcept;

    juce::CriticalSection& getVoiceLock() noexcept  { return voiceLock; }

    QVAudioProcessor& processor;
    QVMPESampler& sampler;
    QVInstrument& instrument;
    QVTuningManager& tuningManager;

    double velocity = 0.0;
    float velocityFloat = 0.0f;
    int channel = 1;
    int curvedPressure = 0, curvedTimbre = 0;        // 0 to 16383
    float rawPressure = 0.0f, rawTimbre = 0.0f;      // 0 to 1
    bool mpeValuesValid = false;
    bool mpeEnabled = false;
    bool released = false;

    // The players the voice started. Dropping one never gives storage back, so that the
    // audio thread does not reallocate while it prunes the lists.
    std::vector<QVWavePlayer::Ptr> wavePlayers;
    std::vector<QVOscillatorPlayer::Ptr> oscillatorPlayers;

    // The number of targets of the voice's own modulators; 0 while it has none.
    int numModulationTargets = 0;
    std::shared_ptr<QVModulationData> modulationData;

    // The expression values the curves were last computed for.
    float cachedTimbre = -1.0f, cachedPressure = -1.0f;
    bool curvesComputed = false;

protected:
    bool hasPlayers() const noexcept  { return ! wavePlayers.empty() || ! oscillatorPlayers.empty(); }

private:
    void updateExpressionCurves();

    juce::CriticalSection voiceLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVMPESamplerVoice)
};

// The one voice that plays the zones whose trigger is continuous: they sound from the
// moment their audio is there, with no note.
class QVContinuousSoundsMPESamplerVoice : public QVMPESamplerVoice
{
public:
    using QVMPESamplerVoice::QVMPESamplerVoice;
    ~QVContinuousSoundsMPESamplerVoice() override;

    bool isActive() const override;

    // Stops the players of that sound and drops it from the list.
    void stopSound (QVSamplerSound* sound);

    // Stops every sound it plays and empties the list.
    void stopAllSounds();

    juce::ReferenceCountedArray<QVSamplerSound> sounds;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVContinuousSoundsMPESamplerVoice)
};
