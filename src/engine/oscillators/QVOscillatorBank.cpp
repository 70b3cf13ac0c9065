/*
 * Maps a zone's waveform code to one of a fixed set of oscillators, built once and reused by later
 * notes. select gives the chosen one the table or zone data it needs before returning a reference
 * to it; pitch is not set here, so the caller still has to supply it.
 */
#include "engine/oscillators/QVOscillatorBank.h"

#include "engine/oscillators/FM6OperatorOscillator.h"
#include "engine/oscillators/FormantOscillator.h"
#include "engine/oscillators/GayageumPluckOscillator.h"
#include "engine/oscillators/HarmonicOscillator.h"
#include "engine/oscillators/HarmonicSnapshotOscillator.h"

// Only a reference to the tables is kept, so they must outlive the bank.
QVOscillatorBank::QVOscillatorBank (const QVWaveformTables& tablesToUse)
    : tables (tablesToUse),
      sine (tablesToUse.sine),
      fm (std::make_unique<FM6OperatorOscillator>()),
      harmonic (std::make_unique<HarmonicOscillator>()),
      harmonicSnapshot (std::make_unique<HarmonicSnapshotOscillator>()),
      pluck (std::make_unique<GayageumPluckOscillator>()),
      formant (std::make_unique<FormantOscillator>())
{
}

// Defined here, where the types the header only forward-declares are complete, as unique_ptr needs
// to delete them.
QVOscillatorBank::~QVOscillatorBank() = default;

QVOscillator& QVOscillatorBank::select (const QVOscillatorParameters& zone) noexcept
{
    using P = QVOscillatorParameters;

    switch (zone.waveformType)
    {
        // The three shapes share one oscillator, so selecting another changes the table under an
        // earlier reference.
        case P::saw:              stepped.setTables (tables.saw);      return stepped;
        case P::square:           stepped.setTables (tables.square);   return stepped;
        case P::triangle:         stepped.setTables (tables.triangle); return stepped;
        case P::whiteNoise:       return noise;
        case P::pluck:            pluck->setUp (zone);                 return *pluck;
        case P::fm:               fm->setUp (zone);                    return *fm;
        case P::harmonic:         harmonic->setUp (zone);              return *harmonic;
        case P::harmonicSnapshot: harmonicSnapshot->setUp (zone);      return *harmonicSnapshot;
        case P::formant:          formant->setUp (zone);               return *formant;

        case P::wavetable:
            if (zone.levels != nullptr && zone.levels->isPlayable())
            {
                user.setLevels (zone.levels.get());
                user.updateFromZone (zone);
                return user;
            }

            break;

        default:
            break;
    }

    sine.setTable (tables.sine);
    return sine;
}
