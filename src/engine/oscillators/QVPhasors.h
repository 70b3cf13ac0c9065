#pragma once

#include <cmath>

// Helpers of the oscillators that run their partials as rotating phasors.
namespace QVPhasors
{
    // Eight floats as one vector. Where the processor has eight-lane arithmetic (AVX) one
    // instruction handles them; elsewhere the compiler splits each operation in two.
    using Float8 = float __attribute__ ((vector_size (32), may_alias));

    // The phasor arrays are walked sixteen partials a step, so their lengths are multiples
    // of sixteen and they start on a cache line.
    constexpr int partialsPerStep = 16;

    // Whether this processor runs the eight-lane kernels; asked once per process.
    inline bool hasEightLanes() noexcept
    {
        static const bool answer = __builtin_cpu_supports ("avx") != 0;
        return answer;
    }

    // The sum of two eight-lane sums, added in pairs.
    [[gnu::always_inline]] inline float sumLanes (const Float8& a, const Float8& b) noexcept
    {
        const auto v = a + b;
        return ((v[0] + v[1]) + (v[2] + v[3])) + ((v[4] + v[5]) + (v[6] + v[7]));
    }

    // Turns the first `count` phasors (a multiple of sixteen) by their rotations and returns
    // the sum of their new sines, each times its weight. Two sums run side by side: a single
    // one would make every addition wait for the one before it.
    [[gnu::always_inline]] inline float rotateAndWeigh (float* sines, float* cosines, const float* rotationSines,
                                                       const float* rotationCosines, const float* weights, int count) noexcept
    {
        Float8 sums[2] {};

        for (int i = 0; i < count; i += partialsPerStep)
        {
           #pragma GCC unroll 2
            for (int h = 0; h < 2; ++h)
            {
                const auto k = i + 8 * h;
                auto& s = *reinterpret_cast<Float8*> (sines + k);
                auto& c = *reinterpret_cast<Float8*> (cosines + k);
                const auto rs = *reinterpret_cast<const Float8*> (rotationSines + k);
                const auto rc = *reinterpret_cast<const Float8*> (rotationCosines + k);
                const auto w = *reinterpret_cast<const Float8*> (weights + k);
                const auto sine = s, cosine = c;
                const auto newSine = rc * sine + rs * cosine;
                c = rc * cosine - rs * sine;
                s = newSine;
                sums[h] += newSine * w;
            }
        }

        return sumLanes (sums[0], sums[1]);
    }

    // The same turn for two channels of amplitudes that ramp by a step each sample: the new
    // sines times the amplitudes are summed per channel, then the amplitudes take their step.
    [[gnu::always_inline]] inline void rotateAndRamp (float* sines, float* cosines, const float* rotationSines,
                                                     const float* rotationCosines, float* leftAmplitudes,
                                                     const float* leftSteps, float* rightAmplitudes,
                                                     const float* rightSteps, int count, float& left, float& right) noexcept
    {
        Float8 lefts[2] {}, rights[2] {};

        for (int i = 0; i < count; i += partialsPerStep)
        {
           #pragma GCC unroll 2
            for (int h = 0; h < 2; ++h)
            {
                const auto k = i + 8 * h;
                auto& s = *reinterpret_cast<Float8*> (sines + k);
                auto& c = *reinterpret_cast<Float8*> (cosines + k);
                auto& la = *reinterpret_cast<Float8*> (leftAmplitudes + k);
                auto& ra = *reinterpret_cast<Float8*> (rightAmplitudes + k);
                const auto rs = *reinterpret_cast<const Float8*> (rotationSines + k);
                const auto rc = *reinterpret_cast<const Float8*> (rotationCosines + k);
                const auto ls = *reinterpret_cast<const Float8*> (leftSteps + k);
                const auto rst = *reinterpret_cast<const Float8*> (rightSteps + k);
                const auto sine = s, cosine = c, l = la, r = ra;
                const auto newSine = rc * sine + rs * cosine;
                c = rc * cosine - rs * sine;
                s = newSine;
                lefts[h] += newSine * l;
                rights[h] += newSine * r;
                la = l + ls;
                ra = r + rst;
            }
        }

        left = sumLanes (lefts[0], lefts[1]);
        right = sumLanes (rights[0], rights[1]);
    }

    // The kernels above, once for processors with eight-lane arithmetic and once for the rest;
    // hasEightLanes() says which one may run here.
    [[gnu::target ("avx")]] inline float rotateAndWeighWide (float* sines, float* cosines, const float* rotationSines,
                                                             const float* rotationCosines, const float* weights,
                                                             int count) noexcept
    {
        return rotateAndWeigh (sines, cosines, rotationSines, rotationCosines, weights, count);
    }

    inline float rotateAndWeighNarrow (float* sines, float* cosines, const float* rotationSines,
                                       const float* rotationCosines, const float* weights, int count) noexcept
    {
        return rotateAndWeigh (sines, cosines, rotationSines, rotationCosines, weights, count);
    }

    [[gnu::target ("avx")]] inline void rotateAndRampWide (float* sines, float* cosines, const float* rotationSines,
                                                           const float* rotationCosines, float* leftAmplitudes,
                                                           const float* leftSteps, float* rightAmplitudes,
                                                           const float* rightSteps, int count, float& left,
                                                           float& right) noexcept
    {
        rotateAndRamp (sines, cosines, rotationSines, rotationCosines, leftAmplitudes, leftSteps, rightAmplitudes,
                       rightSteps, count, left, right);
    }

    inline void rotateAndRampNarrow (float* sines, float* cosines, const float* rotationSines,
                                     const float* rotationCosines, float* leftAmplitudes, const float* leftSteps,
                                     float* rightAmplitudes, const float* rightSteps, int count, float& left,
                                     float& right) noexcept
    {
        rotateAndRamp (sines, cosines, rotationSines, rotationCosines, leftAmplitudes, leftSteps, rightAmplitudes,
                       rightSteps, count, left, right);
    }

    // Rotation by rotation, rounding lets a phasor's length drift; dividing each by its
    // length from time to time keeps the partials at their level.
    inline void renormalize (float* sines, float* cosines, int count) noexcept
    {
        for (int k = 0; k < count; ++k)
        {
            const auto length = std::sqrt (sines[k] * sines[k] + cosines[k] * cosines[k]);

            if (length > 0.0f)
            {
                sines[k] /= length;
                cosines[k] /= length;
            }
        }
    }
}
