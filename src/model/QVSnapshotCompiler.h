#pragma once

#include "model/QVSamplerSound.h"
#include "snapshot/QVInstrumentSnapshot.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

class QVInstrument;

// Compiles the instrument model into what the audio thread plays: the zones of the sampler's
// sound list with their key and velocity candidates, the oscillator zones, the groups, tags
// and buses with the live values they share, the effect layouts and the round-robin lengths.
// Message thread (it reads the model).
class QVSnapshotCompiler
{
public:
    struct Inputs
    {
        const QVInstrument& instrument;

        // The sounds whose audio has loaded, in the order they finished.
        const juce::ReferenceCountedArray<QVSamplerSound>& sounds;

        // Whether each sound streams (else it plays from memory), by the engine's rule.
        std::function<bool (const QVSamplerSound&)> streams;

        juce::uint32 soundListGeneration = 0;
    };

    static std::shared_ptr<QVInstrumentSnapshot> compile (const Inputs& inputs);

    // One zone as the snapshot keeps it; group is its index among the snapshot's groups.
    static QVZoneSnapshot compileZone (const QVSamplerSound& sound, int group, bool streams);
};
