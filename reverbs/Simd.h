#pragma once

/*  The one place that chooses the SIMD layer. The DSP is written in SSE2 intrinsics: on x86 they
    are the processor's own (SSE2 is the baseline there), and an AVX2 copy of a few loops may be
    compiled beside them for processors found to have AVX2 at run time. On 64-bit ARM, SIMDe maps
    the same intrinsics to NEON with x86's exact results (min/max and NaN, conversions and their
    rounding), which is why none of its SIMDE_FAST_* shortcuts may be defined; there is no AVX2
    path there.

    TW_SIMD_AVX2 is 1 where the AVX2 forms are compiled, 0 elsewhere. */
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#include <emmintrin.h>
#include <immintrin.h>
#define TW_SIMD_AVX2 1
#elif defined(__aarch64__) || defined(_M_ARM64)
#if defined(SIMDE_FAST_MATH) || defined(SIMDE_FAST_NANS) || defined(SIMDE_FAST_CONVERSION_RANGE) \
    || defined(SIMDE_FAST_ROUND_MODE) || defined(SIMDE_FAST_ROUND_TIES) || defined(SIMDE_FAST_EXCEPTIONS)
#error "SIMDe's fast modes change results; the DSP needs x86's exact ones"
#endif
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/sse2.h>
#define TW_SIMD_AVX2 0
#else
#error "the DSP needs SSE2 (x86) or NEON through SIMDe (64-bit ARM)"
#endif

namespace qv::simd
{
/** Whether this processor runs AVX2 code; always false where no AVX2 path is compiled.
    Real-time safe. */
inline bool hasAvx2()
{
#if TW_SIMD_AVX2
    return __builtin_cpu_supports ("avx2") != 0;
#else
    return false;
#endif
}
} // namespace qv::simd
