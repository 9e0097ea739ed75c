#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "reverbs/Charon.h"
#include "reverbs/DelayTables.h"
#include "tests/dsp/ReverbProbe.h"

namespace
{
enum
{
    kCathedral = 12,
    kCrypt = 13,
    kAbyss = 14
};

std::unique_ptr<qv::Charon> makeCharon (const qv::AlgoParams& p) { return probe::settled<qv::Charon> (p); }

/** Time in seconds at which the running energy of y first reaches the given fraction of its total. */
double energyTime (const std::vector<float>& y, double fraction, float fs)
{
    const double total = probe::energy (y, 0, y.size());
    double e = 0.0;
    for (size_t i = 0; i < y.size(); ++i)
    {
        e += (double) y[i] * y[i];
        if (e >= fraction * total)
            return (double) i / fs;
    }
    return (double) y.size() / fs;
}

struct RingCase
{
    double fs;
    size_t diffuser;          ///< all six diffuser rings
    size_t shortestLine;      ///< network ring of the 41.3 ms line
    size_t longestLine;       ///< network ring of the 127.1 ms line
};

void PrintTo (const RingCase& c, std::ostream* os) { *os << c.fs << " Hz"; }

class CharonRings : public ::testing::TestWithParam<RingCase>
{
};

// Every diffuser ring is one length, with room for the longest position; the network's rings
// hold the nave table at up to 2.2 times.
TEST_P (CharonRings, SizedForTheRate)
{
    const RingCase c = GetParam();
    auto charon = std::make_unique<qv::Charon>();
    charon->prepare (c.fs);
    for (int ch = 0; ch < 2; ++ch)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ (charon->diffusers[ch][j].buffer.size(), c.diffuser) << ch << " " << j;
    EXPECT_EQ (charon->fdn.lineLength (0), c.shortestLine);
    EXPECT_EQ (charon->fdn.lineLength (15), c.longestLine);
}

INSTANTIATE_TEST_SUITE_P (Rates, CharonRings,
                          ::testing::Values (RingCase { 22050.0, 4096, 4096, 8192 },
                                             RingCase { 44100.0, 8192, 8192, 16384 },
                                             RingCase { 48000.0, 16384, 8192, 16384 },
                                             RingCase { 96000.0, 32768, 16384, 32768 }),
                          probe::RateName());

struct DiffuserCase
{
    float shapeA;
    float gain;
    float left[3];
    float right[3];
};

void PrintTo (const DiffuserCase& c, std::ostream* os) { *os << "shapeA " << c.shapeA; }

class CharonDiffusers : public ::testing::TestWithParam<DiffuserCase>
{
};

// shapeA stretches and strengthens the diffusers together; the right ones are 9 % longer.
TEST_P (CharonDiffusers, PositionsAndGainAt48k)
{
    const DiffuserCase c = GetParam();
    auto charon = std::make_unique<qv::Charon>();
    charon->prepare (48000.0);
    qv::AlgoParams p = probe::paramsForType (kCathedral);
    p.shapeA = c.shapeA;
    charon->set (p);
    EXPECT_FLOAT_EQ (charon->diffuserGain(), c.gain);
    for (int j = 0; j < 3; ++j)
    {
        EXPECT_NEAR (charon->diffuserPosition (0, j), c.left[j], 0.05f) << "left " << j;
        EXPECT_NEAR (charon->diffuserPosition (1, j), c.right[j], 0.05f) << "right " << j;
        // The cubic read would clamp past mask - 3 and shorten the diffuser.
        EXPECT_LE (charon->diffuserPosition (1, j), (float) (charon->diffusers[1][j].mask - 3));
    }
}

INSTANTIATE_TEST_SUITE_P (
    ShapeA, CharonDiffusers,
    ::testing::Values (DiffuserCase { 0.0f, 0.25f, { 107.2f, 174.4f, 275.2f }, { 116.49f, 189.74f, 299.57f } },
                       DiffuserCase { 0.5f, 0.5f, { 1087.6f, 1793.2f, 2851.6f }, { 1185.08f, 1954.2f, 3107.88f } },
                       DiffuserCase { 1.0f, 0.75f, { 2068.0f, 3412.0f, 5428.0f }, { 2253.76f, 3718.72f, 5916.16f } }),
    probe::PrintedName());

// Size spans the nave from 0.8 to 2.0 times its table; at the largest size and full modulation the
// deepest read of every line stays inside its ring at every common rate.
TEST (Charon, SizeStretchesTheNaveInsideItsRings)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        auto charon = std::make_unique<qv::Charon>();
        charon->prepare (fs);
        qv::AlgoParams p = probe::paramsForType (kAbyss);
        p.modDepth = 1.0f;
        for (float size : { 0.0f, 1.0f })
        {
            p.size = size;
            charon->set (p);
            const float scale = size == 0.0f ? 0.8f : 2.0f;
            for (int i = 0; i < 16; ++i)
            {
                const auto& fdn = charon->fdn;
                EXPECT_NEAR (fdn.target[i], qv::ms::nave[i] * scale * 0.001f * (float) fs, 0.01f) << fs << " " << i;
                EXPECT_LE (fdn.target[i] + 2.0f * fdn.modDepth[i] + 2.0f, (float) (fdn.lineMask[i] - 3)) << fs << " " << i;
            }
        }
        EXPECT_NEAR (charon->fdn.target[15], 127.1 * 2.0 * 0.001 * fs, 0.01);
    }
}

// What reaches the network: the requested decay and damping, 70 % of the modulation rate, shapeB
// as its diffusion, and freeze.
TEST (Charon, NetworkSettings)
{
    auto charon = std::make_unique<qv::Charon>();
    charon->prepare (48000.0);
    qv::AlgoParams p = probe::paramsForType (kCrypt);
    p.modRateHz = 2.0f;
    p.shapeB = 1.0f;
    charon->set (p);
    EXPECT_FLOAT_EQ (charon->fdn.modRateHz, 1.4f);
    EXPECT_FLOAT_EQ (charon->fdn.apGain, 0.75f);
    EXPECT_FALSE (charon->fdn.frozen);
    EXPECT_NEAR (charon->fdn.gainHigh[0], std::pow (10.0, -3.0 * (charon->fdn.target[0] / 48000.0) / p.decaySeconds), 1.0e-5);
    p.freeze = true;
    charon->set (p);
    EXPECT_TRUE (charon->fdn.frozen);
    EXPECT_EQ (charon->fdn.gainHigh[0], 1.0f);
}

struct OnsetCase
{
    float size;
    float shortestEvenLine; ///< samples at 48 kHz
};

void PrintTo (const OnsetCase& c, std::ostream* os) { *os << "size " << c.size; }

class CharonOnset : public ::testing::TestWithParam<OnsetCase>
{
};

// The diffusers pass part of an impulse at once, so the first sound is the network's shortest
// line: its length plus the modulation swing and the two samples the network adds.
TEST_P (CharonOnset, FirstSoundAfterTheShortestLine)
{
    const OnsetCase c = GetParam();
    qv::AlgoParams p = probe::paramsForType (kCathedral);
    p.size = c.size;
    auto charon = makeCharon (p);
    const float swing = 2.0f * charon->fdn.modDepth[0];
    const probe::Stereo out = probe::render (*charon, 20000, probe::impulse);
    const int onset = probe::onset (out.l);
    EXPECT_GE (onset, (int) (c.shortestEvenLine + 2.0f) - 1);
    EXPECT_LE (onset, (int) (c.shortestEvenLine + swing + 2.0f) + 1);
}

INSTANTIATE_TEST_SUITE_P (Sizes, CharonOnset,
                          ::testing::Values (OnsetCase { 0.0f, 1585.92f }, OnsetCase { 0.5f, 2775.36f },
                                             OnsetCase { 1.0f, 3964.8f }),
                          probe::PrintedName());

// Long, strong diffusers smear the start of the reverb: the energy builds up later.
TEST (Charon, ShapeASmearsTheOnset)
{
    const float fs = 48000.0f;
    const auto buildUp = [fs] (float shapeA) {
        qv::AlgoParams p = probe::paramsForType (kCathedral);
        p.shapeA = shapeA;
        auto charon = makeCharon (p);
        const probe::Stereo ir = probe::render (*charon, (int) (0.5f * fs), probe::impulse);
        return energyTime (ir.l, 0.1, fs) + energyTime (ir.r, 0.1, fs);
    };
    const double weak = buildUp (0.0f), strong = buildUp (1.0f);
    EXPECT_GT (strong, weak + 0.04);
}

class CharonType : public ::testing::TestWithParam<int>
{
};

TEST_P (CharonType, DecaysInItsTime)
{
    const float fs = 48000.0f;
    const qv::AlgoParams p = probe::paramsForType (GetParam());
    auto charon = makeCharon (p);
    const probe::Stereo ir = probe::render (*charon, (int) ((1.2f * p.decaySeconds + 0.5f) * fs), probe::impulse);
    EXPECT_NEAR (probe::bandT60 (ir, 300.0f, 1000.0f, fs), p.decaySeconds, 0.2 * p.decaySeconds);
}

INSTANTIATE_TEST_SUITE_P (Types, CharonType, ::testing::Values (kCathedral, kCrypt, kAbyss), probe::TypeName());

// Half a second of loud noise, then silence: finite, bounded, and down by more than 50 dB one and
// a half (low-band) decay times later.
TEST_P (CharonType, StableAndDecaying)
{
    const qv::AlgoParams p = probe::paramsForType (GetParam());
    auto charon = makeCharon (p);
    const int tail = (int) (1.5f * p.decaySeconds * std::max (p.bassMult, 1.0f) * 48000.0f);
    probe::expectStableAndDecaying (probe::burstThenSilence (*charon, tail));
}

// Frozen, the network ignores the input (the diffusers run on unheard) and holds what it has:
// two instances that heard the same sound stay identical whatever follows, and the held sound
// neither grows nor dies away.
TEST (Charon, FreezeHoldsTheSoundAndIgnoresInput)
{
    const float fs = 48000.0f;
    const qv::AlgoParams p = probe::paramsForType (kCathedral);
    auto fed = makeCharon (p);
    auto quiet = makeCharon (p);
    std::vector<double> held;
    ASSERT_NO_FATAL_FAILURE (probe::holdFrozen (*fed, *quiet, p, 6, held, -1.0f));
    probe::expectLevelChange (held, 1, -3.0, 0.5);

    // Released, it decays again.
    fed->set (p);
    const probe::Stereo after = probe::render (*fed, (int) (p.decaySeconds * fs), probe::silence);
    const size_t end = after.l.size();
    EXPECT_LT (probe::dB (probe::energy (after, end - (size_t) fs, end) / held.back()), -40.0);
}

// One instance through 96 kHz, 44.1 kHz and 22.05 kHz at its largest size and deepest
// modulation, as a host changing its rate would drive it; at each rate the longest diffuser's read
// stays inside its ring.
TEST_P (CharonType, SampleRateChangesStayFiniteAndBounded)
{
    auto charon = std::make_unique<qv::Charon>();
    qv::AlgoParams p = probe::largest (probe::paramsForType (GetParam()));
    p.shapeA = 1.0f;
    probe::expectRateChangesStayFiniteAndBounded (*charon, p, 1.0, [&charon] (double fs) {
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LE (charon->diffuserPosition (ch, 2), (float) (charon->diffusers[ch][2].mask - 3)) << fs;
    });
}

TEST (Charon, SilenceAfterResetIsExactlySilent)
{
    auto charon = makeCharon (probe::paramsForType (kAbyss));
    probe::expectSilentAfterReset (*charon, 20000, probe::stereoNoise(), 20000);
}
} // namespace
