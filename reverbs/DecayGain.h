#pragma once

#include "reverbs/Maths.h"

namespace qv
{
/** Per-pass gain of a feedback loop of delaySamples samples that shall fall by 60 dB in t60
    seconds: 10^(-3 (d / fs) / T60). Callers floor t60 and cap the result as their loops need.
    Real-time safe. */
inline float decayGain (float delaySamples, float sampleRate, float t60)
{
    return maths::exp10 (((delaySamples / sampleRate) * -3.0f) / t60);
}
} // namespace qv
