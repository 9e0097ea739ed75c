#pragma once

// Helpers shared by the reverb algorithm tests: the parameters the bank hands an algorithm for a
// reverb type, rendering, band filtering and decay-time measurement.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/ReverbBank.h"
#include "engine/SpringTank.h"
#include "reverbs/Algorithm.h"
#include "reverbs/Biquad.h"

namespace probe
{
/** Stands in for every algorithm of a bank and remembers what the bank last set. */
class ParamRecorder : public qv::Algorithm
{
public:
    explicit ParamRecorder (qv::AlgoParams& sinkIn) : sink (sinkIn) {}
    void prepare (double) override {}
    void reset() override {}
    void set (const qv::AlgoParams& p) override { sink = p; }
    void process (float, float, float& l, float& r) override { l = r = 0.0f; }

private:
    qv::AlgoParams& sink;
};

/** The parameters the reverb bank sets for reverb type `type`, taken from a real bank. */
inline qv::AlgoParams paramsForType (int type)
{
    qv::AlgoParams captured;
    tw::ReverbBank bank ([&captured] (int) {
        return std::make_unique<ParamRecorder> (captured);
    });
    bank.prepare (48000.0f);
    bank.setType (type);
    return captured;
}

/** Lets gliding lengths reach the sizes just set, then clears the signal; the algorithm is then
    in the state of one that has been running this setting for a while. */
inline void settle (qv::Algorithm& algo)
{
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < 20000; ++i)
        algo.process (0.0f, 0.0f, l, r);
    algo.reset();
}

struct Stereo
{
    std::vector<float> l, r;
};

/** Runs n samples through an algorithm; input (i) gives the left and right input of sample i. */
inline Stereo render (qv::Algorithm& algo, int n, const std::function<std::pair<float, float> (int)>& input)
{
    Stereo out;
    out.l.resize ((size_t) n);
    out.r.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const auto [inL, inR] = input (i);
        algo.process (inL, inR, out.l[(size_t) i], out.r[(size_t) i]);
    }
    return out;
}

inline std::pair<float, float> impulse (int i) { return { i == 0 ? 1.0f : 0.0f, i == 0 ? 1.0f : 0.0f }; }

/** Reproducible white noise in -1..1. */
class Noise
{
public:
    explicit Noise (uint32_t seed = 12345u) : state (seed) {}
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return (float) (state >> 8) * (2.0f / 16777216.0f) - 1.0f;
    }

private:
    uint32_t state;
};

/** Band-pass of two high-pass and two low-pass sections, steep enough to isolate a decay band. */
inline std::vector<float> bandPass (const std::vector<float>& x, float lowHz, float highHz, float fs)
{
    qv::Biquad hp[2], lp[2];
    for (int k = 0; k < 2; ++k)
    {
        hp[k].setHighPass (lowHz, 0.7f, fs);
        lp[k].setLowPass (highHz, 0.7f, fs);
    }
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = lp[1].process (lp[0].process (hp[1].process (hp[0].process (x[i]))));
    return y;
}

/** Reverberation time from the backward-integrated energy of an impulse response (both
    channels), extrapolated from the fall between -5 and -25 dB. Returns 0 when the response never
    falls that far. */
inline double t60Seconds (const std::vector<float>& l, const std::vector<float>& r, float fs)
{
    std::vector<double> edc (l.size() + 1, 0.0);
    for (size_t i = l.size(); i-- > 0;)
        edc[i] = edc[i + 1] + (double) l[i] * l[i] + (double) r[i] * r[i];

    const double total = edc[0];
    if (total <= 0.0)
        return 0.0;

    auto crossing = [&] (double db) -> double {
        const double level = total * std::pow (10.0, db / 10.0);
        for (size_t i = 0; i < l.size(); ++i)
            if (edc[i] < level)
                return (double) i;
        return -1.0;
    };
    const double t5 = crossing (-5.0);
    const double t25 = crossing (-25.0);
    if (t5 < 0.0 || t25 < 0.0)
        return 0.0;
    return 3.0 * (t25 - t5) / (double) fs;
}

inline double energy (const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        e += (double) x[i] * x[i];
    return e;
}

inline bool allFinite (const Stereo& s)
{
    for (size_t i = 0; i < s.l.size(); ++i)
        if (! std::isfinite (s.l[i]) || ! std::isfinite (s.r[i]))
            return false;
    return true;
}

inline float peak (const Stereo& s, size_t from = 0)
{
    float m = 0.0f;
    for (size_t i = from; i < s.l.size(); ++i)
        m = std::max ({ m, std::abs (s.l[i]), std::abs (s.r[i]) });
    return m;
}
} // namespace probe
