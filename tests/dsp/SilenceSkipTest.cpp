#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/ReverbBank.h"
#include "engine/ReverbNames.h"
#include "engine/SkipSilence.h"
#include "engine/SpringTank.h"
#include "tests/dsp/FlushDenormals.h"

// A reverb section that is neither fed nor heard stops computing once it has rung out, and must
// sound the same when it comes back as one that ran all along. These tests compare a bank whose
// blocks may go unheard (and so may be skipped) with one whose blocks are all heard (never
// skipped).
namespace
{
using dsptest::FlushDenormals;
using Noise = dsptest::UniformNoise;
} // namespace

#if TW_SKIP_SILENCE
namespace
{
constexpr int kBlock = 512;

/** Two banks of one type, one run in blocks, the other sample by sample. */
struct Pair
{
    Pair (int type, float fs)
    {
        skipper.setType (type);
        skipper.prepare (fs);
        runner.setType (type);
        runner.prepare (fs);
    }

    /** One block of both, heard or not by the skipper, always by the runner; returns the
        largest difference of their outputs. */
    float block (const std::vector<float>& send, bool heard)
    {
        float l[kBlock], r[kBlock], rl[kBlock], rr[kBlock];
        skipper.processBlock (send.data(), l, r, kBlock, heard);
        runner.processBlock (send.data(), rl, rr, kBlock, true);
        float worst = 0.0f;
        runnerPeak = 0.0f;
        for (int i = 0; i < kBlock; ++i)
        {
            runnerPeak = std::max ({ runnerPeak, std::abs (rl[i]), std::abs (rr[i]) });
            worst = std::max ({ worst, std::abs (l[i] - rl[i]), std::abs (r[i] - rr[i]) });
        }
        return worst;
    }

    void setType (int type)
    {
        skipper.setType (type);
        runner.setType (type);
    }

    tw::ReverbBank skipper;
    tw::ReverbBank runner;
    float runnerPeak = 0.0f;
};

std::vector<float> noiseBlock (Noise& noise)
{
    std::vector<float> v (kBlock);
    for (auto& x : v)
        x = noise();
    return v;
}

const std::vector<float> kSilence (kBlock, 0.0f);

struct SkipCase
{
    int type;
    float fs;
};

void PrintTo (const SkipCase& c, std::ostream* os)
{
    *os << tw::kReverbNames[(size_t) c.type] << " at " << c.fs << " Hz";
}

class SkipReturn : public ::testing::TestWithParam<SkipCase>
{
};

TEST_P (SkipReturn, ReturningSectionSoundsLikeOneThatNeverStopped)
{
    const FlushDenormals flush;
    const auto [type, fs] = GetParam();
    Pair pair (type, fs);
    Noise noise (17);

    // Heard and fed, the blocks are the samples one after another, bit for bit.
    for (int b = 0; b < (int) (2.0f * fs) / kBlock; ++b)
        ASSERT_EQ (pair.block (noiseBlock (noise), true), 0.0f) << "block " << b;
    ASSERT_FALSE (pair.skipper.isSkipping());

    // Neither fed nor heard: the skip must wait while the section still rings, then engage.
    const int limit = (int) (90.0f * fs) / kBlock;
    int b = 0;
    for (; b < limit && ! pair.skipper.isSkipping(); ++b)
        pair.block (kSilence, false);
    ASSERT_TRUE (pair.skipper.isSkipping()) << "never skipped";
    ASSERT_GE ((float) b * kBlock / fs, 0.5f) << "skipped while still ringing";
    for (int i = 0; i < (int) (1.3f * fs) / kBlock; ++i)
    {
        pair.block (kSilence, false);
        ASSERT_TRUE (pair.skipper.isSkipping());
    }

    // Fed and heard again. Where the network's own loops recirculate long enough, any difference,
    // however small, changes the rounding of later samples, and those one-ulp differences add up
    // round the loops. So the bound is 1e-6 or twice what a one-ulp nudge of the input does to a
    // section that ran all along, whichever is larger.
    tw::ReverbBank nudged;
    nudged.setType (type);
    nudged.prepare (fs);
    Noise replay (17);
    float l[kBlock], r[kBlock];
    for (int i = 0; i < (int) (2.0f * fs) / kBlock; ++i)
        nudged.processBlock (noiseBlock (replay).data(), l, r, kBlock, true);
    for (int i = 0; i < b + (int) (1.3f * fs) / kBlock; ++i)
        nudged.processBlock (kSilence.data(), l, r, kBlock, true);

    float worst = 0.0f, floor = 0.0f;
    for (int i = 0; i < (int) (1.0f * fs) / kBlock; ++i)
    {
        const auto block = noiseBlock (noise);
        auto nudgedBlock = block;
        for (auto& x : nudgedBlock)
            x = std::nextafter (x, 1.0f);
        float rl[kBlock], rr[kBlock], nl[kBlock], nr[kBlock];
        pair.skipper.processBlock (block.data(), l, r, kBlock, true);
        pair.runner.processBlock (block.data(), rl, rr, kBlock, true);
        nudged.processBlock (nudgedBlock.data(), nl, nr, kBlock, true);
        for (int k = 0; k < kBlock; ++k)
        {
            worst = std::max ({ worst, std::abs (l[k] - rl[k]), std::abs (r[k] - rr[k]) });
            floor = std::max ({ floor, std::abs (nl[k] - rl[k]), std::abs (nr[k] - rr[k]) });
        }
    }
    EXPECT_LE (worst, std::max (tw::ReverbBank::kQuietLevel, 2.0f * floor))
        << tw::kReverbNames[(size_t) type] << " skipped after " << (float) b * kBlock / fs
        << " s; a nudge moves it by " << floor;
}

std::vector<SkipCase> skipCases()
{
    std::vector<SkipCase> cases;
    for (int type = 0; type < tw::kNumReverbTypes; ++type)
        cases.push_back ({ type, 44100.0f });
    for (int type : { 0, 14, 21 })
        cases.push_back ({ type, 96000.0f });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Types, SkipReturn, ::testing::ValuesIn (skipCases()),
                          [] (const ::testing::TestParamInfo<SkipCase>& instance) {
                              return "type" + std::to_string (instance.param.type) + "_"
                                     + std::to_string ((int) instance.param.fs);
                          });
} // namespace

TEST (SilenceSkip, NeverWhileFedHeardOrRinging)
{
    const FlushDenormals flush;
    const float fs = 48000.0f;
    Noise noise (3);

    // A fresh section that is heard but gets only silence keeps running.
    {
        Pair pair (0, fs);
        for (int b = 0; b < 20; ++b)
        {
            ASSERT_EQ (pair.block (kSilence, true), 0.0f);
            ASSERT_FALSE (pair.skipper.isSkipping());
        }
    }
    // One non-zero sample, however small, in an unheard block keeps it running.
    {
        Pair pair (9, fs);
        auto faint = kSilence;
        faint[kBlock - 1] = 1.0e-30f;
        for (int b = 0; b < 20; ++b)
        {
            ASSERT_EQ (pair.block (faint, false), 0.0f);
            ASSERT_FALSE (pair.skipper.isSkipping());
        }
    }
    // After feeding, each type keeps running for as long as its output is above the threshold.
    for (int type : { 0, 3, 12, 21, 24 })
    {
        Pair pair (type, fs);
        for (int b = 0; b < 100; ++b)
            pair.block (noiseBlock (noise), true);
        for (int b = 0; b < (int) (90.0f * fs) / kBlock && ! pair.skipper.isSkipping(); ++b)
        {
            const float difference = pair.block (kSilence, false);
            if (! pair.skipper.isSkipping())
                ASSERT_EQ (difference, 0.0f) << tw::kReverbNames[(size_t) type] << " block " << b;
            if (pair.runnerPeak >= tw::ReverbBank::kQuietLevel)
                ASSERT_FALSE (pair.skipper.isSkipping()) << tw::kReverbNames[(size_t) type] << " block " << b;
        }
        EXPECT_TRUE (pair.skipper.isSkipping()) << tw::kReverbNames[(size_t) type];
    }
}

TEST (SilenceSkip, FreshSectionSkipsAtOnceAndComesBackLikeARunningOne)
{
    // The default program never feeds its reverb: no block of it should be computed. Type changes
    // while skipped (with their fades) and the return must still match a section that ran.
    const FlushDenormals flush;
    for (float fs : { 44100.0f, 48000.0f, 96000.0f })
    {
        Pair pair (0, fs);
        Noise noise (5);
        pair.block (kSilence, false);
        ASSERT_TRUE (pair.skipper.isSkipping());

        for (int type : { 6, 0, 27, 28, 18 })
        {
            pair.setType (type);
            for (int b = 0; b < 7; ++b)
            {
                pair.block (kSilence, false);
                ASSERT_TRUE (pair.skipper.isSkipping());
            }
        }
        float worst = 0.0f;
        for (int b = 0; b < (int) fs / kBlock; ++b)
            worst = std::max (worst, pair.block (noiseBlock (noise), true));
        EXPECT_EQ (worst, 0.0f) << fs;
    }
}
#endif
