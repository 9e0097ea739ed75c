#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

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

using probe::dB;

/** A Mirror that has run the setting long enough for its segment length to arrive, then reset:
    the heads start a fresh cycle on the next sample. */
std::unique_ptr<qv::Mirror> makeSettled (const qv::AlgoParams& p, double fs = 48000.0)
{
    return probe::settled<qv::Mirror> (p, fs, 60000);
}

/** Energy of both channels in [from, to), in samples that may fall before the start. */
double energy (const probe::Stereo& s, double from, double to)
{
    return probe::energy (s, (size_t) std::max (from, 0.0), (size_t) std::max (to, 0.0));
}

class MirrorRings : public ::testing::TestWithParam<probe::RingCase>
{
};

// The capture rings hold twice the longest segment at every rate, so no head ever reads a
// clamped position.
TEST_P (MirrorRings, HoldTwiceTheLongestSegment)
{
    const probe::RingCase c = GetParam();
    auto mirror = std::make_unique<qv::Mirror>();
    mirror->prepare (c.fs);
    qv::AlgoParams p = probe::largest (probe::paramsForType (kBackwards));
    p.shapeA = 1.0f;
    mirror->set (p);
    for (const qv::Ring& ring : mirror->rings)
    {
        EXPECT_EQ (ring.buffer.size(), c.size);
        EXPECT_LE (2.0f * mirror->targetWindow + 2.0f, (float) (ring.mask - 3));
    }
    // So does every network line at the largest size and deepest modulation.
    probe::expectLinesInsideRings (mirror->fdn, c.fs);
}

INSTANTIATE_TEST_SUITE_P (Rates, MirrorRings,
                          ::testing::Values (probe::RingCase { 22050.0, 131072 }, probe::RingCase { 44100.0, 262144 },
                                             probe::RingCase { 48000.0, 262144 }, probe::RingCase { 96000.0, 524288 }),
                          probe::RateName());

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
        onset = probe::onset (out);
        ASSERT_GE (onset, 0);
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
        const double fade = std::cos (probe::kPi * (s + 0.5 * block) / window);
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
                          [] (const auto& instance) { return "ShapeA" + std::to_string ((int) (instance.param * 100.0f)); });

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
    const qv::AlgoParams p = probe::paramsForType (kReverse);
    auto fed = makeSettled (p);
    auto quiet = makeSettled (p);
    std::vector<double> held;
    ASSERT_NO_FATAL_FAILURE (probe::holdFrozen (*fed, *quiet, p, 6, held));
    // By the second second the heads play only what was captured after the freeze.
    probe::expectLevelChange (held, 2, -6.0, 1.0);
}

// After a reset a silent input gives exact silence: nothing captured before is played back.
TEST (Mirror, ResetForgetsTheCapture)
{
    auto mirror = makeSettled (probe::paramsForType (kBackwards));
    probe::expectSilentAfterReset (*mirror, 96000, probe::noiseBurst (96000), 4 * 96000);
}

class MirrorType : public ::testing::TestWithParam<int>
{
};

// Half a second of loud noise, then silence: finite, bounded, and decayed by far more than 50 dB
// once one and a half decay times and two of the type's segments have passed.
TEST_P (MirrorType, StableAndDecaying)
{
    const qv::AlgoParams p = probe::paramsForType (GetParam());
    auto mirror = makeSettled (p);
    const float segment = 0.12f + 1.9f * p.shapeA;
    const int tail = (int) ((1.5f * p.decaySeconds * std::max (p.bassMult, 1.0f) + 2.0f * segment) * 48000.0f);
    probe::expectStableAndDecaying (probe::burstThenSilence (*mirror, tail));
}

INSTANTIATE_TEST_SUITE_P (Types, MirrorType, ::testing::Values (kReverse, kSwell, kBackwards), probe::TypeName());
} // namespace
