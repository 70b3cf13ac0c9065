#pragma once

// Attributes for the transforms' hot loops. The library builds for baseline x86-64; these
// loops are compiled a second time for AVX2 and the loader picks the copy the processor
// runs. Both copies do the same operations in the same order (AVX2 without FMA, so no
// contraction changes the rounding): results are identical whichever copy runs.
// A kernel is a separate, non-inlined function so that its __restrict parameters hold.
// Not under the thread sanitizer: the loader runs the copy-picking resolver before the
// sanitizer's runtime is up, and the instrumented resolver crashes the program at start.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && ! defined(__SANITIZE_THREAD__)
 #define QV_VECTOR_KERNEL __attribute__ ((noinline, target_clones ("avx2", "default")))
#else
 #define QV_VECTOR_KERNEL
#endif

#if defined(__GNUC__)
 #define QV_ALWAYS_INLINE inline __attribute__ ((always_inline))
#else
 #define QV_ALWAYS_INLINE inline
#endif

// x times w (forward) or times conj(w) (inverse). The negation is exact, so both
// directions round alike.
template <bool inverse>
QV_ALWAYS_INLINE void multiplyByTwiddle (float xr, float xi, float wr, float wi, float& outR, float& outI)
{
    if constexpr (inverse)
        wi = -wi;

    outR = xr * wr - xi * wi;
    outI = xr * wi + xi * wr;
}
