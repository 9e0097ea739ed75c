#include "engine/Modes.h"
#include "engine/TapeEcho.h"
#include "tests/dsp/CaseRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

struct Stereo
{
    std::vector<float> l, r;
};

/** A settings record for measuring the echo alone: one clean pass through the heads, nothing else
    in the output. */
tw::Settings echoOnly (int mode = 0, float rate = 0.0f)
{
    tw::Settings s;
    s.mode = mode;
    s.rate = rate;
    s.tapeAge = 0.0f;
    s.intensity = 0.0f;
    s.echoVol = 1.0f;
    s.reverbVol = 0.0f;
    s.dry = false;
    return s;
}

using BlockHook = std::function<void (int firstSample, tw::Settings&)>;

/** Renders input through a freshly prepared tape echo, block by block, taking the settings
    snapshot once per block as the processor does. */
Stereo render (tw::Settings s, const std::vector<float>& in, float fs = 48000.0f, int block = 512,
               const BlockHook& hook = {})
{
    auto te = std::make_unique<tw::TapeEcho>();
    te->setSettings (s);
    te->prepare (fs);
    Stereo out { std::vector<float> (in.size()), std::vector<float> (in.size()) };
    for (size_t start = 0; start < in.size(); start += (size_t) block)
    {
        const int n = (int) std::min<size_t> ((size_t) block, in.size() - start);
        if (hook)
            hook ((int) start, s);
        te->setSettings (s);
        te->process (in.data() + start, out.l.data() + start, out.r.data() + start, n);
    }
    return out;
}

std::vector<float> impulse (size_t length, size_t at = 100, float value = 0.5f)
{
    std::vector<float> x (length, 0.0f);
    x[at] = value;
    return x;
}

float peakIn (const std::vector<float>& x, size_t from, size_t to, size_t* where = nullptr)
{
    float best = 0.0f;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        if (std::abs (x[i]) > best)
        {
            best = std::abs (x[i]);
            if (where != nullptr)
                *where = i;
        }
    return best;
}

double energy (const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < to && i < x.size(); ++i)
        e += (double) x[i] * x[i];
    return e;
}

double energy (const std::vector<float>& x) { return energy (x, 0, x.size()); }

double headOneDelayMs (float rate) { return 177.0 * std::pow (0.3898305, (double) rate); }
} // namespace

TEST (TapeEcho, LoopLengthFollowsSampleRate)
{
    const struct { float fs; int length; } rows[] = { { 44100.0f, 27350 }, { 48000.0f, 29768 }, { 96000.0f, 59528 } };
    for (const auto& row : rows)
    {
        tw::TapeEcho te;
        EXPECT_EQ (te.loopLength(), 0);
        te.prepare (row.fs);
        EXPECT_EQ (te.loopLength(), row.length) << row.fs;
    }
}

TEST (TapeEcho, HeadOneDelayFollowsRepeatRate)
{
    const struct { float rate; float fs; double ms; } rows[] = {
        { 0.0f, 48000.0f, 177.0 }, { 0.5f, 48000.0f, 110.5 }, { 1.0f, 48000.0f, 69.0 },
        { 0.0f, 96000.0f, 177.0 }, { 1.0f, 44100.0f, 69.0 },   { 0.25f, 22050.0f, 140.0 },
    };
    for (const auto& row : rows)
    {
        const auto out = render (echoOnly (0, row.rate), impulse ((size_t) (row.fs * 0.3f)), row.fs);
        size_t at = 0;
        peakIn (out.l, 200, out.l.size(), &at);
        const double ms = (double) (at - 100) * 1000.0 / row.fs;
        EXPECT_NEAR (ms, row.ms, row.ms * 0.002) << "rate " << row.rate << " at " << row.fs << " Hz";
    }
}

TEST (TapeEcho, EachModePlaysItsHeadsAtOneOnePointNineAndTwoPointSevenFive)
{
    // Heads heard per selector position, as the front panel legend shows them.
    const char* heads[tw::kNumModes] = { "1", "2", "3", "23", "1", "2", "3", "12", "23", "13", "123", "" };
    const double d1 = headOneDelayMs (0.0f) * 48.0;
    const double factor[3] = { 1.0, 1.9, 2.75 };
    for (int mode = 0; mode < tw::kNumModes; ++mode)
    {
        const auto out = render (echoOnly (mode), impulse (26000));
        for (int h = 0; h < 3; ++h)
        {
            const bool expected = std::string (heads[mode]).find (char ('1' + h)) != std::string::npos;
            const size_t centre = 100 + (size_t) (d1 * factor[h]);
            size_t at = 0;
            const float peak = peakIn (out.l, centre - 60, centre + 60, &at);
            if (expected)
            {
                EXPECT_GT (peak, 0.05f) << "mode " << mode + 1 << " head " << h + 1;
                EXPECT_NEAR ((double) (at - 100), d1 * factor[h], d1 * factor[h] * 0.002)
                    << "mode " << mode + 1 << " head " << h + 1;
            }
            else
            {
                EXPECT_LT (peak, 1.0e-3f) << "mode " << mode + 1 << " head " << h + 1;
            }
        }
        EXPECT_EQ (out.l, out.r) << "the echo is mono";
    }
}

TEST (TapeEcho, SeveralHeadsAreScaledDown)
{
    const double d1 = headOneDelayMs (0.0f) * 48.0;
    const struct { int single; int multi; double factor; double expected; } rows[] = {
        { 1, 3, 1.9, std::pow (2.0, -0.8) },   // "2" against "4" (heads 2 and 3)
        { 0, 10, 1.0, std::pow (3.0, -0.8) },  // "1" against "11" (all heads)
        { 0, 7, 1.0, std::pow (2.0, -0.8) },   // "1" against "8" (heads 1 and 2)
    };
    for (const auto& row : rows)
    {
        const auto one = render (echoOnly (row.single), impulse (26000));
        const auto many = render (echoOnly (row.multi), impulse (26000));
        const size_t centre = 100 + (size_t) (d1 * row.factor);
        const double ratio = peakIn (many.l, centre - 60, centre + 60) / peakIn (one.l, centre - 60, centre + 60);
        EXPECT_NEAR (ratio, row.expected, 1.0e-3) << "mode " << row.multi + 1;
    }
}

TEST (TapeEcho, ReverbOnlyHasNoEchoButTheTapeStillRecords)
{
    const auto silent = render (echoOnly (11), impulse (12000));
    EXPECT_EQ (energy (silent.l) + energy (silent.r), 0.0);

    // Switching to mode "1" after the impulse was recorded plays it back.
    const auto later = render (echoOnly (11), impulse (12000), 48000.0f, 512,
                               [] (int first, tw::Settings& s) { if (first >= 2048) s.mode = 0; });
    EXPECT_GT (peakIn (later.l, 8000, 9000), 0.05f);
}

TEST (TapeEcho, ReverbIsFedAndHeardOnlyFromModeFive)
{
    for (int mode = 0; mode < tw::kNumModes; ++mode)
    {
        tw::Settings s = echoOnly (mode);
        s.echoVol = 0.0f;
        s.reverbVol = 1.0f;
        const auto out = render (s, impulse (24000));
        if (mode < 4)
            EXPECT_EQ (energy (out.l) + energy (out.r), 0.0) << "mode " << mode + 1;
        else
            EXPECT_GT (energy (out.l), 1.0e-4) << "mode " << mode + 1;
    }
}

TEST (TapeEcho, PreampSaturatesAboveSixTenthsAndLowerOnTheNegativeSide)
{
    const double top = 0.6 + 0.4 * std::tanh (1.0);
    const struct { float in; double out; } rows[] = {
        { 1.0f, top }, { -1.0f, -0.97 * top }, { 0.59f, 0.59 }, { -0.59f, -0.59 },
        { 0.6f, 0.6 }, { 3.0f, 0.6 + 0.4 * std::tanh (6.0) },
    };
    for (const auto& row : rows)
    {
        tw::Settings s = echoOnly (0);
        s.echoVol = 0.0f;
        s.dry = true;
        const auto out = render (s, std::vector<float> (8, row.in));
        EXPECT_NEAR (out.l[3], row.out, 1.0e-6) << row.in;
        EXPECT_EQ (out.l[3], out.r[3]);
    }
}

TEST (TapeEcho, InputGainActsBeforeThePreamp)
{
    tw::Settings s = echoOnly (0);
    s.echoVol = 0.0f;
    s.dry = true;
    s.input = 0.25f;
    const auto out = render (s, std::vector<float> (4, 0.5f));
    EXPECT_EQ (out.l[0], 0.125f);
}

TEST (TapeEcho, RepeatsDecayBelowTheRunawayPointAndStayBoundedAbove)
{
    const size_t d1 = (size_t) (headOneDelayMs (0.5f) * 48.0);
    {
        tw::Settings s = echoOnly (0, 0.5f);
        s.intensity = 0.5f;
        const auto out = render (s, impulse (48000 * 3));
        float last = 1.0f;
        for (size_t k = 1; k <= 6; ++k)
        {
            const float peak = peakIn (out.l, 100 + k * d1 - 40, 100 + k * d1 + 40);
            EXPECT_LT (peak, last) << "repeat " << k;
            EXPECT_GT (peak, 0.0f);
            last = peak;
        }
        EXPECT_LT (peakIn (out.l, out.l.size() - 4800, out.l.size()), 1.0e-3f);
    }
    {
        tw::Settings s = echoOnly (10, 0.5f);
        s.intensity = 1.0f;
        s.tapeAge = 1.0f;
        const auto out = render (s, impulse (48000 * 8));
        for (float v : out.l)
            ASSERT_TRUE (std::isfinite (v) && std::abs (v) < 2.0f) << v;
        // The loop sustains itself instead of dying away.
        EXPECT_GT (peakIn (out.l, out.l.size() - 48000, out.l.size()), 0.05f);
    }
}

TEST (TapeEcho, EchoCancelMutesAtOnceAndLeavesNoOldRepeats)
{
    tw::Settings s = echoOnly (0, 0.0f);
    s.intensity = 0.7f;
    // Cancel from sample 4096 (before the first repeat) to 48000 + 4096.
    const auto out = render (s, impulse (48000 * 2), 48000.0f, 512, [] (int first, tw::Settings& st) {
        st.cancel = first >= 4096 && first < 48000 + 4096;
    });
    EXPECT_EQ (energy (out.l, 4096, 48000 + 4096), 0.0);
    EXPECT_LT (peakIn (out.l, 48000 + 4096, out.l.size()), 1.0e-3f);

    const auto plain = render (s, impulse (48000 * 2));
    EXPECT_GT (peakIn (plain.l, 48000 + 4096, plain.l.size()), 0.01f) << "repeats would still be heard";
}

TEST (TapeEcho, FlutterMovesTheHeadsWithoutJumps)
{
    // A worn tape playing a steady low tone: the echo's second difference stays close to that of
    // the tone itself; a jump of the read position would show up as a spike.
    tw::Settings s = echoOnly (0, 0.0f);
    s.tapeAge = 1.0f;
    const float fs = 48000.0f;
    std::vector<float> in (48000 * 2);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.25f * (float) std::sin (2.0 * kPi * 150.0 * (double) i / fs);
    const auto out = render (s, in, fs);
    float worst = 0.0f;
    for (size_t i = 9600; i < out.l.size(); ++i)
        worst = std::max (worst, std::abs (out.l[i] - 2.0f * out.l[i - 1] + out.l[i - 2]));
    // The tone's own second difference peaks near 0.25 * (2 pi 150 / 48000)^2 * gain (about 2e-4);
    // a read position that jumps by about a sample each flutter cycle gives spikes near 8e-4.
    EXPECT_LT (worst, 4.0e-4f);
}

TEST (TapeEcho, ReadsStayInsideTheLoop)
{
    const int length = 29768;
    std::vector<float> loop ((size_t) length + 1);
    for (int i = 0; i < length; ++i)
        loop[(size_t) i] = (float) i * 1.0e-4f;
    loop[(size_t) length] = std::numeric_limits<float>::quiet_NaN(); // one past the end

    const struct { int writeIdx; float delay; float expected; } rows[] = {
        { 5, 5.0000005f, loop[0] },                   // wraps to exactly the loop length
        { 1000, 10.0f, loop[990] },                    // whole samples read back exactly
        { 1000, 0.5f, loop[998] },                     // below two samples: held at two
        { 1, 1.0e9f, loop[5] },                        // beyond the loop: held at length - 4
        { 0, std::numeric_limits<float>::quiet_NaN(), loop[(size_t) length - 2] },
    };
    for (const auto& row : rows)
    {
        const float v = tw::TapeEcho::readHead (loop.data(), length, row.writeIdx, row.delay);
        EXPECT_TRUE (std::isfinite (v)) << row.writeIdx << " " << row.delay;
        EXPECT_FLOAT_EQ (v, row.expected) << row.writeIdx << " " << row.delay;
    }
}

TEST (TapeEcho, FiniteAndBoundedAtAnyRateBlockSizeAndParameterJumps)
{
    const float rates[] = { 22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f };
    const int blocks[] = { 1, 37, 512, 4096 };
    for (float fs : rates)
        for (int block : blocks)
        {
            std::mt19937 gen (7);
            std::uniform_real_distribution<float> u (0.0f, 1.0f);
            std::vector<float> in ((size_t) (fs * 0.5f));
            for (auto& v : in)
                v = (u (gen) * 2.0f - 1.0f) * 1.5f;
            const auto out = render (tw::Settings {}, in, fs, block, [&] (int, tw::Settings& s) {
                s.input = u (gen) * 10.0f;
                s.tapeAge = u (gen);
                s.mode = (int) (u (gen) * 12.0f);
                s.rate = u (gen);
                s.intensity = u (gen);
                s.echoVol = u (gen);
                s.reverbVol = u (gen);
                s.bass = u (gen) * 2.0f - 1.0f;
                s.treble = u (gen) * 2.0f - 1.0f;
                s.echoSend = u (gen) > 0.3f;
                s.cancel = u (gen) > 0.8f;
                s.dry = u (gen) > 0.5f;
                s.output = u (gen) * 8.0f;
                s.revType = (int) (u (gen) * 30.0f);
            });
            for (size_t i = 0; i < in.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (out.l[i]) && std::isfinite (out.r[i])) << fs << " " << block << " " << i;
                ASSERT_LT (std::abs (out.l[i]) + std::abs (out.r[i]), 100.0f) << fs << " " << block << " " << i;
            }
        }
}

TEST (TapeEcho, ProcessBeforePrepareIsSilent)
{
    tw::TapeEcho te;
    const float in[4] = { 0.5f, -0.5f, 0.25f, 1.0f };
    float l[4] = { 1, 1, 1, 1 }, r[4] = { 1, 1, 1, 1 };
    te.process (in, l, r, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (l[i] + r[i], 0.0f);
}

TEST (TapeEcho, HissIsReproducibleAndItsGeneratorRunsOnAcrossPrepare)
{
    // "Normal" with no feedback: nothing but hiss reaches the tape, and the head plays it back.
    tw::Settings s = echoOnly (0, 1.0f);
    s.echoSend = false;
    s.tapeAge = 1.0f;
    const std::vector<float> silence (9000, 0.0f);
    const auto play = [&] (tw::TapeEcho& te) {
        te.setSettings (s);
        te.prepare (48000.0f);
        std::vector<float> l (silence.size()), r (silence.size());
        te.process (silence.data(), l.data(), r.data(), (int) silence.size());
        return l;
    };

    tw::TapeEcho first, second;
    const auto a = play (first);
    EXPECT_EQ (a, play (second)) << "a fresh tape echo always hisses the same";
    const float level = peakIn (a, 4000, a.size());
    EXPECT_GT (level, 1.0e-6f);
    EXPECT_LT (level, 1.0e-3f);

    // Preparing again clears the tape but not the generator, so the hiss does not repeat.
    const auto again = play (first);
    EXPECT_NE (again, a);
    EXPECT_GT (peakIn (again, 4000, again.size()), 1.0e-6f);
}

TEST (TapeEcho, BlockSizeDoesNotChangeTheOutput)
{
    // The tape is computed in stages over chunks of a block; every split of the same input gives
    // the same samples as one sample at a time. At 1000 Hz the heads come nearer than a chunk, so
    // each sample is recorded before the next is read.
    struct Case
    {
        float fs;
        int mode;
        int revType;
    };
    const Case cases[] = { { 1000.0f, 3, 0 }, { 44100.0f, 10, 12 }, { 96000.0f, 3, 0 }, { 48000.0f, 11, 0 } };
    for (const Case& c : cases)
    {
        tw::Settings s;
        s.mode = c.mode;
        s.revType = c.revType;
        s.reverbVol = 0.5f;
        s.intensity = 0.9f;
        s.input = 3.0f;
        std::mt19937 gen (13);
        std::uniform_real_distribution<float> u (-0.5f, 0.5f);
        std::vector<float> in ((size_t) (c.fs * 0.7f));
        for (auto& v : in)
            v = u (gen);

        const auto one = render (s, in, c.fs, 1);
        for (int block : { 7, 300, 512, 4096 })
        {
            const auto out = render (s, in, c.fs, block);
            ASSERT_EQ (out.l, one.l) << c.fs << " Hz, blocks of " << block;
            ASSERT_EQ (out.r, one.r) << c.fs << " Hz, blocks of " << block;
        }
    }
}

TEST (TapeEcho, HeadFiltersLeftAtRestSoundAsIfTheyHadRunOn)
{
    // With no head heard the head filters hear only zeros, and once every state has decayed to
    // exactly zero or settled into a short cycle (denormals are flushed) they are no longer run. Heads heard again must sound
    // as in a build that runs everything, to the bit: after a long spell of "Reverb Only", after a
    // short one that ends before the filters come to rest, and at rest with silence throughout.
    // The modes keep the reverb heard, so the reverb section never skips in either build.
    struct Case
    {
        float fs;
        std::int32_t echoMode;
        std::int32_t revType;
        float bass;
        float treble;
        float tapeAge;
    };
    const Case cases[] = { { 44100.0f, 4, 3, 0.0f, 0.0f, 1.0f }, { 48000.0f, 10, 12, 0.5f, -1.0f, 0.3f },
                           { 96000.0f, 8, 0, -0.7f, 0.9f, 0.3f }, { 192000.0f, 6, 7, 1.0f, 0.7f, 0.3f } };
    for (const Case& c : cases)
    {
        RenderCase rc;
        rc.sampleRate = c.fs;
        rc.controls.revType = c.revType;
        rc.controls.bass = c.bass;
        rc.controls.treble = c.treble;
        rc.controls.tapeAge = c.tapeAge;
        rc.controls.intensity = 0.7f;
        rc.segments = { { 0.5, true, c.echoMode },  { 1.5, true, kReverbOnly }, { 0.7, true, c.echoMode },
                        { 0.05, true, kReverbOnly }, { 0.5, true, c.echoMode }, { 1.5, false, kReverbOnly },
                        { 0.5, false, c.echoMode } };
        const auto shipped = tw::renderCase (rc);
        const auto full = tw_unskipped::renderCase (rc);
        ASSERT_EQ (shipped.size(), full.size());
        size_t first = 0;
        while (first < shipped.size() && std::memcmp (&shipped[first], &full[first], sizeof (float)) == 0)
            ++first;
        EXPECT_EQ (first, shipped.size()) << c.fs << " Hz, mode " << c.echoMode + 1 << ": first difference at sample "
                                          << first / 2 << ", " << shipped[first] << " against " << full[first];
    }
}

