/*
 * Checks the feedback delay network qv::Fdn through its public fields and calls: the line lengths
 * and ring sizes that prepare gives for each delay table and rate, the input allpass lengths, the
 * per-line band gains that set derives from a decay time, freeze, and silence after reset. Each
 * test wraps the network in probe::WithOwnMemory and calls prepare before set or any processing.
 * Several tests run two networks side by side on the same input and demand identical bits: block
 * calls against one-sample calls, AVX2 sines against SSE2 sines, and sines worked out ahead
 * against sines recomputed for each sample. In the last of these, a plain double clock kept in the
 * test serves as the reference for the phases.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "reverbs/DelayTables.h"
#include "reverbs/Fdn.h"
#include "tests/dsp/NetworkState.h"
#include "tests/dsp/ReverbProbe.h"
#include "tests/dsp/WithOwnMemory.h"

namespace
{
// One table at one rate: what prepare is given (the table's name for printing, the rate, the
// per-line milliseconds and the largest size factor) and what it must produce.
struct LineCase
{
    const char* table;
    double fs;
    const float* ms;
    float maxScale;
    // One power-of-two ring size per line; the count, 8 or 16, also picks the network's width in
    // the test.
    std::vector<int> ringSizes;
    std::vector<float> targets; ///< first three lines at size factor 1
};

// Google Test prints the parameter through this, so a failure names the table and rate.
void PrintTo (const LineCase& c, std::ostream* os) { *os << c.table << " at " << c.fs << " Hz"; }

class FdnLines : public ::testing::TestWithParam<LineCase>
{
};

template <int N>
void checkLines (const LineCase& c)
{
    auto fdn = std::make_unique<probe::WithOwnMemory<qv::Fdn<N>>>();
    fdn->prepare (c.fs, c.ms, c.maxScale);
    // Asserted before the loop so that a list of the wrong width stops the test instead of
    // indexing ringSizes past its end.
    ASSERT_EQ (c.ringSizes.size(), (size_t) N);
    for (int i = 0; i < N; ++i)
    {
        EXPECT_EQ (fdn->lineLength (i), (size_t) c.ringSizes[(size_t) i]) << "line " << i;
        // A fresh network starts at its lengths instead of gliding towards them.
        EXPECT_EQ (fdn->delay[i], fdn->target[i]) << "line " << i;
        EXPECT_NEAR (fdn->target[i], c.ms[i] * 0.001 * c.fs, 0.01) << "line " << i;
    }
    // These hand-written values pin the first three lines apart from the ms table, so a changed
    // table entry fails here even though the formula check above would follow it.
    for (size_t i = 0; i < c.targets.size(); ++i)
        EXPECT_NEAR (fdn->target[i], c.targets[i], 0.01);
}

TEST_P (FdnLines, RingSizesAndLengthsAfterPrepare)
{
    const LineCase& c = GetParam();
    // Any size other than 16 runs the 8-line network; the size assert in checkLines then catches a
    // list of the wrong length.
    if (c.ringSizes.size() == 16)
        checkLines<16> (c);
    else
        checkLines<8> (c);
}

INSTANTIATE_TEST_SUITE_P (
    Tables, FdnLines,
    ::testing::Values (
        LineCase { "hall", 44100.0, qv::ms::hall, 2.6f,
                   { 4096, 8192, 8192, 8192, 8192, 8192, 16384, 16384 }, { 1309.77f, 1636.11f, 1812.51f } },
        LineCase { "hall", 48000.0, qv::ms::hall, 2.6f,
                   { 8192, 8192, 8192, 8192, 8192, 8192, 16384, 16384 }, { 1425.6f, 1780.8f, 1972.8f } },
        LineCase { "hall", 96000.0, qv::ms::hall, 2.6f,
                   { 8192, 16384, 16384, 16384, 16384, 16384, 32768, 32768 }, { 2851.2f, 3561.6f, 3945.6f } },
        LineCase { "room", 44100.0, qv::ms::room, 1.8f,
                   { 2048, 2048, 2048, 4096, 4096, 4096, 4096, 4096 }, { 498.33f, 604.17f, 754.11f } },
        LineCase { "room", 48000.0, qv::ms::room, 1.8f,
                   { 2048, 2048, 4096, 4096, 4096, 4096, 4096, 4096 }, { 542.4f, 657.6f, 820.8f } },
        LineCase { "room", 96000.0, qv::ms::room, 1.8f,
                   { 4096, 4096, 4096, 4096, 8192, 8192, 8192, 8192 }, { 1084.8f, 1315.2f, 1641.6f } },
        LineCase { "nave", 48000.0, qv::ms::nave, 2.2f,
                   { 8192, 8192, 8192, 8192, 8192, 8192, 8192, 16384,
                     16384, 16384, 16384, 16384, 16384, 16384, 16384, 16384 },
                   { 1982.4f, 2299.2f, 2548.8f } },
        LineCase { "nave", 96000.0, qv::ms::nave, 2.2f,
                   { 16384, 16384, 16384, 16384, 16384, 16384, 16384, 32768,
                     32768, 32768, 32768, 32768, 32768, 32768, 32768, 32768 },
                   { 3964.8f, 4598.4f, 5097.6f } }),
    [] (const auto& instance) {
        // Gives names such as hall_48000.
        return std::string (instance.param.table) + "_" + std::to_string ((int) instance.param.fs);
    });

TEST (Fdn, InputAllpassesAreLongerOnTheRight)
{
    auto fdn = std::make_unique<probe::WithOwnMemory<qv::Fdn<8>>>();
    fdn->prepare (48000.0, qv::ms::hall, 2.6f);
    const float left[4] { 226.08f, 173.28f, 611.04f, 446.88f };
    const float right[4] { 241.91f, 185.41f, 653.81f, 478.16f };
    const size_t rings[4] { 512, 512, 1024, 1024 };
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_NEAR (fdn->apDelayL[j], left[j], 0.01f);
        EXPECT_NEAR (fdn->apDelayR[j], right[j], 0.01f);
        EXPECT_EQ (fdn->apL[j].buffer.size(), rings[j]);
        EXPECT_EQ (fdn->apR[j].buffer.size(), rings[j]);
    }
}

// A decay time in seconds and the factor by which the low band's decay time is multiplied.
struct GainCase
{
    float t60;
    float bassMult;
};

void PrintTo (const GainCase& c, std::ostream* os) { *os << "t60 " << c.t60; }

class FdnGains : public ::testing::TestWithParam<GainCase>
{
};

// Every line must lose 60 dB in T60 whatever its length: gain^(passes per T60) = 10^-3, in the
// high band at T60 and in the low band at bassMult x T60 unless the low band's cap holds it back.
TEST_P (FdnGains, EachLineFallsSixtyDecibelsInItsDecayTime)
{
    const GainCase c = GetParam();
    auto fdn = std::make_unique<probe::WithOwnMemory<qv::Fdn<8>>>();
    fdn->prepare (48000.0, qv::ms::hall, 2.6f);
    fdn->set (c.t60, 1.7f, 8000.0f, c.bassMult, 0.3f, 0.5f, 0.6f, false);

    for (int i = 0; i < 8; ++i)
    {
        const double passesHigh = 48000.0 * c.t60 / fdn->target[i];
        EXPECT_NEAR (20.0 * std::log10 (fdn->gainHigh[i]) * passesHigh, -60.0, 0.01);

        const double passesLow = passesHigh * c.bassMult;
        const double lowDb = 20.0 * std::log10 (fdn->gainLow[i]) * passesLow;
        // 0.9995 is the cap on the low gain: a capped line decays more slowly than bassMult x T60
        // would ask, so only a bound is checked for it.
        if (fdn->gainLow[i] < 0.9995f)
            EXPECT_NEAR (lowDb, -60.0, 0.01);
        else
            EXPECT_GT (lowDb, -60.0);
        EXPECT_LE (fdn->gainLow[i], 0.9995f);
        // Unfrozen, the high band's gain stays strictly below unity, so no line can sustain on its
        // own.
        EXPECT_LT (fdn->gainHigh[i], 1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (DecayTimes, FdnGains,
                          ::testing::Values (GainCase { 2.0f, 1.0f }, GainCase { 0.49f, 0.41f },
                                             GainCase { 3.15f, 1.31f }, GainCase { 18.2f, 2.46f },
                                             GainCase { 30.0f, 2.46f }),
                          probe::PrintedName());

TEST (Fdn, KnownGainsForTwoSecondsOnTheShortestHallLine)
{
    auto fdn = std::make_unique<probe::WithOwnMemory<qv::Fdn<8>>>();
    fdn->prepare (48000.0, qv::ms::hall, 2.6f);
    EXPECT_NEAR (fdn->gainHigh[0], 0.9026f, 0.0001f);
    fdn->set (2.0f, 1.0f, 8000.0f, 2.46f, 0.3f, 0.5f, 0.6f, false);
    EXPECT_NEAR (fdn->gainLow[0], 0.9592f, 0.0001f);
    EXPECT_NEAR (fdn->gainHigh[0], 0.9026f, 0.0001f);
}

TEST (Fdn, FreezeHoldsBothBandsAtUnity)
{
    auto fdn = std::make_unique<probe::WithOwnMemory<qv::Fdn<8>>>();
    fdn->prepare (48000.0, qv::ms::hall, 2.6f);
    fdn->set (2.0f, 1.0f, 8000.0f, 1.0f, 0.3f, 0.5f, 0.6f, true);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (fdn->gainHigh[i], 1.0f);
        EXPECT_EQ (fdn->gainLow[i], 1.0f);
    }
    fdn->set (2.0f, 1.0f, 8000.0f, 1.0f, 0.3f, 0.5f, 0.6f, false);
    EXPECT_NEAR (fdn->gainHigh[0], 0.9026f, 0.0001f);
}

// An impulse on the left reaches only the even lines: nothing comes out on the left before the
// shortest even line, and the right waits until the mix has passed it through a second line.
TEST (Fdn, NoOutputBeforeTheShortestLine)
{
    auto fdn = std::make_unique<probe::WithOwnMemory<qv::Fdn<8>>>();
    fdn->prepare (48000.0, qv::ms::hall, 2.6f);

    // The read swings between the line's length + 2 and that + 2 x depth; the cubic read looks
    // one sample ahead of its position.
    const int shortest = (int) fdn->target[0] + 1; // 1426
    // Upper bound for the left onset: the deepest swing, plus the cubic read's sample ahead and a
    // margin for truncating the target.
    const int latest = (int) (fdn->target[0] + 2.0f * fdn->modDepth[0]) + 3;
    // For hall at 48 kHz: 1426 + 1780 = 3206 samples, the earliest the right may sound.
    const int secondPass = shortest + (int) fdn->target[1];
    // A unit impulse on the left at sample 0 only, rendered 2000 samples past the right's earliest
    // allowed onset.
    const probe::Stereo out = probe::render (*fdn, secondPass + 2000, [] (int i) {
        return std::pair<float, float> { i == 0 ? 1.0f : 0.0f, 0.0f };
    });
    const int firstL = probe::onset (out.l);
    const int firstR = probe::onset (out.r);
    EXPECT_GE (firstL, shortest);
    EXPECT_LE (firstL, latest);
    EXPECT_GE (firstR, secondPass);
}

TEST (Fdn, SilenceAfterResetIsExactlySilent)
{
    auto fdn = std::make_unique<probe::WithOwnMemory<qv::Fdn<16>>>();
    fdn->prepare (48000.0, qv::ms::nave, 2.2f);
    probe::expectSilentAfterReset (*fdn, 20000, probe::stereoNoise(), 20000);
}

// Frozen, the lossless mix keeps what the lines hold: no growth, no decay worth hearing, and the
// input no longer enters.
template <int N>
void checkFreezeSustains (const float* ms, float maxScale)
{
    auto fdn = std::make_unique<probe::WithOwnMemory<qv::Fdn<N>>>();
    fdn->prepare (48000.0, ms, maxScale);
    // Half a second of noise, unfrozen, fills the lines before the freeze.
    fdn->set (2.0f, 1.5f, 6000.0f, 1.0f, 1.0f, 4.0f, 0.8f, false);
    probe::Noise noise;
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < 24000; ++i)
        probe::runSample (*fdn, noise.next(), noise.next(), l, r);

    fdn->set (2.0f, 1.5f, 6000.0f, 1.0f, 1.0f, 4.0f, 0.8f, true);
    const int block = 48000;
    std::vector<double> blockEnergy;
    for (int b = 0; b < 8; ++b)
    {
        double e = 0.0;
        for (int i = 0; i < block; ++i)
        {
            probe::runSample (*fdn, noise.next(), noise.next(), l, r);
            ASSERT_TRUE (std::isfinite (l) && std::isfinite (r));
            e += (double) l * l + (double) r * r;
        }
        blockEnergy.push_back (e);
    }
    // Compares the second frozen second with the eighth: the level may rise by at most 0.5 dB and
    // fall by less than 6 dB.
    const double first = blockEnergy[1];
    const double last = blockEnergy.back();
    EXPECT_GT (first, 0.0);
    EXPECT_LT (probe::dB (last / first), 0.5) << "a frozen network must not grow";
    EXPECT_GT (probe::dB (last / first), -6.0) << "a frozen network must sustain";
}

TEST (Fdn, FreezeSustainsWithoutGrowth8) { checkFreezeSustains<8> (qv::ms::hall, 2.6f); }
TEST (Fdn, FreezeSustainsWithoutGrowth16) { checkFreezeSustains<16> (qv::ms::nave, 2.2f); }

TEST (Fdn, FrozenNetworkIgnoresInput)
{
    auto a = std::make_unique<probe::WithOwnMemory<qv::Fdn<8>>>();
    auto b = std::make_unique<probe::WithOwnMemory<qv::Fdn<8>>>();
    // Both warm up on a freshly made Noise with its default seed, so both hold the same content
    // when they are frozen.
    for (auto* f : { a.get(), b.get() })
    {
        f->prepare (48000.0, qv::ms::room, 1.8f);
        probe::Noise noise;
        float l = 0.0f, r = 0.0f;
        for (int i = 0; i < 4800; ++i)
            probe::runSample (*f, noise.next(), noise.next(), l, r);
        f->set (1.0f, 1.0f, 8000.0f, 1.0f, 0.3f, 0.5f, 0.6f, true);
    }
    // A different seed feeds a while b gets silence; any input leaking into a frozen network would
    // split the outputs, and ASSERT_EQ demands they stay identical.
    probe::Noise noise (99u);
    for (int i = 0; i < 20000; ++i)
    {
        float al = 0.0f, ar = 0.0f, bl = 0.0f, br = 0.0f;
        probe::runSample (*a, noise.next(), noise.next(), al, ar);
        probe::runSample (*b, 0.0f, 0.0f, bl, br);
        ASSERT_EQ (al, bl);
        ASSERT_EQ (ar, br);
    }
}

// Where the processor has AVX2 the modulation sines run four lines per register; the SSE2 path
// must give the same bits. Fast, deep modulation makes every line's phase wrap several times.
template <int N>
void checkWideSinesMatchSse2 (double fs, const float* ms, float maxScale)
{
    if (! qv::simd::hasAvx2())
        GTEST_SKIP() << "no AVX2 on this processor";
    auto wide = std::make_unique<probe::WithOwnMemory<qv::Fdn<N>>>();
    auto narrow = std::make_unique<probe::WithOwnMemory<qv::Fdn<N>>>();
    for (auto* f : { wide.get(), narrow.get() })
    {
        f->prepare (fs, ms, maxScale);
        f->set (3.0f, 1.3f, 7000.0f, 1.2f, 1.0f, 40.0f, 0.7f, false);
    }
    narrow->wideSines = false;
    // Only narrow is switched off; if prepare left wide off as well, both would take the same path
    // and the comparison would prove nothing.
    if (! wide->wideSines)
        GTEST_SKIP() << "this build computes its sines one lane at a time";

    probe::Noise noise;
    for (int i = 0; i < (int) (0.5 * fs); ++i)
    {
        // Noise for the first tenth of a second and silence up to half a second, so the decaying
        // tail is compared too; both networks get the same values.
        const float inL = i < (int) (0.1 * fs) ? noise.next() : 0.0f;
        const float inR = i < (int) (0.1 * fs) ? noise.next() : 0.0f;
        float wl = 0.0f, wr = 0.0f, nl = 0.0f, nr = 0.0f;
        probe::runSample (*wide, inL, inR, wl, wr);
        probe::runSample (*narrow, inL, inR, nl, nr);
        ASSERT_EQ (std::bit_cast<uint32_t> (wl), std::bit_cast<uint32_t> (nl)) << "sample " << i;
        ASSERT_EQ (std::bit_cast<uint32_t> (wr), std::bit_cast<uint32_t> (nr)) << "sample " << i;
    }
    for (int i = 0; i < N; ++i)
        EXPECT_EQ (std::bit_cast<uint64_t> (wide->phase (i)), std::bit_cast<uint64_t> (narrow->phase (i))) << "line " << i;
}

TEST (Fdn, WideSinesGiveTheSameBits8At44k) { checkWideSinesMatchSse2<8> (44100.0, qv::ms::hall, 2.6f); }
TEST (Fdn, WideSinesGiveTheSameBits16At96k) { checkWideSinesMatchSse2<16> (96000.0, qv::ms::nave, 2.2f); }
template <int N>
void checkBlocksMatchSingleSamples (double fs, const float* ms, float maxScale, bool freeze)
{
    auto a = std::make_unique<probe::WithOwnMemory<qv::Fdn<N>>>();
    auto b = std::make_unique<probe::WithOwnMemory<qv::Fdn<N>>>();
    for (auto* f : { a.get(), b.get() })
    {
        f->prepare (fs, ms, maxScale);
        f->set (2.5f, 1.3f, 7000.0f, 1.2f, 0.7f, 0.9f, 0.8f, false);
    }
    probe::Noise noise;
    // One second of input. The lengths below sum to 607, so the cycle of call lengths repeats many
    // times at every rate.
    const int total = (int) fs;
    std::vector<float> inL ((size_t) total), inR ((size_t) total), l ((size_t) total), r ((size_t) total);
    for (int i = 0; i < total; ++i)
    {
        inL[(size_t) i] = noise.next();
        inR[(size_t) i] = noise.next();
    }
    // Calls of every length up to past one piece, through a change to freeze halfway.
    const int lengths[] { 1, 2, 3, 4, 5, 7, 64, 65, 200, 256 };
    int which = 0;
    for (int i = 0; i < total;)
    {
        // Freeze goes to both networks at the first call that starts at or after the halfway point
        // and again before every later call, so the change always falls between calls, never
        // inside one.
        if (i >= total / 2 && freeze)
            for (auto* f : { a.get(), b.get() })
                f->set (2.5f, 1.3f, 7000.0f, 1.2f, 0.7f, 0.9f, 0.8f, true);
        const int n = std::min (lengths[which], total - i);
        which = (which + 1) % 10;
        // b takes the whole call at once; a then repeats those samples one at a time, and each
        // sample's output is compared bit for bit.
        b->processBlock (inL.data() + i, inR.data() + i, l.data() + i, r.data() + i, n);
        for (int k = 0; k < n; ++k, ++i)
        {
            float wl = 0.0f, wr = 0.0f;
            probe::runSample (*a, inL[(size_t) i], inR[(size_t) i], wl, wr);
            ASSERT_EQ (std::bit_cast<uint32_t> (l[(size_t) i]), std::bit_cast<uint32_t> (wl)) << fs << " Hz, sample " << i;
            ASSERT_EQ (std::bit_cast<uint32_t> (r[(size_t) i]), std::bit_cast<uint32_t> (wr)) << fs << " Hz, sample " << i;
        }
    }
}

// A block of any length gives the bits of as many one-sample calls, whose diffusion reads each
// allpass one sample at a time: the diffusion four samples per register, across the ends of its
// rings and the pieces of a long block, at the lowest and highest rates and frozen.
TEST (Fdn, BlocksOfAnyLengthGiveTheBitsOfSingleSamples)
{
    // The lowest, a middle and the highest rate, each unfrozen and with a freeze halfway, for both
    // 8 and 16 lines.
    for (double fs : { 22050.0, 48000.0, 192000.0 })
        for (bool freeze : { false, true })
        {
            checkBlocksMatchSingleSamples<8> (fs, qv::ms::hall, 2.6f, freeze);
            checkBlocksMatchSingleSamples<16> (fs, qv::ms::nave, 2.2f, freeze);
        }
}
} // namespace

namespace
{
// The modulation sines are worked out several samples ahead. Whatever moves the phases or changes
// their steps in between (set with a new rate, idle, reset) must leave the network exactly where a
// network working out each sample's sines on the spot would be. That network is the same one with
// idle (0) before every sample: it moves nothing but drops whatever was worked out ahead.
struct SineStep
{
    // samples is read by process and idle, rateHz by setRate; the other kinds use neither.
    enum Kind { process, setRate, idle, reset, prepare } kind;
    int samples = 0;
    float rateHz = 0.0f;
};

struct SineSequence
{
    const char* name;
    std::vector<SineStep> steps;
};

void PrintTo (const SineSequence& c, std::ostream* os) { *os << c.name; }

class FdnSinesAhead : public ::testing::TestWithParam<SineSequence>
{
};

template <int N>
void checkSinesAhead (const SineSequence& c, double fs, const float* ms, float maxScale, bool wide)
{
    auto ahead = std::make_unique<probe::WithOwnMemory<qv::Fdn<N>>>();
    auto onTheSpot = std::make_unique<probe::WithOwnMemory<qv::Fdn<N>>>();
    for (auto* f : { ahead.get(), onTheSpot.get() })
    {
        f->prepare (fs, ms, maxScale);
        f->set (3.0f, 1.3f, 7000.0f, 1.2f, 1.0f, 9.0f, 0.7f, false);
        // The flag can only turn wide sines off; where prepare left them off, both runs take the
        // SSE2 path whatever wide says.
        f->wideSines = f->wideSines && wide;
    }
    // The phases as a plain clock: one double addition and wrap per sample.
    double phase[N], step[N];
    // The reference clock starts from ahead's phases and steps after prepare and set; both
    // networks start from the same calls.
    for (int i = 0; i < N; ++i)
    {
        phase[i] = ahead->phase (i);
        step[i] = ahead->phaseStep[i];
    }
    const auto tick = [&] (int samples) {
        for (int n = 0; n < samples; ++n)
            for (int i = 0; i < N; ++i)
            {
                phase[i] += step[i];
                // A single subtraction per sample keeps the phase in [0, 1) as long as a step
                // stays below 1.
                if (phase[i] >= 1.0)
                    phase[i] -= 1.0;
            }
    };

    probe::Noise noise;
    int sample = 0;
    float rateHz = 9.0f;
    for (size_t s = 0; s < c.steps.size(); ++s)
    {
        const SineStep& st = c.steps[s];
        switch (st.kind)
        {
            case SineStep::process:
                for (int n = 0; n < st.samples; ++n, ++sample)
                {
                    const float inL = noise.next(), inR = noise.next();
                    float al = 0.0f, ar = 0.0f, bl = 0.0f, br = 0.0f;
                    probe::runSample (*ahead, inL, inR, al, ar);
                    // Called before every sample, so onTheSpot never uses a sine worked out on an
                    // earlier call.
                    onTheSpot->idle (0);
                    probe::runSample (*onTheSpot, inL, inR, bl, br);
                    ASSERT_EQ (std::bit_cast<uint32_t> (al), std::bit_cast<uint32_t> (bl)) << "sample " << sample;
                    ASSERT_EQ (std::bit_cast<uint32_t> (ar), std::bit_cast<uint32_t> (br)) << "sample " << sample;
                }
                // The clock moves after the samples, since nothing in the loop reads it.
                tick (st.samples);
                break;
            case SineStep::setRate:
                // A new rate changes only the steps; the reference phases go on from where they
                // are, so the network must not restart or jump its phases.
                rateHz = st.rateHz;
                for (auto* f : { ahead.get(), onTheSpot.get() })
                    f->set (3.0f, 1.3f, 7000.0f, 1.2f, 1.0f, rateHz, 0.7f, false);
                for (int i = 0; i < N; ++i)
                    step[i] = ahead->phaseStep[i];
                break;
            case SineStep::prepare:
                // Again at the same rate: the same steps, but the phases start afresh.
                for (auto* f : { ahead.get(), onTheSpot.get() })
                {
                    const bool wideBefore = f->wideSines;
                    f->prepare (fs, ms, maxScale);
                    f->set (3.0f, 1.3f, 7000.0f, 1.2f, 1.0f, rateHz, 0.7f, false);
                    // prepare may set wideSines afresh; restoring it keeps each network on the
                    // path chosen for this run.
                    f->wideSines = wideBefore;
                }
                for (int i = 0; i < N; ++i)
                {
                    phase[i] = (double) i / (double) N;
                    step[i] = ahead->phaseStep[i];
                }
                break;
            case SineStep::idle:
                for (auto* f : { ahead.get(), onTheSpot.get() })
                {
                    // Both are reset and then idle for the step's samples; the clock moves that
                    // many samples, so idle must advance each phase as far as that many processed
                    // samples would.
                    f->reset();
                    f->idle (st.samples);
                }
                tick (st.samples);
                break;
            case SineStep::reset:
                // No tick: a reset must leave the phases where they were.
                ahead->reset();
                onTheSpot->reset();
                break;
        }
        // Checked after every step, including a new rate and a reset, against the clock's bits.
        for (int i = 0; i < N; ++i)
            ASSERT_EQ (std::bit_cast<uint64_t> (ahead->phase (i)), std::bit_cast<uint64_t> (phase[i]))
                << "line " << i << " after step " << s;
    }
}

TEST_P (FdnSinesAhead, MatchSinesWorkedOutEachSample)
{
    // Each sequence runs once with SSE2 sines forced and once with AVX2 where the processor and
    // build have it.
    for (bool wide : { false, true })
    {
        SCOPED_TRACE (wide ? "AVX2 where available" : "SSE2");
        checkSinesAhead<8> (GetParam(), 48000.0, qv::ms::hall, 2.6f, wide);
        checkSinesAhead<16> (GetParam(), 44100.0, qv::ms::nave, 2.2f, wide);
    }
}

using K = SineStep;
// The sequences cover a rate changed before any sample and midway, the same rate set again, idling
// for 1000 and for 1 sample, a reset, a second prepare, and a new rate right after idling.
INSTANTIATE_TEST_SUITE_P (
    Sequences, FdnSinesAhead,
    ::testing::Values (
        SineSequence { "RunOn", { { K::process, 200 } } },
        SineSequence { "NewRateMidway", { { K::process, 21 }, { K::setRate, 0, 31.0f }, { K::process, 50 },
                                          { K::setRate, 0, 0.3f }, { K::process, 40 } } },
        SineSequence { "SameRateAgain", { { K::process, 5 }, { K::setRate, 0, 9.0f }, { K::process, 60 } } },
        SineSequence { "NewRateAtOnce", { { K::setRate, 0, 17.0f }, { K::process, 3 }, { K::setRate, 0, 2.0f },
                                          { K::process, 33 } } },
        SineSequence { "IdleMidway", { { K::process, 9 }, { K::idle, 1000 }, { K::process, 40 }, { K::idle, 1 },
                                       { K::process, 40 } } },
        SineSequence { "ResetMidway", { { K::process, 13 }, { K::reset }, { K::process, 50 } } },
        SineSequence { "PrepareAgain", { { K::process, 7 }, { K::prepare }, { K::process, 40 } } },
        SineSequence { "IdleThenNewRate", { { K::process, 30 }, { K::idle, 77 }, { K::setRate, 0, 40.0f },
                                            { K::process, 70 } } }),
    [] (const auto& instance) { return std::string (instance.param.name); });
} // namespace
