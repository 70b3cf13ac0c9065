#include "engine/oscillators/QVOscillator.h"

#include <cmath>

int QVOscillator::getNumChannels() const                         { return 1; }
void QVOscillator::skipSamples (int)                             {}
void QVOscillator::noteStarted (float)                           {}
void QVOscillator::noteReleased()                                {}
void QVOscillator::updateFromZone (const QVOscillatorParameters&) {}
QVModulatableOscillator* QVOscillator::asModulatable() noexcept  { return nullptr; }

void QVOscillator::getNextStereoSample (float& left, float& right)
{
    left = right = getNextSample();
}

void QVOscillator::deleteInstance (QVOscillator* oscillator)
{
    delete oscillator;
}

float QVOscillator::foldPhaseOutside (float phase, float length) noexcept
{
    if (phase >= length)
    {
        phase -= length;

        if (phase < length)
            return phase;
    }
    else if (phase >= 0.0f)
    {
        return phase;
    }

    if (! (length > 0.0f) || ! std::isfinite (phase))
        return 0.0f;

    phase = std::fmod (phase, length);

    if (phase < 0.0f)
        phase += length;

    // Rounding can land a tiny negative phase exactly on the length.
    return phase < length ? phase : 0.0f;
}
