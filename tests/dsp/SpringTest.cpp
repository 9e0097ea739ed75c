#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <memory>
#include <ostream>
#include <vector>

#include "reverbs/Maths.h"
#include "reverbs/SoftClip.h"
#include "reverbs/Spring.h"
#include "tests/dsp/FlushDenormals.h"
#include "tests/dsp/ReverbProbe.h"

namespace
{
enum
{
    kSurf = 1,
    kDrip = 2
};

std::unique_ptr<qv::Spring> makeSpring (const qv::AlgoParams& p, double fs = 48000.0)
{
    return probe::prepared<qv::Spring> (p, fs);
}

/** Energy-weighted mean time in samples of y. */
double centroid (const std::vector<float>& y)
{
    double e = 0.0, m = 0.0;
    for (size_t i = 0; i < y.size(); ++i)
    {
        const double p = (double) y[i] * y[i];
        e += p;
        m += p * (double) i;
    }
    return e > 0.0 ? m / e : 0.0;
}

class SpringRings : public ::testing::TestWithParam<probe::RingCase>
{
};

// Both rings hold the longest right line (about 0.107 fs) with its modulation: the deepest read at
// the largest size and spring length stays clear of the cubic read's upper clamp.
TEST_P (SpringRings, HoldTheLongestLine)
{
    const probe::RingCase c = GetParam();
    qv::AlgoParams p = probe::largest (probe::paramsForType (kDrip));
    p.shapeA = 1.0f;
    auto spring = makeSpring (p, c.fs);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (spring->lines[i].buffer.size(), c.size) << i;
        EXPECT_LE (spring->delaySamples[i] + 6.0f, (float) (spring->lines[i].mask - 3)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, SpringRings,
                          ::testing::Values (probe::RingCase { 22050.0, 4096 }, probe::RingCase { 44100.0, 8192 },
                                             probe::RingCase { 48000.0, 8192 }, probe::RingCase { 96000.0, 16384 }),
                          probe::RateName());

struct LengthCase
{
    float size;
    float shapeA;
    float left;  ///< samples at 48 kHz
    float right;
};

void PrintTo (const LengthCase& c, std::ostream* os)
{
    *os << "size " << c.size << ", shapeA " << c.shapeA;
}

class SpringLength : public ::testing::TestWithParam<LengthCase>
{
};

// The output is the loop signal in front of the delay; its first repeat comes round once the
// line has been read, one sample short of the position because the line is read after its push.
// Until then a spring with feedback and one without give the very same output; the repeat then
// shows within two milliseconds (the allpass chain's own delay).
TEST_P (SpringLength, FirstRepeatAfterTheLineDelay)
{
    const LengthCase c = GetParam();
    const float fs = 48000.0f;
    qv::AlgoParams p = probe::paramsForType (kSurf);
    p.size = c.size;
    p.shapeA = c.shapeA;
    p.modDepth = 0.0f;
    auto looped = makeSpring (p);
    EXPECT_NEAR (looped->delaySamples[0], c.left, 0.01f);
    EXPECT_NEAR (looped->delaySamples[1], c.right, 0.01f);

    p.decaySeconds = 1.0e-9f; // loop gain 0: a single pass
    auto open = makeSpring (p);
    ASSERT_EQ (open->feedbackGain[0], 0.0f);

    const int n = (int) (c.right + 0.02f * fs);
    const probe::Stereo a = probe::render (*looped, n, probe::impulse);
    const probe::Stereo b = probe::render (*open, n, probe::impulse);

    const auto check = [&] (const std::vector<float>& x, const std::vector<float>& y, float delay, const char* side) {
        const int same = (int) delay - 2;
        float largest = 0.0f;
        for (float v : y)
            largest = std::max (largest, std::abs (v));
        int first = -1;
        for (int i = 0; i < n; ++i)
        {
            if (i <= same)
                ASSERT_EQ (x[(size_t) i], y[(size_t) i]) << side << " sample " << i;
            else if (first < 0 && std::abs (x[(size_t) i] - y[(size_t) i]) > 0.01f * largest)
                first = i;
        }
        EXPECT_GT (first, same) << side;
        EXPECT_LT (first, same + (int) (0.002f * fs)) << side;
    };
    check (a.l, b.l, c.left, "left");
    check (a.r, b.r, c.right, "right");
}

INSTANTIATE_TEST_SUITE_P (Lengths, SpringLength,
                          ::testing::Values (LengthCase { 0.0f, 0.0f, 998.4f, 1128.19f },
                                             LengthCase { 0.5f, 0.4f, 2263.2f, 2557.42f },
                                             LengthCase { 1.0f, 1.0f, 4560.0f, 5152.8f }),
                          probe::PrintedName());

// The chain of two-sample allpasses delays the band around a quarter of the sample rate far more
// than the lows: the chirp of a spring, longer the stronger the dispersion.
TEST (Spring, DispersionDelaysTheHighsMore)
{
    const float fs = 48000.0f;
    const auto lag = [fs] (float shapeB) {
        qv::AlgoParams p = probe::paramsForType (kSurf);
        p.shapeB = shapeB;
        p.dampHz = 18000.0f;
        p.decaySeconds = 1.0e-9f; // a single pass
        auto spring = makeSpring (p);
        const probe::Stereo ir = probe::render (*spring, 8000, probe::impulse);
        const double high = centroid (probe::bandPass (ir.l, 10000.0f, 14000.0f, fs));
        const double low = centroid (probe::bandPass (ir.l, 200.0f, 800.0f, fs));
        return (high - low) / fs;
    };
    const double weak = lag (0.0f), strong = lag (1.0f);
    EXPECT_GT (weak, 0.0015);
    EXPECT_GT (strong, 2.0 * weak);
}

class SpringType : public ::testing::TestWithParam<int>
{
};

TEST_P (SpringType, DecaysInItsTime)
{
    const float fs = 48000.0f;
    const qv::AlgoParams p = probe::paramsForType (GetParam());
    auto spring = makeSpring (p);
    const probe::Stereo ir = probe::render (*spring, (int) ((1.2f * p.decaySeconds + 0.5f) * fs), probe::impulse);
    EXPECT_NEAR (probe::bandT60 (ir, 300.0f, 1000.0f, fs), p.decaySeconds, 0.1 * p.decaySeconds);
}

INSTANTIATE_TEST_SUITE_P (Types, SpringType, ::testing::Values (kSurf, kDrip), probe::TypeName());

// Half a second of loud noise, then silence: finite, bounded, and down by more than 50 dB one and
// a half decay times later.
TEST_P (SpringType, StableAndDecaying)
{
    const qv::AlgoParams p = probe::paramsForType (GetParam());
    auto spring = makeSpring (p);
    const probe::Stereo out = probe::burstThenSilence (*spring, (int) (1.5f * p.decaySeconds * 48000.0f), 2.0f, -1.0f);
    probe::expectStableAndDecaying (out);

    // Left and right are separate springs.
    EXPECT_NE (out.l, out.r);
}

struct DampCase
{
    float dampHz;
    float heardAs;
};

void PrintTo (const DampCase& c, std::ostream* os) { *os << "dampHz " << c.dampHz; }

class SpringDamping : public ::testing::TestWithParam<DampCase>
{
};

// The damping low-pass is held between 10 Hz and 6500 Hz: a setting outside sounds exactly like
// the limit.
TEST_P (SpringDamping, LimitedTo10To6500Hz)
{
    const DampCase c = GetParam();
    qv::AlgoParams p = probe::paramsForType (kSurf);
    p.dampHz = c.dampHz;
    auto a = makeSpring (p);
    p.dampHz = c.heardAs;
    auto b = makeSpring (p);
    const probe::Stereo x = probe::render (*a, 20000, probe::stereoNoise());
    const probe::Stereo y = probe::render (*b, 20000, probe::stereoNoise());
    EXPECT_EQ (x.l, y.l);
    EXPECT_EQ (x.r, y.r);
}

INSTANTIATE_TEST_SUITE_P (Corners, SpringDamping,
                          ::testing::Values (DampCase { 18000.0f, 6500.0f }, DampCase { 5.0f, 10.0f },
                                             DampCase { -100.0f, 10.0f }),
                          probe::PrintedName());

/** Steady-state gain in dB of one pass through a spring (loop open) for a sine of f Hz. */
double passGainDb (float dampHz, float f)
{
    const float fs = 48000.0f;
    qv::AlgoParams p = probe::paramsForType (kSurf);
    p.dampHz = dampHz;
    p.decaySeconds = 1.0e-9f;
    auto spring = makeSpring (p);
    const int n = 24000;
    const probe::Stereo out = probe::render (*spring, n, [f, fs] (int i) {
        const float x = (float) std::sin (6.283185307179586 * f * i / fs);
        return std::pair<float, float> { x, x };
    });
    return probe::dB (probe::energy (out.l, (size_t) n / 2, (size_t) n) / (0.5 * n / 2));
}

// One pass: 0.6 in, 1.2 out, the allpasses flat, the low-pass 3 dB down at its corner and the
// 110 Hz high-pass cutting the lows.
TEST (Spring, OnePassResponse)
{
    const double at1k = passGainDb (18000.0f, 1000.0f);
    EXPECT_NEAR (at1k, 20.0 * std::log10 (0.72), 0.2);
    EXPECT_NEAR (passGainDb (18000.0f, 6500.0f) - at1k, 20.0 * std::log10 (0.7), 0.3);
    EXPECT_LT (passGainDb (18000.0f, 30.0f) - at1k, -20.0);
    EXPECT_LT (passGainDb (5.0f, 1000.0f), -60.0);
}

// Depth and rate of the network algorithms' other controls mean nothing here: the modulation rate
// is fixed and there is no low band.
TEST (Spring, IgnoresModRateAndBassMult)
{
    qv::AlgoParams p = probe::paramsForType (kDrip);
    p.modDepth = 1.0f;
    auto a = makeSpring (p);
    p.modRateHz = 4.0f;
    p.bassMult = 2.46f;
    auto b = makeSpring (p);
    const probe::Stereo x = probe::render (*a, 48000, probe::impulse);
    const probe::Stereo y = probe::render (*b, 48000, probe::impulse);
    EXPECT_EQ (x.l, y.l);
    EXPECT_EQ (x.r, y.r);
}

// A reset between two notes clears the sound, but the modulation carries on where it was: the
// second note sounds as on a spring that was silent all along, not as on a fresh one. A fresh
// prepare at the same rate (as a host restarting playback) clears the same way and also keeps
// the modulation running.
TEST (Spring, ResetClearsTheSoundButNotTheModulation)
{
    qv::AlgoParams p = probe::paramsForType (kSurf);
    p.modDepth = 1.0f;
    auto played = makeSpring (p);
    auto reprepared = makeSpring (p);
    auto idle = makeSpring (p);
    auto fresh = makeSpring (p);

    const int gap = 30000;
    probe::render (*played, gap, probe::stereoNoise());
    probe::render (*reprepared, gap, probe::stereoNoise());
    probe::render (*idle, gap, probe::silence);
    played->reset();
    reprepared->prepare (48000.0);
    idle->reset();

    const probe::Stereo a = probe::render (*played, 24000, probe::impulse);
    const probe::Stereo b = probe::render (*idle, 24000, probe::impulse);
    const probe::Stereo c = probe::render (*fresh, 24000, probe::impulse);
    const probe::Stereo d = probe::render (*reprepared, 24000, probe::impulse);
    EXPECT_EQ (a.l, b.l);
    EXPECT_EQ (a.r, b.r);
    EXPECT_EQ (d.l, b.l);
    EXPECT_EQ (d.r, b.r);
    EXPECT_NE (a.l, c.l);
    EXPECT_GT (probe::peak (a), 0.01f);
}

TEST (Spring, SilenceIntoAResetSpringIsExactlySilent)
{
    auto spring = makeSpring (probe::paramsForType (kDrip));
    probe::expectSilentAfterReset (*spring, 20000, probe::stereoNoise(), 20000);
}

// Frozen, the input is muted and both loops run at 0.999: the tail sounds on for many seconds but
// still fades; released, it dies away in the row's time again.
TEST (Spring, FreezeSustainsButStillFades)
{
    const float fs = 48000.0f;
    const qv::AlgoParams p = probe::paramsForType (kSurf);
    auto fed = makeSpring (p);
    auto quiet = makeSpring (p);
    std::vector<double> held;
    ASSERT_NO_FATAL_FAILURE (probe::holdFrozen (*fed, *quiet, p, 6, held, -1.0f));
    EXPECT_EQ (fed->feedbackGain[0], 0.999f);
    EXPECT_EQ (fed->feedbackGain[1], 0.999f);
    probe::expectLevelChange (held, 1, -20.0, -0.5);

    fed->set (p);
    const probe::Stereo after = probe::render (*fed, (int) (p.decaySeconds * fs), probe::silence);
    const size_t window = (size_t) (0.1f * fs);
    const size_t end = after.l.size();
    EXPECT_LT (probe::dB (probe::energy (after, end - window, end) * 10.0 / held.back()), -40.0);
}

// The processor runs with denormals flushed to zero; so run, a spring left alone falls far below
// anything audible and never idles in denormal numbers (rounding may leave a faint limit cycle).
TEST (Spring, TailFallsAwayWithoutDenormalsWhenFlushed)
{
    const probe::Stereo out = []
    {
        const dsptest::FlushDenormals flush;
        auto spring = makeSpring (probe::paramsForType (kDrip));
        probe::render (*spring, 100, probe::impulse);
        return probe::render (*spring, 48000 * 40, probe::silence);
    }();

    bool denormal = false;
    for (size_t i = 0; i < out.l.size(); ++i)
        denormal = denormal || std::fpclassify (out.l[i]) == FP_SUBNORMAL || std::fpclassify (out.r[i]) == FP_SUBNORMAL;
    EXPECT_FALSE (denormal);
    const size_t lastSecond = out.l.size() - 48000;
    EXPECT_LT (probe::peak (out, lastSecond), 1.0e-30f);
}
/** The spring as its loop is written: one line after the other, each of the 72 sections keeping
    and shifting its own x[n-1], x[n-2], y[n-1], y[n-2]. Takes its coefficients from a set spring
    and keeps its own signal state. */
class WrittenSpring
{
public:
    explicit WrittenSpring (double fs)
    {
        for (qv::Ring& line : lines)
            line.allocate ((int) (fs * 0.12) + 4);
    }

    void process (const qv::Spring& c, float inL, float inR, float& outL, float& outR)
    {
        if (c.frozen)
            inL = inR = 0.0f;
        phase = phase + (double) (0.7f / c.fs);
        if (phase >= 1.0)
            phase -= 1.0;
        const float m = 6.0f * c.modDepth * qv::maths::sinCycles (phase);
        const float in[2] { inL, inR };
        const float offset[2] { m, -m };
        float out[2] {};
        for (int i = 0; i < 2; ++i)
        {
            float x = 0.6f * in[i] + c.feedbackGain[i] * feedback[i];
            for (auto& st : stages[i])
            {
                const float y = c.dispersion * x + st[1] - c.dispersion * st[3];
                st[1] = st[0];
                st[0] = x;
                st[3] = st[2];
                st[2] = y;
                x = y;
            }
            adopt (lowPass[i], c.lowPass[i]);
            adopt (highPass[i], c.highPass[i]);
            const float t = highPass[i].process (lowPass[i].process (x));
            lines[i].push (t);
            feedback[i] = qv::softClip (lines[i].read (c.delaySamples[i] + offset[i]));
            out[i] = t;
        }
        outL = 1.2f * out[0];
        outR = 1.2f * out[1];
    }

private:
    /** Takes the coefficients of `from`, keeping this filter's state. */
    static void adopt (qv::Biquad& to, const qv::Biquad& from)
    {
        to.b0 = from.b0;
        to.b1 = from.b1;
        to.b2 = from.b2;
        to.a1 = from.a1;
        to.a2 = from.a2;
    }

    float stages[2][qv::Spring::kSections][4] {};
    qv::Ring lines[2];
    qv::Biquad lowPass[2], highPass[2];
    double phase = 0.0;
    float feedback[2] {};
};

struct WrittenCase
{
    int type;
    double fs;
};

void PrintTo (const WrittenCase& c, std::ostream* os)
{
    *os << probe::typeName (c.type) << " at " << c.fs << " Hz";
}

class SpringAsWritten : public ::testing::TestWithParam<WrittenCase>
{
};

// However the spring runs its two lines and its sections, and however its input is cut into blocks,
// it computes exactly the loop as written, sample for sample, through a change of setting and with
// different signals on the two sides.
TEST_P (SpringAsWritten, BitForBit)
{
    const WrittenCase c = GetParam();
    qv::AlgoParams p = probe::paramsForType (c.type);
    p.modDepth = 1.0f;
    auto spring = makeSpring (p, c.fs);
    WrittenSpring written (c.fs);

    probe::Noise noise;
    const int n = (int) c.fs;
    const int lengths[] { 1, 7, 129, 300, 512, 2, 1 };
    int at = 0;
    for (int call = 0; at < 2 * n; ++call)
    {
        if (at == n)
        {
            p.size = 1.0f - p.size;
            p.shapeB = 0.2f;
            spring->set (p);
        }
        const int limit = std::min (spring->maxBlock(), (at < n ? n : 2 * n) - at);
        const int m = std::min (lengths[call % std::size (lengths)], limit);
        std::vector<float> inL ((size_t) m), inR ((size_t) m), l ((size_t) m), r ((size_t) m);
        for (int j = 0; j < m; ++j)
        {
            const int i = at + j;
            inL[(size_t) j] = i < n / 2 || i > n ? noise.next() : 0.0f;
            inR[(size_t) j] = i < n / 2 || i > n ? noise.next() : 0.0f;
        }
        spring->processBlock (inL.data(), inR.data(), l.data(), r.data(), m);
        for (int j = 0; j < m; ++j)
        {
            float wl = 0.0f, wr = 0.0f;
            written.process (*spring, inL[(size_t) j], inR[(size_t) j], wl, wr);
            ASSERT_EQ (l[(size_t) j], wl) << "sample " << at + j;
            ASSERT_EQ (r[(size_t) j], wr) << "sample " << at + j;
        }
        at += m;
    }
}

INSTANTIATE_TEST_SUITE_P (Rows, SpringAsWritten,
                          ::testing::Values (WrittenCase { kSurf, 44100.0 }, WrittenCase { kDrip, 96000.0 }),
                          [] (const ::testing::TestParamInfo<WrittenCase>& instance) {
                              return probe::typeName (instance.param.type) + "_" + std::to_string ((int) instance.param.fs);
                          });
struct BlockCase
{
    double fs;
    float size;
    float shapeA; ///< below 0 for a spring shorter than any setting makes, so that the block limit binds
    float shapeB;
    float modDepth;
    float level;  ///< of the noise; loud enough, the loops run into the soft clipper
    bool freeze;  ///< frozen once the noise ends
};

void PrintTo (const BlockCase& c, std::ostream* os)
{
    *os << c.fs << " Hz, size " << c.size << ", shapeA " << c.shapeA << ", shapeB " << c.shapeB << ", depth "
        << c.modDepth << ", level " << c.level << (c.freeze ? ", frozen" : "");
}

/** Runs one spring through blocks and one through process (blocks of one sample) over the same
    input and checks every output sample and, at the end, the signal state and clocks. */
class BlockRun
{
public:
    explicit BlockRun (const BlockCase& tested) : c (tested), p (probe::paramsForType (kDrip))
    {
        p.size = c.size;
        p.shapeA = c.shapeA;
        p.shapeB = c.shapeB;
        p.modDepth = c.modDepth;
        blocked = makeSpring (p, c.fs);
        single = makeSpring (p, c.fs);
        noiseEnd = (int) c.fs;
        end = 3 * (int) c.fs;
    }

    std::pair<float, float> input (int i)
    {
        if (i >= noiseEnd)
            return { 0.0f, 0.0f };
        const float l = c.level * noise.next();
        return { l, c.level * noise.next() };
    }

    /** Feeds samples [from, from + n) to both springs: the one through processBlock, the other
        through process; false (with a failure) at the first sample that differs. */
    bool run (int from, int n, bool asBlock)
    {
        if (from == noiseEnd && c.freeze)
        {
            p.freeze = true;
            blocked->set (p);
            single->set (p);
        }
        std::vector<float> inL ((size_t) n), inR ((size_t) n), l ((size_t) n), r ((size_t) n);
        for (int j = 0; j < n; ++j)
            std::tie (inL[(size_t) j], inR[(size_t) j]) = input (from + j);
        if (asBlock)
            blocked->processBlock (inL.data(), inR.data(), l.data(), r.data(), n);
        else
            for (int j = 0; j < n; ++j)
                blocked->process (inL[(size_t) j], inR[(size_t) j], l[(size_t) j], r[(size_t) j]);
        for (int j = 0; j < n; ++j)
        {
            float wl = 0.0f, wr = 0.0f;
            single->process (inL[(size_t) j], inR[(size_t) j], wl, wr);
            if (l[(size_t) j] != wl || r[(size_t) j] != wr)
            {
                ADD_FAILURE() << "sample " << from + j << ": " << l[(size_t) j] << " " << r[(size_t) j]
                              << " instead of " << wl << " " << wr;
                return false;
            }
        }
        return true;
    }

    void expectSameState() const
    {
        EXPECT_EQ (blocked->lfoPhase, single->lfoPhase);
        EXPECT_EQ (blocked->slot, single->slot);
        EXPECT_EQ (0, std::memcmp (blocked->stages, single->stages, sizeof (single->stages)));
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ (blocked->feedback[i], single->feedback[i]);
            EXPECT_EQ (blocked->lines[i].writeIndex, single->lines[i].writeIndex);
            EXPECT_TRUE (std::ranges::equal (blocked->lines[i].buffer, single->lines[i].buffer));
            EXPECT_EQ (blocked->lowPass[i].z1, single->lowPass[i].z1);
            EXPECT_EQ (blocked->lowPass[i].z2, single->lowPass[i].z2);
            EXPECT_EQ (blocked->highPass[i].z1, single->highPass[i].z1);
            EXPECT_EQ (blocked->highPass[i].z2, single->highPass[i].z2);
        }
    }

    const BlockCase c;
    qv::AlgoParams p;
    std::unique_ptr<qv::Spring> blocked, single;
    probe::Noise noise;
    int noiseEnd = 0, end = 0;
};

std::string blockCaseName (const ::testing::TestParamInfo<BlockCase>& info)
{
    const BlockCase& c = info.param;
    return std::to_string ((int) c.fs) + "_" + std::to_string (info.index);
}

class SpringBlocks : public ::testing::TestWithParam<BlockCase>
{
};

// processBlock at every block length up to the limit, with one-sample calls in between, gives
// exactly what one-sample blocks give, through a second of noise and two of the tail.
TEST_P (SpringBlocks, SameBitsAsPerSample)
{
    for (const int length : { 1, 2, 3, 5, 64, qv::Spring::kMaxBlock })
    {
        SCOPED_TRACE (length);
        BlockRun run (GetParam());
        ASSERT_GE (run.blocked->maxBlock(), 1);
        int at = 0;
        for (int call = 0; at < run.end; ++call)
        {
            // Every fourth call runs three samples through process.
            const bool asBlock = call % 4 != 3;
            const int n = std::min (asBlock ? std::min (length, run.blocked->maxBlock()) : 3, run.end - at);
            ASSERT_TRUE (run.run (at, n, asBlock));
            at += n;
        }
        run.expectSameState();
        EXPECT_GT (probe::peak (probe::render (*run.single, 1000, probe::silence)), 0.0f);
    }
}

// Every spring the settings make allows the full block at every rate; a spring shorter than any
// setting makes (shapeA below 0) allows blocks up to just short of its shortest read, the longest
// for which SameBitsAsPerSample holds.
TEST_P (SpringBlocks, LimitFollowsTheShortestRead)
{
    const BlockCase c = GetParam();
    const BlockRun run (c);
    const qv::Spring& s = *run.blocked;
    const float nearest = std::min (s.delaySamples[0], s.delaySamples[1]) - 6.0f * c.modDepth;
    if (c.shapeA >= 0.0f)
        EXPECT_EQ (s.maxBlock(), qv::Spring::kMaxBlock);
    else
    {
        EXPECT_LT ((float) s.maxBlock(), nearest - 1.0f);
        EXPECT_GE ((float) s.maxBlock(), nearest - 2.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Cases, SpringBlocks,
    ::testing::Values (BlockCase { 22050.0, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, false },
                       BlockCase { 44100.0, 0.0f, 0.0f, 1.0f, 1.0f, 3.0f, false },
                       BlockCase { 48000.0, 1.0f, 1.0f, 0.5f, 0.0f, 1.0f, true },
                       BlockCase { 88200.0, 0.5f, 0.4f, 1.0f, 0.3f, 1.0f, false },
                       BlockCase { 96000.0, 1.0f, 1.0f, 1.0f, 1.0f, 3.0f, true },
                       BlockCase { 192000.0, 0.0f, 0.0f, 0.5f, 1.0f, 1.0f, false },
                       BlockCase { 22050.0, 0.0f, -0.4f, 0.7f, 1.0f, 3.0f, false },
                       BlockCase { 48000.0, 0.0f, -0.5f, 0.3f, 1.0f, 1.0f, false },
                       BlockCase { 44100.0, 0.0f, -0.51f, 0.3f, 0.5f, 1.0f, false }),
    blockCaseName);

class SpringResetAfter : public ::testing::TestWithParam<BlockCase>
{
};

// Reset right after sample k of a block, then carry on from sample k + 1: the same as process
// with reset after sample k, the modulation and the write positions where sample k left them.
TEST_P (SpringResetAfter, AsResetAfterThatSample)
{
    const BlockCase c = GetParam();
    const int n = BlockRun (c).blocked->maxBlock();
    for (const int k : { 0, 1, n / 2, n - 1 })
    {
        SCOPED_TRACE (k);
        BlockRun run (c);
        const int from = run.noiseEnd / 2;
        // Into the noise with blocks of n, then the block that is cut short.
        int at = 0;
        while (at < from)
        {
            const int m = std::min (n, from - at);
            ASSERT_TRUE (run.run (at, m, true));
            at += m;
        }
        std::vector<float> inL ((size_t) n), inR ((size_t) n), l ((size_t) n), r ((size_t) n);
        for (int j = 0; j < n; ++j)
            std::tie (inL[(size_t) j], inR[(size_t) j]) = run.input (at + j);
        run.blocked->processBlock (inL.data(), inR.data(), l.data(), r.data(), n);
        run.blocked->resetAfter (k);
        for (int j = 0; j <= k; ++j)
        {
            float wl = 0.0f, wr = 0.0f;
            run.single->process (inL[(size_t) j], inR[(size_t) j], wl, wr);
            ASSERT_EQ (l[(size_t) j], wl) << j;
            ASSERT_EQ (r[(size_t) j], wr) << j;
        }
        run.single->reset();
        run.expectSameState();

        // Sample k + 1 onwards again: the rest of the cut block's input, then more noise and the tail.
        at += k + 1;
        std::vector<float> restL (inL.begin() + k + 1, inL.end()), restR (inR.begin() + k + 1, inR.end());
        if (! restL.empty())
        {
            std::vector<float> ol (restL.size()), orr (restL.size());
            run.blocked->processBlock (restL.data(), restR.data(), ol.data(), orr.data(), (int) restL.size());
            for (size_t j = 0; j < restL.size(); ++j)
            {
                float wl = 0.0f, wr = 0.0f;
                run.single->process (restL[j], restR[j], wl, wr);
                ASSERT_EQ (ol[j], wl) << "after the reset, sample " << j;
                ASSERT_EQ (orr[j], wr) << "after the reset, sample " << j;
            }
            at += (int) restL.size();
        }
        const int stop = run.noiseEnd + (int) (0.5 * c.fs);
        while (at < stop)
        {
            const int m = std::min (n, stop - at);
            ASSERT_TRUE (run.run (at, m, true));
            at += m;
        }
        run.expectSameState();
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, SpringResetAfter,
                          ::testing::Values (BlockCase { 44100.0, 0.0f, 0.0f, 1.0f, 1.0f, 3.0f, false },
                                             BlockCase { 96000.0, 1.0f, 1.0f, 0.5f, 1.0f, 1.0f, false },
                                             BlockCase { 22050.0, 0.0f, -0.4f, 0.7f, 1.0f, 1.0f, false }),
                          blockCaseName);
} // namespace
