#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "reverbs/Halo.h"
#include "reverbs/Maths.h"
#include "tests/dsp/ReverbProbe.h"

namespace
{
enum
{
    kShimmer = 15,
    kOctaveUp = 16,
    kFifthShim = 17
};

using probe::dB;
using probe::kPi;

std::unique_ptr<qv::Halo> makeHalo (const qv::AlgoParams& p, double fs = 48000.0) { return probe::prepared<qv::Halo> (p, fs); }

/** One sample through a shifter as plainly written, one tap after the other: the oracle the
    shifters' four-lane form is checked against. */
float shiftPlainly (qv::PitchShifter& s, float x, float ratio)
{
    s.ring.push (x);
    s.pos = s.pos + (1.0f - ratio);
    while (s.pos < 0.0f)
        s.pos += s.window;
    while (s.pos >= s.window)
        s.pos -= s.window;
    const float second = std::fmod (0.5f * s.window + s.pos, s.window);
    const float g1 = qv::maths::sin (3.14159274f * s.pos / s.window);
    const float g2 = qv::maths::sin (3.14159274f * second / s.window);
    return g1 * s.ring.read (s.pos + 2.0f) + g2 * s.ring.read (second + 2.0f);
}

/** x[from, to) through a Hann window, ready for toneLevel. */
std::vector<double> hann (const std::vector<float>& x, size_t from, size_t to)
{
    const double n = (double) (to - from);
    std::vector<double> y (to - from);
    for (size_t i = from; i < to; ++i)
        y[i - from] = (double) x[i] * (0.5 - 0.5 * std::cos (2.0 * kPi * (double) (i - from) / n));
    return y;
}

/** Power of a windowed stretch at frequency f (Goertzel). */
double toneLevel (const std::vector<double>& w, double f, double fs)
{
    const double coeff = 2.0 * std::cos (2.0 * kPi * f / fs);
    double s1 = 0.0, s2 = 0.0;
    for (double v : w)
    {
        const double s0 = v + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double n = (double) w.size();
    return (s1 * s1 + s2 * s2 - coeff * s1 * s2) / (n * n);
}

/** Frequency of the strongest component of a windowed stretch between lowHz and highHz: a 1 Hz
    grid, then a 0.05 Hz grid around its best point. */
double strongestFrequency (const std::vector<double>& w, double lowHz, double highHz, double fs)
{
    double best = lowHz, bestLevel = -1.0;
    for (double f = lowHz; f <= highHz; f += 1.0)
    {
        const double level = toneLevel (w, f, fs);
        if (level > bestLevel)
        {
            bestLevel = level;
            best = f;
        }
    }
    const double centre = best;
    for (double f = centre - 1.0; f <= centre + 1.0; f += 0.05)
    {
        const double level = toneLevel (w, f, fs);
        if (level > bestLevel)
        {
            bestLevel = level;
            best = f;
        }
    }
    return best;
}

struct RingCase
{
    double fs;
    float window;
    size_t ringSize;
};

void PrintTo (const RingCase& c, std::ostream* os) { *os << c.fs << " Hz"; }

class HaloShifterRings : public ::testing::TestWithParam<RingCase>
{
};

// A 70 ms window, and a ring that holds two and a half of them, so the taps never reach its end.
TEST_P (HaloShifterRings, SeventyMillisecondWindow)
{
    const RingCase c = GetParam();
    auto halo = std::make_unique<qv::Halo>();
    halo->prepare (c.fs);
    for (const qv::PitchShifter& s : halo->shifters)
    {
        EXPECT_FLOAT_EQ (s.window, c.window);
        EXPECT_EQ (s.ring.buffer.size(), c.ringSize);
        EXPECT_EQ (s.pos, 0.0f);
    }

    // At the largest size and deepest modulation every line's swing stays inside its ring.
    halo->set (probe::largest (probe::paramsForType (kOctaveUp)));
    probe::expectLinesInsideRings (halo->fdn, c.fs);
}

INSTANTIATE_TEST_SUITE_P (Rates, HaloShifterRings,
                          ::testing::Values (RingCase { 44100.0, 3087.0f, 8192 },
                                             RingCase { 48000.0, 3360.0f, 16384 },
                                             RingCase { 96000.0, 6720.0f, 32768 }),
                          probe::RateName());

/** How often one tap of a shifter sweeps its window, in Hz: the spacing of the side lines that
    the crossfade puts around the shifted tone. */
double windowRate (float ratio, const qv::PitchShifter& s, double fs)
{
    return std::abs (1.0 - (double) ratio) * fs / (double) s.window;
}

struct ShiftCase
{
    const char* name;
    float ratio;
    double fs;
    double inHz;
    bool fitsWindow; ///< the window holds a whole, even number of the sine's cycles
};

void PrintTo (const ShiftCase& c, std::ostream* os)
{
    *os << "ratio " << c.ratio << ", " << c.inHz << " Hz at " << c.fs << " Hz";
}

class PitchShift : public ::testing::TestWithParam<ShiftCase>
{
};

// A steady sine through a shifter comes out at ratio times its frequency, with next to nothing
// left at the frequency that went in. The taps' crossfade puts the output on lines spaced twice
// the window rate apart: a sine whose cycles fit the window evenly lands exactly on its shifted
// frequency, any other on the line next to it, less than one window rate away.
TEST_P (PitchShift, SineComesOutAtRatioTimesItsFrequency)
{
    const ShiftCase c = GetParam();
    auto halo = std::make_unique<qv::Halo>();
    halo->prepare (c.fs);
    qv::PitchShifter& shifter = halo->shifters[0];

    const size_t n = (size_t) (1.5 * c.fs);
    std::vector<float> y (n);
    for (size_t i = 0; i < n; ++i)
    {
        const float x = (float) (0.5 * std::sin (2.0 * kPi * c.inHz * (double) i / c.fs));
        float other = 0.0f;
        qv::PitchShifter::processPair (shifter, halo->shifters[1], x, x, c.ratio, y[i], other);
        ASSERT_TRUE (std::isfinite (y[i]));
        ASSERT_GE (shifter.pos, 0.0f);
        ASSERT_LT (shifter.pos, shifter.window);
    }

    // One second after the ring has filled: a 1 Hz grid.
    const size_t from = (size_t) (0.25 * c.fs);
    const size_t to = from + (size_t) c.fs;
    const double expected = c.inHz * (double) c.ratio;
    const std::vector<double> w = hann (y, from, to);
    const double found = strongestFrequency (w, 0.3 * c.inHz, 4.5 * c.inHz, c.fs);
    if (c.fitsWindow)
        EXPECT_NEAR (found, expected, 0.1);
    else
        EXPECT_NEAR (found, expected, windowRate (c.ratio, shifter, c.fs));
    if (std::abs (c.ratio - 1.0f) > 0.01f)
        EXPECT_GT (dB (toneLevel (w, found, c.fs) / toneLevel (w, c.inHz, c.fs)), 40.0);
}

INSTANTIATE_TEST_SUITE_P (
    Intervals, PitchShift,
    ::testing::Values (ShiftCase { "OctaveDown", 0.5f, 48000.0, 400.0, true },
                       ShiftCase { "Unison", 1.0f, 48000.0, 440.0, true },
                       ShiftCase { "FifthUp", 1.4983071f, 48000.0, 400.0, true },
                       ShiftCase { "OctaveUp", 2.0f, 48000.0, 400.0, true },
                       ShiftCase { "OctaveUp44k", 2.0f, 44100.0, 400.0, true },
                       ShiftCase { "TwelfthUp", 2.9966142f, 48000.0, 400.0, true },
                       ShiftCase { "TwoOctavesUp96k", 4.0f, 96000.0, 400.0, true },
                       ShiftCase { "OctaveDownA440", 0.5f, 48000.0, 440.0, false },
                       ShiftCase { "FifthUpA440", 1.4983071f, 44100.0, 440.0, false },
                       ShiftCase { "OctaveUpA440", 2.0f, 48000.0, 440.0, false },
                       ShiftCase { "TwoOctavesUpA440", 4.0f, 48000.0, 440.0, false }),
    probe::CaseName());

struct IntervalCase
{
    const char* name;
    float shapeB;
    float ratio;
};

void PrintTo (const IntervalCase& c, std::ostream* os) { *os << "shapeB " << c.shapeB; }

class HaloInterval : public ::testing::TestWithParam<IntervalCase>
{
};

/** Power of a windowed stretch summed over a 1 Hz grid from centre - halfWidth to centre + halfWidth. */
double bandLevel (const std::vector<double>& w, double centre, double halfWidth, double fs)
{
    double sum = 0.0;
    for (double f = centre - halfWidth; f <= centre + halfWidth; f += 1.0)
        sum += toneLevel (w, f, fs);
    return sum;
}

// shapeB steps through five intervals. A sine held into the reverb comes back out of the network
// with its strongest new partial at that interval, a partial that the same reverb without shimmer
// lacks.
TEST_P (HaloInterval, SineGrowsAPartialAtTheInterval)
{
    const IntervalCase c = GetParam();
    const double fs = 48000.0;
    const double inHz = 400.0; // fits the shifters' window evenly, so the partial is one clean line
    qv::AlgoParams p = probe::paramsForType (kShimmer);
    p.shapeB = c.shapeB;

    const auto run = [&] (float shapeA) {
        qv::AlgoParams q = p;
        q.shapeA = shapeA;
        auto halo = makeHalo (q, fs);
        EXPECT_NEAR (halo->ratio, c.ratio, 1.0e-5f);
        const size_t n = (size_t) (2.5 * fs);
        const double fadeIn = 0.05 * fs; // no click to ring through the long tail
        std::vector<float> y (n);
        for (size_t i = 0; i < n; ++i)
        {
            const double ramp = std::min ((double) i / fadeIn, 1.0);
            const float x = (float) (0.3 * ramp * std::sin (2.0 * kPi * inHz * (double) i / fs));
            float r = 0.0f;
            halo->process (x, x, y[i], r);
        }
        return y;
    };
    const size_t from = (size_t) (1.0 * fs);
    const size_t to = from + (size_t) fs;
    const std::vector<double> shimmering = hann (run (p.shapeA), from, to);
    const std::vector<double> plain = hann (run (0.0f), from, to);

    const double expected = inHz * (double) c.ratio;
    const bool up = c.ratio > 1.0f;
    const double found = strongestFrequency (shimmering, up ? 1.2 * inHz : 0.3 * inHz, up ? 4.5 * inHz : 0.8 * inHz, fs);
    // The network's slow line modulation bends the partial by a few cents at most; a semitone
    // would be 6 %.
    EXPECT_NEAR (found, expected, 0.003 * expected);

    const double withShimmer = bandLevel (shimmering, expected, 20.0, fs);
    EXPECT_GT (dB (withShimmer / bandLevel (plain, expected, 20.0, fs)), 30.0);
    EXPECT_GT (dB (withShimmer / toneLevel (shimmering, inHz, fs)), -30.0)
        << "the shifted partial is a clearly audible part of the sound";
}

INSTANTIATE_TEST_SUITE_P (
    Steps, HaloInterval,
    ::testing::Values (IntervalCase { "OctaveDown", 0.0f, 0.5f }, IntervalCase { "StillOctaveDown", 0.2f, 0.5f },
                       IntervalCase { "FifthUp", 0.2001f, 1.4983071f }, IntervalCase { "FifthShim", 0.3f, 1.4983071f },
                       IntervalCase { "OctaveUp", 0.5f, 2.0f }, IntervalCase { "TwelfthUp", 0.7f, 2.9966142f },
                       IntervalCase { "TwoOctavesUp", 1.0f, 4.0f }),
    probe::CaseName());

// The algorithm runs its two shifters as a pair; each must give the bits of a shifter written
// plainly, through every wrap of its window and every interval, including the octave down.
TEST (Halo, ShifterPairGivesThePlainShiftersBits)
{
    auto plain = std::make_unique<qv::Halo>();
    auto paired = std::make_unique<qv::Halo>();
    plain->prepare (44100.0);
    paired->prepare (44100.0);
    probe::Noise noise;
    for (float ratio : { 0.5f, 1.4983071f, 2.0f, 3.0f, 4.0f })
        for (int i = 0; i < 12000; ++i)
        {
            const float a = noise.next();
            const float b = noise.next();
            const float wantA = shiftPlainly (plain->shifters[0], a, ratio);
            const float wantB = shiftPlainly (plain->shifters[1], b, ratio);
            float gotA = 0.0f, gotB = 0.0f;
            qv::PitchShifter::processPair (paired->shifters[0], paired->shifters[1], a, b, ratio, gotA, gotB);
            ASSERT_EQ (std::memcmp (&gotA, &wantA, sizeof wantA), 0) << ratio << " sample " << i;
            ASSERT_EQ (std::memcmp (&gotB, &wantB, sizeof wantB), 0) << ratio << " sample " << i;
            ASSERT_EQ (paired->shifters[0].pos, plain->shifters[0].pos);
        }
}

// A new interval applies from the next sample; the shifters' read offsets run on, through a
// reset as well.
TEST (Halo, IntervalChangeKeepsTheReadOffset)
{
    qv::AlgoParams p = probe::paramsForType (kOctaveUp);
    auto halo = makeHalo (p);
    probe::render (*halo, 1001, probe::noiseBurst (1001, 0.3f));
    const float before = halo->shifters[0].pos;
    EXPECT_FLOAT_EQ (before, 3360.0f - 1001.0f) << "an octave up moves the taps one sample nearer per sample";

    p.shapeB = 1.0f;
    halo->set (p);
    float l = 0.0f, r = 0.0f;
    halo->process (0.0f, 0.0f, l, r);
    EXPECT_FLOAT_EQ (halo->shifters[0].pos, before - 3.0f);
    EXPECT_FLOAT_EQ (halo->shifters[1].pos, before - 3.0f);

    halo->reset();
    halo->process (0.0f, 0.0f, l, r);
    EXPECT_FLOAT_EQ (halo->shifters[0].pos, before - 6.0f);
    EXPECT_FLOAT_EQ (halo->shifters[1].pos, before - 6.0f);
}

// shapeB outside 0..1 (or not a number) still picks one of the five intervals: the nearest end.
TEST (Halo, IntervalOutsideTheRangeTakesTheNearestEnd)
{
    auto halo = makeHalo (probe::paramsForType (kShimmer));
    const struct
    {
        float shapeB;
        float ratio;
    } cases[] { { -1.0f, 0.5f }, { -0.1f, 0.5f }, { 1.2f, 4.0f }, { 1.0e30f, 4.0f }, { std::nanf (""), 0.5f } };
    for (const auto& c : cases)
    {
        qv::AlgoParams p = probe::paramsForType (kShimmer);
        p.shapeB = c.shapeB;
        halo->set (p);
        EXPECT_EQ (halo->ratio, c.ratio) << c.shapeB;
    }
}

// The fed-back shimmer never exceeds its share of 2.5 times the input's peak envelope, which falls
// by 60 dB over the decay time once the input stops; with the loudest shimmer the limit is reached.
TEST (Halo, ShimmerIsHeldUnderTheFallingInputEnvelope)
{
    const double fs = 48000.0;
    qv::AlgoParams p = probe::paramsForType (kOctaveUp);
    p.shapeA = 1.0f;
    auto halo = makeHalo (p, fs);

    const double release = std::exp (-6.9 / ((double) p.decaySeconds * fs));
    double env = 0.0;
    double closest = 0.0;
    probe::Noise noise;
    const int burst = (int) (0.5 * fs);
    const int total = burst + (int) (2.0 * p.decaySeconds * fs);
    for (int i = 0; i < total; ++i)
    {
        const float x = i < burst ? 0.5f * noise.next() : 0.0f;
        float l = 0.0f, r = 0.0f;
        halo->process (x, x, l, r);
        env = std::abs ((double) x) > env ? std::abs ((double) x) : env * release;

        const double bound = (double) halo->shimmer * 2.5 * env;
        for (float f : halo->feedback)
        {
            ASSERT_LE (std::abs ((double) f), bound * 1.02 + 1.0e-30) << "sample " << i;
            if (i > burst && bound > 0.0)
                closest = std::max (closest, std::abs ((double) f) / bound);
        }
    }
    EXPECT_GT (closest, 0.5) << "the limiter acts on the tail";
}

// After a reset a silent input gives exact silence: no shimmer survives in the loop.
TEST (Halo, ResetLeavesNothingToShimmer)
{
    auto halo = makeHalo (probe::paramsForType (kShimmer));
    probe::expectSilentAfterReset (*halo, 48000, probe::noiseBurst (48000), 96000);
}

// Frozen, the input (and with it the shimmer) no longer enters: two instances that heard the same
// sound stay identical whatever follows, and the held sound neither grows nor dies away.
TEST (Halo, FreezeHoldsTheSoundAndIgnoresInput)
{
    const qv::AlgoParams p = probe::paramsForType (kShimmer);
    auto fed = makeHalo (p);
    auto quiet = makeHalo (p);
    std::vector<double> held;
    ASSERT_NO_FATAL_FAILURE (probe::holdFrozen (*fed, *quiet, p, 6, held));
    EXPECT_EQ (fed->inputRelease, 1.0f);
    probe::expectLevelChange (held, 1, -6.0, 0.5);
}

struct TailCase
{
    const char* name;
    int type;
    float shapeA; ///< shimmer feedback; below 0 keeps the row's
    float shapeB; ///< interval; below 0 keeps the row's
};

void PrintTo (const TailCase& c, std::ostream* os) { *os << c.name; }

class HaloTail : public ::testing::TestWithParam<TailCase>
{
};

// Half a second of loud noise, then silence. The shimmer may bloom for a while after the input
// stops, but it stays finite and bounded and then dies away with the input's envelope: late in
// the tail the level falls by more than 40 dB per decay time, and two and a half decay times
// after the stop it is more than 70 dB down.
TEST_P (HaloTail, BloomsThenDiesAway)
{
    const TailCase c = GetParam();
    const float fs = 48000.0f;
    const qv::AlgoParams p = probe::paramsWith (c.type, c.shapeA, c.shapeB, -1.0f);
    auto halo = makeHalo (p, fs);

    const int tail = (int) (2.5f * p.decaySeconds * fs);
    const probe::Stereo out = probe::burstThenSilence (*halo, tail);
    ASSERT_TRUE (probe::allFinite (out));
    EXPECT_LT (probe::peak (out), 4.0f);

    const size_t window = (size_t) (0.1f * fs);
    const auto levelAt = [&] (double decayTimes) {
        const size_t start = (size_t) probe::kLoudBurst + (size_t) (decayTimes * p.decaySeconds * fs);
        const size_t from = std::min (start, out.l.size() - window);
        return probe::energy (out, from, from + window);
    };
    const double atStop = levelAt (0.0);
    ASSERT_GT (atStop, 0.0);
    EXPECT_LT (dB (levelAt (2.5) / levelAt (1.5)), -40.0);
    EXPECT_LT (dB (levelAt (2.5) / atStop), -70.0);
}

INSTANTIATE_TEST_SUITE_P (Types, HaloTail,
                          ::testing::Values (TailCase { "Shimmer", kShimmer, -1.0f, -1.0f },
                                             TailCase { "OctaveUp", kOctaveUp, -1.0f, -1.0f },
                                             TailCase { "FifthShim", kFifthShim, -1.0f, -1.0f },
                                             TailCase { "LoudestOctaveUp", kOctaveUp, 1.0f, -1.0f },
                                             TailCase { "LoudestOctaveDown", kShimmer, 1.0f, 0.0f },
                                             TailCase { "LoudestTwoOctavesUp", kShimmer, 1.0f, 1.0f },
                                             TailCase { "NoShimmer", kShimmer, 0.0f, -1.0f }),
                          probe::CaseName());
} // namespace
