/*
 * Plucks a string by sending a short burst round a delay line whose length follows the pitch.
 * setFrequency sets the target length, noteStarted builds the burst and starts the loop, and tick,
 * shared by getNextSample and skipSamples, reads the line, filters the reading and writes it back
 * with the burst added. setUp, setFrequency and reset belong before noteStarted: it sizes the
 * burst from the target length, and a later setUp or reset stops the string.
 */
#include "engine/oscillators/GayageumPluckOscillator.h"

#include <algorithm>
#include <cmath>

GayageumPluckOscillator::GayageumPluckOscillator()
{
    random.setSeedRandomly();
}

void GayageumPluckOscillator::setUp (const QVOscillatorParameters& zone) noexcept
{
    currentDelay = targetDelay = 100.0f;
    frequency = 220.0f;
    sampleRate = 44100.0;
    previousTap = 0.0f;
    energy = 0.0f;
    active = exciting = false;

    const auto damping = std::clamp (zone.damping, 0.0f, 1.0f);
    brightness = std::clamp (0.05f + 0.95f * damping, 0.05f, 0.95f);

    // The exponent comes from the 220 Hz the string is made with; later pitches keep it.
    const auto exponent = 165.0f / frequency * 0.5f;
    // With frequency at 220 the exponent is 0.375, so loss runs from about 0.973 at damping 0 to
    // about 0.99996 at damping 1.
    loss = std::clamp (std::pow (0.93f + 0.0699f * damping, exponent), 0.93f, 0.99999f);
    noiseMix = std::clamp (zone.pluckType, 0.0f, 1.0f);
}

void GayageumPluckOscillator::setFrequency (float hz, float rate)
{
    sampleRate = (double) rate;

    if (hz > 0.0f && hz < rate * 0.5f)
    {
        frequency = hz;
        // The lower limit of 2 keeps the newest tap in tick, s + 1, on a sample already written.
        targetDelay = std::clamp (rate / hz, 2.0f, (float) (lineLength - 1));
    }
}

void GayageumPluckOscillator::reset()
{
    std::fill (std::begin (line), std::end (line), 0.0f);
    std::fill (std::begin (excitation), std::end (excitation), 0.0f);
    writeIndex = 0;
    previousTap = 0.0f;
    excitationIndex = 0;
    energy = 0.0f;
    exciting = active = false;
}

void GayageumPluckOscillator::noteStarted (float velocity)
{
    const auto a = std::isfinite (velocity) ? std::clamp (velocity, 0.0f, 1.0f) : 0.0f;
    burstSamples = std::clamp ((int) (1.5f * targetDelay), 10, burstLength);

    for (int i = 0; i < burstLength; ++i)
    {
        if (i >= burstSamples)
        {
            excitation[i] = 0.0f;
            continue;
        }

        const auto e = (float) i / (float) burstSamples;
        const auto r = (float) (random.nextInt() & 0x7fffffff);
        const auto noise = 2.0f * a * (1.0f - e) * (2.0f * r / 2147483648.0f - 1.0f);
        const auto triangle = a * (e < 0.5f ? 2.0f * e : 2.0f - 2.0f * e);
        excitation[i] = noise * noiseMix + (1.0f - noiseMix) * triangle;
    }

    excitationIndex = 0;
    exciting = active = true;
    // Starting from the velocity keeps tick's silence check from ending the note before the burst
    // has sounded.
    energy = a;
    currentDelay = targetDelay;
}

inline float GayageumPluckOscillator::tick() noexcept
{
    currentDelay += (targetDelay - currentDelay) * 0.001f;

    auto x = 0.0f;

    if (exciting)
    {
        x = excitation[excitationIndex++];
        exciting = excitationIndex < burstLength;
    }

    // Third-order Lagrange read over s + 1, s, s - 1, s - 2.
    constexpr int mask = lineLength - 1;
    const auto d = currentDelay;
    const auto k = (int) d;
    const auto f = d - (float) k;
    // This can be negative; the mask still wraps it because the line length is a power of two.
    const auto s = writeIndex - k;
    const auto p1 = line[(s + 1) & mask], p0 = line[s & mask], m1 = line[(s - 1) & mask], m2 = line[(s - 2) & mask];
    const auto y = -f * (f - 1.0f) * (f - 2.0f) / 6.0f * p1 + (f - 1.0f) * (f + 1.0f) * (f - 2.0f) * 0.5f * p0
                   - (f + 1.0f) * f * (f - 2.0f) * 0.5f * m1 + f * (f + 1.0f) * (f - 1.0f) / 6.0f * m2;

    // Dividing by 1 + brightness gives the average unit gain at zero frequency, so a steady level
    // shrinks only through loss and the 0.9995 below.
    const auto out = loss * (y + brightness * previousTap) / (1.0f + brightness);
    previousTap = y;
    line[writeIndex] = x + 0.9995f * out;
    energy = 0.999f * energy + 0.001f * std::abs (out);
    writeIndex = (writeIndex + 1) & mask;

    if ((writeIndex & 1023) == 0 && energy < 0.00001f)
        active = false;

    return out;
}

float GayageumPluckOscillator::getNextSample()
{
    return active ? tick() : 0.0f;
}

void GayageumPluckOscillator::skipSamples (int numSamples)
{
    for (auto n = (unsigned) numSamples; n > 0 && active; --n)
        tick();
}
