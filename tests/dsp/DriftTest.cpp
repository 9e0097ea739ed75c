#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "reverbs/Biquad.h"
#include "reverbs/Drift.h"
#include "tests/dsp/NetworkState.h"
#include "tests/dsp/ReverbProbe.h"

namespace
{
enum
{
    kTapeSpace = 24,
    kWobble = 25,
    kSeasick = 26
};

std::unique_ptr<qv::Drift> makeDrift (const qv::AlgoParams& p, double fs) { return probe::prepared<qv::Drift> (p, fs); }

class DriftRings : public ::testing::TestWithParam<probe::RingCase>
{
};

TEST_P (DriftRings, HoldTheDeepestWobble)
{
    auto drift = makeDrift (probe::paramsForType (kSeasick), GetParam().fs);
    for (const auto& ring : drift->rings)
        EXPECT_EQ (ring.buffer.size(), GetParam().size);
    // 12 ms plus twice the deepest wobble (6 ms) and the cubic read's neighbours.
    EXPECT_LE (0.024 * GetParam().fs + 1.0, (double) (drift->rings[0].mask - 3));
}

INSTANTIATE_TEST_SUITE_P (Rates, DriftRings,
                          ::testing::Values (probe::RingCase { 22050.0, 2048 }, probe::RingCase { 44100.0, 4096 },
                                             probe::RingCase { 48000.0, 4096 }, probe::RingCase { 96000.0, 8192 }),
                          probe::RateName());

// The wobble measured as a delay: a second instance, fed alike, lends its network's output (the
// same signal the first one delays), and short windows of the first one's output are matched
// against it by cross-correlation. Small noise keeps the drive linear; shapeB 0 keeps the
// low-pass at 14 kHz.
struct WobbleCase
{
    const char* name;
    double fs;
    float shapeA;
};

void PrintTo (const WobbleCase& c, std::ostream* os)
{
    *os << "shapeA " << c.shapeA << " at " << c.fs << " Hz";
}

class DriftWobble : public ::testing::TestWithParam<WobbleCase>
{
};

TEST_P (DriftWobble, DelaySwingsWithWowAndFlutter)
{
    const WobbleCase c = GetParam();
    const float fs = (float) c.fs;
    qv::AlgoParams p = probe::paramsForType (kTapeSpace);
    p.shapeA = c.shapeA;
    p.shapeB = 0.0f;
    auto drift = makeDrift (p, c.fs);
    auto source = makeDrift (p, c.fs);

    const int n = (int) (4.0f * fs);
    std::vector<float> out ((size_t) n), net ((size_t) n);
    probe::Noise noise;
    for (int i = 0; i < n; ++i)
    {
        const float x = 0.05f * noise.next();
        float r = 0.0f, nr = 0.0f;
        drift->process (x, x, out[(size_t) i], r);
        probe::runSample (source->fdn, x, x, net[(size_t) i], nr);
    }

    // The delay asked for: 12 ms, plus the depth, plus 0.8 wow and 0.2 flutter of the depth. The
    // read follows the push, so the sample heard is one less than the position back.
    const double depth = c.shapeA * 0.006 * c.fs;
    const auto expectedLag = [&] (double i) {
        const double wow = (i + 1.0) * 0.33 / c.fs;
        const double flutter = (i + 1.0) * 6.3 / c.fs;
        const double m = (0.8 * std::sin (2.0 * probe::kPi * wow) + 0.2 * std::sin (2.0 * probe::kPi * flutter)) * depth;
        return 0.012 * c.fs + depth + m - 1.0;
    };

    const int w = 128;
    const int minLag = (int) (0.012 * c.fs) - 20;
    const int maxLag = (int) (0.024 * c.fs) + 20;
    int windows = 0, tracked = 0;
    double lowest = 1.0e9, highest = 0.0;
    for (int start = (int) (0.5f * fs); start + w <= n; start += (int) (0.01f * fs))
    {
        double best = -1.0;
        int bestLag = 0;
        for (int lag = minLag; lag <= maxLag; ++lag)
        {
            double xy = 0.0, yy = 0.0;
            for (int i = start; i < start + w; ++i)
            {
                xy += (double) out[(size_t) i] * net[(size_t) (i - lag)];
                yy += (double) net[(size_t) (i - lag)] * net[(size_t) (i - lag)];
            }
            const double score = xy / std::sqrt (yy + 1.0e-30);
            if (score > best)
            {
                best = score;
                bestLag = lag;
            }
        }
        ++windows;
        if (std::abs (bestLag - expectedLag (start + 0.5 * w)) <= 3.0)
            ++tracked;
        lowest = std::min (lowest, (double) bestLag);
        highest = std::max (highest, (double) bestLag);
    }

    EXPECT_GE (tracked, windows * 95 / 100) << "windows whose delay follows wow and flutter";
    // Over a whole wow cycle the delay covers 12 ms up to 12 ms plus twice the depth.
    EXPECT_NEAR (lowest, 0.012 * c.fs - 1.0, 0.03 * depth + 3.0);
    EXPECT_NEAR (highest, 0.012 * c.fs + 2.0 * depth - 1.0, 0.03 * depth + 3.0);
}

INSTANTIATE_TEST_SUITE_P (Depths, DriftWobble,
                          ::testing::Values (WobbleCase { "None48k", 48000.0, 0.0f },
                                             WobbleCase { "Half48k", 48000.0, 0.5f },
                                             WobbleCase { "Full48k", 48000.0, 1.0f },
                                             WobbleCase { "Full96k", 96000.0, 1.0f }),
                          probe::CaseName());

// Loud input: the drive holds the peaks at 1 / (0.6 (1 + 3 drive)) before the tape low-pass, so
// the output can exceed that only by the low-pass's own overshoot (the sum of its impulse
// response's magnitudes).
struct DriveCase
{
    float shapeB;
    float limit;
};

void PrintTo (const DriveCase& c, std::ostream* os) { *os << "shapeB " << c.shapeB; }

class DriftDrive : public ::testing::TestWithParam<DriveCase>
{
};

TEST_P (DriftDrive, RoundsPeaksOffSoonerWithMoreDrive)
{
    qv::AlgoParams p = probe::paramsForType (kWobble);
    p.shapeB = GetParam().shapeB;
    auto drift = makeDrift (p, 48000.0);
    const probe::Stereo out = probe::render (*drift, 48000, probe::noiseBurst (48000, 8.0f));
    ASSERT_TRUE (probe::allFinite (out));

    qv::Biquad lowPass = drift->lowPass[0];
    lowPass.z1 = lowPass.z2 = 0.0f;
    float overshoot = 0.0f;
    for (int i = 0; i < 4000; ++i)
        overshoot += std::abs (lowPass.process (i == 0 ? 1.0f : 0.0f));
    EXPECT_LE (probe::peak (out), 1.001f * overshoot * GetParam().limit);
    EXPECT_GT (probe::peak (out), 0.7f * GetParam().limit);
}

INSTANTIATE_TEST_SUITE_P (Amounts, DriftDrive,
                          ::testing::Values (DriveCase { 0.0f, 1.0f / 0.6f }, DriveCase { 0.5f, 1.0f / 1.5f },
                                             DriveCase { 1.0f, 1.0f / 2.4f }),
                          probe::PrintedName());

// Drive also darkens the tape: the low-pass falls from 14 kHz to 2240 Hz.
TEST (Drift, MoreDriveIsDarker)
{
    const auto highShare = [] (float shapeB) {
        qv::AlgoParams p = probe::paramsForType (kTapeSpace);
        p.shapeB = shapeB;
        auto drift = makeDrift (p, 48000.0);
        probe::settle (*drift);
        const probe::Stereo ir = probe::render (*drift, 48000, [] (int i) {
            const float x = i == 0 ? 0.1f : 0.0f;
            return std::pair<float, float> { x, x };
        });
        const std::vector<float> high = probe::bandPass (ir.l, 6000.0f, 12000.0f, 48000.0f);
        const std::vector<float> low = probe::bandPass (ir.l, 200.0f, 1000.0f, 48000.0f);
        return probe::energy (high, 0, high.size()) / probe::energy (low, 0, low.size());
    };
    EXPECT_LT (probe::dB (highShare (1.0f) / highShare (0.0f)), -15.0);
}

// At the largest size and deepest modulation every line's swing stays inside its ring.
TEST (Drift, NetworkReadsStayInsideRingsAtEveryRate)
{
    for (double fs : { 22050.0, 44100.0, 48000.0, 96000.0 })
        probe::expectLinesInsideRings (makeDrift (probe::largest (probe::paramsForType (kSeasick)), fs)->fdn, fs);
}
} // namespace
