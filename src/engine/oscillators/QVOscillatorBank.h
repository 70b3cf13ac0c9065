#pragma once

#include "engine/oscillators/SteppedWavetableOscillator.h"
#include "engine/oscillators/QVWaveformTables.h"
#include "engine/oscillators/UserWavetableOscillator.h"
#include "engine/oscillators/WavetableOscillator.h"
#include "engine/oscillators/WhiteNoiseOscillator.h"

// One oscillator of every kind a zone can play, made with its player on the message thread,
// so that a note start only picks one and sets it up: nothing is made or freed on the audio
// thread.
class QVOscillatorBank
{
public:
    explicit QVOscillatorBank (const QVWaveformTables& tables);

    // The oscillator for a zone's waveform code, set to its start (table, levels, position);
    // null for a kind this build does not play (plucked string, FM, harmonic, harmonic
    // snapshot, formant). A wavetable zone without loaded levels plays the sine.
    QVOscillator* select (const QVOscillatorParameters& zone) noexcept;

    // Whether this build plays the zone's waveform: a zone of another kind starts no player.
    static bool plays (const QVOscillatorParameters& zone) noexcept;

    // The sine a player holds before its first note.
    QVOscillator& getSine() noexcept  { return sine; }

private:
    const QVWaveformTables& tables;
    WavetableOscillator sine;
    SteppedWavetableOscillator stepped;
    UserWavetableOscillator user;
    WhiteNoiseOscillator noise;
};
