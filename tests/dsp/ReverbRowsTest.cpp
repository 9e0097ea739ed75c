#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/ReverbBank.h"
#include "engine/ReverbPresets.h"
#include "reverbs/AlgorithmFactory.h"
#include "tests/dsp/ReverbProbe.h"

// What the rows of the reverb table have to do alike, each run as the bank runs its algorithm:
// sound through the bank, stay finite and bounded through a host's sample-rate changes, die away
// after loud noise, and hold when frozen. Checks peculiar to one algorithm live in its own test.
namespace
{
/** How each algorithm is heard; indexed like qv::makeAlgorithm. */
struct AlgorithmCase
{
    int bankSamples;    ///< how long the bank plays, at 48 kHz
    double bankEnergy;  ///< least energy heard after the fade from the spring tank
    bool noiseIntoBank; ///< a tenth of a second of noise instead of a click
    double rateSeconds; ///< how long each rate plays
    bool longestShapeA; ///< through the rates with shapeA at 1 as well, where it lengthens the reads
    bool plainTail;     ///< dies away as TailRow expects; otherwise its own test knows its tail
};

const AlgorithmCase kAlgorithms[qv::kNumAlgorithms] {
    { 48000, 1.0e-3, false, 1.0, false, true },  // plate
    { 48000, 1.0e-3, false, 1.0, false, true },  // hall
    { 48000, 1.0e-3, false, 1.0, false, true },  // room
    { 48000, 1.0e-3, false, 1.0, true, false },  // spring: longest springs; two separate springs
    { 96000, 1.0e-2, false, 1.0, true, false },  // charon: rate changes and tail in its own test
    { 48000, 1.0e-3, false, 1.0, false, false }, // halo: its shimmer blooms after the input stops
    { 96000, 1.0e-3, false, 2.0, true, false },  // mirror: longest segments, heard a segment later
    { 48000, 1.0e-3, false, 1.0, false, true },  // gate: the gate cuts the tail
    { 48000, 1.0e-3, false, 1.0, true, true },   // drift: deepest wobble
    { 48000, 1.0e-3, true, 1.0, false, true },   // dust: grains need more than a click to scatter
};

constexpr int kCharon = 4;

int algorithmOf (int type) { return tw::kRevPresets[(size_t) type].algo; }

const AlgorithmCase& caseOf (int type) { return kAlgorithms[algorithmOf (type)]; }

/** Every row that runs an algorithm (row 0 is the spring tank) and passes `keep`. */
template <class Keep>
std::vector<int> algorithmRows (Keep keep)
{
    std::vector<int> rows;
    for (int type = 1; type < tw::kNumReverbTypes; ++type)
        if (keep (type))
            rows.push_back (type);
    return rows;
}

std::unique_ptr<qv::Algorithm> algorithmFor (int type, double fs)
{
    return probe::prepared (qv::makeAlgorithm (algorithmOf (type)), probe::paramsForType (type), fs);
}

class BankRow : public ::testing::TestWithParam<int>
{
};

// Selected in the bank, the type sounds after the fade from the spring tank and stays finite.
TEST_P (BankRow, SoundsThroughTheBank)
{
    const int type = GetParam();
    const AlgorithmCase& c = caseOf (type);
    const int fadeEnd = 2880; // the bank's 60 ms fade at 48 kHz
    tw::ReverbBank bank;
    bank.prepare (48000.0f);
    bank.setType (type);
    probe::Noise noise;
    double e = 0.0;
    for (int i = 0; i < c.bankSamples; ++i)
    {
        const float in = c.noiseIntoBank ? (i < 4800 ? noise.next() : 0.0f) : (i == 0 ? 1.0f : 0.0f);
        float l = 0.0f, r = 0.0f;
        bank.processSample (in, l, r);
        ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << i;
        if (i >= fadeEnd)
            e += (double) l * l + (double) r * r;
    }
    EXPECT_GT (e, c.bankEnergy);
}

INSTANTIATE_TEST_SUITE_P (Types, BankRow, ::testing::ValuesIn (algorithmRows ([] (int) { return true; })),
                          probe::TypeName());

class RateChangeRow : public ::testing::TestWithParam<int>
{
};

// One instance through 96 kHz, 44.1 kHz and 22.05 kHz at the row's largest size and deepest
// modulation, as a host changing its rate would drive it. Charon's rows run through the rates in
// their own test, which also watches where the diffusers read.
TEST_P (RateChangeRow, SampleRateChangesStayFiniteAndBounded)
{
    const int type = GetParam();
    const AlgorithmCase& c = caseOf (type);
    qv::AlgoParams p = probe::largest (probe::paramsForType (type));
    if (c.longestShapeA)
        p.shapeA = 1.0f;
    auto algo = qv::makeAlgorithm (algorithmOf (type));
    probe::expectRateChangesStayFiniteAndBounded (*algo, p, c.rateSeconds);
}

INSTANTIATE_TEST_SUITE_P (Types, RateChangeRow,
                          ::testing::ValuesIn (algorithmRows ([] (int type) { return algorithmOf (type) != kCharon; })),
                          probe::TypeName());

class TailRow : public ::testing::TestWithParam<int>
{
};

// Half a second of loud noise, then silence: finite throughout, bounded, and decayed (or gated
// off) by far more than 50 dB one and a half decay times (of the low band, if that is longer)
// and a tenth of a second later.
TEST_P (TailRow, StableAndDecaying)
{
    const int type = GetParam();
    const float fs = 48000.0f;
    const qv::AlgoParams p = probe::paramsForType (type);
    auto algo = algorithmFor (type, fs);
    const int tail = (int) (1.5f * p.decaySeconds * std::max (p.bassMult, 1.0f) * fs) + (int) (0.1f * fs);
    probe::expectStableAndDecaying (probe::burstThenSilence (*algo, tail));
}

INSTANTIATE_TEST_SUITE_P (Types, TailRow,
                          ::testing::ValuesIn (algorithmRows ([] (int type) { return caseOf (type).plainTail; })),
                          probe::TypeName());

class FrozenRow : public ::testing::TestWithParam<int>
{
};

// Frozen, an algorithm ignores what comes in and holds what it has: two instances that heard the
// same sound stay identical whatever follows, and the held sound neither grows nor dies away.
// The first second still holds the dying reflections and input diffusion.
TEST_P (FrozenRow, HoldsTheSoundAndIgnoresInput)
{
    const int type = GetParam();
    auto fed = algorithmFor (type, 48000.0);
    auto quiet = algorithmFor (type, 48000.0);
    std::vector<double> held;
    ASSERT_NO_FATAL_FAILURE (probe::holdFrozen (*fed, *quiet, probe::paramsForType (type), 6, held));
    probe::expectLevelChange (held, 1, -6.0, 0.5);
}

// A studio plate, a concert hall, a small room, and the tape space, whose tape stage after the
// network only colours the held sound.
INSTANTIATE_TEST_SUITE_P (Algorithms, FrozenRow, ::testing::Values (3, 6, 9, 24), probe::TypeName());
} // namespace
