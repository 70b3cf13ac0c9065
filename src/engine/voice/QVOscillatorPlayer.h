#pragma once

#include "engine/oscillators/QVOscillatorSound.h"

class QVMPESampler;

// Plays one oscillator sound for one note of one voice. The sampler owns a pool of them
// and lends them to voices; a player is in use while its note is 0 or more.
class QVOscillatorPlayer : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<QVOscillatorPlayer>;

    // id: the player's 1-based position in the pool when it was made.
    QVOscillatorPlayer (QVMPESampler& sampler, int id);
    ~QVOscillatorPlayer() override = default;

    bool isPlaying() const noexcept                { return note >= 0; }
    QVOscillatorSound* getSound() const noexcept   { return sound.get(); }

    // Moves the note to its release stage.
    void startRelease();
    bool isReleasing() const noexcept              { return releasing; }

    QVMPESampler& sampler;
    const int id;

    // -1 while the player is free.
    int note = -1;
    QVOscillatorSound::Ptr sound;

private:
    bool releasing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVOscillatorPlayer)
};
