#pragma once

#include "engine/voice/QVRelaxedAtomic.h"

#include <juce_core/juce_core.h>

// The MPE expression curves: how an MPE controller's timbre and pressure are shaped before
// the modulators see them. Sensitivities -100 to 100, limits 0 to 1. The message thread
// writes them (the settings screen, its presets, a preset load) while voices read them at
// note start and on every expression change: each is a relaxed atomic, so a voice sees
// every value whole, with no lock.
struct QVMPECurveSettings
{
    QVRelaxedAtomic<float> timbreSensitivity { 0.0f };
    QVRelaxedAtomic<float> pressureSensitivity { 0.0f };
    QVRelaxedAtomic<float> timbreMin { 0.0f };
    QVRelaxedAtomic<float> pressureMin { 0.0f };
    QVRelaxedAtomic<float> timbreMax { 1.0f };
    QVRelaxedAtomic<float> pressureMax { 1.0f };

    // Maps a sensitivity, taken to 0..1, onto the curve exponent: 0.5 gives 1.
    juce::NormalisableRange<float> exponentRange { 0.001f, 20.0f, 0.0f, 0.2313048237466334f };
};
