/*
 * Computes unscaled complex Fourier transforms of power-of-two length by running a list of passes
 * that the constructor plans once. Planning fixes each pass's size, stride, source and
 * destination, and copies the twiddles a radix-4 pass needs out of one table into a block of its
 * own. forward() and inverse() both go through run(), which turns the direction into a template
 * argument and hands the plan to runPasses(). The data then alternates between the caller's output
 * arrays and the object's scratch, in an order chosen so that the last pass writes the output.
 */
#include "editor/tools/pitchshift/PowerOfTwoFft.h"
#include "editor/tools/pitchshift/VectorisedLoops.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

// The passes are written so that GCC vectorises their inner loops: split arrays, unit
// inner strides, __restrict pointers and twiddles copied per pass into the order the loop
// reads them ("ivdep": the four outputs of a butterfly never overlap).

namespace
{
    struct Span
    {
        const float* re;
        const float* im;
    };

    struct MutableSpan
    {
        float* re;
        float* im;
    };

    // One radix-4 butterfly on values already multiplied by their twiddles. Forward:
    // y1 = a0 - i a1 - a2 + i a3; the inverse swaps the signs of the i terms (y1 <-> y3).
    template <bool inverse>
    QV_ALWAYS_INLINE void butterfly4 (float a0r, float a0i, float a1r, float a1i,
                                   float a2r, float a2i, float a3r, float a3i,
                                   float& y0r, float& y0i, float& y1r, float& y1i,
                                   float& y2r, float& y2i, float& y3r, float& y3i)
    {
        // The outputs share these sums and differences, so a butterfly takes 16 additions and no
        // multiplication. Real inputs 1, 2, 3, 4 give t0 = 4, t1 = -2, t2 = 6 and t3 = -2.
        const float t0r = a0r + a2r, t0i = a0i + a2i;
        const float t1r = a0r - a2r, t1i = a0i - a2i;
        const float t2r = a1r + a3r, t2i = a1i + a3i;
        const float t3r = a1r - a3r, t3i = a1i - a3i;

        y0r = t0r + t2r;  y0i = t0i + t2i;
        y2r = t0r - t2r;  y2i = t0i - t2i;

        // Multiplying t3 by -i or +i just swaps its parts and flips one sign. For 1, 2, 3, 4 the
        // forward branch gives y1 = -2 + 2i and y3 = -2 - 2i; the inverse branch gives the two
        // exchanged.
        if constexpr (inverse)
        {
            y1r = t1r - t3i;  y1i = t1i + t3r;
            y3r = t1r + t3i;  y3i = t1i - t3r;
        }
        else
        {
            y1r = t1r + t3i;  y1i = t1i - t3r;
            y3r = t1r - t3i;  y3i = t1i + t3r;
        }
    }

    // Needs no twiddles because the plans use it with size 2, where i can only be 0 and the factor
    // is 1. Sum and difference are the same in both directions, so there is no inverse variant.
    QV_VECTOR_KERNEL void radix2Pass (const float* __restrict sr, const float* __restrict si,
                                      float* __restrict dr, float* __restrict di, int stride)
    {
        for (int j = 0; j < stride; ++j)
        {
            const float ar = sr[j], ai = si[j], br = sr[stride + j], bi = si[stride + j];
            dr[j] = ar + br;           di[j] = ai + bi;
            dr[stride + j] = ar - br;  di[stride + j] = ai - bi;
        }
    }

    // Strides other than 1 and 4 (16 and more in these plans): one twiddle per i, the
    // inner loop over j is contiguous.
    template <bool inverse>
    QV_VECTOR_KERNEL void radix4WidePass (const float* __restrict sr, const float* __restrict si,
                                          float* __restrict dr, float* __restrict di,
                                          int size, int stride, const float* __restrict tw)
    {
        const int quarter = size / 4;
        const int quarterElements = quarter * stride;

        for (int i = 0; i < quarter; ++i)
        {
            // Group i reads four neighbouring runs of stride elements and spreads the results over
            // the four quarters of the destination; size * stride is the transform length, so
            // quarterElements is n/4. For size 8, stride 16 and i = 1 the runs start at 64, 80, 96
            // and 112 and the outputs at 16, 48, 80 and 112.
            const float* s0r = sr + (size_t) (4 * i) * (size_t) stride;
            const float* s0i = si + (size_t) (4 * i) * (size_t) stride;
            float* d0r = dr + (size_t) i * (size_t) stride;
            float* d0i = di + (size_t) i * (size_t) stride;
            // tw holds six runs of quarter values, the real parts for q = 1, 2, 3 and then the
            // imaginary parts, as addRadix4Pass() lays them out.
            const float c1r = tw[i], c2r = tw[quarter + i], c3r = tw[2 * quarter + i];
            const float c1i = tw[3 * quarter + i], c2i = tw[4 * quarter + i], c3i = tw[5 * quarter + i];

           #pragma GCC ivdep
            for (int j = 0; j < stride; ++j)
            {
                float a1r, a1i, a2r, a2i, a3r, a3i;
                multiplyByTwiddle<inverse> (s0r[stride + j], s0i[stride + j], c1r, c1i, a1r, a1i);
                multiplyByTwiddle<inverse> (s0r[2 * stride + j], s0i[2 * stride + j], c2r, c2i, a2r, a2i);
                multiplyByTwiddle<inverse> (s0r[3 * stride + j], s0i[3 * stride + j], c3r, c3i, a3r, a3i);

                butterfly4<inverse> (s0r[j], s0i[j], a1r, a1i, a2r, a2i, a3r, a3i,
                                     d0r[j], d0i[j],
                                     d0r[quarterElements + j], d0i[quarterElements + j],
                                     d0r[2 * quarterElements + j], d0i[2 * quarterElements + j],
                                     d0r[3 * quarterElements + j], d0i[3 * quarterElements + j]);
            }
        }
    }

    // Stride 1: element e reads src[4e + q] and writes dst[u * n/4 + e]; the twiddles are
    // laid out per element, so the loop over e vectorises (the loads de-interleave).
    template <bool inverse>
    QV_VECTOR_KERNEL void radix4UnitStridePass (const float* __restrict sr, const float* __restrict si,
                                                float* __restrict dr, float* __restrict di,
                                                int size, const float* __restrict tw)
    {
        // With stride 1 there is one element per i, so quarter counts both butterflies and
        // twiddles per factor. For n = 16, e = 1 reads elements 4 to 7 and writes 1, 5, 9 and 13.
        const int quarter = size / 4;
        const float* w1r = tw;
        const float* w2r = tw + quarter;
        const float* w3r = tw + 2 * quarter;
        const float* w1i = tw + 3 * quarter;
        const float* w2i = tw + 4 * quarter;
        const float* w3i = tw + 5 * quarter;

       #pragma GCC ivdep
        for (int e = 0; e < quarter; ++e)
        {
            float a1r, a1i, a2r, a2i, a3r, a3i;
            multiplyByTwiddle<inverse> (sr[4 * e + 1], si[4 * e + 1], w1r[e], w1i[e], a1r, a1i);
            multiplyByTwiddle<inverse> (sr[4 * e + 2], si[4 * e + 2], w2r[e], w2i[e], a2r, a2i);
            multiplyByTwiddle<inverse> (sr[4 * e + 3], si[4 * e + 3], w3r[e], w3i[e], a3r, a3i);

            butterfly4<inverse> (sr[4 * e], si[4 * e], a1r, a1i, a2r, a2i, a3r, a3i,
                                 dr[e], di[e], dr[quarter + e], di[quarter + e],
                                 dr[2 * quarter + e], di[2 * quarter + e], dr[3 * quarter + e], di[3 * quarter + e]);
        }
    }

    // Stride 4: element e = 4i + j reads src[16i + 4q + j] and writes dst[u * n/4 + e];
    // the twiddles are copied per element as for stride 1.
    template <bool inverse>
    QV_VECTOR_KERNEL void radix4Stride4Pass (const float* __restrict sr, const float* __restrict si,
                                             float* __restrict dr, float* __restrict di,
                                             int size, const float* __restrict tw)
    {
        const int quarter = size / 4;        // values of i
        const int elements = quarter * 4;    // n/4
        const float* w1r = tw;
        const float* w2r = tw + elements;
        const float* w3r = tw + 2 * elements;
        const float* w1i = tw + 3 * elements;
        const float* w2i = tw + 4 * elements;
        const float* w3i = tw + 5 * elements;

       #pragma GCC ivdep
        for (int i = 0; i < quarter; ++i)
        {
           #pragma GCC unroll 4
            for (int j = 0; j < 4; ++j)
            {
                // e numbers the butterfly in the destination and the twiddles, s is its first
                // source element. For n = 64 (size 16), i = 1 and j = 2 give e = 6 and s = 18: it
                // reads 18, 22, 26, 30 and writes 6, 22, 38, 54.
                const int e = 4 * i + j;
                const int s = 16 * i + j;
                float a1r, a1i, a2r, a2i, a3r, a3i;
                multiplyByTwiddle<inverse> (sr[s + 4], si[s + 4], w1r[e], w1i[e], a1r, a1i);
                multiplyByTwiddle<inverse> (sr[s + 8], si[s + 8], w2r[e], w2i[e], a2r, a2i);
                multiplyByTwiddle<inverse> (sr[s + 12], si[s + 12], w3r[e], w3i[e], a3r, a3i);

                butterfly4<inverse> (sr[s], si[s], a1r, a1i, a2r, a2i, a3r, a3i,
                                     dr[e], di[e], dr[elements + e], di[elements + e],
                                     dr[2 * elements + e], di[2 * elements + e],
                                     dr[3 * elements + e], di[3 * elements + e]);
            }
        }
    }

    // Indexed by PowerOfTwoFft::Buffer, so the spans must follow the order of that enum. The
    // inputBuffer slot stays null, as the input is read through a const Span.
    struct Buffers
    {
        MutableSpan spans[3];
    };

    template <bool inverse>
    void runPasses (const PowerOfTwoFft::Pass* passes, size_t numPasses, const float* twiddles,
                    Span input, Buffers buffers, int length)
    {
        for (size_t p = 0; p < numPasses; ++p)
        {
            const auto& pass = passes[p];
            const Span src = pass.source == PowerOfTwoFft::inputBuffer
                                 ? input
                                 : Span { buffers.spans[pass.source].re, buffers.spans[pass.source].im };
            // A pass must not write to inputBuffer, whose span is null, nor to its own source,
            // since the kernels declare the two __restrict.
            const MutableSpan dst = buffers.spans[pass.destination];
            const float* tw = twiddles + pass.twiddleOffset;

            switch (pass.kind)
            {
                case PowerOfTwoFft::PassKind::copy:
                    std::copy (src.re, src.re + length, dst.re);
                    std::copy (src.im, src.im + length, dst.im);
                    break;

                case PowerOfTwoFft::PassKind::radix2:
                    radix2Pass (src.re, src.im, dst.re, dst.im, pass.stride);
                    break;

                case PowerOfTwoFft::PassKind::radix4:
                    // The kernels for strides 1 and 4 expect one twiddle per element, the wide one
                    // expects one per i. This choice must match perElement in addRadix4Pass(), or
                    // they would read the wrong entries.
                    if (pass.stride == 1)
                        radix4UnitStridePass<inverse> (src.re, src.im, dst.re, dst.im, pass.size, tw);
                    else if (pass.stride == 4)
                        radix4Stride4Pass<inverse> (src.re, src.im, dst.re, dst.im, pass.size, tw);
                    else
                        radix4WidePass<inverse> (src.re, src.im, dst.re, dst.im, pass.size, pass.stride, tw);
                    break;
            }
        }
    }
}

PowerOfTwoFft::PowerOfTwoFft (int lengthToUse)
    : length (lengthToUse)
{
    // A power of two has a single bit set, so 16 & 15 is 0 while 12 & 11 is 8. The first test is
    // needed too, because 0 would pass the second.
    assert (length >= 1 && (length & (length - 1)) == 0);

    // Angles and their sines in double precision, narrowed once.
    const int tableSize = std::max (1, 3 * length / 4);
    // Three quarters of the circle are enough: the largest index a pass asks for is 3 * (size/4 -
    // 1) * (length/size), below 3n/4. For length 16 that is 9, in a table of 12.
    tableRe.resize ((size_t) tableSize);
    tableIm.resize ((size_t) tableSize);

    for (int j = 0; j < tableSize; ++j)
    {
        const double angle = ((double) j * (-2.0 * std::numbers::pi)) / (double) length;
        tableRe[(size_t) j] = (float) std::cos (angle);
        tableIm[(size_t) j] = (float) std::sin (angle);
    }

    scratchRe.assign ((size_t) length, 0.0f);
    scratchIm.assign ((size_t) length, 0.0f);
    inputCopyRe.assign ((size_t) length, 0.0f);
    inputCopyIm.assign ((size_t) length, 0.0f);

    // Lengths below 32 are spelled out because the general branch gives length / 16 to
    // addSubPasses(), which needs at least 2. Each branch ends with a pass into outputBuffer,
    // where the caller expects the result.
    if (length == 1)
    {
        addPass (PassKind::copy, 1, 1, inputBuffer, outputBuffer);
    }
    else if (length == 2)
    {
        addPass (PassKind::radix2, 2, 1, inputBuffer, outputBuffer);
    }
    else if (length == 4)
    {
        addRadix4Pass (4, 1, inputBuffer, outputBuffer);
    }
    else if (length == 8)
    {
        addPass (PassKind::radix2, 2, 4, inputBuffer, scratchBuffer);
        addRadix4Pass (8, 1, scratchBuffer, outputBuffer);
    }
    else if (length == 16)
    {
        addRadix4Pass (4, 4, inputBuffer, scratchBuffer);
        addRadix4Pass (16, 1, scratchBuffer, outputBuffer);
    }
    else
    {
        addSubPasses (length / 16, 16, inputBuffer, outputBuffer, scratchBuffer);
        addRadix4Pass (length / 4, 4, outputBuffer, scratchBuffer);
        addRadix4Pass (length, 1, scratchBuffer, outputBuffer);
    }
}

// Plans the passes for a factor of size so that the result lands in destination. Each level has
// the next one end in temporary and then brings the data back with its own pass, so the two
// buffers swap roles from level to level and only the innermost pass reads source. For length
// 2048, size 128 yields strides 1024 (radix 2), 256, 64 and 16, going from input to scratch,
// output, scratch, output.
void PowerOfTwoFft::addSubPasses (int size, int stride, Buffer source, Buffer destination, Buffer temporary)
{
    if (size >= 8)
    {
        addSubPasses (size / 4, 4 * stride, source, temporary, destination);
        addRadix4Pass (size, stride, temporary, destination);
    }
    else if (size == 4)
    {
        addRadix4Pass (4, stride, source, destination);
    }
    else
    {
        addPass (PassKind::radix2, 2, stride, source, destination);
    }
}

void PowerOfTwoFft::addPass (PassKind kind, int size, int stride, Buffer source, Buffer destination)
{
    // The offset is the current end of passTwiddles, so a pass has to be added before its twiddles
    // are. It is an index and not a pointer because the vector may move as it grows.
    passes.push_back ({ kind, size, stride, source, destination, passTwiddles.size(), 0 });
}

void PowerOfTwoFft::addRadix4Pass (int size, int stride, Buffer source, Buffer destination)
{
    addPass (PassKind::radix4, size, stride, source, destination);
    auto& pass = passes.back();

    const int quarter = size / 4;
    const int step = length / size;
    const bool perElement = stride == 1 || stride == 4;
    const int count = perElement ? quarter * stride : quarter;
    pass.twiddleCount = count;

    // Copies of table[q * i * step], the factor of element (i, j) of this pass.
    const size_t start = passTwiddles.size();
    passTwiddles.resize (start + 6 * (size_t) count);

    for (int q = 1; q <= 3; ++q)
    {
        float* re = passTwiddles.data() + start + (size_t) (q - 1) * (size_t) count;
        float* im = re + 3 * (size_t) count;

        for (int e = 0; e < count; ++e)
        {
            const int i = perElement ? e / stride : e;
            // For length 64, size 16 and stride 4, step is 4. With q = 2 and e = 5, i is 1 and the
            // index is 8, an angle of -pi/4.
            const size_t index = (size_t) q * (size_t) i * (size_t) step;
            re[e] = tableRe[index];
            im[e] = tableIm[index];
        }
    }
}

void PowerOfTwoFft::forward (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    run (false, inRe, inIm, outRe, outIm);
}

void PowerOfTwoFft::inverse (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    run (true, inRe, inIm, outRe, outIm);
}

void PowerOfTwoFft::run (bool inverse, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    // The passes read the input only in the first pass, but later passes may write the
    // output buffer before the first has finished reading: an aliased input is copied.
    if (inRe == outRe || inIm == outIm || inRe == outIm || inIm == outRe)
    {
        // Both parts are copied even if just one is shared. The test compares start addresses, so
        // input and output arrays must either coincide or not overlap at all.
        std::copy (inRe, inRe + length, inputCopyRe.data());
        std::copy (inIm, inIm + length, inputCopyIm.data());
        inRe = inputCopyRe.data();
        inIm = inputCopyIm.data();
    }

    const Span input { inRe, inIm };
    const Buffers buffers { { { nullptr, nullptr }, { outRe, outIm }, { scratchRe.data(), scratchIm.data() } } };

    if (inverse)
        runPasses<true> (passes.data(), passes.size(), passTwiddles.data(), input, buffers, length);
    else
        runPasses<false> (passes.data(), passes.size(), passTwiddles.data(), input, buffers, length);
}
