#pragma once

#include "engine/oscillators/SteppedWavetableOscillator.h"
#include "engine/oscillators/QVWaveformTables.h"
#include "engine/oscillators/UserWavetableOscillator.h"
#include "engine/oscillators/WavetableOscillator.h"
#include "engine/oscillators/WhiteNoiseOscillator.h"

#include <memory>

class FM6OperatorOscillator;
class FormantOscillator;
class GayageumPluckOscillator;
class HarmonicOscillator;
class HarmonicSnapshotOscillator;

// One oscillator of every kind a zone can play, made with its player on the message thread,
// so that a note start only picks one and sets it up: nothing is made or freed on the audio
// thread.
class QVOscillatorBank
{
public:
    explicit QVOscillatorBank (const QVWaveformTables& tables);
    ~QVOscillatorBank();

    // The oscillator for a zone's waveform code, set up from the zone (table, levels,
    // position, operators, partials, snapshot, vowel). A wavetable zone without loaded
    // levels and an unknown code play the sine.
    QVOscillator& select (const QVOscillatorParameters& zone) noexcept;

    // The sine a player holds before its first note.
    QVOscillator& getSine() noexcept  { return sine; }

    // The FM oscillator, which the player asks whether its operators have ended.
    FM6OperatorOscillator& getFm() noexcept  { return *fm; }

private:
    const QVWaveformTables& tables;
    WavetableOscillator sine;
    SteppedWavetableOscillator stepped;
    UserWavetableOscillator user;
    WhiteNoiseOscillator noise;

    // Behind pointers, so that changing one of these kinds rebuilds only what uses it.
    std::unique_ptr<FM6OperatorOscillator> fm;
    std::unique_ptr<HarmonicOscillator> harmonic;
    std::unique_ptr<HarmonicSnapshotOscillator> harmonicSnapshot;
    std::unique_ptr<GayageumPluckOscillator> pluck;
    std::unique_ptr<FormantOscillator> formant;
};
