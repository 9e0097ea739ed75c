#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/SpringTank.h"
#include "tests/dsp/FlushDenormals.h"

namespace
{
using dsptest::FlushDenormals;
using Noise = dsptest::UniformNoise;

/** The tank's output for the input, in one call. */
std::vector<float> render (tw::SpringTank& tank, const std::vector<float>& in)
{
    std::vector<float> y (in.size());
    tank.processBlock (in.data(), y.data(), (int) in.size());
    return y;
}

std::vector<float> silence (int length) { return std::vector<float> ((size_t) length, 0.0f); }

/** Uniform noise between -peak and peak. */
std::vector<float> noise (int length, float peak, unsigned seed)
{
    Noise n (seed);
    std::vector<float> x ((size_t) length);
    for (auto& v : x)
        v = 2.0f * peak * n();
    return x;
}

std::vector<float> impulseResponse (tw::SpringTank& tank, int length)
{
    auto x = silence (length);
    x[0] = 1.0f;
    return render (tank, x);
}

/** One sample in a call of its own. */
float step (tw::SpringTank& tank, float x)
{
    float y = 0.0f;
    tank.processBlock (&x, &y, 1);
    return y;
}

struct Rate
{
    float fs;
    int lines[3];
    int diffusers[3];
};

const Rate kRates[] = {
    { 44100.0f, { 1461, 1752, 2043 }, { 314, 190, 102 } },
    { 48000.0f, { 1590, 1907, 2224 }, { 341, 207, 111 } },
    { 96000.0f, { 3179, 3813, 4446 }, { 682, 413, 221 } },
};
} // namespace

TEST (SpringTank, LineAndDiffuserLengthsFollowTheSampleRate)
{
    for (const Rate& rate : kRates)
    {
        tw::SpringTank tank;
        tank.prepare (rate.fs);
        for (int n = 0; n < 3; ++n)
        {
            EXPECT_EQ (tank.lineLength (n), (size_t) rate.lines[n]) << rate.fs << " line " << n;
            EXPECT_EQ (tank.diffuserLength (n), (size_t) rate.diffusers[n]) << rate.fs << " diffuser " << n;
        }
    }
}

TEST (SpringTank, ImpulseReturnsWhereTheLinesPutIt)
{
    for (const Rate& rate : kRates)
    {
        tw::SpringTank tank;
        tank.prepare (rate.fs);
        const auto y = impulseResponse (tank, rate.lines[2] + 200);

        // Nothing comes out until the shortest line has gone round once.
        const int first = rate.lines[0];
        for (int n = 0; n < first; ++n)
            ASSERT_EQ (y[(size_t) n], 0.0f) << rate.fs << " at " << n;
        EXPECT_NE (y[(size_t) first], 0.0f) << rate.fs;

        // Each line's return starts a chirp whose steepest step follows shortly after the
        // arrival (the dispersion delays it by some ten samples), never before it.
        for (int line = 0; line < 3; ++line)
        {
            const int arrival = rate.lines[line];
            int steepest = -1;
            float largest = 0.0f;
            for (int n = arrival - 80; n <= arrival + 80; ++n)
            {
                const float step = std::abs (y[(size_t) n] - y[(size_t) n - 1]);
                if (step > largest)
                {
                    largest = step;
                    steepest = n;
                }
            }
            EXPECT_GE (steepest, arrival) << rate.fs << " line " << line;
            EXPECT_LE (steepest, arrival + 20) << rate.fs << " line " << line;
        }
    }
}

TEST (SpringTank, DecayTimeMatchesLoopGains)
{
    // Loop gains 0.805 .. 0.835 per pass of 33 .. 46 ms put T60 between about 1.05 and 1.77 s.
    for (const Rate& rate : kRates)
    {
        tw::SpringTank tank;
        tank.prepare (rate.fs);
        const int window = (int) (rate.fs * 0.1f);
        const auto y = impulseResponse (tank, window * 30);

        std::vector<double> xs, dbs;
        for (int w = 3; w < 25; ++w) // 0.3 s to 2.5 s, past the build-up
        {
            double energy = 0.0;
            for (int n = w * window; n < (w + 1) * window; ++n)
                energy += (double) y[(size_t) n] * y[(size_t) n];
            xs.push_back (w * 0.1);
            dbs.push_back (10.0 * std::log10 (energy));
        }
        double mx = 0, my = 0;
        for (size_t i = 0; i < xs.size(); ++i)
        {
            mx += xs[i];
            my += dbs[i];
        }
        mx /= (double) xs.size();
        my /= (double) xs.size();
        double sxy = 0, sxx = 0;
        for (size_t i = 0; i < xs.size(); ++i)
        {
            sxy += (xs[i] - mx) * (dbs[i] - my);
            sxx += (xs[i] - mx) * (xs[i] - mx);
        }
        const double slopeDbPerSecond = sxy / sxx;
        const double t60 = -60.0 / slopeDbPerSecond;
        EXPECT_GT (t60, 1.0) << rate.fs;
        EXPECT_LT (t60, 1.8) << rate.fs;
    }
}

TEST (SpringTank, LongLoudNoiseStaysFiniteAndBoundedThenDiesAway)
{
    for (float fs : { 8000.0f, 10000.0f, 44100.0f, 48000.0f, 96000.0f })
    {
        tw::SpringTank tank;
        tank.prepare (fs);

        float peak = 0.0f;
        const auto loud = render (tank, noise ((int) (fs * 10.0f), 4.0f, 3));
        for (size_t n = 0; n < loud.size(); ++n)
        {
            ASSERT_TRUE (std::isfinite (loud[n])) << fs << " at " << n;
            peak = std::max (peak, std::abs (loud[n]));
        }
        EXPECT_LT (peak, 4.0f) << fs;
        EXPECT_GT (peak, 0.05f) << fs;

        float tail = 0.0f;
        const auto after = render (tank, silence ((int) (fs * 10.0f)));
        for (size_t n = 0; n < after.size(); ++n)
        {
            ASSERT_TRUE (std::isfinite (after[n])) << fs;
            if (n >= (size_t) (fs * 9.0f))
                tail = std::max (tail, std::abs (after[n]));
        }
        EXPECT_LT (tail, 1.0e-6f) << fs;
    }
}

TEST (SpringTank, LowSampleRateKeepsOutputFilterBelowNyquist)
{
    // At 8 kHz a 5200 Hz output low-pass would lie above Nyquist; its corner is held at
    // 0.45 of the rate, so a loud tone near Nyquist is damped rather than blown up.
    tw::SpringTank tank;
    tank.prepare (8000.0f);
    std::vector<float> nyquist (8000 * 5);
    for (size_t n = 0; n < nyquist.size(); ++n)
        nyquist[n] = (n % 2) ? -1.0f : 1.0f;
    const auto y = render (tank, nyquist);
    float peak = 0.0f;
    for (size_t n = 0; n < y.size(); ++n)
    {
        ASSERT_TRUE (std::isfinite (y[n])) << n;
        peak = std::max (peak, std::abs (y[n]));
    }
    EXPECT_LT (peak, 4.0f);
}

TEST (SpringTank, ResetSilencesEverything)
{
    tw::SpringTank tank;
    tank.prepare (48000.0f);
    render (tank, noise (48000, 1.0f, 5));

    tank.reset();
    const auto y = render (tank, silence (48000));
    for (size_t n = 0; n < y.size(); ++n)
        ASSERT_EQ (y[n], 0.0f) << n;
}

TEST (SpringTank, IdleLeavesItWhereSilenceWould)
{
    for (float fs : { 44100.0f, 96000.0f })
    {
        tw::SpringTank ran, idled;
        ran.prepare (fs);
        idled.prepare (fs);
        const auto before = noise ((int) (0.7f * fs), 0.5f, 11);
        render (ran, before);
        render (idled, before);
        ran.reset();
        idled.reset();

        // Long enough for every position to wrap and every modulation phase to pass 1.
        const int length = (int) (3.1f * fs) + 7;
        for (float y : render (ran, silence (length)))
            ASSERT_EQ (y, 0.0f);
        idled.idle (length);
        EXPECT_EQ (ran.peakLevel(), 0.0f);
        EXPECT_EQ (idled.peakLevel(), 0.0f);

        const auto after = noise ((int) fs, 0.5f, 12);
        const auto want = render (ran, after);
        const auto got = render (idled, after);
        for (size_t n = 0; n < after.size(); ++n)
            ASSERT_EQ (got[n], want[n]) << fs << " at " << n;
    }
}

TEST (SpringTank, BelowTheQuietLevelItStaysQuiet)
{
    // Once the peak level has fallen below -120 dBFS after an impulse, the output fed silence stays
    // below it too: the level is a sound measure of what the tank can still give out.
    const FlushDenormals flush;
    tw::SpringTank tank;
    tank.prepare (48000.0f);
    EXPECT_EQ (tank.peakLevel(), 0.0f);
    step (tank, 1.0f);
    EXPECT_GT (tank.peakLevel(), 0.1f);

    int quietFrom = -1;
    const auto block = silence (64);
    for (int n = 0; n < 48000 * 10 && quietFrom < 0; n += 64)
    {
        render (tank, block);
        if (tank.peakLevel() < 1.0e-6f)
            quietFrom = n;
    }
    ASSERT_GT (quietFrom, 48000);
    const auto y = render (tank, silence (48000 * 2));
    for (size_t n = 0; n < y.size(); ++n)
        ASSERT_LT (std::abs (y[n]), 1.0e-6f) << n;
}

TEST (SpringTank, OutputDoesNotDependOnTheBlockLength)
{
    // processBlock runs the allpass chains stage by stage over pieces of the block, the pieces no
    // longer than the shortest line (which at 2000 Hz is shorter than a piece). Every length of
    // call gives the samples of calls of one sample each.
    for (float fs : { 2000.0f, 44100.0f, 96000.0f })
        for (int block : { 3, 129, 512, 5000 })
        {
            tw::SpringTank single, blocked;
            single.prepare (fs);
            blocked.prepare (fs);
            const auto in = noise ((int) (0.6f * fs), 1.5f, 21);
            std::vector<float> out (in.size());
            for (size_t start = 0; start < in.size(); start += (size_t) block)
                blocked.processBlock (in.data() + start, out.data() + start,
                                      (int) std::min (in.size() - start, (size_t) block));
            for (size_t n = 0; n < in.size(); ++n)
                ASSERT_EQ (out[n], step (single, in[n])) << fs << " Hz, blocks of " << block << ", at " << n;
        }
}
