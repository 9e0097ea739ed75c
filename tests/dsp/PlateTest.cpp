#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "reverbs/Maths.h"
#include "reverbs/Plate.h"
#include "reverbs/RingAllpass.h"
#include "tests/dsp/ReverbProbe.h"

namespace
{
enum
{
    kStudioPlate = 3,
    kVocalPlate = 4,
    kDarkPlate = 5
};

std::unique_ptr<qv::Plate> makePlate (const qv::AlgoParams& p) { return probe::settled<qv::Plate> (p); }

std::vector<size_t> ringSizes (const qv::Plate& plate)
{
    std::vector<size_t> sizes;
    for (const auto& r : plate.inputAp)
        sizes.push_back (r.buffer.size());
    for (int h = 0; h < 2; ++h)
        for (int k = 0; k < 2; ++k)
            sizes.push_back (plate.tankAp[h][k].buffer.size());
    for (int h = 0; h < 2; ++h)
        for (int k = 0; k < 2; ++k)
            sizes.push_back (plate.tankDelay[h][k].buffer.size());
    return sizes;
}

struct RingCase
{
    double fs;
    std::vector<size_t> sizes; ///< input diffusers, tank allpasses, tank delays
};

void PrintTo (const RingCase& c, std::ostream* os) { *os << c.fs << " Hz"; }

class PlateRings : public ::testing::TestWithParam<RingCase>
{
};

TEST_P (PlateRings, SizedForTheLargestPlate)
{
    auto plate = std::make_unique<qv::Plate>();
    plate->prepare (GetParam().fs);
    EXPECT_EQ (ringSizes (*plate), GetParam().sizes);
}

INSTANTIATE_TEST_SUITE_P (
    Rates, PlateRings,
    ::testing::Values (
        RingCase { 22050.0, { 256, 256, 1024, 512, 1024, 4096, 2048, 4096, 8192, 8192, 8192, 4096 } },
        RingCase { 44100.0, { 512, 512, 2048, 1024, 2048, 8192, 4096, 8192, 16384, 16384, 16384, 8192 } },
        RingCase { 48000.0, { 512, 512, 2048, 1024, 2048, 8192, 4096, 8192, 16384, 16384, 16384, 16384 } },
        RingCase { 96000.0, { 1024, 1024, 4096, 2048, 4096, 16384, 8192, 16384, 32768, 32768, 32768, 32768 } }),
    probe::RateName());

struct GainCase
{
    float size;
    float decayGain;
};

void PrintTo (const GainCase& c, std::ostream* os) { *os << "size " << c.size; }

class PlateDecayGain : public ::testing::TestWithParam<GainCase>
{
};

TEST_P (PlateDecayGain, TwoSecondsAtSize)
{
    auto plate = std::make_unique<qv::Plate>();
    plate->prepare (48000.0);
    qv::AlgoParams p = probe::paramsForType (kStudioPlate);
    p.decaySeconds = 2.0f;
    p.size = GetParam().size;
    plate->set (p);
    EXPECT_NEAR (plate->decayGain, GetParam().decayGain, 0.0001f);
}

INSTANTIATE_TEST_SUITE_P (Sizes, PlateDecayGain,
                          ::testing::Values (GainCase { 0.0f, 0.6867f }, GainCase { 0.5f, 0.5021f },
                                             GainCase { 1.0f, 0.3671f }),
                          probe::PrintedName());

// The tank is fed the mean of the two inputs, so either input alone gives the same stereo output.
TEST (Plate, LeftAndRightInputsSoundTheSame)
{
    const qv::AlgoParams p = probe::paramsForType (kStudioPlate);
    auto a = makePlate (p);
    auto b = makePlate (p);
    const probe::Stereo fromLeft = probe::render (*a, 48000, [] (int i) {
        return std::pair<float, float> { i == 0 ? 1.0f : 0.0f, 0.0f };
    });
    const probe::Stereo fromRight = probe::render (*b, 48000, [] (int i) {
        return std::pair<float, float> { 0.0f, i == 0 ? 1.0f : 0.0f };
    });
    EXPECT_EQ (fromLeft.l, fromRight.l);
    EXPECT_EQ (fromLeft.r, fromRight.r);
    EXPECT_NE (fromLeft.l, fromLeft.r) << "the two sides read different taps";
    EXPECT_GT (probe::peak (fromLeft), 0.01f);
}

// The input diffusers and the tank's first allpasses pass the leading edge at once; the first
// sound is the earliest output tap on the other half's first delay (266 and 353 samples at the
// design rate, scaled: 471 and 626 samples for size 0.5 at 48 kHz).
TEST (Plate, OnsetAtTheEarliestOutputTaps)
{
    auto plate = makePlate (probe::paramsForType (kStudioPlate));
    const probe::Stereo out = probe::render (*plate, 2000, probe::impulse);
    EXPECT_EQ (probe::onset (out.l), 471 - 1);
    EXPECT_EQ (probe::onset (out.r), 626 - 1);
}

TEST (Plate, StudioPlateDecaysInItsTime)
{
    const float fs = 48000.0f;
    const qv::AlgoParams p = probe::paramsForType (kStudioPlate);
    auto plate = makePlate (p);
    const probe::Stereo ir = probe::render (*plate, (int) ((1.5f * p.decaySeconds + 0.5f) * fs), probe::impulse);
    EXPECT_NEAR (probe::bandT60 (ir, 300.0f, 1000.0f, fs), p.decaySeconds, 0.15 * p.decaySeconds);
}

// Much of the first reflections leaves the tank before its damping; the decay half a second on
// has passed the damping several times and shows the difference.
TEST (Plate, DarkPlateDecaysDarker)
{
    const float fs = 48000.0f;
    const auto highToLowDb = [fs] (int type) {
        auto plate = makePlate (probe::paramsForType (type));
        const probe::Stereo ir = probe::render (*plate, (int) (1.5f * fs), probe::impulse);
        const size_t from = (size_t) (0.5f * fs);
        double high = 0.0, low = 0.0;
        for (const std::vector<float>* side : { &ir.l, &ir.r })
        {
            const std::vector<float> h = probe::bandPass (*side, 4000.0f, 12000.0f, fs);
            const std::vector<float> l = probe::bandPass (*side, 200.0f, 1000.0f, fs);
            high += probe::energy (h, from, h.size());
            low += probe::energy (l, from, l.size());
        }
        return probe::dB (high / low);
    };
    EXPECT_LT (highToLowDb (kDarkPlate), highToLowDb (kStudioPlate) - 5.0);
}

TEST (Plate, SilenceAfterResetIsExactlySilent)
{
    auto plate = makePlate (probe::paramsForType (kVocalPlate));
    probe::expectSilentAfterReset (*plate, 20000, probe::stereoNoise(), 20000);
}

// Every integer tap and every modulated read of the tank must stay inside its ring: a tap past
// the ring wraps around and reads unrelated, possibly stale, signal.
void expectTapsInsideRings (const qv::Plate& plate, const std::string& when)
{
    struct Tap
    {
        const qv::Ring* ring;
        float length;
    };
    const Tap taps[] { { &plate.tankDelay[0][0], 4453.0f }, { &plate.tankDelay[0][1], 3720.0f },
                       { &plate.tankDelay[1][0], 4217.0f }, { &plate.tankDelay[1][1], 3163.0f },
                       { &plate.tankAp[0][1], 1913.0f },    { &plate.tankAp[1][1], 2656.0f } };
    for (const Tap& t : taps)
        EXPECT_LE ((int) (t.length * plate.scale), t.ring->mask) << when << ", tap " << t.length;

    EXPECT_LE (672.0f * plate.scale + 2.0f * plate.excursion + 2.0f, (float) (plate.tankAp[0][0].mask - 3)) << when;
    EXPECT_LE (908.0f * plate.scale + 2.0f * plate.excursion + 2.0f, (float) (plate.tankAp[1][0].mask - 3)) << when;
}

TEST (Plate, FreshPlateAtLowRateKeepsTapsInsideRings)
{
    auto plate = std::make_unique<qv::Plate>();
    plate->prepare (22050.0);
    expectTapsInsideRings (*plate, "after prepare at 22050 Hz");
}

// 96 kHz -> 44.1 kHz -> 22.05 kHz on one plate at its largest size: right after each prepare the
// size is already that of the new rate, and the sound stays finite and bounded.
TEST (Plate, SampleRateChangesKeepTapsInsideRings)
{
    const qv::AlgoParams p = probe::largest (probe::paramsForType (kStudioPlate));
    auto plate = std::make_unique<qv::Plate>();
    probe::Noise noise;
    for (double fs : probe::kRateChanges)
    {
        const std::string when = "at " + std::to_string ((int) fs) + " Hz";
        plate->prepare (fs);
        expectTapsInsideRings (*plate, "after prepare " + when);
        plate->set (p);
        expectTapsInsideRings (*plate, "after set " + when);

        const probe::Stereo out = probe::render (*plate, (int) fs, probe::halfSecondOfNoise (noise, fs));
        probe::expectFiniteBoundedAndAudible (out, when);
        expectTapsInsideRings (*plate, "after running " + when);
    }
}

// The plate rows keep their tone at every sample rate: the balance of highs (5 to 10 kHz) to
// lows (200 Hz to 1 kHz) over the first second of the impulse response stays within 0.75 dB of
// the 48 kHz one (the dark plate's input low-pass, given per sample, once let 2 dB more highs through at 96 kHz).
class PlateAtEveryRate : public ::testing::TestWithParam<int>
{
};

double highToLowDb (int type, double fs)
{
    auto plate = probe::settled<qv::Plate> (probe::paramsForType (type), fs);
    const probe::Stereo ir = probe::render (*plate, (int) fs, probe::impulse);
    double high = 0.0, low = 0.0;
    for (const std::vector<float>* side : { &ir.l, &ir.r })
    {
        const std::vector<float> h = probe::bandPass (*side, 5000.0f, 10000.0f, (float) fs);
        const std::vector<float> l = probe::bandPass (*side, 200.0f, 1000.0f, (float) fs);
        high += probe::energy (h, 0, h.size());
        low += probe::energy (l, 0, l.size());
    }
    return probe::dB (high / low);
}

TEST_P (PlateAtEveryRate, KeepsItsTone)
{
    const double at48k = highToLowDb (GetParam(), 48000.0);
    for (double fs : { 44100.0, 96000.0, 192000.0 })
        EXPECT_NEAR (highToLowDb (GetParam(), fs), at48k, 0.75) << fs;
}

INSTANTIATE_TEST_SUITE_P (Rows, PlateAtEveryRate, ::testing::Values (kStudioPlate, kVocalPlate, kDarkPlate),
                          probe::TypeName());

/** The plate written plainly, one sample at a time: every tap and read placed afresh each
    sample, each allpass reading its ring just before it pushes. The oracle of the plate's stages.
    Takes its coefficients from a set plate at every sample and keeps its own signal state and
    clocks, starting from a copy of the plate's. */
struct WrittenPlate
{
    explicit WrittenPlate (const qv::Plate& c)
        : scale (c.scale), lfoPhase { c.lfoPhase[0], c.lfoPhase[1] }, bandwidthState (c.bandwidthState),
          tankOut { c.tankOut[0], c.tankOut[1] }
    {
        const auto copy = [] (qv::Ring& to, const qv::Ring& from) {
            to.allocate ((int) from.buffer.size());
            std::ranges::copy (from.buffer, to.buffer.begin());
            to.writeIndex = from.writeIndex;
        };
        for (int j = 0; j < 4; ++j)
            copy (inputAp[j], c.inputAp[j]);
        for (int h = 0; h < 2; ++h)
        {
            for (int k = 0; k < 2; ++k)
            {
                copy (tankAp[h][k], c.tankAp[h][k]);
                copy (tankDelay[h][k], c.tankDelay[h][k]);
            }
            damping[h] = c.damping[h];
        }
    }

    void reset()
    {
        for (qv::Ring& r : inputAp)
            r.clear();
        for (int h = 0; h < 2; ++h)
        {
            for (int k = 0; k < 2; ++k)
            {
                tankAp[h][k].clear();
                tankDelay[h][k].clear();
            }
            damping[h].state = 0.0f;
            tankOut[h] = 0.0f;
        }
        bandwidthState = 0.0f;
    }

    void process (const qv::Plate& c, float inL, float inR, float& outL, float& outR)
    {
        scale = scale + (c.targetScale - scale) * 0.0008f;
        const float sc = scale;
        const auto tap = [sc] (const qv::Ring& r, float length) { return r.tap (std::max ((int) (length * sc), 1)); };

        const float x = c.frozen ? 0.0f : (inL + inR) * 0.5f;
        bandwidthState = bandwidthState + (x - bandwidthState) * c.bandwidth;
        float u = bandwidthState;
        const float g1 = 0.75f * c.inputDiffusion;
        const float g2 = 0.625f * c.inputDiffusion;
        u = qv::ringAllpass (inputAp[0], 142.0f * sc, g1, u);
        u = qv::ringAllpass (inputAp[1], 107.0f * sc, g1, u);
        u = qv::ringAllpass (inputAp[2], 379.0f * sc, g2, u);
        u = qv::ringAllpass (inputAp[3], 277.0f * sc, g2, u);
        const float t = u;

        lfoPhase[0] = lfoPhase[0] + (double) (c.modRateHz / c.fs);
        if (lfoPhase[0] >= 1.0)
            lfoPhase[0] -= 1.0;
        lfoPhase[1] = lfoPhase[1] + (double) ((0.83f * c.modRateHz) / c.fs);
        if (lfoPhase[1] >= 1.0)
            lfoPhase[1] -= 1.0;
        const float lfo[2] { qv::maths::sinCycles (lfoPhase[0]), qv::maths::sinCycles (lfoPhase[1]) };

        const float lengths[2][4] { { 672.0f, 4453.0f, 1800.0f, 3720.0f }, { 908.0f, 4217.0f, 2656.0f, 3163.0f } };
        for (int h = 0; h < 2; ++h)
        {
            const float* len = lengths[h];
            const float in = t + c.decayGain * tankOut[1 - h];
            const float a = qv::ringAllpass (tankAp[h][0], len[0] * sc + lfo[h] * c.excursion + c.excursion + 2.0f,
                                             -0.7f, in);
            tankDelay[h][0].push (a);
            damping[h].coef = c.damping[h].coef;
            const float b = damping[h].process (tap (tankDelay[h][0], len[1])) * c.decayGain;
            tankDelay[h][1].push (qv::ringAllpass (tankAp[h][1], len[2] * sc, 0.5f, b));
            tankOut[h] = tap (tankDelay[h][1], len[3]);
        }

        const qv::Ring& l1 = tankDelay[0][0];
        const qv::Ring& l2 = tankDelay[0][1];
        const qv::Ring& la = tankAp[0][1];
        const qv::Ring& r1 = tankDelay[1][0];
        const qv::Ring& r2 = tankDelay[1][1];
        const qv::Ring& ra = tankAp[1][1];
        outL = 0.6f * (tap (r1, 266.0f) + tap (r1, 2974.0f) - tap (ra, 1913.0f) + tap (r2, 1996.0f)
                       - tap (l1, 1990.0f) - tap (la, 187.0f) - tap (l2, 1066.0f));
        outR = 0.6f * (tap (l1, 353.0f) + tap (l1, 3627.0f) - tap (la, 1228.0f) + tap (l2, 2673.0f)
                       - tap (r1, 2111.0f) - tap (ra, 335.0f) - tap (r2, 121.0f));
    }

    qv::Ring inputAp[4];
    qv::Ring tankAp[2][2];
    qv::Ring tankDelay[2][2];
    qv::OnePole damping[2];
    float scale;
    double lfoPhase[2];
    float bandwidthState = 0.0f;
    float tankOut[2] {};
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

class PlateAsWritten : public ::testing::TestWithParam<WrittenCase>
{
};

// However the plate places its taps and batches its reads, it computes exactly the process as
// written, sample for sample, while its size glides after a prepare and after a new setting.
TEST_P (PlateAsWritten, BitForBit)
{
    const WrittenCase c = GetParam();
    qv::AlgoParams p = probe::paramsForType (c.type);
    p.modDepth = 1.0f;
    auto plate = probe::prepared<qv::Plate> (p, c.fs);
    WrittenPlate written (*plate);

    probe::Noise noise;
    const int n = (int) c.fs;
    for (int i = 0; i < 2 * n; ++i)
    {
        if (i == n)
        {
            p.size = 1.0f - p.size;
            plate->set (p);
        }
        const float inL = i < n / 2 || i > n ? noise.next() : 0.0f;
        const float inR = i < n / 2 || i > n ? noise.next() : 0.0f;
        float l = 0.0f, r = 0.0f, wl = 0.0f, wr = 0.0f;
        plate->process (inL, inR, l, r);
        written.process (*plate, inL, inR, wl, wr);
        ASSERT_EQ (l, wl) << "sample " << i;
        ASSERT_EQ (r, wr) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Rows, PlateAsWritten,
                          ::testing::Values (WrittenCase { kStudioPlate, 44100.0 }, WrittenCase { kDarkPlate, 96000.0 }),
                          [] (const ::testing::TestParamInfo<WrittenCase>& instance) {
                              return probe::typeName (instance.param.type) + "_" + std::to_string ((int) instance.param.fs);
                          });

// Everything the oracle and the plate must share to sound the same from here on: signal state and
// clocks.
void expectSameState (const WrittenPlate& a, const qv::Plate& b, const std::string& when)
{
    const auto sameRing = [&when] (const qv::Ring& x, const qv::Ring& y, const char* name) {
        EXPECT_EQ (x.writeIndex, y.writeIndex) << when << ", " << name;
        EXPECT_TRUE (std::ranges::equal (x.buffer, y.buffer)) << when << ", " << name;
    };
    for (int j = 0; j < 4; ++j)
        sameRing (a.inputAp[j], b.inputAp[j], "input diffuser");
    for (int h = 0; h < 2; ++h)
        for (int k = 0; k < 2; ++k)
        {
            sameRing (a.tankAp[h][k], b.tankAp[h][k], "tank allpass");
            sameRing (a.tankDelay[h][k], b.tankDelay[h][k], "tank delay");
        }
    for (int h = 0; h < 2; ++h)
    {
        EXPECT_EQ (a.damping[h].state, b.damping[h].state) << when;
        EXPECT_EQ (a.tankOut[h], b.tankOut[h]) << when;
        EXPECT_EQ (a.lfoPhase[h], b.lfoPhase[h]) << when;
    }
    EXPECT_EQ (a.bandwidthState, b.bandwidthState) << when;
    EXPECT_EQ (a.scale, b.scale) << when;
}

struct BlockCase
{
    double fs;
    float size;
};

void PrintTo (const BlockCase& c, std::ostream* os) { *os << c.fs << " Hz, size " << c.size; }

class PlateBlocks : public ::testing::TestWithParam<BlockCase>
{
};

std::string blockCaseName (const ::testing::TestParamInfo<BlockCase>& info)
{
    return std::to_string ((int) info.param.fs) + "_size" + std::to_string ((int) (info.param.size * 10.0f));
}

// processBlock gives the bits of the plate written plainly, sample for sample, whatever the block
// lengths: at a steady size, shallow and deep modulation, freeze, through the size glide after a
// new size, noise and silence, running on for seconds so that the state stays in step too.
TEST_P (PlateBlocks, BitForBitWithTheWrittenPlate)
{
    const BlockCase c = GetParam();
    qv::AlgoParams p = probe::paramsForType (kVocalPlate);
    p.size = c.size;
    p.modDepth = 0.0f;
    auto blocks = probe::settled<qv::Plate> (p, c.fs);
    WrittenPlate written (*blocks);

    // Seconds: noise from 0; freeze and deep modulation from 1; another size from 1.5 (a glide);
    // silence from 2.5; the first size again, with moderate modulation, and noise from 3.5 to 5.
    const int half = (int) (c.fs / 2.0);
    const int total = 10 * half;
    probe::Noise noise;
    std::vector<float> inL ((size_t) total), inR ((size_t) total);
    for (int i = 0; i < total; ++i)
    {
        const bool quiet = i >= 5 * half && i < 7 * half;
        inL[(size_t) i] = quiet ? 0.0f : noise.next();
        inR[(size_t) i] = quiet ? 0.0f : noise.next();
    }
    const auto changesAt = [half] (int i) { return i == 2 * half || i == 3 * half || i == 7 * half; };
    const auto change = [&] (int i) {
        if (i == 2 * half)
        {
            p.modDepth = 1.0f;
            p.freeze = true;
        }
        else if (i == 3 * half)
        {
            p.freeze = false;
            p.size = 1.0f - c.size * 0.7f;
        }
        else if (i == 7 * half)
        {
            p.modDepth = 0.4f;
            p.size = c.size;
        }
        blocks->set (p);
    };

    const int lengths[] { 1, 3, 4, 5, 64, qv::Plate::kMaxBlock };
    int whichLength = 0;
    int glidingSamples = 0;
    std::vector<float> l ((size_t) qv::Plate::kMaxBlock), r ((size_t) qv::Plate::kMaxBlock);
    for (int i = 0; i < total;)
    {
        if (changesAt (i))
            change (i);
        int n = std::min ({ lengths[whichLength], blocks->maxBlock(), total - i });
        whichLength = (whichLength + 1) % 6;
        // No block runs across a change of setting.
        for (int j = i + 1; j < i + n; ++j)
            if (changesAt (j))
                n = j - i;
        if (blocks->scale + (blocks->targetScale - blocks->scale) * 0.0008f != blocks->scale && n >= 2)
            glidingSamples += n;

        blocks->processBlock (inL.data() + i, inR.data() + i, l.data(), r.data(), n);
        for (int k = 0; k < n; ++k, ++i)
        {
            float wl = 0.0f, wr = 0.0f;
            written.process (*blocks, inL[(size_t) i], inR[(size_t) i], wl, wr);
            ASSERT_EQ (l[(size_t) k], wl) << "sample " << i << " in a block of " << n;
            ASSERT_EQ (r[(size_t) k], wr) << "sample " << i << " in a block of " << n;
        }
    }
    expectSameState (written, *blocks, "after " + std::to_string (total) + " samples");
    EXPECT_GT (glidingSamples, std::min (10000, total / 2)) << "blocks of two or more through the two glides";
}

std::vector<BlockCase> blockCases()
{
    // Every rate at every size, and far lower rates, where the tank's lengths come closest to the
    // longest block.
    std::vector<BlockCase> cases { { 2000.0, 0.5f }, { 8000.0, 0.0f } };
    for (double fs : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (float size : { 0.0f, 0.5f, 1.0f })
            cases.push_back ({ fs, size });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (RatesAndSizes, PlateBlocks, ::testing::ValuesIn (blockCases()),
                          blockCaseName);

// The longest block reaches the full length at every rate from 8 kHz up, whatever the size and
// modulation, and while the size glides from one end of its range to the other, so no setting
// falls back to shorter blocks. At 2 kHz the shortest input diffuser reads fewer than four
// samples back, and the plate runs a sample at a time.
TEST (Plate, LongestBlockAtEveryRateAndSize)
{
    for (double fs : { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (float size : { 0.0f, 0.5f, 1.0f })
            for (float depth : { 0.0f, 1.0f })
            {
                qv::AlgoParams p = probe::paramsForType (kStudioPlate);
                p.size = size;
                p.modDepth = depth;
                auto plate = probe::settled<qv::Plate> (p, fs);
                EXPECT_EQ (plate->maxBlock(), qv::Plate::kMaxBlock) << fs << " Hz, size " << size << ", depth " << depth;
                p.size = 1.0f - size;
                plate->set (p);
                EXPECT_EQ (plate->maxBlock(), qv::Plate::kMaxBlock) << fs << " Hz, gliding from size " << size;
            }

    qv::AlgoParams p = probe::paramsForType (kStudioPlate);
    p.size = 0.0f;
    auto plate = probe::settled<qv::Plate> (p, 2000.0);
    EXPECT_EQ (plate->maxBlock(), 1);
}

struct ResetCase
{
    int length;
    int k;
    bool gliding;
};

void PrintTo (const ResetCase& c, std::ostream* os)
{
    *os << "length " << c.length << ", k " << c.k << (c.gliding ? ", gliding" : "");
}

class PlateResetAfter : public ::testing::TestWithParam<ResetCase>
{
};

// A block followed by resetAfter (k) leaves the plate as k + 1 samples and a reset would, and it
// then goes on exactly as that plate.
TEST_P (PlateResetAfter, AsResetAfterThatSample)
{
    const ResetCase c = GetParam();
    const double fs = 48000.0;
    qv::AlgoParams p = probe::paramsForType (kStudioPlate);
    p.modDepth = 1.0f;
    auto blocks = probe::settled<qv::Plate> (p, fs);

    probe::Noise noise;
    std::vector<float> inL ((size_t) fs), inR ((size_t) fs);
    for (size_t i = 0; i < inL.size(); ++i)
    {
        inL[i] = noise.next();
        inR[i] = noise.next();
    }
    std::vector<float> l ((size_t) fs), r ((size_t) fs);
    // Half a second of noise fills the tank; a new size then starts a glide.
    size_t at = 0;
    while (at < inL.size() / 2)
    {
        const int n = std::min (blocks->maxBlock(), (int) (inL.size() / 2 - at));
        blocks->processBlock (inL.data() + at, inR.data() + at, l.data(), r.data(), n);
        at += (size_t) n;
    }
    if (c.gliding)
    {
        p.size = 0.9f;
        blocks->set (p);
    }
    WrittenPlate written (*blocks);

    ASSERT_LE (c.length, blocks->maxBlock());
    blocks->processBlock (inL.data() + at, inR.data() + at, l.data(), r.data(), c.length);
    blocks->resetAfter (c.k);
    float wl = 0.0f, wr = 0.0f;
    for (int i = 0; i <= c.k; ++i)
        written.process (*blocks, inL[at + (size_t) i], inR[at + (size_t) i], wl, wr);
    written.reset();
    at += (size_t) c.k + 1;
    expectSameState (written, *blocks, "right after resetAfter");

    while (at + (size_t) qv::Plate::kMaxBlock <= inL.size())
    {
        const int n = blocks->maxBlock();
        blocks->processBlock (inL.data() + at, inR.data() + at, l.data(), r.data(), n);
        for (int k = 0; k < n; ++k, ++at)
        {
            written.process (*blocks, inL[at], inR[at], wl, wr);
            ASSERT_EQ (l[(size_t) k], wl) << "sample " << at;
            ASSERT_EQ (r[(size_t) k], wr) << "sample " << at;
        }
    }
    expectSameState (written, *blocks, "at the end");
}

INSTANTIATE_TEST_SUITE_P (
    Cases, PlateResetAfter,
    ::testing::Values (ResetCase { qv::Plate::kMaxBlock, 0, false }, ResetCase { qv::Plate::kMaxBlock, 63, false },
                       ResetCase { qv::Plate::kMaxBlock, qv::Plate::kMaxBlock - 1, false }, ResetCase { 5, 2, false },
                       ResetCase { qv::Plate::kMaxBlock, 0, true }, ResetCase { qv::Plate::kMaxBlock, 63, true },
                       ResetCase { qv::Plate::kMaxBlock, qv::Plate::kMaxBlock - 1, true }),
    [] (const ::testing::TestParamInfo<ResetCase>& instance) {
        return std::to_string (instance.param.length) + "_k" + std::to_string (instance.param.k)
               + (instance.param.gliding ? "_gliding" : "");
    });
} // namespace
