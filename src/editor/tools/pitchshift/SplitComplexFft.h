#pragma once

#include "editor/tools/pitchshift/PowerOfTwoFft.h"

#include <vector>

// A complex FFT of length M = 2^e x {1, 3, 5} on split arrays: a power-of-two transform of
// length n (the largest power of two dividing M), extended by one mixed-radix stage of
// m = M/n sub-transforms. No scaling; everything is planned by the constructor and the
// transforms allocate nothing. One object serves one thread at a time.
class SplitComplexFft
{
public:
    // length must be a power of two times 1, 3 or 5.
    explicit SplitComplexFft (int length);

    static bool isSupportedLength (int length) noexcept;

    int getLength() const noexcept { return length; }

    // out[k] = sum over j of in[j] * e^(-2 pi i j k / length); input unchanged, and input
    // and output may be the same arrays.
    void forward (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

    // out[k] = sum over j of in[j] * e^(+2 pi i j k / length).
    void inverse (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

private:
    void run (bool inverse, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

    int length;
    int innerLength;   // n
    int outerFactor;   // m: 1, 3 or 5
    PowerOfTwoFft inner;
    std::vector<float> outerRe, outerIm;   // (m - 1) * n entries, e^(-2 pi i r q / M)
    std::vector<float> permutedRe, permutedIm;
    std::vector<float> subRe, subIm;
};
