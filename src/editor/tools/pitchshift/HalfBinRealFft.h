#pragma once

#include "editor/tools/pitchshift/SplitComplexFft.h"

#include <complex>
#include <vector>

// The transform of a real block of N samples onto N/2 complex bands centred between the
// integer bins: band k stands for the frequency (k + 1/2)/N. Built on a complex transform
// of length M = N/2 (N/2 a power of two times 1, 3 or 5). No scaling: inverse after forward
// returns N times the input. Planned by the constructor; the transforms allocate nothing.
class HalfBinRealFft
{
public:
    // realLength must be even and realLength/2 a length SplitComplexFft supports.
    explicit HalfBinRealFft (int realLength);

    int getRealLength() const noexcept { return realLength; }
    int getNumBands() const noexcept { return bands; }

    // bands[k] = sum over t of x[t] e^(-2 pi i (k + 1/2) t / N), k in [0, N/2).
    void forward (const float* samples, std::complex<float>* spectrum) noexcept;

    // y[t] = 2 Re sum over k of X[k] e^(+2 pi i (k + 1/2) t / N), t in [0, N).
    void inverse (const std::complex<float>* spectrum, float* samples) noexcept;

private:
    int realLength;   // N
    int bands;        // M = N/2
    SplitComplexFft complexFft;
    std::vector<float> twistRe, twistIm;         // N/4 + 1 entries, -i e^(-2 pi i (k + 1/2) / N)
    std::vector<float> rotationRe, rotationIm;   // M entries, e^(-2 pi i j / N)
    std::vector<float> workRe, workIm, transformedRe, transformedIm;
};
