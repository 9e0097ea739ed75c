#pragma once

#include "reverbs/Simd.h"

#include "reverbs/Biquad.h"
#include "reverbs/Lanes.h"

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
    explicit BiquadLanes (const Filters&... filters)
        : b0 (gatherLanes<&Biquad::b0> (filters...)), b1 (gatherLanes<&Biquad::b1> (filters...)),
          b2 (gatherLanes<&Biquad::b2> (filters...)), a1 (gatherLanes<&Biquad::a1> (filters...)),
          a2 (gatherLanes<&Biquad::a2> (filters...)), z1 (gatherLanes<&Biquad::z1> (filters...)),
          z2 (gatherLanes<&Biquad::z2> (filters...))
    {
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
    void storeStates (Filters&... filters) const
    {
        scatterLanes<&Biquad::z1> (z1, filters...);
        scatterLanes<&Biquad::z2> (z2, filters...);
    }

    void clearStates() { z1 = z2 = _mm_setzero_ps(); }

    __m128 b0, b1, b2, a1, a2;
    __m128 z1, z2;
};
} // namespace qv
