#pragma once

#include <algorithm>
#include <cstdint>

#include "reverbs/Simd.h"

#include "reverbs/Ring.h"

namespace qv
{
/** Schroeder allpass on a ring: the ring holds the allpass's inner signal v, read at the
    fractional position before this sample's push. g may be positive or negative. Real-time safe. */
inline float ringAllpass (Ring& ring, float position, float g, float x)
{
    const float y = ring.read (position);
    const float v = x + g * y;
    ring.push (v);
    return y - g * v;
}

/** n calls of ringAllpass over x, in place, for a position that Ring::read splits into whole
    (1 .. mask - 3) and fraction: the same bits. Four samples per register wherever all four reads
    lie before the group's first push (whole >= 5) and none of the group's reads and writes wraps;
    one at a time elsewhere. Real-time safe. */
inline void ringAllpassBlock (Ring& ring, int32_t whole, float fraction, float g, float* x, int n)
{
    const int32_t m = ring.mask;
    float* b = ring.buffer.data();
    const __m128 gv = _mm_set1_ps (g);
    const __m128 t = _mm_set1_ps (fraction);
    const int32_t newer = std::max (whole, (int32_t) 2) - 1;
    for (int i = 0; i < n;)
    {
        const int32_t w = ring.writeIndex;
        const int32_t oldest = (w - whole - 2) & m;
        if (whole >= 5 && i + 4 <= n && oldest <= m - 6 && w <= m - 3)
        {
            const __m128 y = Ring::cubicCombine (_mm_loadu_ps (b + oldest), _mm_loadu_ps (b + oldest + 1),
                                                 _mm_loadu_ps (b + oldest + 2), _mm_loadu_ps (b + oldest + 3), t);
            const __m128 v = _mm_add_ps (_mm_loadu_ps (x + i), _mm_mul_ps (gv, y));
            _mm_storeu_ps (b + w, v);
            ring.writeIndex = (w + 4) & m;
            _mm_storeu_ps (x + i, _mm_sub_ps (y, _mm_mul_ps (gv, v)));
            i += 4;
        }
        else
        {
            const float y = _mm_cvtss_f32 (Ring::cubicCombine (_mm_set_ss (ring.tap (whole + 2)), _mm_set_ss (ring.tap (whole + 1)),
                                                               _mm_set_ss (ring.tap (whole)), _mm_set_ss (ring.tap (newer)), t));
            const float v = x[i] + g * y;
            ring.push (v);
            x[i] = y - g * v;
            ++i;
        }
    }
}
/** One sample x through four ring allpasses in series, all with gain g, whose rings share one
    write clock (as readClocked describes them: ring j starts at start[j], has length mask[j] + 1
    and writes at clock & mask[j]), their positions split into whole and fraction as for
    ringAllpassBlock: the same bits as ringAllpassBlock over that one sample for each ring in turn.
    Each read lies before this sample's write into its own ring, so the four reads are done first,
    together in one register: the form for a chain that runs a sample at a time. The caller moves
    the rings' write positions on. Real-time safe. */
inline float ringAllpassChain (float* const* start, const int32_t* mask, uint32_t clock, const int32_t* whole,
                               __m128 fraction, float g, float x)
{
    alignas (16) float y[4];
    _mm_store_ps (y, readClocked (start, mask, clock, whole, fraction));
    for (int j = 0; j < 4; ++j)
    {
        const float v = x + g * y[j];
        start[j][clock & (uint32_t) mask[j]] = v;
        x = y[j] - g * v;
    }
    return x;
}
} // namespace qv
