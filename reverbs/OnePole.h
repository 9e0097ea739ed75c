#pragma once

#include <cmath>

#include "reverbs/Lanes.h"

namespace qv
{
/** One-pole low-pass: state follows the input by coef per sample. y - state after a step is the
    matching high band. A fresh one (coef 1) passes its input straight through.

    - setCutoff (corner fc and sample rate fs in Hz; callers keep fc inside 10 Hz .. 0.49 fs):
      real-time safe.
    - process (one sample): real-time safe; returns the new state. */
class OnePole
{
public:
    void setCutoff (float fc, float fs) { coef = 1.0f - std::exp (-twoPi<float> * fc / fs); }

    float process (float x)
    {
        state = state + (x - state) * coef;
        return state;
    }

    float state = 0.0f;
    float coef = 1.0f;
};
} // namespace qv
