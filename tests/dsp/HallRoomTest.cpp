#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "reverbs/EarlyReflections.h"
#include "reverbs/Hall.h"
#include "reverbs/Room.h"
#include "tests/dsp/BlockRun.h"
#include "tests/dsp/NetworkState.h"
#include "tests/dsp/ReverbProbe.h"
#include "tests/dsp/WithOwnMemory.h"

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
    auto er = std::make_unique<probe::WithOwnMemory<qv::EarlyReflections>>();
    er->prepare (48000.0);
    const int n = 4000;
    std::vector<float> l ((size_t) n), r ((size_t) n);
    std::vector<float> impulse ((size_t) n, 0.0f);
    impulse[0] = 1.0f;
    er->processBlock (impulse.data(), 1.0f, 1.0f, l.data(), r.data(), n);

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

void PrintTo (const FirstTapCase& c, std::ostream* os) { *os << c.name; }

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

void PrintTo (const DecayCase& c, std::ostream* os) { *os << probe::typeName (c.type); }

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
                                             DecayCase { kDrumRoom, 300.0f, 1000.0f }),
                          probe::PrintedName());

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

// Blocks of the reflections give the bits of one-sample calls, which sum their taps one sample at
// a time, whatever the lengths of the calls, at a scale that reaches the ring's end (the taps
// clamped there, so pieces of only four samples and reads that wrap) as well as at the largest
// scale Hall and Room use.
TEST (EarlyReflections, BlocksOfAnyLengthGiveTheBitsOfSingleSamples)
{
    for (double fs : { 22050.0, 192000.0 })
        for (float scale : { 0.4f, 3.36f, 40.0f })
        {
            auto blocks = std::make_unique<probe::WithOwnMemory<qv::EarlyReflections>>();
            auto perSample = std::make_unique<probe::WithOwnMemory<qv::EarlyReflections>>();
            blocks->prepare (fs);
            perSample->prepare (fs);
            probe::Noise noise;
            const int lengths[] { 1, 3, 4, 5, 64, 1000 };
            std::vector<float> in (1000), l (1000), r (1000);
            int at = 0;
            for (int call = 0; call < 60; ++call)
            {
                const int n = lengths[call % 6];
                // The tone changes now and then, and with it the low-pass.
                const float tone = (float) ((call / 7) % 3) * 0.5f;
                for (int i = 0; i < n; ++i)
                    in[(size_t) i] = at + i < 3 * (int) fs / 4 ? noise.next() : 0.0f;
                blocks->processBlock (in.data(), scale, tone, l.data(), r.data(), n);
                for (int i = 0; i < n; ++i)
                {
                    float wl = 0.0f, wr = 0.0f;
                    perSample->processBlock (&in[(size_t) i], scale, tone, &wl, &wr, 1);
                    ASSERT_EQ (l[(size_t) i], wl) << fs << " Hz, scale " << scale << ", sample " << at + i;
                    ASSERT_EQ (r[(size_t) i], wr) << fs << " Hz, scale " << scale << ", sample " << at + i;
                }
                at += n;
            }
            EXPECT_EQ (blocks->ring.writeIndex, perSample->ring.writeIndex);
            EXPECT_TRUE (std::ranges::equal (blocks->ring.buffer, perSample->ring.buffer));
            EXPECT_EQ (blocks->lowL.state, perSample->lowL.state);
            EXPECT_EQ (blocks->lowR.state, perSample->lowR.state);
        }
}

template <class Algo>
void expectSameState (const Algo& a, const Algo& b, const std::string& when)
{
    EXPECT_EQ (a.er.ring.writeIndex, b.er.ring.writeIndex) << when;
    EXPECT_TRUE (std::ranges::equal (a.er.ring.buffer, b.er.ring.buffer)) << when << ", reflections";
    EXPECT_EQ (a.er.lowL.state, b.er.lowL.state) << when;
    EXPECT_EQ (a.er.lowR.state, b.er.lowR.state) << when;
    probe::expectSameNetwork (a.fdn, b.fdn, when);
}

struct BlockCase
{
    std::string name;
    double fs;
    int type;
    float size;   ///< negative: the row's own
    float shapeA; ///< negative: the row's own
    float shapeB; ///< negative: the row's own
};

void PrintTo (const BlockCase& c, std::ostream* os) { *os << c.name; }

template <class Algo>
void blocksAlongside (const BlockCase& c)
{
    qv::AlgoParams p = probe::paramsWith (c.type, c.shapeA, c.shapeB, c.size);
    auto perSample = probe::prepared<Algo> (p, c.fs);
    auto blocks = probe::prepared<Algo> (p, c.fs);
    ASSERT_EQ (blocks->maxBlock(), Algo::kMaxBlock);

    const int tenth = (int) (c.fs / 10.0);
    std::vector<float> inL, inR;
    probe::noiseThenSilence (inL, inR, 11 * tenth, 16 * tenth);
    // Seconds: noise to 0.5, frozen to 0.8, noise at another size (the lines glide, the
    // reflections move) to 1.1, silence to 1.6.
    const int changes[] { 0, 5 * tenth, 8 * tenth, 11 * tenth, 16 * tenth };
    for (int s = 0; s < 4; ++s)
    {
        p.freeze = s == 1;
        if (s == 2)
            p.size = p.size > 0.5f ? 0.0f : 1.0f;
        perSample->set (p);
        blocks->set (p);
        probe::runAlongside (*blocks, *perSample, inL, inR, changes[s], changes[s + 1]);
        if (::testing::Test::HasFailure())
            return;
    }
    expectSameState (*perSample, *blocks, "at the end");
}

class HallRoomBlocks : public ::testing::TestWithParam<BlockCase>
{
};

// Blocks give the bits of one-sample calls, whatever the lengths of the calls and however they
// alternate, through noise, freeze, a size change and silence; the whole state stays in step.
TEST_P (HallRoomBlocks, BlocksOfAnyLengthGiveTheBitsOfSingleSamples)
{
    const BlockCase c = GetParam();
    if (c.type <= kWarmHall)
        blocksAlongside<qv::Hall> (c);
    else
        blocksAlongside<qv::Room> (c);
}

std::vector<BlockCase> blockCases()
{
    std::vector<BlockCase> cases;
    const std::pair<const char*, int> rows[] { { "CONCERT", kConcert },     { "BIGHALL", kBigHall },
                                               { "WARMHALL", kWarmHall },   { "SMALLROOM", kSmallRoom },
                                               { "LIVEROOM", kLiveRoom },   { "DRUMROOM", kDrumRoom } };
    for (double fs : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const std::string rate = std::to_string ((int) fs);
        for (const auto& [name, type] : rows)
            cases.push_back ({ name + ("_" + rate), fs, type, -1.0f, -1.0f, -1.0f });
        // The controls' extremes: the smallest size with the least diffusion or colour, and the
        // largest with the most.
        cases.push_back ({ "hall_low_" + rate, fs, kConcert, 0.0f, 0.0f, 0.0f });
        cases.push_back ({ "hall_high_" + rate, fs, kBigHall, 1.0f, 1.0f, 1.0f });
        cases.push_back ({ "room_low_" + rate, fs, kSmallRoom, 0.0f, 0.0f, 0.0f });
        cases.push_back ({ "room_high_" + rate, fs, kLiveRoom, 1.0f, 1.0f, 1.0f });
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Cases, HallRoomBlocks, ::testing::ValuesIn (blockCases()),
                          [] (const ::testing::TestParamInfo<BlockCase>& instance) { return instance.param.name; });

struct ResetCase
{
    int type;
    int k; ///< negative: counted from the block's end
    bool frozen;
};

void PrintTo (const ResetCase& c, std::ostream* os)
{
    *os << "type " << c.type << ", k " << c.k << (c.frozen ? ", frozen" : "");
}

// processBlock (n) and resetAfter (k) leave the algorithm as k + 1 samples and a reset would, and
// it goes on exactly as that one; then a clearSignal and an idle (the silence skip) after block
// calls keep it in step with one that ran sample by sample.
template <class Algo>
void resetAlongside (const ResetCase& c)
{
    const double fs = 48000.0;
    qv::AlgoParams p = probe::paramsForType (c.type);
    auto perSample = probe::prepared<Algo> (p, fs);
    auto blocks = probe::prepared<Algo> (p, fs);
    std::vector<float> inL, inR;
    probe::noiseThenSilence (inL, inR, 30000, 40000);

    const int warm = 12000;
    float wl = 0.0f, wr = 0.0f;
    for (int i = 0; i < warm; ++i)
    {
        perSample->process (inL[(size_t) i], inR[(size_t) i], wl, wr);
        blocks->process (inL[(size_t) i], inR[(size_t) i], wl, wr);
    }
    // A new size as well, so that the lines glide through the block.
    p.freeze = c.frozen;
    p.size = p.size > 0.5f ? 0.0f : 1.0f;
    perSample->set (p);
    blocks->set (p);

    probe::resetAfterAlongside (*blocks, *perSample, p, inL, inR, warm, c.k,
                                [] (const qv::Algorithm& a, const qv::Algorithm& b, const std::string& when) {
                                    expectSameState (static_cast<const Algo&> (a), static_cast<const Algo&> (b), when);
                                });
}

class HallRoomResetAfter : public ::testing::TestWithParam<ResetCase>
{
};

TEST_P (HallRoomResetAfter, AsResetAfterThatSample)
{
    const ResetCase c = GetParam();
    if (c.type <= kWarmHall)
        resetAlongside<qv::Hall> (c);
    else
        resetAlongside<qv::Room> (c);
}

INSTANTIATE_TEST_SUITE_P (Cases, HallRoomResetAfter,
                          ::testing::Values (ResetCase { kConcert, 0, false }, ResetCase { kConcert, 100, false },
                                             ResetCase { kConcert, -1, false }, ResetCase { kBigHall, 100, true },
                                             ResetCase { kSmallRoom, 0, false }, ResetCase { kSmallRoom, 100, false },
                                             ResetCase { kDrumRoom, -1, false }, ResetCase { kLiveRoom, 0, true }),
                          [] (const ::testing::TestParamInfo<ResetCase>& instance) {
                              const ResetCase& c = instance.param;
                              return probe::typeName (c.type) + "_"
                                     + (c.k >= 0 ? "k" + std::to_string (c.k) : std::string ("last"))
                                     + (c.frozen ? "_frozen" : "");
                          });
} // namespace
