#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "reverbs/EarlyReflections.h"
#include "reverbs/Hall.h"
#include "reverbs/Room.h"
#include "tests/dsp/ReverbProbe.h"

namespace
{
enum
{
    kConcert = 6,
    kBigHall = 7,
    kWarmHall = 8,
    kSmallRoom = 9,
    kLiveRoom = 10,
    kDrumRoom = 11
};

std::unique_ptr<qv::Algorithm> makeFor (int type, double fs)
{
    const qv::AlgoParams p = probe::paramsForType (type);
    if (type <= kWarmHall)
        return probe::settled<qv::Hall> (p, fs);
    return probe::settled<qv::Room> (p, fs);
}

// Recovers the tap train in front of the reflections' one-pole low-pass, so each reflection shows
// as one sample of its own gain.
std::vector<float> undoLowPass (const std::vector<float>& y, float coef)
{
    std::vector<float> x (y.size());
    float prev = 0.0f;
    for (size_t i = 0; i < y.size(); ++i)
    {
        x[i] = (y[i] - prev * (1.0f - coef)) / coef;
        prev = y[i];
    }
    return x;
}

TEST (EarlyReflections, TwelveTapsPerSideWithAlternatingSigns)
{
    auto er = std::make_unique<qv::EarlyReflections>();
    er->prepare (48000.0);
    const int n = 4000;
    std::vector<float> l ((size_t) n), r ((size_t) n);
    for (int i = 0; i < n; ++i)
        er->process (i == 0 ? 1.0f : 0.0f, 1.0f, 1.0f, l[(size_t) i], r[(size_t) i]);

    // A tap of n samples shows n - 1 samples after the impulse.
    const int tapsL[12] { 206, 379, 542, 753, 916, 1147, 1406, 1665, 1972, 2270, 2683, 3028 };
    const int tapsR[12] { 244, 417, 619, 686, 1041, 1214, 1531, 1780, 2097, 2462, 2788, 3201 };
    const float gains[12] { 0.9f,    -0.642f,  0.5796f, -0.4135f, 0.3733f, -0.2663f,
                            0.2404f, -0.1715f, 0.1548f, -0.1105f, 0.0997f, -0.0711f };

    const auto check = [&] (const std::vector<float>& y, const int* taps, float coef, const char* side) {
        const std::vector<float> x = undoLowPass (y, coef);
        int k = 0;
        for (int i = 0; i < n; ++i)
        {
            if (k < 12 && i == taps[k] - 1)
            {
                EXPECT_NEAR (x[(size_t) i], 0.45f * gains[k], 0.0005f) << side << " tap " << k;
                ++k;
            }
            else
            {
                EXPECT_NEAR (x[(size_t) i], 0.0f, 1.0e-5f) << side << " sample " << i;
            }
        }
        EXPECT_EQ (k, 12);
    };
    check (l, tapsL, er->lowL.coef, "left");
    check (r, tapsR, er->lowR.coef, "right");
}

struct FirstTapCase
{
    const char* name;
    int type;
    double fs;
    int tapL;
    int tapR;
};

class FirstReflection : public ::testing::TestWithParam<FirstTapCase>
{
};

// Before the network answers, the output is the reflections alone: silence, then the first tap of
// each side with the positive sign of the loudest reflection, then the second tap pulling the
// output negative.
TEST_P (FirstReflection, ArrivesWhereSizeAndSampleRatePutIt)
{
    const FirstTapCase c = GetParam();
    auto algo = makeFor (c.type, c.fs);
    const probe::Stereo out = probe::render (*algo, 4000, probe::impulse);

    const auto check = [&] (const std::vector<float>& y, int tap, const char* side) {
        const int first = tap - 1;
        for (int i = 0; i < first; ++i)
            ASSERT_EQ (y[(size_t) i], 0.0f) << side << " sample " << i;
        EXPECT_GT (y[(size_t) first], 0.01f) << side;
        float lowest = 0.0f;
        for (int i = first; i < first + 2 * tap; ++i)
            lowest = std::min (lowest, y[(size_t) i]);
        EXPECT_LT (lowest, -0.01f) << side << ": the second reflection is inverted";
    };
    check (out.l, c.tapL, "left");
    check (out.r, c.tapR, "right");
}

INSTANTIATE_TEST_SUITE_P (Types, FirstReflection,
                          ::testing::Values (FirstTapCase { "Concert48k", kConcert, 48000.0, 508, 603 },
                                             FirstTapCase { "BigHall44k", kBigHall, 44100.0, 594, 705 },
                                             FirstTapCase { "SmallRoom48k", kSmallRoom, 48000.0, 155, 184 },
                                             FirstTapCase { "DrumRoom96k", kDrumRoom, 96000.0, 255, 303 }),
                          probe::CaseName());

TEST (Hall, WithoutReflectionLevelOnlyTheNetworkSounds)
{
    qv::AlgoParams p = probe::paramsForType (kConcert);
    p.shapeA = 0.0f;
    auto hall = probe::settled<qv::Hall> (p);
    const probe::Stereo out = probe::render (*hall, 6000, probe::impulse);

    // Sound starts with the input's trip through the shortest line, not with the first
    // reflection at 507 samples.
    const int networkOnset = (int) hall->fdn.target[0] + 1;
    ASSERT_GT (networkOnset, 2000);
    for (int i = 0; i < networkOnset; ++i)
    {
        ASSERT_EQ (out.l[(size_t) i], 0.0f) << i;
        ASSERT_EQ (out.r[(size_t) i], 0.0f) << i;
    }
    EXPECT_GT (probe::peak (out), 0.001f);
}

struct DecayCase
{
    int type;
    float lowHz;
    float highHz;
};

class DecayTime : public ::testing::TestWithParam<DecayCase>
{
};

// Between 300 Hz and 1 kHz the damping takes little, so the measured reverberation time must sit
// close to the row's decay time.
TEST_P (DecayTime, MatchesTheRowInTheMidBand)
{
    const DecayCase c = GetParam();
    const float fs = 48000.0f;
    const qv::AlgoParams p = probe::paramsForType (c.type);
    auto algo = makeFor (c.type, fs);
    const int n = (int) ((1.5f * p.decaySeconds + 0.5f) * fs);
    const probe::Stereo ir = probe::render (*algo, n, probe::impulse);

    EXPECT_NEAR (probe::bandT60 (ir, c.lowHz, c.highHz, fs), p.decaySeconds, 0.15 * p.decaySeconds) << tw::kReverbNames[(size_t) c.type];
}

INSTANTIATE_TEST_SUITE_P (Types, DecayTime,
                          ::testing::Values (DecayCase { kConcert, 300.0f, 1000.0f },
                                             DecayCase { kBigHall, 300.0f, 1000.0f },
                                             DecayCase { kLiveRoom, 300.0f, 1000.0f },
                                             DecayCase { kDrumRoom, 300.0f, 1000.0f }));

double bassToMidRatio (int type)
{
    const float fs = 48000.0f;
    const qv::AlgoParams p = probe::paramsForType (type);
    auto algo = makeFor (type, fs);
    const int n = (int) ((2.0f * p.decaySeconds * p.bassMult + 0.5f) * fs);
    const probe::Stereo ir = probe::render (*algo, n, probe::impulse);
    return probe::bandT60 (ir, 60.0f, 150.0f, fs) / probe::bandT60 (ir, 300.0f, 1000.0f, fs);
}

TEST (Hall, WarmHallRingsLongerInTheBass)
{
    const double warm = bassToMidRatio (kWarmHall);
    const double concert = bassToMidRatio (kConcert);
    EXPECT_GT (warm, 1.2);
    EXPECT_GT (warm, concert * 1.15);
    EXPECT_NEAR (concert, 1.0, 0.2) << "an even bass setting decays like the mids";
}

TEST (Room, ColourBrightensReflectionsAndTail)
{
    const auto highShare = [] (float colour) {
        qv::AlgoParams p = probe::paramsForType (kLiveRoom);
        p.shapeB = colour;
        auto room = probe::settled<qv::Room> (p);
        const probe::Stereo ir = probe::render (*room, 48000, probe::impulse);
        const std::vector<float> high = probe::bandPass (ir.l, 4000.0f, 12000.0f, 48000.0f);
        const std::vector<float> low = probe::bandPass (ir.l, 200.0f, 1000.0f, 48000.0f);
        return probe::energy (high, 0, high.size()) / probe::energy (low, 0, low.size());
    };
    EXPECT_GT (probe::dB (highShare (1.0f) / highShare (0.0f)), 6.0);
}

// At the largest size and deepest modulation every line's swing and every reflection stays inside
// its ring at each sample rate, so the clamps of the reads never have to act.
template <class Algo>
void expectReadsInsideRings (int type, double fs)
{
    auto algo = probe::prepared<Algo> (probe::largest (probe::paramsForType (type)), fs);
    probe::expectLinesInsideRings (algo->fdn, fs);
    const float reflectionScale = algo->erScale * (type <= kWarmHall ? 1.4f : 0.8f);
    EXPECT_LT ((int) (66.7f * reflectionScale * 0.001f * (float) fs), algo->er.ring.mask - 2) << fs;
}

TEST (HallRoom, ReadsStayInsideRingsAtEveryRate)
{
    for (double fs : { 22050.0, 44100.0, 48000.0, 96000.0 })
    {
        expectReadsInsideRings<qv::Hall> (kBigHall, fs);
        expectReadsInsideRings<qv::Room> (kLiveRoom, fs);
    }
}
} // namespace
