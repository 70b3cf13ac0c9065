/*
 * Runs the narrow and wide phasor kernels next to a plain loop that turns one partial at a time.
 * Each kernel is tried in two forms: one returns a weighted sum of the sines, the other gives left
 * and right sums while the amplitudes ramp. Over 100 steps the sums are compared within a
 * tolerance, and at the end the stored state is compared exactly. Because the kernels update their
 * arrays in place, an error in one step carries on into the later ones.
 */
#include "engine/oscillators/QVPhasors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr int size = 64;

    // Phasors, rotations, weights and ramps that differ partial by partial.
    struct Bank
    {
        // alignas holds for each array in the declaration, so each starts on a 64-byte boundary of
        // its own.
        alignas (64) float sines[size], cosines[size], rotationSines[size], rotationCosines[size];
        alignas (64) float weights[size], leftAmplitudes[size], leftSteps[size], rightAmplitudes[size], rightSteps[size];

        Bank()
        {
            for (int k = 0; k < size; ++k)
            {
                const auto start = 0.3f * (float) k, angle = 0.01f * (float) (k + 1);
                sines[k] = std::sin (start);
                cosines[k] = std::cos (start);
                rotationSines[k] = std::sin (angle);
                rotationCosines[k] = std::cos (angle);
                weights[k] = 1.0f / (float) (k + 1);
                leftAmplitudes[k] = 0.5f + 0.01f * (float) k;
                // Steps repeating after 7 and 5 partials don't line up with groups of 4 or 8
                // lanes, so a swapped lane or group shows up in the amplitudes.
                leftSteps[k] = 0.001f * (float) (k % 7);
                rightAmplitudes[k] = 1.0f - 0.01f * (float) k;
                rightSteps[k] = -0.002f * (float) (k % 5);
            }
        }
    };

    struct Kernel
    {
        const char* name;
        bool available;
        // Takes sines, cosines, rotation sines, rotation cosines, weights and the count. Sines and
        // cosines are turned in place; the result is the weighted sum of the turned sines.
        float (*weigh) (float*, float*, const float*, const float*, const float*, int);
        // Also moves both amplitude arrays on by their steps. The sums come back through the last
        // two arguments, left then right.
        void (*ramp) (float*, float*, const float*, const float*, float*, const float*, float*, const float*, int, float&, float&);
    };

    // The wide kernel is listed even where it can't run, so a caller must look at available before
    // calling it. The lambdas capture nothing, which lets them turn into plain function pointers.
    std::vector<Kernel> kernels()
    {
        return {
            { "narrow", true, [] (float* s, float* c, const float* rs, const float* rc, const float* w, int n)
                              { return QVPhasors::rotateAndWeighNarrow (s, c, rs, rc, w, n); },
              [] (float* s, float* c, const float* rs, const float* rc, float* la, const float* ls, float* ra, const float* rst,
                  int n, float& l, float& r) { QVPhasors::rotateAndRampNarrow (s, c, rs, rc, la, ls, ra, rst, n, l, r); } },
            { "wide", QVPhasors::hasEightLanes(), [] (float* s, float* c, const float* rs, const float* rc, const float* w, int n)
                                                  { return QVPhasors::rotateAndWeighWide (s, c, rs, rc, w, n); },
              [] (float* s, float* c, const float* rs, const float* rc, float* la, const float* ls, float* ra, const float* rst,
                  int n, float& l, float& r) { QVPhasors::rotateAndRampWide (s, c, rs, rc, la, ls, ra, rst, n, l, r); } },
        };
    }
}

// Both kernels turn the first `count` phasors exactly as one rotation each would, sum what
// they should, and leave the partials past the count alone.
TEST (QVPhasorsTest, BothKernelsTurnWeighAndRampOnlyTheCountedPartials)
{
    for (const auto& kernel : kernels())
    {
        if (! kernel.available)
            continue;

        // The counts are multiples of 16. With 16 and 48 a tail of the arrays is left over that
        // must stay as it was; 64 fills them.
        for (const int count : { 16, 48, 64 })
        {
            SCOPED_TRACE (std::string (kernel.name) + " " + std::to_string (count));
            // Three equal banks: each kernel form turns the phasors it is given, so sharing one
            // bank would turn it twice per step.
            Bank bank, reference, ramped;

            for (int step = 0; step < 100; ++step)
            {
                double weighed = 0.0, left = 0.0, right = 0.0;

                for (int k = 0; k < count; ++k)
                {
                    auto& b = reference;
                    // Kept aside because the cosine on the next line still needs the old sine;
                    // storing it at once would spoil the rotation.
                    const auto newSine = b.rotationCosines[k] * b.sines[k] + b.rotationSines[k] * b.cosines[k];
                    b.cosines[k] = b.rotationCosines[k] * b.cosines[k] - b.rotationSines[k] * b.sines[k];
                    b.sines[k] = newSine;
                    weighed += (double) newSine * b.weights[k];
                    left += (double) newSine * b.leftAmplitudes[k];
                    right += (double) newSine * b.rightAmplitudes[k];
                    // The step is added after the amplitude has been used, so the first sum has
                    // the starting amplitudes: partial 0 counts with 0.5 on the left.
                    b.leftAmplitudes[k] += b.leftSteps[k];
                    b.rightAmplitudes[k] += b.rightSteps[k];
                }

                // The sums only have to be near: the kernels add floats, perhaps in another order,
                // while the reference adds doubles.
                ASSERT_NEAR (kernel.weigh (bank.sines, bank.cosines, bank.rotationSines, bank.rotationCosines, bank.weights, count),
                             weighed, 1.0e-5);

                // Set to 0 for each step, so the check holds whether the kernel adds to them or
                // overwrites them.
                float l = 0.0f, r = 0.0f;
                kernel.ramp (ramped.sines, ramped.cosines, ramped.rotationSines, ramped.rotationCosines, ramped.leftAmplitudes,
                             ramped.leftSteps, ramped.rightAmplitudes, ramped.rightSteps, count, l, r);
                ASSERT_NEAR (l, left, 1.0e-5);
                ASSERT_NEAR (r, right, 1.0e-5);
            }

            // Runs to size, not to count: past the count the reference still has its starting
            // values, so a kernel that went too far is caught here.
            for (int k = 0; k < size; ++k)
            {
                // Exact, after 100 steps: the kernels must round like the plain loop. Fusing a
                // multiplication and an addition in just one of them could already break this.
                ASSERT_EQ (bank.sines[k], reference.sines[k]) << k;
                ASSERT_EQ (bank.cosines[k], reference.cosines[k]) << k;
                ASSERT_EQ (ramped.sines[k], reference.sines[k]) << k;
                ASSERT_EQ (ramped.leftAmplitudes[k], reference.leftAmplitudes[k]) << k;
                ASSERT_EQ (ramped.rightAmplitudes[k], reference.rightAmplitudes[k]) << k;
            }
        }
    }
}
