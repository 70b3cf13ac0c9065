// The pitch shifter's transforms beside FFTW in single precision (FFTW_ESTIMATE plans:
// split-array guru plans for the complex lengths, r2c and c2r for the real lengths).
// Our benchmarks also count the heap allocations made while they run ("allocations"):
// the transforms must make none.

#include "editor/tools/pitchshift/HalfBinRealFft.h"
#include "editor/tools/pitchshift/PowerOfTwoFft.h"
#include "editor/tools/pitchshift/SplitComplexFft.h"

#include "QVBenchWatch.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <complex>
#include <random>
#include <vector>

namespace
{
    // The fixed seed makes each call with the same count and seed return the same values in [-1,
    // 1). Our real transforms and FFTW's draw on seeds 4 and 5 alike, so the two sides of each
    // pair work on the same data.
    std::vector<float> randomValues (int count, unsigned int seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> value (-1.0f, 1.0f);
        std::vector<float> values ((size_t) count);

        for (auto& v : values)
            v = value (random);

        return values;
    }

    // Serves both directions, the flag being bound at registration. Input and output are separate
    // buffers and the input is const, so every iteration transforms the same values.
    void ourComplex (benchmark::State& state, bool inverse)
    {
        const int n = (int) state.range (0);
        SplitComplexFft fft (n);
        const auto re = randomValues (n, 1u), im = randomValues (n, 2u);
        std::vector<float> outRe ((size_t) n), outIm ((size_t) n);

        // Created after the transform and the buffers, so that the allocations of the setup stay
        // out of the count.
        qvwatch::AudioThreadWatch watch;

        for (auto _ : state)
        {
            if (inverse)
                fft.inverse (re.data(), im.data(), outRe.data(), outIm.data());
            else
                fft.forward (re.data(), im.data(), outRe.data(), outIm.data());

            // The results are never read, so these two calls keep the compiler from dropping the
            // writes to them.
            benchmark::DoNotOptimize (outRe.data());
            benchmark::ClobberMemory();
        }

        qvbench::report (state, watch);
    }

    void fftwComplex (benchmark::State& state, bool inverse)
    {
        const int n = (int) state.range (0);
        // FFTW's own allocator aligns the arrays for its SIMD code. Memory with weaker alignment
        // could push the plan onto slower paths and skew the comparison.
        float* re = fftwf_alloc_real ((size_t) n);
        float* im = fftwf_alloc_real ((size_t) n);
        float* outRe = fftwf_alloc_real ((size_t) n);
        float* outIm = fftwf_alloc_real ((size_t) n);
        const auto values = randomValues (2 * n, 3u);

        // The first n values become the real parts and the next n the imaginary ones: at n = 256,
        // re takes values 0 to 255 and im 256 to 511. Filling before planning works only because
        // FFTW_ESTIMATE leaves the arrays alone; FFTW_MEASURE would overwrite them.
        for (int i = 0; i < n; ++i)
        {
            re[i] = values[(size_t) i];
            im[i] = values[(size_t) (n + i)];
        }

        // A split plan computes the inverse when real and imaginary parts trade places.
        fftwf_iodim dimension { n, 1, 1 };
        // Rank 1 with no outer loop dimensions plans a single transform of n contiguous values.
        // The split interface takes no sign and always computes the forward direction, hence the
        // swap.
        fftwf_plan plan = inverse ? fftwf_plan_guru_split_dft (1, &dimension, 0, nullptr, im, re, outIm, outRe, FFTW_ESTIMATE)
                                  : fftwf_plan_guru_split_dft (1, &dimension, 0, nullptr, re, im, outRe, outIm, FFTW_ESTIMATE);

        for (auto _ : state)
        {
            // The arguments must trade places exactly as they did at planning: FFTW requires the
            // distance between real and imaginary arrays to match the plan's.
            if (inverse)
                fftwf_execute_split_dft (plan, im, re, outIm, outRe);
            else
                fftwf_execute_split_dft (plan, re, im, outRe, outIm);

            benchmark::DoNotOptimize (outRe);
            benchmark::ClobberMemory();
        }

        fftwf_destroy_plan (plan);
        fftwf_free (re);
        fftwf_free (im);
        fftwf_free (outRe);
        fftwf_free (outIm);
    }

    void ourRealForward (benchmark::State& state)
    {
        const int n = (int) state.range (0);
        HalfBinRealFft fft (n);
        const auto samples = randomValues (n, 4u);
        // Our transform packs the spectrum into n / 2 complex values where FFTW's needs n / 2 + 1:
        // 1536 against 1537 at n = 3072.
        std::vector<std::complex<float>> spectrum ((size_t) n / 2);

        qvwatch::AudioThreadWatch watch;

        for (auto _ : state)
        {
            fft.forward (samples.data(), spectrum.data());
            benchmark::DoNotOptimize (spectrum.data());
            benchmark::ClobberMemory();
        }

        qvbench::report (state, watch);
    }

    void ourRealInverse (benchmark::State& state)
    {
        const int n = (int) state.range (0);
        HalfBinRealFft fft (n);
        const auto values = randomValues (n, 5u);
        std::vector<std::complex<float>> spectrum ((size_t) n / 2);
        std::vector<float> samples ((size_t) n);

        // Consecutive values pair up as real and imaginary parts, so the last bin, n / 2 - 1,
        // takes values n - 2 and n - 1 and all n are used.
        for (int k = 0; k < n / 2; ++k)
            spectrum[(size_t) k] = { values[(size_t) (2 * k)], values[(size_t) (2 * k + 1)] };

        qvwatch::AudioThreadWatch watch;

        for (auto _ : state)
        {
            fft.inverse (spectrum.data(), samples.data());
            benchmark::DoNotOptimize (samples.data());
            benchmark::ClobberMemory();
        }

        qvbench::report (state, watch);
    }

    void fftwRealForward (benchmark::State& state)
    {
        const int n = (int) state.range (0);
        float* samples = fftwf_alloc_real ((size_t) n);
        fftwf_complex* spectrum = fftwf_alloc_complex ((size_t) n / 2 + 1);
        fftwf_plan plan = fftwf_plan_dft_r2c_1d (n, samples, spectrum, FFTW_ESTIMATE);
        const auto values = randomValues (n, 4u);
        // Filled once, outside the timed loop: an out-of-place r2c plan preserves its input,
        // unlike the c2r plan below.
        std::copy (values.begin(), values.end(), samples);

        for (auto _ : state)
        {
            fftwf_execute (plan);
            benchmark::DoNotOptimize (spectrum);
            benchmark::ClobberMemory();
        }

        fftwf_destroy_plan (plan);
        fftwf_free (samples);
        fftwf_free (spectrum);
    }

    void fftwRealInverse (benchmark::State& state)
    {
        const int n = (int) state.range (0);
        float* samples = fftwf_alloc_real ((size_t) n);
        fftwf_complex* spectrum = fftwf_alloc_complex ((size_t) n / 2 + 1);
        fftwf_plan plan = fftwf_plan_dft_c2r_1d (n, spectrum, samples, FFTW_ESTIMATE);
        // The n / 2 + 1 bins hold n + 2 floats, 3074 at n = 3072, which the loop copies over the
        // spectrum as interleaved pairs.
        const auto values = randomValues (n + 2, 5u);

        // c2r overwrites its input: every run starts from the same spectrum.
        const std::vector<float> original (values.begin(), values.begin() + n + 2);

        for (auto _ : state)
        {
            // Also timed alone below (fftwRealInverseCopyOnly), to be subtracted.
            std::copy (original.begin(), original.end(), reinterpret_cast<float*> (spectrum));
            fftwf_execute (plan);
            benchmark::DoNotOptimize (samples);
            benchmark::ClobberMemory();
        }

        fftwf_destroy_plan (plan);
        fftwf_free (samples);
        fftwf_free (spectrum);
    }

    // Repeats the copy of fftwRealInverse with the same number of floats and the same kind of
    // destination. The size must stay equal to the one there, or the subtraction no longer holds.
    void fftwRealInverseCopyOnly (benchmark::State& state)
    {
        const int n = (int) state.range (0);
        fftwf_complex* spectrum = fftwf_alloc_complex ((size_t) n / 2 + 1);
        // Any constant will do, as the cost of the copy does not depend on the values.
        const std::vector<float> original ((size_t) n + 2, 0.5f);

        for (auto _ : state)
        {
            std::copy (original.begin(), original.end(), reinterpret_cast<float*> (spectrum));
            benchmark::DoNotOptimize (spectrum);
            benchmark::ClobberMemory();
        }

        fftwf_free (spectrum);
    }

    // Ten lengths: the six powers of two from 256 to 8192, then four of the form 3 * 2^k, such as
    // 768 = 3 * 256.
    void complexLengths (benchmark::internal::Benchmark* benchmark)
    {
        for (int n = 256; n <= 8192; n *= 2)
            benchmark->Arg (n);

        for (int n : { 768, 1536, 3072, 6144 })
            benchmark->Arg (n);
    }

    // Half of each length, 1536, 3072 and 6144, is also among the complex lengths, so a real
    // transform can be set beside a complex one of half its size.
    void realLengths (benchmark::internal::Benchmark* benchmark)
    {
        for (int n : { 3072, 6144, 12288 })
            benchmark->Arg (n);
    }
}

// Ours and FFTW's are registered in turn with the same lengths, which puts each pair next to each
// other in the report.
BENCHMARK_CAPTURE (ourComplex, Forward, false)->Apply (complexLengths);
BENCHMARK_CAPTURE (fftwComplex, Forward, false)->Apply (complexLengths);
BENCHMARK_CAPTURE (ourComplex, Inverse, true)->Apply (complexLengths);
BENCHMARK_CAPTURE (fftwComplex, Inverse, true)->Apply (complexLengths);
BENCHMARK (ourRealForward)->Apply (realLengths);
BENCHMARK (fftwRealForward)->Apply (realLengths);
BENCHMARK (ourRealInverse)->Apply (realLengths);
BENCHMARK (fftwRealInverse)->Apply (realLengths);
BENCHMARK (fftwRealInverseCopyOnly)->Apply (realLengths);

BENCHMARK_MAIN();
