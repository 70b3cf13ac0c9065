/*
 * Transforms real blocks to half-bin bands and back with a complex transform of half the length.
 * Going forward, neighbouring samples are packed as real and imaginary parts and rotated by half a
 * band, then transformed, and the mirrored bands are separated pair by pair. The inverse takes the
 * same steps in reverse order. Both directions share the object's work buffers, so calls on one
 * object must not run at the same time.
 */
#include "editor/tools/pitchshift/HalfBinRealFft.h"
#include "editor/tools/pitchshift/VectorisedLoops.h"

#include <cassert>
#include <cmath>
#include <numbers>

namespace
{
    // z[j] = (x[2j] + i x[2j + 1]) rotation[j]
    QV_VECTOR_KERNEL void rotatePairs (const float* __restrict x, const float* __restrict rotRe,
                                       const float* __restrict rotIm, float* __restrict zr,
                                       float* __restrict zi, int count)
    {
        for (int j = 0; j < count; ++j)
        {
            const float xr = x[2 * j], xi = x[2 * j + 1];
            zr[j] = xr * rotRe[j] - xi * rotIm[j];
            zi[j] = xr * rotIm[j] + xi * rotRe[j];
        }
    }

    // y[2j] + i y[2j + 1] = z[j] conj(rotation[j])
    QV_VECTOR_KERNEL void unrotatePairs (const float* __restrict zr, const float* __restrict zi,
                                         const float* __restrict rotRe, const float* __restrict rotIm,
                                         float* __restrict y, int count)
    {
        for (int j = 0; j < count; ++j)
        {
            // The rotation has length 1, so multiplying by its conjugate undoes it.
            const float wr = rotRe[j], wi = -rotIm[j];
            y[2 * j] = zr[j] * wr - zi[j] * wi;
            y[2 * j + 1] = zr[j] * wi + zi[j] * wr;
        }
    }

    // Forward, one pair (k, k' = M - 1 - k): A = (Z[k] + conj Z[k'])/2, B = (Z[k] - conj Z[k'])/2,
    // G = t B; X[k] = A + G, X[k'] = conj(A - G).
    QV_ALWAYS_INLINE void splitPair (float zkr, float zki, float zpr, float zpi, float tr, float ti,
                                     float& xkr, float& xki, float& xpr, float& xpi)
    {
        // A is the spectrum of the even samples and B is i times that of the odd ones. The twist t
        // takes the i away and adds the phase of the odd samples' one-step delay. All inputs come
        // by value, so writing the results cannot disturb them.
        const float ar = (zkr + zpr) * 0.5f, ai = (zki - zpi) * 0.5f;
        const float br = (zkr - zpr) * 0.5f, bi = (zki + zpi) * 0.5f;
        const float gr = tr * br - ti * bi, gi = tr * bi + ti * br;
        xkr = ar + gr;
        xki = ai + gi;
        xpr = ar - gr;
        xpi = -(ai - gi);
    }

    // Inverse, one pair: A = X[k] + conj X[k'], D = X[k] - conj X[k'], G = conj(t) D;
    // Z[k] = A + G, Z[k'] = conj(A - G).
    QV_ALWAYS_INLINE void joinPair (float xkr, float xki, float xpr, float xpi, float tr, float ti,
                                    float& zkr, float& zki, float& zpr, float& zpi)
    {
        // The halving of splitPair is left out here, which doubles the result. That factor of 2 is
        // part of the N that a forward and inverse run multiplies the input by.
        const float ar = xkr + xpr, ai = xki - xpi;
        const float dr = xkr - xpr, di = xki + xpi;
        const float gr = tr * dr + ti * di, gi = tr * di - ti * dr;
        zkr = ar + gr;
        zki = ai + gi;
        zpr = ar - gr;
        zpi = -(ai - gi);
    }

    // The pairs k in [0, M/2) write the two halves of the spectrum, which never overlap;
    // the caller does the last pair (k = M/2) afterwards, as the sequential order would.
    QV_VECTOR_KERNEL void splitSpectrum (const float* __restrict zr, const float* __restrict zi,
                                         const float* __restrict twRe, const float* __restrict twIm,
                                         float* __restrict spectrum, int bands)
    {
        const int half = bands / 2;

       #pragma GCC ivdep
        for (int k = 0; k < half; ++k)
        {
            const int kp = bands - 1 - k;
            splitPair (zr[k], zi[k], zr[kp], zi[kp], twRe[k], twIm[k],
                       spectrum[2 * k], spectrum[2 * k + 1], spectrum[2 * kp], spectrum[2 * kp + 1]);
        }
    }

    QV_VECTOR_KERNEL void joinSpectrum (const float* __restrict spectrum,
                                        const float* __restrict twRe, const float* __restrict twIm,
                                        float* __restrict zr, float* __restrict zi, int bands)
    {
        const int half = bands / 2;

       #pragma GCC ivdep
        // Each pass fills one entry in the lower half of the work arrays and its mirror in the
        // upper half, so the passes are independent here too.
        for (int k = 0; k < half; ++k)
        {
            const int kp = bands - 1 - k;
            joinPair (spectrum[2 * k], spectrum[2 * k + 1], spectrum[2 * kp], spectrum[2 * kp + 1], twRe[k], twIm[k],
                      zr[k], zi[k], zr[kp], zi[kp]);
        }
    }
}

HalfBinRealFft::HalfBinRealFft (int realLengthToUse)
    : realLength (realLengthToUse),
      bands (realLengthToUse / 2),
      complexFft (realLengthToUse / 2)
{
    // An even number of bands is needed for the pairing: with an odd number the middle band would
    // be its own mirror.
    assert (realLength % 2 == 0 && SplitComplexFft::isSupportedLength (bands) && bands % 2 == 0);

    const double n = (double) realLength;
    // One entry more than the loops over the pairs use, because the last pair reads index M/2. For
    // N = 16 there are 8 bands and 5 entries, 0 to 4.
    const int twists = realLength / 4 + 1;
    twistRe.resize ((size_t) twists);
    twistIm.resize ((size_t) twists);

    for (int k = 0; k < twists; ++k)
    {
        // The quarter turn taken off at the end is the factor -i. Angles are worked out in double
        // and rounded once, so errors do not build up along the table.
        const double angle = ((double) k + 0.5) * (-2.0 * std::numbers::pi / n) - std::numbers::pi / 2.0;
        twistRe[(size_t) k] = (float) std::cos (angle);
        twistIm[(size_t) k] = (float) std::sin (angle);
    }

    rotationRe.resize ((size_t) bands);
    rotationIm.resize ((size_t) bands);

    for (int j = 0; j < bands; ++j)
    {
        // Entry j serves samples 2j and 2j + 1: half a band at time 2j is a turn of j/N.
        const double angle = ((double) j * (-2.0 * std::numbers::pi)) / n;
        rotationRe[(size_t) j] = (float) std::cos (angle);
        rotationIm[(size_t) j] = (float) std::sin (angle);
    }

    workRe.assign ((size_t) bands, 0.0f);
    workIm.assign ((size_t) bands, 0.0f);
    transformedRe.assign ((size_t) bands, 0.0f);
    transformedIm.assign ((size_t) bands, 0.0f);
}

void HalfBinRealFft::forward (const float* samples, std::complex<float>* spectrum) noexcept
{
    rotatePairs (samples, rotationRe.data(), rotationIm.data(), workRe.data(), workIm.data(), bands);
    complexFft.forward (workRe.data(), workIm.data(), transformedRe.data(), transformedIm.data());

    // The standard lets an array of std::complex<float> be read as floats, real and imaginary
    // parts in turn.
    auto* out = reinterpret_cast<float*> (spectrum);
    splitSpectrum (transformedRe.data(), transformedIm.data(), twistRe.data(), twistIm.data(), out, bands);

    // The loop has already done this pair from the other side: with 8 bands it ends on (3, 4), and
    // this is (4, 3). The two agree up to rounding and the later values stay, so dropping or
    // moving the step could change the last bits of the output.
    const int k = bands / 2, kp = bands - 1 - k;
    splitPair (transformedRe[(size_t) k], transformedIm[(size_t) k], transformedRe[(size_t) kp], transformedIm[(size_t) kp],
               twistRe[(size_t) k], twistIm[(size_t) k], out[2 * k], out[2 * k + 1], out[2 * kp], out[2 * kp + 1]);
}

void HalfBinRealFft::inverse (const std::complex<float>* spectrum, float* samples) noexcept
{
    const auto* in = reinterpret_cast<const float*> (spectrum);
    joinSpectrum (in, twistRe.data(), twistIm.data(), workRe.data(), workIm.data(), bands);

    // The middle pair again, after the loop as in forward. It must be written before the complex
    // inverse reads the work buffers.
    const int k = bands / 2, kp = bands - 1 - k;
    joinPair (in[2 * k], in[2 * k + 1], in[2 * kp], in[2 * kp + 1], twistRe[(size_t) k], twistIm[(size_t) k],
              workRe[(size_t) k], workIm[(size_t) k], workRe[(size_t) kp], workIm[(size_t) kp]);

    complexFft.inverse (workRe.data(), workIm.data(), transformedRe.data(), transformedIm.data());
    unrotatePairs (transformedRe.data(), transformedIm.data(), rotationRe.data(), rotationIm.data(), samples, bands);
}
