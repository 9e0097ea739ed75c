#include <gtest/gtest.h>

#include <cmath>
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
// gain, so their ratio is the gain of the gate under test, sample by sample.
struct TimingCase
{
    const char* name;
    int type;
    double fs;
    int pulses;   ///< loud pulses, 1 for a single click
    int spacing;  ///< samples between pulses
    float amplitude;
};

class GateTiming : public ::testing::TestWithParam<TimingCase>
{
};

TEST_P (GateTiming, OpensHoldsAndClosesOnTheOutput)
{
    const TimingCase c = GetParam();
    const qv::AlgoParams p = probe::paramsForType (c.type);
    qv::AlgoParams open = p;
    open.shapeB = 0.0f; // -60 dB, below the background tone
    auto gate = makeGate (p, c.fs);
    auto twin = makeGate (open, c.fs);

    const int t0 = (int) (0.5 * c.fs);
    const int lastPulse = t0 + (c.pulses - 1) * c.spacing;

    // Where the gate should turn: the envelope falls by 0.9995 a sample from the last pulse, the
    // hold runs from the last sample it is above the threshold.
    const double threshold = std::pow (10.0, (46.0 * p.shapeB - 60.0) / 20.0);
    ASSERT_LT (0.005, threshold) << "the background must stay below the gate's threshold";
    const int aboveFor = (int) std::floor (std::log (threshold / c.amplitude) / std::log (0.9995));
    const int hold = (int) ((0.04 + 0.86 * p.shapeA) * c.fs);
    const int release = lastPulse + aboveFor + hold; // first sample with the gate's target closed

    const int n = release + 4000;
    std::vector<float> g ((size_t) n, -1.0f);
    for (int i = 0; i < n; ++i)
    {
        float x = 0.005f * (float) std::sin (2.0 * probe::kPi * 440.0 * i / c.fs);
        if (i >= t0 && i <= lastPulse && (i - t0) % c.spacing == 0)
            x = c.amplitude;
        float l = 0.0f, r = 0.0f, tl = 0.0f, tr = 0.0f;
        gate->process (x, x, l, r);
        twin->process (x, x, tl, tr);
        ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << i;
        if (i < t0)
        {
            ASSERT_EQ (l, 0.0f) << "closed before the first pulse, sample " << i;
            ASSERT_EQ (r, 0.0f) << i;
        }
        if (std::abs (tl) > 1.0e-20f)
            g[(size_t) i] = l / tl;
    }

    const auto firstWhere = [&] (int from, auto pred) {
        for (int i = from; i < n; ++i)
            if (g[(size_t) i] >= 0.0f && pred (g[(size_t) i]))
                return i;
        return -1;
    };

    // Opening: 90 % after about 114 samples (a 50-sample time constant), whatever the rate.
    const int opened = firstWhere (t0, [] (float v) { return v >= 0.9f; });
    EXPECT_NEAR (opened - t0, 113, 3);

    // Open all through the hold.
    float lowestOpen = 1.0f;
    for (int i = t0 + 300; i < release - 1; ++i)
        if (g[(size_t) i] >= 0.0f)
            lowestOpen = std::min (lowestOpen, g[(size_t) i]);
    EXPECT_GT (lowestOpen, 0.99f);

    // Closing: half gain about 277 samples after the hold ends (a 400-sample time constant), and
    // more than 40 dB down 2000 samples after it.
    const int half = firstWhere (t0 + 300, [] (float v) { return v < 0.5f; });
    EXPECT_NEAR (half - release, 276, 8);
    float highestClosed = 0.0f;
    for (int i = release + 2000; i < n; ++i)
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

struct ThresholdCase
{
    float shapeB;
    float thresholdDb;
};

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
                                             ThresholdCase { 1.0f, -14.0f }));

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
