#include "engine/voice/QVMPESampler.h"

QVMPESampler::QVMPESampler (QVAudioProcessor& processorToUse, QVInstrument& instrumentToUse)
    : processor (processorToUse),
      instrument (instrumentToUse)
{
    setCurrentPlaybackSampleRate (44100.0);

    for (int id = 1; id <= maxOscillatorVoices; ++id)
        oscillatorPlayers.add (new QVOscillatorPlayer (*this, id));

    clearAllSounds();
}

QVMPESampler::~QVMPESampler()
{
    // Sounds outlive the sampler when others still hold them: they must not call back.
    clearAllSounds();

    const juce::ScopedLock sl (oscillatorPlayerPoolLock);
    oscillatorPlayers.clear();
}

int QVMPESampler::getNumSounds() const
{
    const juce::ScopedLock sl (soundListLock);
    return sounds.size();
}

QVSamplerSound::Ptr QVMPESampler::getSound (int index) const
{
    const juce::ScopedLock sl (soundListLock);
    return sounds[index];
}

void QVMPESampler::removeSound (int index)
{
    const juce::ScopedLock synthesiserLock (voicesLock);
    const juce::ScopedLock sl (soundListLock);

    if (auto* sound = sounds[index].get())
    {
        sound->removeListener (this);
        sounds.remove (index);
    }
}

void QVMPESampler::clearAllSounds()
{
    {
        const juce::ScopedLock sl (soundListLock);

        for (auto* sound : sounds)
            sound->removeListener (this);
    }

    const juce::ScopedLock poolLock (wavePlayerPoolLock);

    {
        const juce::ScopedLock sl (soundListLock);

        for (int i = sounds.size(); --i >= 0;)
            sounds.remove (i);

        sounds.clear();
    }

    for (int length = 0; length <= maxSequenceLength; ++length)
        for (auto& cell : sequenceCounters[length])
            cell = { length, 0 };
}

void QVMPESampler::registerSequence (int mode, int length, int position)
{
    if (! juce::isPositiveAndBelow (mode, 4))
        return;

    if (length >= 1)
    {
        const auto row = juce::jmin (length, maxSequenceLength);
        auto& cell = sequenceCounters[row][mode];
        cell.length = juce::jmax (cell.length, row);
    }
    else
    {
        auto& cell = sequenceCounters[0][mode];
        cell.length = juce::jmax (cell.length, juce::jmax (1, position));
    }
}

void QVMPESampler::samplerSoundLoaded (QVSamplerSound*)
{
    // Preparing a loaded sound for playback needs the voice engine's preload buffers;
    // until they exist a loaded sound needs nothing more here.
}
