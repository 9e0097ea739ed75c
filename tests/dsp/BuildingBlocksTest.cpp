/*
 * Checks the reverb building blocks against direct calculations: the power-of-two delay ring, its
 * clamped Catmull-Rom reads, its four-lane, clocked and trailing reads and its skip, plus the ring
 * allpass, the one-pole and biquad filters, the soft clipper and the T60 decay gain. The measuring
 * helpers take each filter by value, so every measurement runs on a copy of the designed filter
 * from its current state. The lane and trailing tests compare bit patterns with the scalar forms
 * rather than values within a tolerance, so any change of rounding fails them.
 */
#include <gtest/gtest.h>

#include <bit>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "reverbs/Simd.h"

#include "reverbs/Biquad.h"
#include "reverbs/DecayGain.h"
#include "reverbs/OnePole.h"
#include "reverbs/Ring.h"
#include "reverbs/RingAllpass.h"
#include "reverbs/SoftClip.h"

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Amplitude ratio to decibels: 0.5 gives about -6.02 dB, and a ratio of 0 gives minus infinity.
double toDb (double gain) { return 20.0 * std::log10 (gain); }

/** Steady-state gain of a filter for a sine of freq Hz, measured after the filter has settled. */
template <typename Filter>
double measuredGain (Filter filter, double freq, double fs)
{
    // The first second lets the start-up transient die away before any peak is taken; at 48 kHz
    // that is 48000 samples, followed by 24000 measured.
    const int settle = (int) fs;        // one second
    const int measure = (int) fs / 2;   // half a second
    double peakIn = 0.0, peakOut = 0.0;
    for (int n = 0; n < settle + measure; ++n)
    {
        const float x = (float) std::sin (2.0 * kPi * freq * n / fs);
        const float y = filter.process (x);
        if (n >= settle)
        {
            peakIn = std::max (peakIn, (double) std::abs (x));
            peakOut = std::max (peakOut, (double) std::abs (y));
        }
    }
    // The output peak is divided by the measured input peak, not by 1, so a sampled sine whose
    // samples miss its crest does not bias the ratio.
    return peakOut / peakIn;
}

/** Gain for a constant or for the alternating Nyquist sequence after settling. */
template <typename Filter>
double measuredEdgeGain (Filter filter, bool nyquist)
{
    float y = 0.0f;
    // The input is all +1 for DC, or +1, -1, +1 ... for Nyquist, where a settled filter only
    // scales and possibly flips the sign, so the last output's magnitude is the gain.
    for (int n = 0; n < 48000; ++n)
        y = filter.process (nyquist && (n % 2) ? -1.0f : 1.0f);
    return std::abs (y);
}

void pushAll (qv::Ring& ring, const std::vector<float>& xs)
{
    for (float x : xs)
        ring.push (x);
}
} // namespace

TEST (Ring, AllocatesNextPowerOfTwo)
{
    struct Case { int request; size_t length; };
    // Each request rounds up to a power of two so indices can wrap with mask = length - 1: 9751
    // gives 16384, an exact power stays, 16385 doubles to 32768, and 0 still gets one slot.
    for (const Case c : { Case { 9751, 16384 }, Case { 16384, 16384 }, Case { 16385, 32768 },
                          Case { 3, 4 }, Case { 1, 1 }, Case { 0, 1 } })
    {
        qv::Ring ring;
        ring.allocate (c.request);
        EXPECT_EQ (ring.buffer.size(), c.length) << c.request;
        EXPECT_EQ ((size_t) ring.mask, c.length - 1) << c.request;
        EXPECT_EQ (ring.writeIndex, 0);
        for (float v : ring.buffer)
            ASSERT_EQ (v, 0.0f);
    }
}

TEST (Ring, TapAndIntegerReadReturnStoredSamples)
{
    qv::Ring ring;
    ring.allocate (64);
    std::vector<float> xs;
    for (int k = 0; k < 100; ++k) // wraps the ring
        xs.push_back ((float) (k * k % 37) - 11.5f);
    pushAll (ring, xs);

    // Position p is p samples back, so tap (1) and read (1.0f) both give the newest push, xs[99];
    // 100 pushes into 64 slots make the reads cross the ring's end.
    for (int p = 1; p <= 60; ++p)
    {
        const float expected = xs[xs.size() - (size_t) p];
        EXPECT_EQ (ring.tap (p), expected) << p;
        EXPECT_EQ (ring.read ((float) p), expected) << p;
    }
}

TEST (Ring, FractionalReadIsCatmullRom)
{
    qv::Ring ring;
    ring.allocate (256);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> xs (300);
    for (auto& x : xs)
        x = dist (rng);
    pushAll (ring, xs);

    auto at = [&] (int p) { return (double) xs[xs.size() - (size_t) p]; };
    for (float p : { 2.25f, 2.5f, 7.75f, 100.125f, 200.9f })
    {
        // For p = 7.75, i = 7 and t = 0.75: the cubic runs between positions 7 and 8, with 6 as
        // the newer neighbour and 9 as the older.
        const int i = (int) p;
        const double t = p - i;
        const double xn = at (i - 1), x0 = at (i), x1 = at (i + 1), x2 = at (i + 2);
        // Catmull-Rom spline through x0 (t = 0) and x1 (t = 1) with neighbours xn and x2.
        const double expected = x0 + 0.5 * t * (x1 - xn)
                                + t * t * (xn - 2.5 * x0 + 2.0 * x1 - 0.5 * x2)
                                + t * t * t * (0.5 * (x2 - xn) + 1.5 * (x0 - x1));
        EXPECT_NEAR (ring.read (p), expected, 1e-5) << p;
    }

    // A straight ramp is reproduced exactly by the cubic, position for position.
    qv::Ring ramp;
    ramp.allocate (128);
    for (int k = 0; k < 128; ++k)
        ramp.push ((float) k);
    // After pushing 0 to 127 the newest sample, at position 1, is 127, so position p holds 128 -
    // p; 60.75 expects 67.25.
    for (float p : { 2.0f, 2.5f, 10.25f, 60.75f })
        EXPECT_NEAR (ramp.read (p), 128.0f - p, 1e-4f) << p;
}

TEST (Ring, ReadClampsIntoTheRing)
{
    qv::Ring ring;
    ring.allocate (64);
    for (int k = 0; k < 64; ++k)
        ring.push ((float) k);

    // With mask 63, positions below 1 read as 1 and positions above mask - 3 = 60 read as 60,
    // which keeps the cubic's oldest neighbour, at i + 2, inside the ring.
    EXPECT_EQ (ring.read (0.3f), ring.read (1.0f));
    EXPECT_EQ (ring.read (-5.0f), ring.read (1.0f));
    EXPECT_EQ (ring.read (1000.0f), ring.read ((float) (ring.mask - 3)));
    EXPECT_EQ (ring.read ((float) ring.mask), ring.read ((float) (ring.mask - 3)));
}

TEST (Ring, ReadNearOneNeverTouchesTheSlotAboutToBeWritten)
{
    qv::Ring ring;
    ring.allocate (16);
    for (int k = 0; k < 20; ++k)
        ring.push (1.0f);
    // A huge value in the slot at writeIndex would show in any read between 1 and 2 that used it
    // as the newer neighbour, so every read here must still give 1.
    ring.buffer[(size_t) ring.writeIndex] = 1.0e6f; // the oldest sample, overwritten by the next push

    for (float p : { 1.0f, 1.25f, 1.5f, 1.99f })
        EXPECT_FLOAT_EQ (ring.read (p), 1.0f) << p;
}

TEST (Ring, ClearKeepsWritePosition)
{
    qv::Ring ring;
    ring.allocate (8);
    for (int k = 0; k < 5; ++k)
        ring.push (3.0f);
    ring.clear();
    // Five pushes into eight slots leave writeIndex at 5; clear zeroes the samples without moving
    // it.
    EXPECT_EQ (ring.writeIndex, 5);
    for (float v : ring.buffer)
        EXPECT_EQ (v, 0.0f);
}

TEST (RingAllpass, PassesAllEnergyAndDelaysIt)
{
    for (float g : { 0.6f, -0.7f, 0.5f })
    {
        qv::Ring ring;
        ring.allocate (64);
        double energy = 0.0;
        int firstDelayed = -1;
        for (int n = 0; n < 20000; ++n)
        {
            // The impulse enters at n = 0 through a 20-sample delay; an allpass loses no energy,
            // so the squared outputs over 20000 samples sum to the impulse's energy of 1 for
            // either sign of g.
            const float y = qv::ringAllpass (ring, 20.0f, g, n == 0 ? 1.0f : 0.0f);
            energy += (double) y * y;
            if (n > 0 && firstDelayed < 0 && y != 0.0f)
                firstDelayed = n;
        }
        EXPECT_NEAR (energy, 1.0, 1e-4) << g;
        EXPECT_EQ (firstDelayed, 20) << g; // read before the push: position 20 is 20 samples ago
    }
}

TEST (OnePole, FreshOnePassesInputAndStepFollowsTimeConstant)
{
    qv::OnePole fresh;
    for (float x : { 0.5f, -1.0f, 0.25f })
        EXPECT_EQ (fresh.process (x), x);

    for (float fs : { 44100.0f, 48000.0f, 96000.0f })
    {
        qv::OnePole lp;
        lp.setCutoff (100.0f, fs);
        // The time constant in samples is fs / (2π · 100), about 76 at 48 kHz; after that many
        // samples of a unit step the output should reach 1 - e^-1, about 0.632.
        const int tau = (int) std::llround (fs / (2.0 * kPi * 100.0));
        float y = 0.0f;
        for (int n = 0; n < tau; ++n)
            y = lp.process (1.0f);
        EXPECT_NEAR (y, 1.0 - std::exp (-1.0), 0.005) << fs;
        // Twenty more time constants leave a remaining gap of about e^-21, far below the 1e-5
        // tolerance.
        for (int n = 0; n < 20 * tau; ++n)
            y = lp.process (1.0f);
        EXPECT_NEAR (y, 1.0f, 1e-5f) << fs;
    }
}

TEST (Biquad, FreshOnePassesInput)
{
    qv::Biquad bq;
    for (float x : { 1.0f, -0.3f, 0.0f, 0.7f })
        EXPECT_EQ (bq.process (x), x);
}

TEST (Biquad, DesignedGainsAtDcCornerAndNyquist)
{
    struct Case { bool lowPass; float fc; float fs; };
    for (const Case c : { Case { true, 1000.0f, 48000.0f }, Case { true, 5000.0f, 44100.0f },
                          Case { false, 200.0f, 48000.0f }, Case { false, 40.0f, 96000.0f } })
    {
        qv::Biquad bq;
        // A Q of 0.70710677, about 1/√2, puts the corner at -3.01 dB, which both designs are
        // checked for below.
        if (c.lowPass)
            bq.setLowPass (c.fc, 0.70710677f, c.fs);
        else
            bq.setHighPass (c.fc, 0.70710677f, c.fs);

        const double dc = measuredEdgeGain (bq, false);
        const double nyq = measuredEdgeGain (bq, true);
        const double corner = measuredGain (bq, c.fc, c.fs);

        EXPECT_NEAR (toDb (corner), -3.01, 0.05) << c.fc << " " << c.fs;
        // The pass band's edge (DC for low-pass, Nyquist for high-pass) must keep unity gain, and
        // the opposite edge must be nearly silent.
        EXPECT_NEAR (c.lowPass ? dc : nyq, 1.0, 1e-3) << c.fc;
        EXPECT_LT (c.lowPass ? nyq : dc, 1e-4) << c.fc;
    }
}

TEST (Biquad, RedesignKeepsState)
{
    qv::Biquad bq;
    bq.setLowPass (1000.0f, 0.7f, 48000.0f);
    bq.process (1.0f);
    // Redesigning from low-pass to high-pass must leave the state words untouched, so the filter's
    // memory carries across a change of coefficients.
    const float z1 = bq.z1, z2 = bq.z2;
    bq.setHighPass (300.0f, 0.6f, 48000.0f);
    EXPECT_EQ (bq.z1, z1);
    EXPECT_EQ (bq.z2, z2);
}

TEST (SoftClip, LimitsAndCurve)
{
    struct Case { float in; float out; };
    // Inputs at or beyond ±1.5 give ±1; the inner values lie on x − 4x³/27, so 0.75 gives 0.75 −
    // 0.0625 = 0.6875 and 1.2 gives 1.2 − 0.256 = 0.944.
    for (const Case c : { Case { 1.5f, 1.0f }, Case { 2.0f, 1.0f }, Case { -3.0f, -1.0f },
                          Case { -1.5f, -1.0f }, Case { 0.75f, 0.6875f }, Case { 1.2f, 0.944f },
                          Case { 0.0f, 0.0f } })
        EXPECT_NEAR (qv::softClip (c.in), c.out, 1e-6f) << c.in;

    float previous = -1.0f;
    // Sweeping from -2 to 2 in steps of 0.01 checks that the curve never falls and never leaves
    // ±1, with 1e-6 of slack for rounding.
    for (float v = -2.0f; v <= 2.0f; v += 0.01f)
    {
        const float y = qv::softClip (v);
        EXPECT_GE (y, previous - 1e-6f) << v;
        EXPECT_LE (std::abs (y), 1.0f) << v;
        previous = y;
    }
}

// The four-lane form gives the scalar form's bits, at the corners, beyond them, for NaN and
// infinities and across the curve.
TEST (SoftClip, LanesGiveTheScalarBits)
{
    std::vector<float> v { 1.5f, -1.5f, std::nextafter (1.5f, 2.0f), std::nextafter (1.5f, 0.0f),
                           std::nextafter (-1.5f, -2.0f), std::nextafter (-1.5f, 0.0f), 0.0f, -0.0f,
                           INFINITY, -INFINITY, NAN, 1e-40f, -1e30f, 1e30f };
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> spread (-3.0f, 3.0f);
    // Random values fill the list out to at least 4000, in whole groups of four lanes.
    while (v.size() % 4 != 0 || v.size() < 4000)
        v.push_back (spread (rng));
    for (size_t i = 0; i < v.size(); i += 4)
    {
        alignas (16) float y[4];
        // Comparing bit patterns makes -0, NaN and the infinities count, and 1e-40 is a denormal
        // input; each lane must match the scalar call exactly.
        _mm_store_ps (y, qv::softClip (_mm_loadu_ps (v.data() + i)));
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ (std::bit_cast<uint32_t> (y[k]), std::bit_cast<uint32_t> (qv::softClip (v[i + k]))) << v[i + k];
    }
}

TEST (DecayGain, FallsSixtyDecibelsOverT60)
{
    // 48000 · 2/3 = 32000 samples is two thirds of a second; against a T60 of 2 s that is a third
    // of -60 dB, which is -20 dB, a gain of 0.1.
    EXPECT_NEAR (qv::decayGain (48000.0f * 2.0f / 3.0f, 48000.0f, 2.0f), 0.1f, 1e-6f);

    struct Case { float d; float fs; float t60; };
    for (const Case c : { Case { 1590.0f, 48000.0f, 1.5f }, Case { 3527.3f, 44100.0f, 18.2f },
                          Case { 100.0f, 96000.0f, 0.2f } })
    {
        const double g = qv::decayGain (c.d, c.fs, c.t60);
        EXPECT_NEAR (g, std::pow (10.0, -3.0 * (c.d / c.fs) / c.t60), 1e-6) << c.d;
        // passes in T60 seconds multiply to -60 dB
        EXPECT_NEAR (toDb (g) * (c.t60 * c.fs / c.d), -60.0, 1e-3) << c.d;
    }
}

// The four-lane reads serve the networks' hot loops; each lane must give exactly the bits of the
// single read, wherever the four samples it combines lie: across the ring's end, at the clamps,
// and at positions below 2 where the newer neighbour is stood in for.
TEST (Ring, LaneReadsGiveTheSingleReadsBits)
{
    std::mt19937 gen (7);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);

    qv::Ring rings[4];
    // Different lengths make the lanes wrap at different pushes; limits is built once, since the
    // rings' lengths do not change inside the loop.
    const int lengths[4] { 16, 64, 16, 32 };
    for (int k = 0; k < 4; ++k)
        rings[k].allocate (lengths[k]);
    const qv::Ring* lanes[4] { &rings[0], &rings[1], &rings[2], &rings[3] };
    const float* starts[4] {};
    alignas (16) int32_t masks[4] {};
    for (int k = 0; k < 4; ++k)
    {
        starts[k] = rings[k].buffer.data();
        masks[k] = rings[k].mask;
    }
    const __m128 limits = qv::readLimits<4> (lanes);

    const float positions[] { -3.0f, 0.0f, 0.5f, 1.0f, 1.25f, 1.999f, 2.0f, 2.5f, 3.75f,
                              7.1f, 12.0f, 12.9f, 13.0f, 28.6f, 61.0f, 200.0f };
    // All rings start at writeIndex 0 and take one push each per round, so clock is every ring's
    // push count; readClocked gets that count together with the buffer starts and masks instead of
    // the rings themselves.
    for (uint32_t clock = 0; clock < 160; ++clock) // several laps of every ring
    {
        for (float p0 : positions)
        {
            // Each lane a different position, so lanes that wrap mix with lanes that do not.
            alignas (16) float p[4] { p0, p0 * 0.5f + 1.0f, p0 + 3.0f, p0 * 1.5f };
            alignas (16) float got[4];
            _mm_store_ps (got, qv::readLanes<4> (lanes, _mm_load_ps (p), limits));

            alignas (16) int32_t whole[4];
            // The clocked path splits the positions once, returning the fractional parts and
            // storing the whole parts in whole, then reads from those; it must match Ring::read as
            // well.
            const __m128 t = qv::splitPositions (_mm_load_ps (p), limits, whole);
            alignas (16) float clocked[4];
            _mm_store_ps (clocked, qv::readClocked (starts, masks, clock, whole, t));

            for (int k = 0; k < 4; ++k)
            {
                // memcmp on the float bytes separates -0 from +0 and catches NaNs, which an
                // equality check would not.
                const float want = rings[k].read (p[k]);
                ASSERT_EQ (std::memcmp (&got[k], &want, sizeof want), 0)
                    << "lane " << k << " at " << p[k] << " after " << clock << " pushes";
                ASSERT_EQ (std::memcmp (&clocked[k], &want, sizeof want), 0)
                    << "clocked lane " << k << " at " << p[k] << " after " << clock << " pushes";
            }
        }
        for (qv::Ring& ring : rings)
            ring.push (u (gen));
    }
}

// The predelay pushes a block and then reads it back: each read must be the bits that read gave
// right after its own push, whether its samples lie in order or across the ring's end, below p = 2
// and at the clamps.
TEST (Ring, TrailingReadsGiveEachPushsRead)
{
    std::mt19937 gen (8);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    qv::Ring ring, reference;
    ring.allocate (128);
    reference.allocate (128);

    const float positions[] { 0.0f, 1.0f, 1.5f, 1.999f, 2.0f, 2.25f, 3.7f, 17.0f, 40.3f, 200.0f };
    int round = 0;
    for (int n : { 1, 3, 4, 5, 8, 13, 64 })
    {
        for (float p : positions)
        {
            // A block of n reads at position p needs about p + n samples of history plus 3 for the
            // cubic's reach, and cases that would not fit in 128 slots are dropped: n = 64 with p
            // = 200, counted as 124, gives 191 and is skipped, while p = 40.3 gives 107.3 and
            // runs.
            if (std::min (p, 124.0f) + (float) n + 3.0f > 128.0f)
                continue;
            for (int lap = 0; lap < 9; ++lap, ++round) // the block starts at many positions
            {
                std::vector<float> want ((size_t) n), got ((size_t) n);
                for (int k = 0; k < n; ++k)
                {
                    const float x = u (gen);
                    ring.push (x);
                    reference.push (x);
                    // The reference reads right after each push, so read k of readTrailing must
                    // measure p from the k-th push of the block, not from the last.
                    want[(size_t) k] = reference.read (p);
                }
                ring.readTrailing (p, got.data(), n);
                for (int k = 0; k < n; ++k)
                    ASSERT_EQ (std::bit_cast<uint32_t> (got[(size_t) k]), std::bit_cast<uint32_t> (want[(size_t) k]))
                        << "p " << p << ", " << n << " pushes, read " << k << ", round " << round;
                // Pushes of odd lengths between rounds walk the block start round the ring.
                for (int j = 0; j < 3 + lap; ++j)
                {
                    const float x = u (gen);
                    ring.push (x);
                    reference.push (x);
                }
            }
        }
    }
}

TEST (Ring, SkipMovesTheWritePositionAsPushesWould)
{
    qv::Ring pushed, skipped;
    pushed.allocate (32);
    skipped.allocate (32);
    // n accumulates across the cases: both rings take 0, then 1, 31, 32, 33 and 1000 more, so the
    // write position is compared after several wraps of the 32 slots.
    for (int n : { 0, 1, 31, 32, 33, 1000 })
    {
        for (int i = 0; i < n; ++i)
            pushed.push (0.0f);
        skipped.skip (n);
        EXPECT_EQ (skipped.writeIndex, pushed.writeIndex) << n;
    }
}
