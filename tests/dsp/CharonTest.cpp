#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/ReverbBank.h"
#include "engine/ReverbPresets.h"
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

std::string typeName (int type)
{
    std::string s = tw::kReverbNames[(size_t) type];
    std::replace (s.begin(), s.end(), ' ', '_');
    return s;
}

std::unique_ptr<qv::Charon> makeCharon (const qv::AlgoParams& p, double fs = 48000.0)
{
    auto charon = std::make_unique<qv::Charon>();
    charon->prepare (fs);
    charon->set (p);
    probe::settle (*charon);
    return charon;
}

int firstNonZero (const std::vector<float>& y)
{
    for (size_t i = 0; i < y.size(); ++i)
        if (y[i] != 0.0f)
            return (int) i;
    return -1;
}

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
    EXPECT_EQ (charon->fdn.lines[0].ring.buffer.size(), c.shortestLine);
    EXPECT_EQ (charon->fdn.lines[15].ring.buffer.size(), c.longestLine);
}

INSTANTIATE_TEST_SUITE_P (Rates, CharonRings,
                          ::testing::Values (RingCase { 22050.0, 4096, 4096, 8192 },
                                             RingCase { 44100.0, 8192, 8192, 16384 },
                                             RingCase { 48000.0, 16384, 8192, 16384 },
                                             RingCase { 96000.0, 32768, 16384, 32768 }),
                          [] (const auto& info) { return std::to_string ((int) info.param.fs); });

struct DiffuserCase
{
    float shapeA;
    float gain;
    float left[3];
    float right[3];
};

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
                       DiffuserCase { 1.0f, 0.75f, { 2068.0f, 3412.0f, 5428.0f }, { 2253.76f, 3718.72f, 5916.16f } }));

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
                const auto& line = charon->fdn.lines[i];
                EXPECT_NEAR (line.target, qv::ms::nave[i] * scale * 0.001f * (float) fs, 0.01f) << fs << " " << i;
                EXPECT_LE (line.target + 2.0f * line.modDepth + 2.0f, (float) (line.ring.mask - 3)) << fs << " " << i;
            }
        }
        EXPECT_NEAR (charon->fdn.lines[15].target, 127.1 * 2.0 * 0.001 * fs, 0.01);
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
    EXPECT_NEAR (charon->fdn.lines[0].gainHigh, std::pow (10.0, -3.0 * (charon->fdn.lines[0].target / 48000.0) / p.decaySeconds), 1.0e-5);
    p.freeze = true;
    charon->set (p);
    EXPECT_TRUE (charon->fdn.frozen);
    EXPECT_EQ (charon->fdn.lines[0].gainHigh, 1.0f);
}

struct OnsetCase
{
    float size;
    float shortestEvenLine; ///< samples at 48 kHz
};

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
    const float swing = 2.0f * charon->fdn.lines[0].modDepth;
    const probe::Stereo out = probe::render (*charon, 20000, probe::impulse);
    const int onset = firstNonZero (out.l);
    EXPECT_GE (onset, (int) (c.shortestEvenLine + 2.0f) - 1);
    EXPECT_LE (onset, (int) (c.shortestEvenLine + swing + 2.0f) + 1);
}

INSTANTIATE_TEST_SUITE_P (Sizes, CharonOnset,
                          ::testing::Values (OnsetCase { 0.0f, 1585.92f }, OnsetCase { 0.5f, 2775.36f },
                                             OnsetCase { 1.0f, 3964.8f }));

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
    const double t60 = probe::t60Seconds (probe::bandPass (ir.l, 300.0f, 1000.0f, fs),
                                          probe::bandPass (ir.r, 300.0f, 1000.0f, fs), fs);
    EXPECT_NEAR (t60, p.decaySeconds, 0.2 * p.decaySeconds);
}

INSTANTIATE_TEST_SUITE_P (Types, CharonType, ::testing::Values (kCathedral, kCrypt, kAbyss),
                          [] (const auto& info) { return typeName (info.param); });

// Half a second of loud noise, then silence: finite, bounded, and down by more than 50 dB one and
// a half (low-band) decay times later.
TEST_P (CharonType, StableAndDecaying)
{
    const float fs = 48000.0f;
    const qv::AlgoParams p = probe::paramsForType (GetParam());
    auto charon = makeCharon (p);

    probe::Noise noise;
    const int burst = (int) (0.5f * fs);
    const int tail = (int) (1.5f * p.decaySeconds * std::max (p.bassMult, 1.0f) * fs);
    const probe::Stereo out = probe::render (*charon, burst + tail, [&noise, burst] (int i) {
        const float x = i < burst ? noise.next() : 0.0f;
        return std::pair<float, float> { x, x };
    });

    ASSERT_TRUE (probe::allFinite (out));
    EXPECT_LT (probe::peak (out), 4.0f);
    const size_t window = (size_t) (0.1f * fs);
    const size_t start = (size_t) burst;
    const size_t end = out.l.size();
    const double atStop = probe::energy (out.l, start, start + window) + probe::energy (out.r, start, start + window);
    const double atEnd = probe::energy (out.l, end - window, end) + probe::energy (out.r, end - window, end);
    EXPECT_GT (atStop, 0.0);
    EXPECT_LT (10.0 * std::log10 (atEnd / atStop), -50.0);
}

// Selected in the bank after the fade from the spring tank, the type sounds and stays finite.
TEST_P (CharonType, SoundsThroughTheBank)
{
    tw::ReverbBank bank;
    bank.prepare (48000.0f);
    bank.setType (GetParam());
    double e = 0.0;
    bool finite = true;
    for (int i = 0; i < 96000; ++i)
    {
        float l = 0.0f, r = 0.0f;
        bank.processSample (i == 0 ? 1.0f : 0.0f, l, r);
        finite = finite && std::isfinite (l) && std::isfinite (r);
        e += (double) l * l + (double) r * r;
    }
    EXPECT_TRUE (finite);
    EXPECT_GT (e, 1.0e-2);
}

// Frozen, the network ignores the input (the diffusers run on unheard) and holds what it has:
// two instances that heard the same sound stay identical whatever follows, and the held sound
// neither grows nor dies away.
TEST (Charon, FreezeHoldsTheSoundAndIgnoresInput)
{
    const float fs = 48000.0f;
    qv::AlgoParams p = probe::paramsForType (kCathedral);
    auto fed = makeCharon (p);
    auto quiet = makeCharon (p);

    probe::Noise noise;
    for (int i = 0; i < (int) (0.5f * fs); ++i)
    {
        const float x = noise.next();
        float l = 0.0f, r = 0.0f;
        fed->process (x, x, l, r);
        quiet->process (x, x, l, r);
    }
    p.freeze = true;
    fed->set (p);
    quiet->set (p);

    std::vector<double> seconds;
    for (int s = 0; s < 6; ++s)
    {
        double e = 0.0;
        for (int i = 0; i < (int) fs; ++i)
        {
            const float x = noise.next();
            float fl = 0.0f, fr = 0.0f, ql = 0.0f, qr = 0.0f;
            fed->process (x, -x, fl, fr);
            quiet->process (0.0f, 0.0f, ql, qr);
            ASSERT_EQ (fl, ql);
            ASSERT_EQ (fr, qr);
            ASSERT_TRUE (std::isfinite (fl) && std::isfinite (fr));
            e += (double) fl * fl + (double) fr * fr;
        }
        seconds.push_back (e);
    }
    const double change = 10.0 * std::log10 (seconds.back() / seconds[1]);
    EXPECT_LT (change, 0.5);
    EXPECT_GT (change, -3.0);

    // Released, it decays again.
    p.freeze = false;
    fed->set (p);
    const probe::Stereo after = probe::render (*fed, (int) (p.decaySeconds * fs), [] (int) {
        return std::pair<float, float> { 0.0f, 0.0f };
    });
    const size_t window = (size_t) fs;
    const double last = probe::energy (after.l, after.l.size() - window, after.l.size())
                        + probe::energy (after.r, after.r.size() - window, after.r.size());
    EXPECT_LT (10.0 * std::log10 (last / seconds.back()), -40.0);
}

// One instance through 96 kHz, 44.1 kHz and 22.05 kHz at its largest size and deepest
// modulation, as a host changing its rate would drive it.
TEST_P (CharonType, SampleRateChangesStayFiniteAndBounded)
{
    auto charon = std::make_unique<qv::Charon>();
    qv::AlgoParams p = probe::paramsForType (GetParam());
    p.size = 1.0f;
    p.modDepth = 1.0f;
    p.shapeA = 1.0f;
    probe::Noise noise;
    for (double fs : { 96000.0, 44100.0, 22050.0 })
    {
        charon->prepare (fs);
        charon->reset();
        charon->set (p);
        const int n = (int) fs;
        const probe::Stereo out = probe::render (*charon, n, [&noise, n] (int i) {
            const float x = i < n / 2 ? 0.5f * noise.next() : 0.0f;
            return std::pair<float, float> { x, x };
        });
        EXPECT_TRUE (probe::allFinite (out)) << fs;
        EXPECT_LT (probe::peak (out), 4.0f) << fs;
        EXPECT_GT (probe::peak (out), 0.01f) << fs;
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LE (charon->diffuserPosition (ch, 2), (float) (charon->diffusers[ch][2].mask - 3)) << fs;
    }
}

TEST (Charon, SilenceAfterResetIsExactlySilent)
{
    auto charon = makeCharon (probe::paramsForType (kAbyss));
    probe::Noise noise;
    probe::render (*charon, 20000, [&noise] (int) { return std::pair<float, float> { noise.next(), noise.next() }; });
    charon->reset();
    const probe::Stereo out = probe::render (*charon, 20000, [] (int) { return std::pair<float, float> { 0.0f, 0.0f }; });
    EXPECT_EQ (probe::peak (out), 0.0f);
}
} // namespace
