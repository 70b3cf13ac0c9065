#pragma once

#include <cstddef>
#include <vector>

// A complex FFT of a power-of-two length on split real and imaginary arrays: Stockham
// auto-sort passes of radix 4 (one radix-2 pass where the length needs it), natural
// order in and out, no scaling. Everything is planned by the constructor; the transforms
// allocate nothing. One object may be used by one thread at a time (it owns its scratch).
class PowerOfTwoFft
{
public:
    // length must be a power of two, at least 1.
    explicit PowerOfTwoFft (int length);

    int getLength() const noexcept { return length; }

    // out[k] = sum over j of in[j] * e^(-2 pi i j k / length). The input is left unchanged;
    // input and output may be the same arrays.
    void forward (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

    // out[k] = sum over j of in[j] * e^(+2 pi i j k / length).
    void inverse (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

    enum class PassKind { copy, radix2, radix4 };
    enum Buffer { inputBuffer, outputBuffer, scratchBuffer };

    struct Pass
    {
        PassKind kind;
        int size;
        int stride;
        Buffer source;
        Buffer destination;
        // Start of this pass's twiddles in the per-pass copies: three factors per entry
        // (for q = 1, 2, 3), real parts then imaginary parts.
        size_t twiddleOffset;
        // Entries per factor: size/4 * stride for strides 1 and 4 (one factor per element,
        // so that the vector loop reads them contiguously), size/4 otherwise (one factor
        // per i, the same for every j).
        int twiddleCount;
    };

private:
    void addSubPasses (int size, int stride, Buffer source, Buffer destination, Buffer temporary);
    void addRadix4Pass (int size, int stride, Buffer source, Buffer destination);
    void addPass (PassKind kind, int size, int stride, Buffer source, Buffer destination);
    void run (bool inverse, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

    int length;
    std::vector<float> tableRe, tableIm;       // 3n/4 entries, e^(-2 pi i j / n)
    std::vector<Pass> passes;
    std::vector<float> passTwiddles;
    std::vector<float> scratchRe, scratchIm;   // the passes' own intermediate buffer
    std::vector<float> inputCopyRe, inputCopyIm; // holds the input when it is also the output
};
