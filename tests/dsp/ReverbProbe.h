#pragma once

// Helpers shared by the reverb algorithm tests: the parameters the bank hands an algorithm for a
// reverb type, algorithms made ready to play, test signals, rendering, band filtering and
// decay-time measurement, and the checks every algorithm has to pass in the same way (stable and
// decaying after loud noise, holding when frozen, silent after a reset, reads inside their rings,
// finite and bounded through a host's sample-rate changes).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/ReverbBank.h"
#include "engine/ReverbNames.h"
#include "engine/SpringTank.h"
#include "reverbs/Algorithm.h"
#include "reverbs/Biquad.h"

namespace probe
{
inline constexpr double kPi = 3.14159265358979323846;

/** The parameters the reverb bank sets for reverb type `type`. */
inline qv::AlgoParams paramsForType (int type) { return tw::paramsForRow (tw::kRevPresets[(size_t) type]); }

/** The settings of reverb type `type`, with shapeA, shapeB and size replaced where given
    (non-negative), for block path tests at the controls' extremes. */
inline qv::AlgoParams paramsWith (int type, float shapeA, float shapeB, float size)
{
    qv::AlgoParams p = paramsForType (type);
    if (shapeA >= 0.0f)
        p.shapeA = shapeA;
    if (shapeB >= 0.0f)
        p.shapeB = shapeB;
    if (size >= 0.0f)
        p.size = size;
    return p;
}

/** p at the largest size and deepest modulation: the setting whose reads reach furthest back. */
inline qv::AlgoParams largest (qv::AlgoParams p)
{
    p.size = 1.0f;
    p.modDepth = 1.0f;
    return p;
}

/** Lets gliding lengths reach the sizes just set, then clears the signal; the algorithm is then
    in the state of one that has been running this setting for a while. */
inline void settle (qv::Algorithm& algo, int samples = 20000)
{
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < samples; ++i)
        algo.process (0.0f, 0.0f, l, r);
    algo.reset();
}

/** algo prepared for fs, reset and set to p, as a host starts it. */
template <class Algo>
std::unique_ptr<Algo> prepared (std::unique_ptr<Algo> algo, const qv::AlgoParams& p, double fs = 48000.0)
{
    algo->prepare (fs);
    algo->reset();
    algo->set (p);
    return algo;
}

template <class Algo>
std::unique_ptr<Algo> prepared (const qv::AlgoParams& p, double fs = 48000.0)
{
    return prepared (std::make_unique<Algo>(), p, fs);
}

/** A prepared Algo that has also settled into p (see settle). */
template <class Algo>
std::unique_ptr<Algo> settled (const qv::AlgoParams& p, double fs = 48000.0, int samples = 20000)
{
    auto algo = prepared<Algo> (p, fs);
    settle (*algo, samples);
    return algo;
}

struct Stereo
{
    std::vector<float> l, r;
};

/** Left and right input of sample i. */
using Input = std::function<std::pair<float, float> (int)>;

/** Runs n samples through an algorithm (or anything with its processBlock signature), one
    sample per call. */
template <class Processor>
Stereo render (Processor& algo, int n, const Input& input)
{
    Stereo out;
    out.l.resize ((size_t) n);
    out.r.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const auto [inL, inR] = input (i);
        algo.processBlock (&inL, &inR, &out.l[(size_t) i], &out.r[(size_t) i], 1);
    }
    return out;
}

inline std::pair<float, float> impulse (int i) { return { i == 0 ? 1.0f : 0.0f, i == 0 ? 1.0f : 0.0f }; }

inline std::pair<float, float> silence (int) { return { 0.0f, 0.0f }; }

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

/** Noise times `level` for the first `samples` samples, silence after; the right input is the
    left times `right`. Each call starts the same noise afresh. */
inline Input noiseBurst (int samples, float level = 1.0f, float right = 1.0f)
{
    return [noise = Noise(), samples, level, right] (int i) mutable {
        const float x = i < samples ? level * noise.next() : 0.0f;
        return std::pair<float, float> { x, right * x };
    };
}

/** Different noise on the left and the right, without end. */
inline Input stereoNoise()
{
    return [noise = Noise()] (int) mutable {
        const float l = noise.next();
        const float r = noise.next();
        return std::pair<float, float> { l, r };
    };
}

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

/** Reverberation time of a stereo impulse response between lowHz and highHz. */
inline double bandT60 (const Stereo& ir, float lowHz, float highHz, float fs)
{
    return t60Seconds (bandPass (ir.l, lowHz, highHz, fs), bandPass (ir.r, lowHz, highHz, fs), fs);
}

inline double energy (const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        e += (double) x[i] * x[i];
    return e;
}

/** Energy of both channels in [from, to). */
inline double energy (const Stereo& s, size_t from, size_t to) { return energy (s.l, from, to) + energy (s.r, from, to); }

inline double dB (double powerRatio) { return 10.0 * std::log10 (powerRatio); }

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

/** Index of the first sample that is not exactly zero, -1 for none. */
inline int onset (const std::vector<float>& y)
{
    for (size_t i = 0; i < y.size(); ++i)
        if (y[i] != 0.0f)
            return (int) i;
    return -1;
}

/** Index of the first sample on which either channel is not exactly zero, -1 for none. */
inline int onset (const Stereo& s)
{
    for (size_t i = 0; i < s.l.size(); ++i)
        if (s.l[i] != 0.0f || s.r[i] != 0.0f)
            return (int) i;
    return -1;
}

/** A reverb type's name as a test name may carry it: "BIG HALL" becomes "BIG_HALL". */
inline std::string typeName (int type)
{
    std::string s = tw::kReverbNames[(size_t) type];
    std::replace (s.begin(), s.end(), ' ', '_');
    return s;
}

/** Names the instances of a suite whose parameter is a reverb type. */
struct TypeName
{
    template <class Info>
    std::string operator() (const Info& info) const { return typeName (info.param); }
};

/** Names the instances of a suite whose parameter has a sample rate `fs`. */
struct RateName
{
    template <class Info>
    std::string operator() (const Info& info) const { return std::to_string ((int) info.param.fs); }
};

/** Names the instances of a suite whose parameter has a `name`. */
struct CaseName
{
    template <class Info>
    std::string operator() (const Info& info) const { return std::string (info.param.name); }
};

/** Names the instances of a suite by their parameter's printed form (its PrintTo) made a test
    name: "size 0.5, dampHz -100" becomes "size_0_5_dampHz_minus100". */
struct PrintedName
{
    template <class Info>
    std::string operator() (const Info& info) const
    {
        const std::string printed = ::testing::PrintToString (info.param);
        std::string name;
        for (size_t i = 0; i < printed.size(); ++i)
        {
            const unsigned char c = (unsigned char) printed[i];
            if (std::isalnum (c))
                name += (char) c;
            else if (c == '-' && i + 1 < printed.size() && std::isdigit ((unsigned char) printed[i + 1]))
                name += (name.empty() || name.back() == '_') ? "minus" : "_minus";
            else if (! name.empty() && name.back() != '_')
                name += '_';
        }
        while (! name.empty() && name.back() == '_')
            name.pop_back();
        return name;
    }
};

/** The ring size an algorithm is expected to allocate at a sample rate. */
struct RingCase
{
    double fs;
    size_t size;
};

inline void PrintTo (const RingCase& c, std::ostream* os) { *os << c.fs << " Hz"; }

/** At the largest size and deepest modulation (see largest) every line's deepest read, its
    length plus twice the swing and the cubic read's neighbours, stays clear of the read's clamp. */
template <class Network>
void expectLinesInsideRings (const Network& fdn, double fs)
{
    for (size_t i = 0; i < std::size (fdn.lineMask); ++i)
        EXPECT_LE (fdn.target[i] + 2.0f * fdn.modDepth[i] + 2.0f, (float) (fdn.lineMask[i] - 3)) << fs;
}

/** Half a second of loud noise at 48 kHz, the input of the stability checks. */
inline constexpr int kLoudBurst = 24000;

/** Half a second of loud noise (times level; the right input is the left times right), then
    `tail` samples of silence, through algo at 48 kHz. */
inline Stereo burstThenSilence (qv::Algorithm& algo, int tail, float level = 1.0f, float right = 1.0f)
{
    return render (algo, kLoudBurst + tail, noiseBurst (kLoudBurst, level, right));
}

/** The output of burstThenSilence is finite and bounded, and its last 0.1 s is more than 50 dB
    below the 0.1 s right after the noise stopped. */
inline void expectStableAndDecaying (const Stereo& out)
{
    ASSERT_TRUE (allFinite (out));
    EXPECT_LT (peak (out), 4.0f);
    const size_t window = 4800; // 0.1 s
    const size_t start = (size_t) kLoudBurst;
    const size_t end = out.l.size();
    const double atStop = energy (out, start, start + window);
    const double atEnd = energy (out, end - window, end);
    EXPECT_GT (atStop, 0.0);
    EXPECT_LT (dB (atEnd / atStop), -50.0);
}

/** Two instances set to p hear the same half second of noise; then both freeze, and for `seconds`
    seconds one (`fed`) hears noise, its right input the left times `right`, while the other
    (`quiet`) hears silence. A frozen algorithm ignores its input: the two outputs must stay
    identical and finite. `held` receives the energy of each frozen second. Call through
    ASSERT_NO_FATAL_FAILURE. */
inline void holdFrozen (qv::Algorithm& fed, qv::Algorithm& quiet, qv::AlgoParams p, int seconds,
                        std::vector<double>& held, float right = 1.0f)
{
    const int fs = 48000;
    Noise noise;
    for (int i = 0; i < fs / 2; ++i)
    {
        const float x = noise.next();
        float l = 0.0f, r = 0.0f;
        fed.process (x, x, l, r);
        quiet.process (x, x, l, r);
    }
    p.freeze = true;
    fed.set (p);
    quiet.set (p);

    held.clear();
    for (int s = 0; s < seconds; ++s)
    {
        double e = 0.0;
        for (int i = 0; i < fs; ++i)
        {
            const float x = noise.next();
            float fl = 0.0f, fr = 0.0f, ql = 0.0f, qr = 0.0f;
            fed.process (x, right * x, fl, fr);
            quiet.process (0.0f, 0.0f, ql, qr);
            ASSERT_EQ (fl, ql) << "second " << s << ", sample " << i;
            ASSERT_EQ (fr, qr) << "second " << s << ", sample " << i;
            ASSERT_TRUE (std::isfinite (fl) && std::isfinite (fr)) << "second " << s << ", sample " << i;
            e += (double) fl * fl + (double) fr * fr;
        }
        held.push_back (e);
    }
}

/** The change in dB from second `from` of held to its last second lies between lowDb and highDb. */
inline void expectLevelChange (const std::vector<double>& held, size_t from, double lowDb, double highDb)
{
    ASSERT_GT (held.size(), from);
    const double change = dB (held.back() / held[from]);
    EXPECT_GT (change, lowDb);
    EXPECT_LT (change, highDb);
}

/** After `played` samples of input and a reset, `silent` samples of silence in give exact
    silence out: nothing heard before the reset survives it. */
template <class Processor>
void expectSilentAfterReset (Processor& algo, int played, const Input& input, int silent)
{
    render (algo, played, input);
    algo.reset();
    const Stereo out = render (algo, silent, silence);
    EXPECT_EQ (onset (out), -1);
}

/** A host changing its rate: 96 kHz, then 44.1 kHz, then 22.05 kHz. */
inline constexpr double kRateChanges[] { 96000.0, 44100.0, 22050.0 };

/** Half a second of noise at half level from `noise`, then silence, at the rate fs. */
inline Input halfSecondOfNoise (Noise& noise, double fs)
{
    const int burst = (int) (0.5 * fs);
    return [&noise, burst] (int i) {
        const float x = i < burst ? 0.5f * noise.next() : 0.0f;
        return std::pair<float, float> { x, x };
    };
}

/** out is finite, bounded and clearly audible. */
inline void expectFiniteBoundedAndAudible (const Stereo& out, const std::string& when)
{
    EXPECT_TRUE (allFinite (out)) << when;
    EXPECT_LT (peak (out), 4.0f) << when;
    EXPECT_GT (peak (out), 0.01f) << when;
}

/** One instance through the rate changes, as a host would drive it: at each rate prepared, reset
    and set to p, then `seconds` of half a second of noise and silence, which must stay finite,
    bounded and audible. atEachRate(fs) then runs the algorithm's own checks. */
inline void expectRateChangesStayFiniteAndBounded (qv::Algorithm& algo, const qv::AlgoParams& p, double seconds = 1.0,
                                                   const std::function<void (double)>& atEachRate = {})
{
    Noise noise;
    for (double fs : kRateChanges)
    {
        algo.prepare (fs);
        algo.reset();
        algo.set (p);
        const Stereo out = render (algo, (int) (seconds * fs), halfSecondOfNoise (noise, fs));
        expectFiniteBoundedAndAudible (out, "at " + std::to_string ((int) fs) + " Hz");
        if (atEachRate)
            atEachRate (fs);
    }
}
} // namespace probe
