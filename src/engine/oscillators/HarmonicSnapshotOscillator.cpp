/*
 * Resynthesises a note from stored spectra by adding harmonics, each a sine and cosine pair turned
 * by a fixed angle per sample. setUp takes the zone's data and clears the last note's state;
 * setFrequency must follow, since until then no harmonic is active and the output is silent. While
 * playing, a stereo sample first refreshes the level ramps if they have run out, then sums the
 * harmonics, then moves the sample counter and the loop state. Time is derived from that counter.
 */
#include "engine/oscillators/HarmonicSnapshotOscillator.h"

#include "engine/oscillators/QVPhasors.h"

#include <algorithm>
#include <cmath>

HarmonicSnapshotOscillator::HarmonicSnapshotOscillator()
    : eightLanes (QVPhasors::hasEightLanes())
{
    // Sine 0 with cosine 1 is phase zero at unit length; a pair of zeros would stay zero however
    // it is turned.
    std::fill (std::begin (cosines), std::end (cosines), 1.0f);
    std::fill (std::begin (rotationCosines), std::end (rotationCosines), 1.0f);
}

void HarmonicSnapshotOscillator::setUp (const QVOscillatorParameters& zone) noexcept
{
    data = zone.snapshotData.get();
    loopDuringRelease = zone.loopDuringRelease;
    sampleRate = 44100.0f;
    // No real pitch equals -1, so the note's first setFrequency is not dismissed as a repeat.
    frequency = -1.0f;
    activeCount = 0;

    for (auto* values : { sines, rotationSines, leftAmplitudes, leftSteps, rightAmplitudes, rightSteps })
        std::fill (values, values + numHarmonics, 0.0f);

    std::fill (std::begin (rotationCosines), std::end (rotationCosines), 1.0f);
    renormalizeCounter = 0;
    restart();
    computeTiming();
}

void HarmonicSnapshotOscillator::computeTiming() noexcept
{
    const auto usable = data != nullptr && ! data->frames[0].empty() && data->frameCount > 0 && sampleRate > 0.0f;

    if (! usable)
    {
        framePeriod = 0.0;
        end = loopStart = loopEnd = releaseStart = 0;
        stereo = playing = false;
        return;
    }

    framePeriod = data->analysisSampleRate > 0.0f ? (double) data->hopSize / (double) data->analysisSampleRate : 0.0;
    const auto samplesPerFrame = framePeriod * (double) sampleRate;
    // Clamping before the cast keeps a very long snapshot from overflowing int. With a hop of 512
    // at 44100 Hz played at 48000 Hz, a frame lasts about 557.28 samples, so frame 10 lands on
    // sample 5573.
    const auto toSamples = [] (double samples) { return (int) std::clamp (std::round (samples), 0.0, (double) INT32_MAX); };

    loopStart = toSamples (data->loopStartFrame * samplesPerFrame);
    loopEnd = toSamples (data->loopEndFrame * samplesPerFrame);
    releaseStart = toSamples (data->releaseFrame * samplesPerFrame);
    end = toSamples ((double) sampleRate * framePeriod * data->frameCount);
    stereo = data->channelCount > 1 && ! data->frames[1].empty();
    playing = true;
}

void HarmonicSnapshotOscillator::setFrequency (float hz, float rate)
{
    if (rate > 0.0f)
        sampleRate = rate;

    if (hz == frequency)
        return;

    frequency = std::max (hz, 0.0f);
    const auto previousActive = activeCount;
    activeCount = 0;

    for (int i = 0; i < numHarmonics; ++i)
    {
        const auto f = (float) (i + 1) * frequency;

        // Harmonics at or above half the rate would alias. At 1000 Hz and a rate of 44100 the last
        // one kept is the 22nd, at 22000 Hz, so activeCount is 22.
        if (f > 0.0f && f < sampleRate * 0.5f)
        {
            const auto angle = 2.0f * juce::MathConstants<float>::pi * f / sampleRate;
            rotationSines[i] = std::sin (angle);
            rotationCosines[i] = std::cos (angle);
            activeCount = i + 1;
        }
        else
        {
            rotationSines[i] = 0.0f;
            rotationCosines[i] = 1.0f;
        }
    }

    // Harmonics that left the band fall silent: the loop runs over whole steps of sixteen,
    // so theirs must not sound.
    for (int i = activeCount; i < previousActive; ++i)
        leftAmplitudes[i] = leftSteps[i] = rightAmplitudes[i] = rightSteps[i] = 0.0f;

    computeTiming();
}

void HarmonicSnapshotOscillator::restartPhasors() noexcept
{
    std::fill (std::begin (sines), std::end (sines), 0.0f);
    std::fill (std::begin (cosines), std::end (cosines), 1.0f);
}

void HarmonicSnapshotOscillator::restart() noexcept
{
    restartPhasors();
    time = 0.0;
    counter = 0;
    loopState = beforeLoop;
    released = false;
    dirty = true;
    countdown = 0;
}

void HarmonicSnapshotOscillator::reset()
{
    computeTiming();
    restart();
}

void HarmonicSnapshotOscillator::noteStarted (float)
{
    restart();
}

void HarmonicSnapshotOscillator::noteReleased()
{
    if (! playing)
        return;

    released = true;

    if (loopDuringRelease)
    {
        // Looping is entered even if the loop start has not been reached: with a usable loop, play
        // runs on to loopEnd and wraps there.
        loopState = looping;
        return;
    }

    loopState = releasing;
    jumpTo (releaseStart);
}

void HarmonicSnapshotOscillator::setCounter (int newCounter) noexcept
{
    counter = newCounter;
    // Derived from the counter, not accumulated, so rounding errors do not build up over a long
    // note.
    time = (double) counter / (double) sampleRate;
}

void HarmonicSnapshotOscillator::jumpTo (int newCounter) noexcept
{
    setCounter (newCounter);
    // The running ramps lead to the old position's next frame; dirty makes the next sample read
    // its levels at the new one.
    dirty = true;
    countdown = 0;
}

void HarmonicSnapshotOscillator::readFrames (int channel, double seconds, float* amplitudes) const noexcept
{
    const auto& frames = data->frames[(size_t) std::min (channel, stereo ? 1 : 0)];
    const auto numFrames = (int) frames.size();

    if (numFrames == 0 || ! (framePeriod > 0.0))
    {
        std::fill (amplitudes, amplitudes + numHarmonics, 0.0f);
        return;
    }

    const auto e = seconds / framePeriod;
    const auto whole = std::floor (e);
    // Position 2.25 blends frames 2 and 3 a quarter of the way. Past the last frame both indices
    // are the last, so the difference is zero and its levels hold whatever the fraction.
    const auto i0 = (int) std::clamp (whole, 0.0, (double) (numFrames - 1));
    const auto i1 = std::min (i0 + 1, numFrames - 1);
    const auto fraction = (float) (e - whole);
    const auto& a = frames[(size_t) i0];
    const auto& b = frames[(size_t) i1];

    for (int k = 0; k < numHarmonics; ++k)
        amplitudes[k] = a[(size_t) k] + (b[(size_t) k] - a[(size_t) k]) * fraction;
}

void HarmonicSnapshotOscillator::recomputeAmplitudes() noexcept
{
    if (! dirty && countdown > 0)
    {
        --countdown;
        return;
    }

    // With no frame period the levels stay at the zeros setUp wrote, so the note is silent.
    if (! (framePeriod > 0.0))
        return;

    // From here to the next frame boundary the levels ramp in straight lines.
    const auto c = std::floor (time / framePeriod);
    float next[numHarmonics];
    // Samples left before the next boundary. With frames of 0.01 s at 44100 Hz, time 0 gives 441:
    // this sample plus a countdown of 440. Just short of a boundary the product truncates to 0,
    // and the minimum of 1 prevents a division by zero.
    auto v = (int) ((1.0 - (time / framePeriod - c)) * framePeriod * (double) sampleRate);
    v = std::max (v, 1);
    const auto inverse = 1.0f / (float) v;

    readFrames (0, time, leftAmplitudes);
    readFrames (0, (c + 1.0) * framePeriod, next);

    for (int k = 0; k < numHarmonics; ++k)
        leftSteps[k] = (next[k] - leftAmplitudes[k]) * inverse;

    if (stereo)
    {
        readFrames (1, time, rightAmplitudes);
        readFrames (1, (c + 1.0) * framePeriod, next);

        for (int k = 0; k < numHarmonics; ++k)
            rightSteps[k] = (next[k] - rightAmplitudes[k]) * inverse;
    }
    else
    {
        std::copy (std::begin (leftAmplitudes), std::end (leftAmplitudes), rightAmplitudes);
        std::copy (std::begin (leftSteps), std::end (leftSteps), rightSteps);
    }

    for (int k = activeCount; k < numHarmonics; ++k)
        leftAmplitudes[k] = leftSteps[k] = rightAmplitudes[k] = rightSteps[k] = 0.0f;

    countdown = v - 1;
    dirty = false;
}

void HarmonicSnapshotOscillator::getNextStereoSample (float& left, float& right)
{
    left = right = 0.0f;

    if (! playing || ! (sampleRate > 0.0f))
        return;

    recomputeAmplitudes();

    // Whole steps of sixteen harmonics: lanes past the active harmonics have no amplitude
    // and do not turn.
    const auto count = (activeCount + QVPhasors::partialsPerStep - 1) / QVPhasors::partialsPerStep * QVPhasors::partialsPerStep;

    if (eightLanes)
        QVPhasors::rotateAndRampWide (sines, cosines, rotationSines, rotationCosines, leftAmplitudes, leftSteps,
                                      rightAmplitudes, rightSteps, count, left, right);
    else
        QVPhasors::rotateAndRampNarrow (sines, cosines, rotationSines, rotationCosines, leftAmplitudes, leftSteps,
                                        rightAmplitudes, rightSteps, count, left, right);

    // Repeated rotation in float lets the pairs drift from unit length, which would slowly change
    // their loudness.
    if (++renormalizeCounter >= 1024)
    {
        renormalizeCounter = 0;
        QVPhasors::renormalize (sines, cosines, activeCount);
    }

    // Advance through the snapshot.
    const auto loopLength = loopEnd - loopStart;
    setCounter (counter + 1);

    switch (loopState)
    {
        case beforeLoop:
            if (counter >= loopStart && loopLength > 0 && ! released)
            {
                loopState = looping;
                // The modulo also handles a counter already past loopEnd: with a loop from 1000 to
                // 1500, 1500 goes to 1000 and 1620 to 1120. The tests on loopLength keep it from
                // dividing by zero.
                jumpTo (loopStart + (counter - loopStart) % loopLength);
            }
            else if (counter >= end)
            {
                setCounter (end);
            }

            break;

        case looping:
            if (! released || loopDuringRelease)
            {
                if (loopLength < 1 || counter < loopEnd)
                {
                    if (counter > end)
                        setCounter (end);
                }
                else
                {
                    jumpTo (loopStart + (counter - loopStart) % loopLength);
                }
            }
            else
            {
                loopState = releasing;
                jumpTo (releaseStart);
            }

            break;

        default:
            // The counter is held at end so that it cannot overflow during a long release.
            if (counter > end)
                setCounter (end);

            break;
    }
}

float HarmonicSnapshotOscillator::getNextSample()
{
    float left, right;
    getNextStereoSample (left, right);
    // The mean of both sides, so mono data, the same on both, keeps its level.
    return (left + right) * 0.5f;
}
