/*
 * Computes an unscaled complex DFT on separate real and imaginary arrays by splitting the length
 * into n, a power of two, and an odd factor m. The constructor builds the twiddle table and the
 * work arrays. Both public transforms go through run, which deals the input out into m sub-blocks,
 * transforms them one by one with the power-of-two transform, and merges the results in a kernel
 * for m = 3 or m = 5. With m = 1 the inner transform does the whole job. The work arrays are
 * members that a call overwrites, so two calls on one object must not overlap.
 */
#include "editor/tools/pitchshift/SplitComplexFft.h"
#include "editor/tools/pitchshift/VectorisedLoops.h"

#include <cassert>
#include <cmath>
#include <numbers>

namespace
{
    // Gives 4 for 12, 32 for 96 and 1 for an odd length. The test for a positive length also ends
    // the loop for 0, which would otherwise stay even forever; zero and negative lengths give 1.
    int powerOfTwoPart (int length)
    {
        int n = 1;
        while (length > 0 && length % 2 == 0)
        {
            length /= 2;
            n *= 2;
        }
        return n;
    }

    // Sub-block r receives every m-th input value from r on.
    QV_VECTOR_KERNEL void permute (const float* __restrict inRe, const float* __restrict inIm,
                                   float* __restrict outRe, float* __restrict outIm, int n, int m)
    {
        // With n = 4 and m = 3, sub-block 1 occupies outputs 4 to 7 and takes inputs 1, 4, 7 and
        // 10.
        for (int r = 0; r < m; ++r)
            for (int j = 0; j < n; ++j)
            {
                outRe[r * n + j] = inRe[j * m + r];
                outIm[r * n + j] = inIm[j * m + r];
            }
    }

    // out[q + n u] = Z0[q] + sum over r of (Z_r[q] w_r[q]) e^(-+2 pi i r u / 3).
    template <bool inverse>
    QV_ALWAYS_INLINE void combine3 (const float* __restrict zr, const float* __restrict zi,
                                    const float* __restrict wr, const float* __restrict wi,
                                    float* __restrict outRe, float* __restrict outIm, int n)
    {
        // Cosine and sine of 2 pi / 3. The inverse differs only in the sign of the sine, which
        // turns the roots into their conjugates.
        constexpr float c = -0.5f;
        constexpr float s = inverse ? -0.8660254f : 0.8660254f;

       #pragma GCC ivdep
        for (int q = 0; q < n; ++q)
        {
            float z1r, z1i, z2r, z2i;
            // The table has no row for sub-block 0, whose factor is 1, so the values of sub-block
            // r go with row r - 1: zr[n + q] with wr[q], zr[2 * n + q] with wr[n + q].
            multiplyByTwiddle<inverse> (zr[n + q], zi[n + q], wr[q], wi[q], z1r, z1i);
            multiplyByTwiddle<inverse> (zr[2 * n + q], zi[2 * n + q], wr[n + q], wi[n + q], z2r, z2i);

            const float z0r = zr[q], z0i = zi[q];
            const float sumR = z1r + z2r, sumI = z1i + z2i;
            const float difR = (z1r - z2r) * s, difI = (z1i - z2i) * s;
            const float midR = z0r + sumR * c, midI = z0i + sumI * c;

            outRe[q] = z0r + sumR;
            outIm[q] = z0i + sumI;
            // -i s (z1 - z2) = s (difI, -difR)
            outRe[n + q] = midR + difI;
            // Outputs 1 and 2 belong to conjugate roots: they share mid and take the rotated
            // difference with opposite signs, so one set of products serves both.
            outIm[n + q] = midI - difR;
            outRe[2 * n + q] = midR - difI;
            outIm[2 * n + q] = midI + difR;
        }
    }

    template <bool inverse>
    QV_ALWAYS_INLINE void combine5 (const float* __restrict zr, const float* __restrict zi,
                                    const float* __restrict wr, const float* __restrict wi,
                                    float* __restrict outRe, float* __restrict outIm, int n)
    {
        // c1 and s1 are the cosine and sine of 2 pi / 5, c2 and s2 those of 4 pi / 5.
        constexpr float c1 = 0.309017f;
        constexpr float c2 = -0.809017f;
        constexpr float s1 = inverse ? -0.95105654f : 0.95105654f;
        constexpr float s2 = inverse ? -0.58778524f : 0.58778524f;

       #pragma GCC ivdep
        for (int q = 0; q < n; ++q)
        {
            float z1r, z1i, z2r, z2i, z3r, z3i, z4r, z4i;
            multiplyByTwiddle<inverse> (zr[n + q], zi[n + q], wr[q], wi[q], z1r, z1i);
            multiplyByTwiddle<inverse> (zr[2 * n + q], zi[2 * n + q], wr[n + q], wi[n + q], z2r, z2i);
            multiplyByTwiddle<inverse> (zr[3 * n + q], zi[3 * n + q], wr[2 * n + q], wi[2 * n + q], z3r, z3i);
            multiplyByTwiddle<inverse> (zr[4 * n + q], zi[4 * n + q], wr[3 * n + q], wi[3 * n + q], z4r, z4i);

            const float z0r = zr[q], z0i = zi[q];
            // Roots 1 and 4 are conjugates of each other, as are 2 and 3. Their sums therefore
            // need only the cosines and their differences only the sines, which saves most of the
            // complex products.
            const float a14r = z1r + z4r, a14i = z1i + z4i;   // z1 + z4
            const float a23r = z2r + z3r, a23i = z2i + z3i;   // z2 + z3
            const float d14r = z1r - z4r, d14i = z1i - z4i;   // z1 - z4
            const float d23r = z2r - z3r, d23i = z2i - z3i;   // z2 - z3

            const float m1r = z0r + a14r * c1 + a23r * c2, m1i = z0i + a14i * c1 + a23i * c2;
            const float m2r = z0r + a14r * c2 + a23r * c1, m2i = z0i + a14i * c2 + a23i * c1;
            // u = 1: m1 - i (s1 d14 + s2 d23); u = 2: m2 - i (s2 d14 - s1 d23)
            const float e1r = d14r * s1 + d23r * s2, e1i = d14i * s1 + d23i * s2;
            // For u = 2 the second pair sits at 8 pi / 5, where the cosine is c1 again but the
            // sine is -s1; hence the swapped constants and the minus sign.
            const float e2r = d14r * s2 - d23r * s1, e2i = d14i * s2 - d23i * s1;

            outRe[q] = z0r + a14r + a23r;
            outIm[q] = z0i + a14i + a23i;
            outRe[n + q] = m1r + e1i;
            outIm[n + q] = m1i - e1r;
            outRe[2 * n + q] = m2r + e2i;
            outIm[2 * n + q] = m2i - e2r;
            // Outputs 3 and 4 mirror 2 and 1: the same m and e, with the sign of e turned round.
            outRe[3 * n + q] = m2r - e2i;
            outIm[3 * n + q] = m2i + e2r;
            outRe[4 * n + q] = m1r - e1i;
            outIm[4 * n + q] = m1i + e1r;
        }
    }

    // The direction is fixed at compile time and m is tested once per call, so neither is decided
    // inside the loop. A factor of 1 does not reach the kernels, because run returns before them.
    QV_VECTOR_KERNEL void combineForward (int m, const float* zr, const float* zi, const float* wr, const float* wi,
                                          float* outRe, float* outIm, int n)
    {
        if (m == 3)
            combine3<false> (zr, zi, wr, wi, outRe, outIm, n);
        else
            combine5<false> (zr, zi, wr, wi, outRe, outIm, n);
    }

    QV_VECTOR_KERNEL void combineInverse (int m, const float* zr, const float* zi, const float* wr, const float* wi,
                                          float* outRe, float* outIm, int n)
    {
        if (m == 3)
            combine3<true> (zr, zi, wr, wi, outRe, outIm, n);
        else
            combine5<true> (zr, zi, wr, wi, outRe, outIm, n);
    }
}

bool SplitComplexFft::isSupportedLength (int length) noexcept
{
    if (length < 1)
        return false;

    // 48 leaves 48 / 16 = 3 and is accepted; 36 leaves 36 / 4 = 9 and is refused.
    const int m = length / powerOfTwoPart (length);
    return m == 1 || m == 3 || m == 5;
}

SplitComplexFft::SplitComplexFft (int lengthToUse)
    : length (lengthToUse),
      innerLength (powerOfTwoPart (lengthToUse)),
      outerFactor (lengthToUse / powerOfTwoPart (lengthToUse)),
      inner (powerOfTwoPart (lengthToUse))
{
    // There are kernels for the factors 3 and 5 only, so a length with another odd part, such as 7
    // or 9, must not get here.
    assert (isSupportedLength (length));

    if (outerFactor > 1)
    {
        const int n = innerLength, m = outerFactor;
        // Row r = 0 would hold nothing but ones and is left out. For length 96, with n = 32 and m
        // = 3, that makes 64 entries.
        outerRe.resize ((size_t) ((m - 1) * n));
        outerIm.resize ((size_t) ((m - 1) * n));

        for (int r = 1; r < m; ++r)
            for (int q = 0; q < n; ++q)
            {
                // This is -2 pi r q / (n m), worked out in double and rounded to float only once
                // at the end. For length 12 with n = 4, r = 1 and q = 1 give -30 degrees, stored
                // at index 1 as about (0.866, -0.5). The table holds the forward direction; the
                // inverse kernels conjugate it as they multiply.
                const double angle = ((double) r * (((double) q * (-2.0 * std::numbers::pi)) / (double) n)) / (double) m;
                outerRe[(size_t) ((r - 1) * n + q)] = (float) std::cos (angle);
                outerIm[(size_t) ((r - 1) * n + q)] = (float) std::sin (angle);
            }

        // Sized once here for use by run. With a factor of 1 they stay empty, since run does not
        // touch them then.
        permutedRe.assign ((size_t) length, 0.0f);
        permutedIm.assign ((size_t) length, 0.0f);
        subRe.assign ((size_t) length, 0.0f);
        subIm.assign ((size_t) length, 0.0f);
    }
}

void SplitComplexFft::forward (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    run (false, inRe, inIm, outRe, outIm);
}

void SplitComplexFft::inverse (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    run (true, inRe, inIm, outRe, outIm);
}

void SplitComplexFft::run (bool inverse, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    // A plain power of two needs neither reordering nor merging, so the inner transform works
    // directly on the caller's arrays.
    if (outerFactor == 1)
    {
        if (inverse)
            inner.inverse (inRe, inIm, outRe, outIm);
        else
            inner.forward (inRe, inIm, outRe, outIm);
        return;
    }

    const int n = innerLength, m = outerFactor;

    // The input is read completely here, so it may share its arrays with the output.
    permute (inRe, inIm, permutedRe.data(), permutedIm.data(), n, m);

    // The spectrum of sub-block r lands at r * n in the sub arrays, which is the layout the
    // kernels index. Length 12 takes three transforms of 4 points here and then four three-way
    // merges.
    for (int r = 0; r < m; ++r)
    {
        const size_t offset = (size_t) (r * n);

        if (inverse)
            inner.inverse (permutedRe.data() + offset, permutedIm.data() + offset, subRe.data() + offset, subIm.data() + offset);
        else
            inner.forward (permutedRe.data() + offset, permutedIm.data() + offset, subRe.data() + offset, subIm.data() + offset);
    }

    // The kernels read the members and write the caller's arrays. The two must be separate,
    // because the kernels declare them __restrict.
    if (inverse)
        combineInverse (m, subRe.data(), subIm.data(), outerRe.data(), outerIm.data(), outRe, outIm, n);
    else
        combineForward (m, subRe.data(), subIm.data(), outerRe.data(), outerIm.data(), outRe, outIm, n);
}
