#pragma once

#include <cmath>

#include <emmintrin.h>

// Which implementation of the transcendental functions the signal path uses:
//   0  the product's own (the default and the only one shipped);
//   1  the C library's float functions, as the signal path called them before it had its own;
//   2  the C library's double functions rounded to float (correctly rounded in practice).
// 1 and 2 exist only for the tests, which build the signal path a second and third time to render
// reference output against which the own functions are compared.
#ifndef TW_MATHS_VARIANT
#define TW_MATHS_VARIANT 0
#endif

namespace qv::maths
{
/** tanh of a float. Real-time safe. */
inline float tanh (float x)
{
#if TW_MATHS_VARIANT == 2
    return (float) std::tanh ((double) x);
#else
    return std::tanh (x);
#endif
}

/** sin of a float argument in radians. Real-time safe. */
inline float sin (float x)
{
#if TW_MATHS_VARIANT == 2
    return (float) std::sin ((double) x);
#else
    return std::sin (x);
#endif
}

/** sin (2 pi phase) for a phase in cycles, evaluated in double precision and rounded to float.
    Real-time safe. */
inline float sinCycles (double phase)
{
    return (float) std::sin (6.283185307179586 * phase);
}

/** The same three functions over arrays (n values each); in and out may be the same array.
    Real-time safe. */
inline void tanh (const float* in, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = tanh (in[i]);
}

inline void sin (const float* in, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = sin (in[i]);
}

inline void sinCycles (const double* phase, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = sinCycles (phase[i]);
}

/** The same three functions on SSE2 registers, lane by lane; sinCycles takes the four phases as two
    pairs (lanes 0-1, then 2-3). Real-time safe. */
inline __m128 tanh (__m128 x)
{
    alignas (16) float v[4];
    _mm_store_ps (v, x);
    tanh (v, v, 4);
    return _mm_load_ps (v);
}

inline __m128 sin (__m128 x)
{
    alignas (16) float v[4];
    _mm_store_ps (v, x);
    sin (v, v, 4);
    return _mm_load_ps (v);
}

inline __m128 sinCycles (__m128d phase01, __m128d phase23)
{
    alignas (16) double p[4];
    _mm_store_pd (p, phase01);
    _mm_store_pd (p + 2, phase23);
    alignas (16) float v[4];
    sinCycles (p, v, 4);
    return _mm_load_ps (v);
}
} // namespace qv::maths
