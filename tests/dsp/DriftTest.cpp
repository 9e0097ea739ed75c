#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/ReverbBank.h"
#include "reverbs/Biquad.h"
#include "reverbs/Drift.h"
#include "tests/dsp/ReverbProbe.h"

namespace
{
enum
{
    kTapeSpace = 24,
    kWobble = 25,
    kSeasick = 26
};

constexpr double kPi = 3.14159265358979323846;

std::unique_ptr<qv::Drift> makeDrift (const qv::AlgoParams& p, double fs)
{
    auto drift = std::make_unique<qv::Drift>();
    drift->prepare (fs);
    drift->reset();
    drift->set (p);
    return drift;
}

std::string typeName (int type)
{
    std::string s = tw::kReverbNames[(size_t) type];
    for (char& ch : s)
        if (ch == ' ')
            ch = '_';
    return s;
}

struct RingCase
{
    double fs;
    size_t size;
};

class DriftRings : public ::testing::TestWithParam<RingCase>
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
                          ::testing::Values (RingCase { 22050.0, 2048 }, RingCase { 44100.0, 4096 },
                                             RingCase { 48000.0, 4096 }, RingCase { 96000.0, 8192 }),
                          [] (const auto& info) { return std::to_string ((int) info.param.fs); });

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
        source->fdn.process (x, x, net[(size_t) i], nr);
    }

    // The delay asked for: 12 ms, plus the depth, plus 0.8 wow and 0.2 flutter of the depth. The
    // read follows the push, so the sample heard is one less than the position back.
    const double depth = c.shapeA * 0.006 * c.fs;
    const auto expectedLag = [&] (double i) {
        const double wow = (i + 1.0) * 0.33 / c.fs;
        const double flutter = (i + 1.0) * 6.3 / c.fs;
        const double m = (0.8 * std::sin (2.0 * kPi * wow) + 0.2 * std::sin (2.0 * kPi * flutter)) * depth;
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
                          [] (const auto& info) { return std::string (info.param.name); });

// Loud input: the drive holds the peaks at 1 / (0.6 (1 + 3 drive)) before the tape low-pass, so
// the output can exceed that only by the low-pass's own overshoot (the sum of its impulse
// response's magnitudes).
struct DriveCase
{
    float shapeB;
    float limit;
};

class DriftDrive : public ::testing::TestWithParam<DriveCase>
{
};

TEST_P (DriftDrive, RoundsPeaksOffSoonerWithMoreDrive)
{
    qv::AlgoParams p = probe::paramsForType (kWobble);
    p.shapeB = GetParam().shapeB;
    auto drift = makeDrift (p, 48000.0);
    probe::Noise noise;
    const probe::Stereo out = probe::render (*drift, 48000, [&noise] (int) {
        const float x = 8.0f * noise.next();
        return std::pair<float, float> { x, x };
    });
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
                                             DriveCase { 1.0f, 1.0f / 2.4f }));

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
    EXPECT_LT (10.0 * std::log10 (highShare (1.0f) / highShare (0.0f)), -15.0);
}

// Frozen, the network holds what it has and ignores what comes in; the tape stage after it only
// colours the held sound.
TEST (Drift, FreezeHoldsTheSoundAndIgnoresInput)
{
    const float fs = 48000.0f;
    qv::AlgoParams p = probe::paramsForType (kTapeSpace);
    auto fed = makeDrift (p, fs);
    auto quiet = makeDrift (p, fs);

    probe::Noise noise;
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < (int) (0.5f * fs); ++i)
    {
        const float x = noise.next();
        fed->process (x, x, l, r);
        quiet->process (x, x, l, r);
    }
    p.freeze = true;
    fed->set (p);
    quiet->set (p);

    std::vector<double> seconds;
    for (int s = 0; s < 6; ++s)
    {
        double e = 0.0;
        for (int i = 0; i < (int) fs; ++i)
        {
            const float x = noise.next();
            float fl = 0.0f, fr = 0.0f, ql = 0.0f, qr = 0.0f;
            fed->process (x, x, fl, fr);
            quiet->process (0.0f, 0.0f, ql, qr);
            ASSERT_EQ (fl, ql);
            ASSERT_EQ (fr, qr);
            e += (double) ql * ql + (double) qr * qr;
        }
        seconds.push_back (e);
    }
    const double change = 10.0 * std::log10 (seconds.back() / seconds[1]);
    EXPECT_LT (change, 0.5);
    EXPECT_GT (change, -6.0);
}

// At the largest size and deepest modulation every line's swing stays inside its ring.
TEST (Drift, NetworkReadsStayInsideRingsAtEveryRate)
{
    for (double fs : { 22050.0, 44100.0, 48000.0, 96000.0 })
    {
        qv::AlgoParams p = probe::paramsForType (kSeasick);
        p.size = 1.0f;
        p.modDepth = 1.0f;
        auto drift = makeDrift (p, fs);
        for (const auto& line : drift->fdn.lines)
            EXPECT_LE (line.target + 2.0f * line.modDepth + 2.0f, (float) (line.ring.mask - 3)) << fs;
    }
}

class DriftType : public ::testing::TestWithParam<int>
{
};

// Half a second of loud noise, then silence: finite, bounded, and decayed by far more than
// 50 dB one and a half decay times later.
TEST_P (DriftType, StableAndDecaying)
{
    const int type = GetParam();
    const float fs = 48000.0f;
    const qv::AlgoParams p = probe::paramsForType (type);
    auto drift = makeDrift (p, fs);

    probe::Noise noise;
    const int burst = (int) (0.5f * fs);
    const int tail = (int) (1.5f * p.decaySeconds * std::max (p.bassMult, 1.0f) * fs) + (int) (0.1f * fs);
    const probe::Stereo out = probe::render (*drift, burst + tail, [&noise, burst] (int i) {
        const float x = i < burst ? noise.next() : 0.0f;
        return std::pair<float, float> { x, x };
    });

    ASSERT_TRUE (probe::allFinite (out));
    EXPECT_LT (probe::peak (out), 4.0f);
    const size_t window = (size_t) (0.1f * fs);
    const size_t end = out.l.size();
    const double atStop = probe::energy (out.l, (size_t) burst, burst + window) + probe::energy (out.r, (size_t) burst, burst + window);
    const double atEnd = probe::energy (out.l, end - window, end) + probe::energy (out.r, end - window, end);
    EXPECT_GT (atStop, 0.0);
    EXPECT_LT (10.0 * std::log10 (atEnd / atStop), -50.0);
}

TEST_P (DriftType, SoundsThroughTheBank)
{
    tw::ReverbBank bank;
    bank.prepare (48000.0f);
    bank.setType (GetParam());
    double e = 0.0;
    for (int i = 0; i < 48000; ++i)
    {
        float l = 0.0f, r = 0.0f;
        bank.processSample (i == 0 ? 1.0f : 0.0f, l, r);
        ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << i;
        if (i >= 2880)
            e += (double) l * l + (double) r * r;
    }
    EXPECT_GT (e, 1.0e-3);
}

// One instance through 96 kHz, 44.1 kHz and 22.05 kHz, as a host changing its rate would drive it.
TEST_P (DriftType, SampleRateChangesStayFiniteAndBounded)
{
    qv::AlgoParams p = probe::paramsForType (GetParam());
    p.size = 1.0f;
    p.modDepth = 1.0f;
    p.shapeA = 1.0f;
    auto drift = std::make_unique<qv::Drift>();
    probe::Noise noise;
    for (double fs : { 96000.0, 44100.0, 22050.0 })
    {
        drift->prepare (fs);
        drift->reset();
        drift->set (p);
        const int n = (int) fs;
        const probe::Stereo out = probe::render (*drift, n, [&noise, n] (int i) {
            const float x = i < n / 2 ? 0.5f * noise.next() : 0.0f;
            return std::pair<float, float> { x, x };
        });
        EXPECT_TRUE (probe::allFinite (out)) << fs;
        EXPECT_LT (probe::peak (out), 4.0f) << fs;
        EXPECT_GT (probe::peak (out), 0.01f) << fs;
    }
}

INSTANTIATE_TEST_SUITE_P (Types, DriftType, ::testing::Values (kTapeSpace, kWobble, kSeasick),
                          [] (const auto& info) { return typeName (info.param); });
} // namespace
