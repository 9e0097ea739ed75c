#pragma once

#include <emmintrin.h>

#include "reverbs/Biquad.h"

namespace qv
{
/** Up to four Biquads side by side in the lanes of one SSE2 register, typically the two channels
    of a stereo filter: lane k is the k-th filter given to the constructor. Each lane computes
    exactly Biquad::process's operations in their order, so the lanes give the bits of the filters
    run one at a time. Lanes beyond the given filters have zero coefficients and state and
    output 0.

    Loaded from the filters once per block, run with the states in registers, and its states
    stored back at the end (storeStates); the filters' coefficients are not touched.

    - constructor, process, storeStates, clearStates: real-time safe. */
class BiquadLanes
{
public:
    template <typename... Filters>
        requires (sizeof...(Filters) >= 1 && sizeof...(Filters) <= 4)
    explicit BiquadLanes (const Filters&... filters)
    {
        const Biquad* f[] { &filters... };
        alignas (16) float c[7][4] {};
        for (int k = 0; k < (int) sizeof...(Filters); ++k)
        {
            c[0][k] = f[k]->b0;
            c[1][k] = f[k]->b1;
            c[2][k] = f[k]->b2;
            c[3][k] = f[k]->a1;
            c[4][k] = f[k]->a2;
            c[5][k] = f[k]->z1;
            c[6][k] = f[k]->z2;
        }
        b0 = _mm_load_ps (c[0]);
        b1 = _mm_load_ps (c[1]);
        b2 = _mm_load_ps (c[2]);
        a1 = _mm_load_ps (c[3]);
        a2 = _mm_load_ps (c[4]);
        z1 = _mm_load_ps (c[5]);
        z2 = _mm_load_ps (c[6]);
    }

    /** One sample in every lane. */
    __m128 process (__m128 x)
    {
        const __m128 y = _mm_add_ps (_mm_mul_ps (b0, x), z1);
        z1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1, x), _mm_mul_ps (a1, y)), z2);
        z2 = _mm_sub_ps (_mm_mul_ps (b2, x), _mm_mul_ps (a2, y));
        return y;
    }

    /** Writes the lanes' states back into the filters, in the constructor's order. */
    template <typename... Filters>
        requires (sizeof...(Filters) >= 1 && sizeof...(Filters) <= 4)
    void storeStates (Filters&... filters) const
    {
        Biquad* f[] { &filters... };
        alignas (16) float s[2][4];
        _mm_store_ps (s[0], z1);
        _mm_store_ps (s[1], z2);
        for (int k = 0; k < (int) sizeof...(Filters); ++k)
        {
            f[k]->z1 = s[0][k];
            f[k]->z2 = s[1][k];
        }
    }

    void clearStates() { z1 = z2 = _mm_setzero_ps(); }

    __m128 b0, b1, b2, a1, a2;
    __m128 z1, z2;
};
} // namespace qv
