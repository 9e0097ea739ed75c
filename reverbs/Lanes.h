#pragma once

#include <bit>
#include <cstdint>
#include <numbers>

#include "reverbs/Simd.h"

/*  Small helpers the DSP classes share: named constants, the step of a modulation phase, and the
    lane-wise forms of scalar expressions that several classes run in SSE2 registers. Each lane form
    gives, lane by lane, exactly the bits of the scalar expression it stands for (NaN included), so
    a class may move between its scalar and its lane forms without changing its output. All
    real-time safe.

    Phases are in cycles, 0 <= phase < 1. A phase advances by a step of at most one cycle and
    wraps by subtracting 1 once it reaches 1; the step's own rounding stays with the caller (for
    example the quotient hz / fs rounded to float, then added in double precision). */
namespace qv
{
/** 2 pi rounded to T: 6.2831855f, 6.283185307179586. Radians per cycle. */
template <typename T>
inline constexpr T twoPi = T (2) * std::numbers::pi_v<T>;

// Compared as bits: the same test, without the float comparison that -Wfloat-equal reports.
static_assert (std::bit_cast<std::uint32_t> (twoPi<float>) == std::bit_cast<std::uint32_t> (6.2831855f)
               && std::bit_cast<std::uint64_t> (twoPi<double>) == std::bit_cast<std::uint64_t> (6.283185307179586));

/** A phase that a step has taken to 1 or beyond, brought back by one cycle; below 1 (or NaN) it
    stays as it is. */
inline float wrapPhase (float phase) { return phase >= 1.0f ? phase - 1.0f : phase; }
inline double wrapPhase (double phase) { return phase >= 1.0 ? phase - 1.0 : phase; }

/** wrapPhase in every lane: 1 subtracted where the lane has reached 1, 0 elsewhere (exact). */
inline __m128 wrapPhase (__m128 phase)
{
    const __m128 one = _mm_set1_ps (1.0f);
    return _mm_sub_ps (phase, _mm_and_ps (_mm_cmpge_ps (phase, one), one));
}

inline __m128d wrapPhase (__m128d phase)
{
    const __m128d one = _mm_set1_pd (1.0);
    return _mm_sub_pd (phase, _mm_and_pd (_mm_cmpge_pd (phase, one), one));
}

#if TW_SIMD_AVX2
/** For code compiled for AVX2 (target attribute); call it only where the processor has AVX2. */
__attribute__ ((target ("avx2"))) inline __m256d wrapPhase (__m256d phase)
{
    const __m256d one = _mm256_set1_pd (1.0);
    return _mm256_sub_pd (phase, _mm256_and_pd (_mm256_cmp_pd (phase, one, _CMP_GE_OS), one));
}
#endif

/** One sample's advance of a phase: phase + step in the phase's precision, wrapped. */
inline void stepPhase (float& phase, float step) { phase = wrapPhase (phase + step); }
inline void stepPhase (double& phase, double step) { phase = wrapPhase (phase + step); }
inline void stepPhase (__m128& phase, __m128 step) { phase = wrapPhase (_mm_add_ps (phase, step)); }
inline void stepPhase (__m128d& phase, __m128d step) { phase = wrapPhase (_mm_add_pd (phase, step)); }

#if TW_SIMD_AVX2
__attribute__ ((target ("avx2"))) inline void stepPhase (__m256d& phase, __m256d step)
{
    phase = wrapPhase (_mm256_add_pd (phase, step));
}
#endif

/** std::max (x, floor) in every lane: floor where x < floor, x elsewhere (a NaN x passes
    through, as std::max passes it). maxps returns its second operand unless the first is
    greater, which is exactly that. */
inline __m128 atLeast (__m128 x, __m128 floor) { return _mm_max_ps (floor, x); }
inline __m128 atLeast (__m128 x, float floor) { return atLeast (x, _mm_set1_ps (floor)); }

/** The float member `field` of up to four objects side by side: object k's in lane k, 0 in the
    lanes beyond; for example gatherLanes<&OnePole::state> (left, right). */
template <auto field, typename... Objects>
    requires (sizeof...(Objects) >= 1 && sizeof...(Objects) <= 4)
inline __m128 gatherLanes (const Objects&... objects)
{
    alignas (16) float v[4] { (objects.*field)... };
    return _mm_load_ps (v);
}

/** The inverse of gatherLanes: lane k into the member `field` of object k. */
template <auto field, typename... Objects>
    requires (sizeof...(Objects) >= 1 && sizeof...(Objects) <= 4)
inline void scatterLanes (__m128 lanes, Objects&... objects)
{
    alignas (16) float v[4];
    _mm_store_ps (v, lanes);
    int k = 0;
    ((objects.*field = v[k++]), ...);
}
} // namespace qv
