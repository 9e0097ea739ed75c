#pragma once

#include "reverbs/Simd.h"

#include "reverbs/Lanes.h"
#include "reverbs/OnePole.h"

namespace qv
{
/** Up to four OnePoles side by side in the lanes of one SSE2 register: lane k is the k-th filter
    given to the constructor. Each lane computes exactly OnePole::process's operations, so the lanes
    give the bits of the filters run one at a time. Lanes beyond the given filters have zero
    coefficient and state and output 0.

    Loaded from the filters once per block, run with the states in registers, and its states
    stored back at the end (storeStates); the filters' coefficients are not touched.

    - constructor, process, storeStates, clearStates: real-time safe. */
class OnePoleLanes
{
public:
    template <typename... Filters>
    explicit OnePoleLanes (const Filters&... filters)
        : coef (gatherLanes<&OnePole::coef> (filters...)), state (gatherLanes<&OnePole::state> (filters...))
    {
    }

    /** One sample in every lane; returns the new states. */
    __m128 process (__m128 x)
    {
        state = _mm_add_ps (state, _mm_mul_ps (_mm_sub_ps (x, state), coef));
        return state;
    }

    /** Writes the lanes' states back into the filters, in the constructor's order. */
    template <typename... Filters>
    void storeStates (Filters&... filters) const
    {
        scatterLanes<&OnePole::state> (state, filters...);
    }

    void clearStates() { state = _mm_setzero_ps(); }

    __m128 coef;
    __m128 state;
};
} // namespace qv
