#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reverbs/Gate.h"
#include "tests/dsp/ReverbProbe.h"

namespace
{
enum
{
    kTightGate = 21,
    kBigGate = 22,
    kSlapGate = 23
};

std::unique_ptr<qv::Gate> makeGate (const qv::AlgoParams& p, double fs) { return probe::prepared<qv::Gate> (p, fs); }

// The gate's timing, read off the output: a twin with the lowest threshold hears the same input
// through the same network and is held open by a quiet background tone that stays below the
// threshold of the gate under test. Both outputs are the same network output times each gate's
// gain, so their ratio is the gain of the gate under test, sample by sample (-1 where the twin is
// silent). loud (i) is the sample that replaces the tone at i, or 0 to keep the tone; the gate
// under test must give exact silence before sample quietUntil.
std::vector<float> gateGain (const qv::AlgoParams& p, double fs, int n, int quietUntil,
                             const std::function<float (int)>& loud)
{
    qv::AlgoParams open = p;
    open.shapeB = 0.0f; // -60 dB, below the background tone
    auto gate = makeGate (p, fs);
    auto twin = makeGate (open, fs);

    std::vector<float> g ((size_t) n, -1.0f);
    for (int i = 0; i < n; ++i)
    {
        float x = 0.005f * (float) std::sin (2.0 * probe::kPi * 440.0 * i / fs);
        if (loud (i) != 0.0f)
            x = loud (i);
        float l = 0.0f, r = 0.0f, tl = 0.0f, tr = 0.0f;
        gate->process (x, x, l, r);
        twin->process (x, x, tl, tr);
        if (! (std::isfinite (l) && std::isfinite (r)) || (i < quietUntil && (l != 0.0f || r != 0.0f)))
        {
            ADD_FAILURE() << "sample " << i << ": " << l << ", " << r;
            return {};
        }
        if (std::abs (tl) > 1.0e-20f)
            g[(size_t) i] = l / tl;
    }
    return g;
}

/** The first sample from `from` on whose gain satisfies pred, or -1. */
template <class Pred>
int firstWhere (const std::vector<float>& g, int from, Pred pred)
{
    for (int i = from; i < (int) g.size(); ++i)
        if (g[(size_t) i] >= 0.0f && pred (g[(size_t) i]))
            return i;
    return -1;
}

struct TimingCase
{
    const char* name;
    int type;
    double fs;
    int pulses;   ///< loud pulses, 1 for a single click
    int spacing;  ///< samples between pulses
    float amplitude;
};

void PrintTo (const TimingCase& c, std::ostream* os) { *os << c.name; }

class GateTiming : public ::testing::TestWithParam<TimingCase>
{
};

TEST_P (GateTiming, OpensHoldsAndClosesOnTheOutput)
{
    const TimingCase c = GetParam();
    const qv::AlgoParams p = probe::paramsForType (c.type);
    // Samples at this rate for a number of samples at 48 kHz.
    const double perRate = c.fs / 48000.0;

    const int t0 = (int) (0.5 * c.fs);
    const int lastPulse = t0 + (c.pulses - 1) * c.spacing;

    // Where the gate should turn: the envelope falls by 0.9995 a sample at 48 kHz (the same
    // fall per second at every rate) from the last pulse, the hold runs from the last sample it
    // is above the threshold.
    const double threshold = std::pow (10.0, (46.0 * p.shapeB - 60.0) / 20.0);
    ASSERT_LT (0.005, threshold) << "the background must stay below the gate's threshold";
    const int aboveFor = (int) std::floor (std::log (threshold / c.amplitude) / (std::log (0.9995) / perRate));
    const int hold = (int) ((0.04 + 0.86 * p.shapeA) * c.fs);
    const int release = lastPulse + aboveFor + hold; // first sample with the gate's target closed

    const int n = release + (int) (4000 * perRate);
    const std::vector<float> g = gateGain (p, c.fs, n, t0, [&] (int i) {
        return i >= t0 && i <= lastPulse && (i - t0) % c.spacing == 0 ? c.amplitude : 0.0f;
    });
    ASSERT_EQ ((int) g.size(), n) << "closed before the first pulse, finite after it";

    // Opening: 90 % after about 114 samples at 48 kHz (a 50-sample time constant), 2.4 ms.
    const int opened = firstWhere (g, t0, [] (float v) { return v >= 0.9f; });
    EXPECT_NEAR (opened - t0, 113 * perRate, 3 * perRate);

    // Open all through the hold.
    float lowestOpen = 1.0f;
    for (int i = t0 + (int) (300 * perRate); i < release - 1; ++i)
        if (g[(size_t) i] >= 0.0f)
            lowestOpen = std::min (lowestOpen, g[(size_t) i]);
    EXPECT_GT (lowestOpen, 0.99f);

    // Closing: half gain about 277 samples at 48 kHz after the hold ends (a 400-sample time
    // constant), 5.8 ms, and more than 40 dB down 2000 samples (42 ms) after it.
    const int half = firstWhere (g, t0 + (int) (300 * perRate), [] (float v) { return v < 0.5f; });
    EXPECT_NEAR (half - release, 276 * perRate, 8 * perRate);
    float highestClosed = 0.0f;
    for (int i = release + (int) (2000 * perRate); i < n; ++i)
        if (g[(size_t) i] >= 0.0f)
            highestClosed = std::max (highestClosed, g[(size_t) i]);
    EXPECT_LT (highestClosed, 0.01f);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, GateTiming,
    ::testing::Values (TimingCase { "TightClick48k", kTightGate, 48000.0, 1, 1, 0.5f },
                       TimingCase { "BigClick48k", kBigGate, 48000.0, 1, 1, 1.0f },
                       TimingCase { "SlapClick96k", kSlapGate, 96000.0, 1, 1, 0.5f },
                       TimingCase { "TightSustained48k", kTightGate, 48000.0, 400, 240, 0.3f },
                       TimingCase { "BigSustained44k", kBigGate, 44100.0, 300, 441, 0.8f }),
    probe::CaseName());

// An impulse through each gate row opens, holds and closes the gate over the same milliseconds at
// every sample rate from 8 to 192 kHz: the times to 90 % gain, back below half gain and below 1 %
// agree with the 48 kHz ones within 2 %.
struct GateTimes
{
    double opened, half, closed; // seconds after the click
};

GateTimes clickTimes (int type, double fs)
{
    const int t0 = (int) (0.5 * fs);
    const std::vector<float> g = gateGain (probe::paramsForType (type), fs, (int) (2.0 * fs), t0,
                                           [t0] (int i) { return i == t0 ? 1.0f : 0.0f; });
    const int opened = firstWhere (g, t0, [] (float v) { return v >= 0.9f; });
    const int half = firstWhere (g, std::max (opened, t0), [] (float v) { return v < 0.5f; });
    const int closed = firstWhere (g, std::max (half, t0), [] (float v) { return v < 0.01f; });
    EXPECT_TRUE (opened > t0 && half > opened && closed > half) << opened << " " << half << " " << closed;
    return { (opened - t0) / fs, (half - t0) / fs, (closed - t0) / fs };
}

class GateAtEveryRate : public ::testing::TestWithParam<int>
{
};

TEST_P (GateAtEveryRate, ClosesAfterTheSameTime)
{
    const GateTimes at48k = clickTimes (GetParam(), 48000.0);
    for (double fs : { 48000.0, 8000.0, 22050.0, 44100.0, 96000.0, 192000.0 })
    {
        const GateTimes t = fs == 48000.0 ? at48k : clickTimes (GetParam(), fs);
        // The opening takes a few samples at the lowest rates: allow one and a half of them.
        EXPECT_NEAR (t.opened, at48k.opened, std::max (0.02 * at48k.opened, 1.5 / fs)) << fs;
        EXPECT_NEAR (t.half, at48k.half, 0.02 * at48k.half) << fs;
        EXPECT_NEAR (t.closed, at48k.closed, 0.02 * at48k.closed) << fs;
        std::printf ("%s at %g Hz: open after %.2f ms, half gain after %.1f ms, closed after %.1f ms\n",
                     probe::typeName (GetParam()).c_str(), fs, 1000.0 * t.opened, 1000.0 * t.half,
                     1000.0 * t.closed);
    }
}

INSTANTIATE_TEST_SUITE_P (Rows, GateAtEveryRate, ::testing::Values (kTightGate, kBigGate, kSlapGate),
                          probe::TypeName());

struct ThresholdCase
{
    float shapeB;
    float thresholdDb;
};

void PrintTo (const ThresholdCase& c, std::ostream* os) { *os << "shapeB " << c.shapeB; }

class GateThreshold : public ::testing::TestWithParam<ThresholdCase>
{
};

// A pulse train 1 dB below the threshold leaves the output silent; 1 dB above, it opens.
TEST_P (GateThreshold, OpensOnlyAboveTheThreshold)
{
    const ThresholdCase c = GetParam();
    qv::AlgoParams p = probe::paramsForType (kTightGate);
    p.shapeB = c.shapeB;

    const auto outputPeak = [&] (float dB) {
        auto gate = makeGate (p, 48000.0);
        const float a = std::pow (10.0f, dB / 20.0f);
        const probe::Stereo out = probe::render (*gate, 48000, [a] (int i) {
            const float x = i % 100 == 0 ? a : 0.0f;
            return std::pair<float, float> { x, x };
        });
        return probe::peak (out);
    };
    EXPECT_EQ (outputPeak (c.thresholdDb - 1.0f), 0.0f);
    EXPECT_GT (outputPeak (c.thresholdDb + 1.0f), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Levels, GateThreshold,
                          ::testing::Values (ThresholdCase { 0.0f, -60.0f }, ThresholdCase { 0.5f, -37.0f },
                                             ThresholdCase { 1.0f, -14.0f }),
                          probe::PrintedName());

// Slope of the network's mid-band decay while the gate is held open, from a line fitted to the
// energy of 20 ms windows between 0.1 and 0.9 s after a click.
double openT60 (float decaySeconds)
{
    const float fs = 48000.0f;
    qv::AlgoParams p = probe::paramsForType (kBigGate);
    p.decaySeconds = decaySeconds;
    p.shapeA = 1.0f; // 0.9 s of hold
    auto gate = makeGate (p, fs);
    const probe::Stereo ir = probe::render (*gate, (int) fs, probe::impulse);
    const std::vector<float> band = probe::bandPass (ir.l, 300.0f, 1000.0f, fs);

    const int w = (int) (0.02f * fs);
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    int count = 0;
    for (int start = (int) (0.1f * fs); start + w <= (int) (0.9f * fs); start += w)
    {
        const double t = (start + 0.5 * w) / fs;
        const double db = probe::dB (probe::energy (band, (size_t) start, (size_t) (start + w)));
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++count;
    }
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return -60.0 / slope;
}

TEST (Gate, NetworkRingsAtLeastOnePointTwoSeconds)
{
    EXPECT_NEAR (openT60 (0.3f), 1.2, 0.18) << "a short decay is raised";
    EXPECT_NEAR (openT60 (2.5f), 2.5, 0.38) << "a long decay is kept";
}

// Frozen, the gate stays open whatever comes in and the network holds its sound; released, the
// gate closes at once on silence.
TEST (Gate, FreezeHoldsTheGateOpen)
{
    const float fs = 48000.0f;
    const qv::AlgoParams p = probe::paramsForType (kTightGate);
    auto fed = makeGate (p, fs);
    auto quiet = makeGate (p, fs);
    std::vector<double> held;
    ASSERT_NO_FATAL_FAILURE (probe::holdFrozen (*fed, *quiet, p, 5, held));
    // Silence for five seconds would have closed an unfrozen gate long ago.
    probe::expectLevelChange (held, 1, -3.0, 0.5);

    quiet->set (p);
    const probe::Stereo after = probe::render (*quiet, 4000, probe::silence);
    const double before = held.back() / fs * 1000.0;
    EXPECT_LT (probe::dB (probe::energy (after, 3000, 4000) / before), -40.0);
}

TEST (Gate, SilenceAfterResetIsExactlyZero)
{
    auto gate = makeGate (probe::paramsForType (kBigGate), 48000.0);
    probe::expectSilentAfterReset (*gate, 24000, probe::noiseBurst (24000), 24000);
}

// At the largest size and deepest modulation every line's swing stays inside its ring.
TEST (Gate, ReadsStayInsideRingsAtEveryRate)
{
    for (double fs : { 22050.0, 44100.0, 48000.0, 96000.0 })
        probe::expectLinesInsideRings (makeGate (probe::largest (probe::paramsForType (kBigGate)), fs)->fdn, fs);
}
} // namespace
