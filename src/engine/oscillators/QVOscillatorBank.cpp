#include "engine/oscillators/QVOscillatorBank.h"

QVOscillatorBank::QVOscillatorBank (const QVWaveformTables& tablesToUse)
    : tables (tablesToUse),
      sine (tablesToUse.sine)
{
}

bool QVOscillatorBank::plays (const QVOscillatorParameters& zone) noexcept
{
    using P = QVOscillatorParameters;
    const auto code = zone.waveformType;
    return code != P::pluck && code != P::fm && code != P::harmonic && code != P::harmonicSnapshot && code != P::formant;
}

QVOscillator* QVOscillatorBank::select (const QVOscillatorParameters& zone) noexcept
{
    using P = QVOscillatorParameters;

    switch (zone.waveformType)
    {
        case P::saw:        stepped.setTables (tables.saw);      return &stepped;
        case P::square:     stepped.setTables (tables.square);   return &stepped;
        case P::triangle:   stepped.setTables (tables.triangle); return &stepped;
        case P::whiteNoise: return &noise;

        case P::wavetable:
            if (zone.levels != nullptr && zone.levels->isPlayable())
            {
                user.setLevels (zone.levels.get());
                user.updateFromZone (zone);
                return &user;
            }

            break;

        default:
            if (! plays (zone))
                return nullptr;

            break;
    }

    sine.setTable (tables.sine);
    return &sine;
}
