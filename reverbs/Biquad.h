#pragma once

#include <cmath>
#include <type_traits>

#include "reverbs/Lanes.h"
#include "reverbs/Maths.h"

namespace qv
{
/** One second-order section in transposed direct form II (coefficients normalised to a0 = 1), and
    its designs from the audio cookbook. A fresh one passes its input through. Designing keeps z1
    and z2, so a running filter can be retuned without a click.

    Each design computes in one precision and stores floats. The low- and high-pass compute in
    the precision of their arguments: the reverb library designs in float, the engine's fixed
    filters in double, so that their low corners stay accurate at high sample rates; the shelves
    and the peak always compute in double.

    - setLowPass / setHighPass (corner fc in Hz, quality q, sample rate fs in Hz; callers keep fc
      inside 10 Hz .. 0.45 fs): real-time safe.
    - setLowShelf / setHighShelf (corner in Hz, gain in dB, shelf slope 0.8) and setPeak (centre
      in Hz, gain at the centre in dB, quality q): real-time safe.
    - process (one sample): real-time safe. */
class Biquad
{
public:
    template <typename T>
    void setLowPass (T fc, T q, T fs)
    {
        T c {}, alpha {};
        passBand (fc, q, fs, c, alpha);
        store<T> ((T (1) - c) * T (0.5), T (1) - c, (T (1) - c) * T (0.5), T (1) + alpha, T (-2) * c, T (1) - alpha);
    }

    template <typename T>
    void setHighPass (T fc, T q, T fs)
    {
        T c {}, alpha {};
        passBand (fc, q, fs, c, alpha);
        store<T> ((T (1) + c) * T (0.5), -(T (1) + c), (T (1) + c) * T (0.5), T (1) + alpha, T (-2) * c, T (1) - alpha);
    }

    void setLowShelf (double hz, double gainDb, double fs)
    {
        double A = 0.0, cs = 0.0, k = 0.0;
        shelf (hz, gainDb, fs, A, cs, k);
        store<double> (A * ((A + 1.0) - (A - 1.0) * cs + k), 2.0 * A * ((A - 1.0) - (A + 1.0) * cs),
                       A * ((A + 1.0) - (A - 1.0) * cs - k), (A + 1.0) + (A - 1.0) * cs + k,
                       -2.0 * ((A - 1.0) + (A + 1.0) * cs), (A + 1.0) + (A - 1.0) * cs - k);
    }

    void setHighShelf (double hz, double gainDb, double fs)
    {
        double A = 0.0, cs = 0.0, k = 0.0;
        shelf (hz, gainDb, fs, A, cs, k);
        store<double> (A * ((A + 1.0) + (A - 1.0) * cs + k), -2.0 * A * ((A - 1.0) + (A + 1.0) * cs),
                       A * ((A + 1.0) + (A - 1.0) * cs - k), (A + 1.0) - (A - 1.0) * cs + k,
                       2.0 * ((A - 1.0) - (A + 1.0) * cs), (A + 1.0) - (A - 1.0) * cs - k);
    }

    void setPeak (double hz, double gainDb, double q, double fs)
    {
        const double A = std::pow (10.0, gainDb / 40.0);
        const double w0 = twoPi<double> * hz / fs;
        const double cs = std::cos (w0);
        const double alpha = std::sin (w0) / (2.0 * q);
        store<double> (1.0 + alpha * A, -2.0 * cs, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cs, 1.0 - alpha / A);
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
    template <typename T>
    void store (T nb0, T nb1, T nb2, T na0, T na1, T na2)
    {
        b0 = static_cast<float> (nb0 / na0);
        b1 = static_cast<float> (nb1 / na0);
        b2 = static_cast<float> (nb2 / na0);
        a1 = static_cast<float> (na1 / na0);
        a2 = static_cast<float> (na2 / na0);
    }

    template <typename T>
    static void passBand (T fc, T q, T fs, T& c, T& alpha)
    {
        static_assert (std::is_same_v<T, float> || std::is_same_v<T, double>);
        const T w = twoPi<T> * fc / fs;
        T s {};
        if constexpr (std::is_same_v<T, float>)
        {
            maths::sincos (w, s, c);
        }
        else
        {
            s = std::sin (w);
            c = std::cos (w);
        }
        alpha = s / (T (2) * q);
    }

    /** What both shelves share: the amplitude A, cos w0 and 2 sqrt (A) alpha, with the slope's
        1 / 0.8 - 1 written as 0.25. */
    static void shelf (double hz, double gainDb, double fs, double& A, double& cs, double& k)
    {
        A = std::pow (10.0, gainDb / 40.0);
        const double w0 = twoPi<double> * hz / fs;
        cs = std::cos (w0);
        const double alpha = std::sin (w0) / 2.0 * std::sqrt ((A + 1.0 / A) * 0.25 + 2.0);
        k = 2.0 * std::sqrt (A) * alpha;
    }
};
} // namespace qv
