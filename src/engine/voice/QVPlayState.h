#pragma once

#include "engine/voice/QVEffectChainBank.h"
#include "engine/voice/QVGlobalModulation.h"
#include "engine/voice/QVVoiceModulationBank.h"
#include "snapshot/QVInstrumentSnapshot.h"
#include "snapshot/QVPublished.h"

#include <memory>

// Everything the audio thread plays of one state of the preset: the snapshot the model
// compiled, and the effect chains, the global modulators and the voices' modulators made
// for it. Published by the
// sampler; a voice and each of its players hold the state they started with.
struct QVPlayState
{
    std::shared_ptr<const QVInstrumentSnapshot> snapshot;
    std::shared_ptr<QVEffectChainBank> chains;
    std::shared_ptr<QVVoiceModulationBank> voiceModulation;
    std::shared_ptr<QVGlobalModulation> globalModulation;

    using Pin = QVPublished<const QVPlayState>::Pin;
};
