#pragma once

#include <cstdint>
#include <vector>

// A transform of real signals of one power-of-two size, with every table (twiddles, the
// bit-reversal order) made at construction. Transforms are const, work in the caller's
// memory and keep no state, so any number of threads use one object at once without a lock
// and without allocating: the convolution's voices on the audio thread and its tail threads
// share one per partition size.
class QVRealFFT
{
public:
    // size: a power of two, at least 2. Allocates.
    explicit QVRealFFT (int size);

    int getSize() const noexcept  { return size; }

    // data: size + 2 floats. In: size real samples. Out: the bins 0 .. size / 2 of the
    // spectrum, interleaved (real, imaginary), unscaled.
    void forward (float* data) const noexcept;

    // data: size + 2 floats. In: the bins 0 .. size / 2, interleaved; the rest of the
    // spectrum is taken as their mirror (a real signal's), so the imaginary parts of bins 0
    // and size / 2 are not read. Out: size real samples, scaled by 1 / size.
    void inverse (float* data) const noexcept;

private:
    // The complex transform of size / 2 values in place, interleaved (the forward one with
    // e^(-i...), the inverse one with e^(+i...), neither scaled).
    template <bool isInverse>
    void complexTransform (float* data) const noexcept;

    int size = 2, half = 1;
    std::vector<float> stageTwiddles;            // per stage of length 2h: h values (cos, sin) from index 2 (h - 1)
    std::vector<float> realTwiddles;             // e^(-2 pi i k / size), k = 0 .. size / 4, interleaved
    std::vector<std::uint32_t> swaps;            // the bit-reversal order as pairs to exchange
};
