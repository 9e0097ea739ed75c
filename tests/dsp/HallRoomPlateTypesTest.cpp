#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/ReverbBank.h"
#include "engine/ReverbPresets.h"
#include "reverbs/AlgorithmFactory.h"
#include "tests/dsp/ReverbProbe.h"

// The nine reverb types built on the plate, hall and room algorithms, run as the bank runs them.
namespace
{
const int kTypes[] { 3, 4, 5, 6, 7, 8, 9, 10, 11 };

std::string typeName (int type)
{
    std::string s = tw::kReverbNames[(size_t) type];
    for (char& ch : s)
        if (ch == ' ')
            ch = '_';
    return s;
}

std::unique_ptr<qv::Algorithm> algorithmFor (int type, double fs)
{
    auto algo = qv::makeAlgorithm (tw::kRevPresets[(size_t) type].algo);
    algo->prepare (fs);
    algo->reset();
    algo->set (probe::paramsForType (type));
    return algo;
}

class EveryType : public ::testing::TestWithParam<int>
{
};

// Half a second of loud noise, then silence: finite throughout, bounded, and decayed by far more
// than 50 dB one and a half decay times later.
TEST_P (EveryType, StableAndDecaying)
{
    const int type = GetParam();
    const float fs = 48000.0f;
    const qv::AlgoParams p = probe::paramsForType (type);
    auto algo = algorithmFor (type, fs);

    probe::Noise noise;
    const int burst = (int) (0.5f * fs);
    const int tail = (int) (1.5f * p.decaySeconds * std::max (p.bassMult, 1.0f) * fs) + (int) (0.1f * fs);
    const probe::Stereo out = probe::render (*algo, burst + tail, [&noise, burst] (int i) {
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

// Each type now sounds through the reverb bank, after the fade from the spring tank.
TEST_P (EveryType, SoundsThroughTheBank)
{
    const int type = GetParam();
    tw::ReverbBank bank;
    bank.prepare (48000.0f);
    bank.setType (type);
    double e = 0.0;
    bool finite = true;
    for (int i = 0; i < 48000; ++i)
    {
        float l = 0.0f, r = 0.0f;
        bank.processSample (i == 0 ? 1.0f : 0.0f, l, r);
        finite = finite && std::isfinite (l) && std::isfinite (r);
        if (i >= 2880)
            e += (double) l * l + (double) r * r;
    }
    EXPECT_TRUE (finite);
    EXPECT_GT (e, 1.0e-3);
}

// One instance through 96 kHz, 44.1 kHz and 22.05 kHz, as a host changing its rate would drive it.
TEST_P (EveryType, SampleRateChangesStayFiniteAndBounded)
{
    const int type = GetParam();
    auto algo = qv::makeAlgorithm (tw::kRevPresets[(size_t) type].algo);
    qv::AlgoParams p = probe::paramsForType (type);
    p.size = 1.0f;
    p.modDepth = 1.0f;
    probe::Noise noise;
    for (double fs : { 96000.0, 44100.0, 22050.0 })
    {
        algo->prepare (fs);
        algo->reset();
        algo->set (p);
        const int n = (int) fs;
        const probe::Stereo out = probe::render (*algo, n, [&noise, n] (int i) {
            const float x = i < n / 2 ? 0.5f * noise.next() : 0.0f;
            return std::pair<float, float> { x, x };
        });
        EXPECT_TRUE (probe::allFinite (out)) << fs;
        EXPECT_LT (probe::peak (out), 4.0f) << fs;
        EXPECT_GT (probe::peak (out), 0.01f) << fs;
    }
}

INSTANTIATE_TEST_SUITE_P (Types, EveryType, ::testing::ValuesIn (kTypes),
                          [] (const auto& info) { return typeName (info.param); });

class Frozen : public ::testing::TestWithParam<int>
{
};

// Frozen, an algorithm ignores what comes in and holds what it has: two instances that heard the
// same sound stay identical whatever follows, and the held sound neither grows nor dies away.
TEST_P (Frozen, HoldsTheSoundAndIgnoresInput)
{
    const int type = GetParam();
    const float fs = 48000.0f;
    qv::AlgoParams p = probe::paramsForType (type);
    auto fed = algorithmFor (type, fs);
    auto quiet = algorithmFor (type, fs);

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
            fed->process (x, x, fl, fr);
            quiet->process (0.0f, 0.0f, ql, qr);
            ASSERT_EQ (fl, ql);
            ASSERT_EQ (fr, qr);
            ASSERT_TRUE (std::isfinite (fl) && std::isfinite (fr));
            e += (double) fl * fl + (double) fr * fr;
        }
        seconds.push_back (e);
    }
    // The first second still holds the dying reflections and input diffusion.
    const double change = 10.0 * std::log10 (seconds.back() / seconds[1]);
    EXPECT_LT (change, 0.5);
    EXPECT_GT (change, -6.0);
}

INSTANTIATE_TEST_SUITE_P (Algorithms, Frozen, ::testing::Values (3, 6, 9),
                          [] (const auto& info) { return typeName (info.param); });
} // namespace
