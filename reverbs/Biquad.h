#pragma once

#include <cmath>

#include "reverbs/Lanes.h"
#include "reverbs/Maths.h"

namespace qv
{
/** One second-order section in transposed direct form II (coefficients normalised to a0 = 1),
    designed in single precision from the audio-cookbook low- and high-pass. A fresh one passes its
    input through. Designing keeps z1 and z2, so a running filter can be retuned without a click.

    - setLowPass / setHighPass (corner fc in Hz, quality q, sample rate fs in Hz; callers keep fc
      inside 10 Hz .. 0.45 fs): real-time safe.
    - process (one sample): real-time safe. */
class Biquad
{
public:
    void setLowPass (float fc, float q, float fs)
    {
        float c = 0.0f, alpha = 0.0f;
        design (fc, q, fs, c, alpha);
        const float a0 = 1.0f + alpha;
        b0 = ((1.0f - c) * 0.5f) / a0;
        b1 = (1.0f - c) / a0;
        b2 = b0;
        a1 = (-2.0f * c) / a0;
        a2 = (1.0f - alpha) / a0;
    }

    void setHighPass (float fc, float q, float fs)
    {
        float c = 0.0f, alpha = 0.0f;
        design (fc, q, fs, c, alpha);
        const float a0 = 1.0f + alpha;
        b0 = ((1.0f + c) * 0.5f) / a0;
        b1 = -(1.0f + c) / a0;
        b2 = b0;
        a1 = (-2.0f * c) / a0;
        a2 = (1.0f - alpha) / a0;
    }

    float process (float x)
    {
        const float y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;

private:
    static void design (float fc, float q, float fs, float& c, float& alpha)
    {
        const float w = twoPi<float> * fc / fs;
        float s = 0.0f;
        maths::sincos (w, s, c);
        alpha = s / (2.0f * q);
    }
};
} // namespace qv
