#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/ReverbBank.h"
#include "engine/ReverbPresets.h"
#include "reverbs/Mirror.h"
#include "tests/dsp/ReverbProbe.h"

namespace
{
enum
{
    kReverse = 18,
    kSwell = 19,
    kBackwards = 20
};

constexpr double kPi = 3.141592653589793;

std::string typeName (int type)
{
    std::string s = tw::kReverbNames[(size_t) type];
    for (char& ch : s)
        if (ch == ' ')
            ch = '_';
    return s;
}

double dB (double powerRatio) { return 10.0 * std::log10 (powerRatio); }

/** A Mirror that has run the setting long enough for its segment length to arrive, then reset:
    the heads start a fresh cycle on the next sample. */
std::unique_ptr<qv::Mirror> makeSettled (const qv::AlgoParams& p, double fs = 48000.0)
{
    auto mirror = std::make_unique<qv::Mirror>();
    mirror->prepare (fs);
    mirror->reset();
    mirror->set (p);
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < 60000; ++i)
        mirror->process (0.0f, 0.0f, l, r);
    mirror->reset();
    return mirror;
}

/** Energy of both channels in [from, to). */
double energy (const probe::Stereo& s, double from, double to)
{
    const size_t a = (size_t) std::max (from, 0.0);
    const size_t b = (size_t) std::max (to, 0.0);
    return probe::energy (s.l, a, b) + probe::energy (s.r, a, b);
}

struct RingCase
{
    double fs;
    size_t ringSize;
};

class MirrorRings : public ::testing::TestWithParam<RingCase>
{
};

// The capture rings hold twice the longest segment at every rate, so no head ever reads a
// clamped position.
TEST_P (MirrorRings, HoldTwiceTheLongestSegment)
{
    const RingCase c = GetParam();
    auto mirror = std::make_unique<qv::Mirror>();
    mirror->prepare (c.fs);
    qv::AlgoParams p = probe::paramsForType (kBackwards);
    p.shapeA = 1.0f;
    p.size = 1.0f;
    p.modDepth = 1.0f;
    mirror->set (p);
    for (const qv::Ring& ring : mirror->rings)
    {
        EXPECT_EQ (ring.buffer.size(), c.ringSize);
        EXPECT_LE (2.0f * mirror->targetWindow + 2.0f, (float) (ring.mask - 3));
    }
    // So does every network line at the largest size and deepest modulation.
    for (const auto& line : mirror->fdn.lines)
        EXPECT_LE (line.target + 2.0f * line.modDepth + 2.0f, (float) (line.ring.mask - 3));
}

INSTANTIATE_TEST_SUITE_P (Rates, MirrorRings,
                          ::testing::Values (RingCase { 22050.0, 131072 }, RingCase { 44100.0, 262144 },
                                             RingCase { 48000.0, 262144 }, RingCase { 96000.0, 524288 }),
                          [] (const auto& info) { return std::to_string ((int) info.param.fs); });

class ReversedTail : public ::testing::TestWithParam<float>
{
protected:
    /** An impulse into a settled Mirror whose reverb dies within a quarter of a segment. */
    void SetUp() override
    {
        qv::AlgoParams p = probe::paramsForType (kReverse);
        p.shapeA = GetParam();
        p.decaySeconds = 0.25f * (0.12f + 1.9f * p.shapeA);
        mirror = makeSettled (p, fs);
        window = mirror->window;
        out = probe::render (*mirror, (int) (2.2 * window), probe::impulse);

        // Until the second head starts its next cycle, half a segment in, the output is the
        // forward reverb alone, scaled by 0.12.
        onset = 0;
        while (out.l[(size_t) onset] == 0.0f && out.r[(size_t) onset] == 0.0f)
            ++onset;
    }

    const double fs = 48000.0;
    std::unique_ptr<qv::Mirror> mirror;
    double window = 0.0;
    int onset = 0;
    probe::Stereo out;
};

// Each stretch of the tail comes back mirrored in time at normal speed: the sample heard s
// samples after the impulse returns, from the head that starts half a segment in, at
// window - 2 - s, scaled by 1.1 and by that head's fade, cos(pi s / window), instead of 0.12.
TEST_P (ReversedTail, ComesBackMirroredAtNormalSpeed)
{
    const double block = 0.02 * window;
    int checked = 0;
    for (double s = onset; s + block < 0.25 * window; s += block)
    {
        const double forward = energy (out, s, s + block);
        const double mirrored = energy (out, window - 2.0 - (s + block), window - 2.0 - s);
        const double fade = std::cos (kPi * (s + 0.5 * block) / window);
        const double expected = (1.1 / 0.12) * (1.1 / 0.12) * fade * fade;
        EXPECT_NEAR (dB (mirrored / forward), dB (expected), 1.0) << "at " << s << " samples";
        ++checked;
    }
    EXPECT_GE (checked, 8);
}

// The mirrored tail starts quietly and grows: each quarter of the second head's stretch, from
// half a segment in to the mirrored onset, is louder than the one before.
TEST_P (ReversedTail, SwellsUpToTheMirroredOnset)
{
    const double start = 0.5 * window;
    const double end = window - 2.0 - onset;
    const double quarter = (end - start) / 4.0;
    double previous = 0.0;
    for (int q = 0; q < 4; ++q)
    {
        const double e = energy (out, start + q * quarter, start + (q + 1) * quarter);
        if (q > 0)
            EXPECT_GT (dB (e / previous), 6.0) << "quarter " << q;
        previous = e;
    }
}

// After the mirrored onset the head reads what was before the impulse: silence until the first
// head's next cycle begins one segment after the impulse.
TEST_P (ReversedTail, EndsSharplyAtTheMirroredOnset)
{
    const double end = window - 2.0 - onset;
    const double guard = 0.005 * fs;
    const double loud = energy (out, end - 0.02 * fs, end);
    const double gap = energy (out, end + guard, window - guard);
    EXPECT_LT (dB (gap / loud), -80.0);
    EXPECT_GT (energy (out, window + guard, window + 0.25 * window), 0.0) << "the next cycle sounds again";
}

INSTANTIATE_TEST_SUITE_P (Segments, ReversedTail, ::testing::Values (0.4f, 0.7f, 0.9f, 1.0f),
                          [] (const auto& info) { return "ShapeA" + std::to_string ((int) (info.param * 100.0f)); });

// A new segment length glides in with a time constant of 2000 samples instead of jumping; reset
// restarts the heads but keeps the length reached, and so does prepare.
TEST (Mirror, SegmentLengthGlides)
{
    const float fs = 48000.0f;
    qv::AlgoParams p = probe::paramsForType (kSwell);
    p.shapeA = 0.0f;
    auto mirror = makeSettled (p, fs);
    const float shortest = 0.12f * fs;
    const float longest = (0.12f + 1.9f) * fs;
    EXPECT_NEAR (mirror->window, shortest, 1.0f);

    p.shapeA = 1.0f;
    mirror->set (p);
    float l = 0.0f, r = 0.0f;
    mirror->process (0.0f, 0.0f, l, r);
    EXPECT_LT (mirror->window, shortest + 0.001f * (longest - shortest));
    for (int i = 1; i < 2000; ++i)
        mirror->process (0.0f, 0.0f, l, r);
    const float expected = longest - (longest - shortest) * (float) std::pow (1.0 - 0.0005, 2000.0);
    EXPECT_NEAR (mirror->window, expected, 0.001f * longest);

    for (int i = 0; i < 500; ++i)
        mirror->process (0.0f, 0.0f, l, r);
    const float reached = mirror->window;
    mirror->reset();
    EXPECT_EQ (mirror->phase, 0.0f);
    EXPECT_EQ (mirror->window, reached);

    mirror->process (0.0f, 0.0f, l, r);
    const float phase = mirror->phase;
    const float window = mirror->window;
    mirror->prepare (96000.0);
    EXPECT_EQ (mirror->phase, phase);
    EXPECT_EQ (mirror->window, window);
}

// Frozen, the network holds its tail and ignores the input, and the heads keep cycling through it:
// two instances that heard the same sound stay identical, and the level neither grows nor dies.
TEST (Mirror, FreezeKeepsReversingTheHeldTail)
{
    const float fs = 48000.0f;
    qv::AlgoParams p = probe::paramsForType (kReverse);
    auto fed = makeSettled (p, fs);
    auto quiet = makeSettled (p, fs);
    probe::Noise noise;
    for (int i = 0; i < (int) (0.5f * fs); ++i)
    {
        const float x = noise.next();
        float l = 0.0f, r = 0.0f;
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
            ASSERT_TRUE (std::isfinite (fl) && std::isfinite (fr));
            e += (double) fl * fl + (double) fr * fr;
        }
        seconds.push_back (e);
    }
    // By the second second the heads play only what was captured after the freeze.
    const double change = dB (seconds.back() / seconds[2]);
    EXPECT_LT (change, 1.0);
    EXPECT_GT (change, -6.0);
}

// After a reset a silent input gives exact silence: nothing captured before is played back.
TEST (Mirror, ResetForgetsTheCapture)
{
    auto mirror = makeSettled (probe::paramsForType (kBackwards));
    probe::Noise noise;
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < 96000; ++i)
    {
        const float x = noise.next();
        mirror->process (x, x, l, r);
    }
    mirror->reset();
    for (int i = 0; i < 4 * 96000; ++i)
    {
        mirror->process (0.0f, 0.0f, l, r);
        ASSERT_EQ (l, 0.0f) << i;
        ASSERT_EQ (r, 0.0f) << i;
    }
}

class MirrorType : public ::testing::TestWithParam<int>
{
};

// Half a second of loud noise, then silence: finite, bounded, and decayed by far more than 50 dB
// once one and a half decay times and two of the type's segments have passed.
TEST_P (MirrorType, StableAndDecaying)
{
    const int type = GetParam();
    const float fs = 48000.0f;
    const qv::AlgoParams p = probe::paramsForType (type);
    auto mirror = makeSettled (p, fs);

    probe::Noise noise;
    const int burst = (int) (0.5f * fs);
    const float segment = 0.12f + 1.9f * p.shapeA;
    const int tail = (int) ((1.5f * p.decaySeconds * std::max (p.bassMult, 1.0f) + 2.0f * segment) * fs);
    const probe::Stereo out = probe::render (*mirror, burst + tail, [&noise, burst] (int i) {
        const float x = i < burst ? noise.next() : 0.0f;
        return std::pair<float, float> { x, x };
    });

    ASSERT_TRUE (probe::allFinite (out));
    EXPECT_LT (probe::peak (out), 4.0f);
    const double window = 0.1 * fs;
    const double atStop = energy (out, burst, burst + window);
    const double atEnd = energy (out, (double) out.l.size() - window, (double) out.l.size());
    EXPECT_GT (atStop, 0.0);
    EXPECT_LT (dB (atEnd / atStop), -50.0);
}

// Each type sounds through the reverb bank after the fade from the spring tank.
TEST_P (MirrorType, SoundsThroughTheBank)
{
    tw::ReverbBank bank;
    bank.prepare (48000.0f);
    bank.setType (GetParam());
    double e = 0.0;
    for (int i = 0; i < 96000; ++i)
    {
        float l = 0.0f, r = 0.0f;
        bank.processSample (i == 0 ? 1.0f : 0.0f, l, r);
        ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << i;
        if (i >= 2880)
            e += (double) l * l + (double) r * r;
    }
    EXPECT_GT (e, 1.0e-3);
}

// One instance through 96 kHz, 44.1 kHz and 22.05 kHz at the largest size, deepest modulation and
// longest segment.
TEST_P (MirrorType, SampleRateChangesStayFiniteAndBounded)
{
    qv::AlgoParams p = probe::paramsForType (GetParam());
    p.size = 1.0f;
    p.modDepth = 1.0f;
    p.shapeA = 1.0f;
    auto mirror = std::make_unique<qv::Mirror>();
    probe::Noise noise;
    for (double fs : { 96000.0, 44100.0, 22050.0 })
    {
        mirror->prepare (fs);
        mirror->reset();
        mirror->set (p);
        const int n = (int) (2.0 * fs);
        const probe::Stereo out = probe::render (*mirror, n, [&noise, n] (int i) {
            const float x = i < n / 4 ? 0.5f * noise.next() : 0.0f;
            return std::pair<float, float> { x, x };
        });
        EXPECT_TRUE (probe::allFinite (out)) << fs;
        EXPECT_LT (probe::peak (out), 4.0f) << fs;
        EXPECT_GT (probe::peak (out), 0.01f) << fs;
    }
}

INSTANTIATE_TEST_SUITE_P (Types, MirrorType, ::testing::Values (kReverse, kSwell, kBackwards),
                          [] (const auto& info) { return typeName (info.param); });
} // namespace
