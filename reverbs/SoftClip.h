#pragma once

#include "reverbs/Simd.h"

namespace qv
{
/** The cubic's coefficient, -4/27 rounded to float, and where the curve meets +-1. */
inline constexpr float kSoftClipCubic = -0.14814815f;
inline constexpr float kSoftClipKnee = 1.5f;

/** Cubic soft clipper v - (4/27) v^3: unit slope at 0, meets +-1 with zero slope at +-1.5 and
    holds there; a NaN passes through. Real-time safe. */
inline float softClip (float v)
{
    if (v > kSoftClipKnee)
        return 1.0f;
    if (v < -kSoftClipKnee)
        return -1.0f;
    return v * kSoftClipCubic * v * v + v;
}

/** softClip in every lane, each with the bits of the scalar form. Real-time safe. */
inline __m128 softClip (__m128 v)
{
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 curve = _mm_add_ps (_mm_mul_ps (_mm_mul_ps (_mm_mul_ps (v, _mm_set1_ps (kSoftClipCubic)), v), v), v);
    const __m128 high = _mm_cmpgt_ps (v, _mm_set1_ps (kSoftClipKnee));
    const __m128 low = _mm_cmplt_ps (v, _mm_set1_ps (-kSoftClipKnee));
    const __m128 clipped = _mm_or_ps (_mm_and_ps (low, _mm_set1_ps (-1.0f)), _mm_andnot_ps (low, curve));
    return _mm_or_ps (_mm_and_ps (high, one), _mm_andnot_ps (high, clipped));
}
} // namespace qv
