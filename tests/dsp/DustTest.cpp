#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "reverbs/DelayTables.h"
#include "reverbs/Dust.h"
#include "reverbs/Maths.h"
#include "tests/dsp/BlockRun.h"
#include "tests/dsp/NetworkState.h"
#include "tests/dsp/ReverbProbe.h"
#include "tests/dsp/WithOwnMemory.h"

namespace
{
enum
{
    kCloud = 27,
    kGrains = 28,
    kStardust = 29
};

std::unique_ptr<qv::Dust> makeDust (const qv::AlgoParams& p, double fs) { return probe::prepared<qv::Dust> (p, fs); }

/** Grains started by the last process call: a grain starts at age 0 and has played one sample. */
int startedNow (const qv::Dust& dust)
{
    int n = 0;
    for (const auto& g : dust.schedule.grains)
        if (g.active && g.age == 1.0f)
            ++n;
    return n;
}

int activeCount (const qv::Dust& dust)
{
    int n = 0;
    for (const auto& g : dust.schedule.grains)
        n += g.active ? 1 : 0;
    return n;
}

class DustRings : public ::testing::TestWithParam<probe::RingCase>
{
};

// The source rings hold 3.2 s; the furthest read of the longest, slowest grain at the widest
// spread stays inside them.
TEST_P (DustRings, HoldTheFurthestGrain)
{
    const double fs = GetParam().fs;
    qv::AlgoParams p = probe::paramsForType (kCloud);
    p.shapeA = 1.0f;
    p.shapeB = 1.0f;
    auto dust = makeDust (p, fs);
    for (const auto& ring : dust->rings)
        EXPECT_EQ (ring.buffer.size(), GetParam().size);

    const double longest = 1.4 * dust->cloud.grainLength;
    const double furthest = longest + 2.0 + dust->cloud.spread + 0.006 * longest;
    EXPECT_LE (furthest, (double) (dust->rings[0].mask - 3)) << fs;
    probe::expectLinesInsideRings (dust->fdn, fs);
}

INSTANTIATE_TEST_SUITE_P (Rates, DustRings,
                          ::testing::Values (probe::RingCase { 22050.0, 131072 }, probe::RingCase { 44100.0, 262144 },
                                             probe::RingCase { 48000.0, 262144 }, probe::RingCase { 96000.0, 524288 }),
                          probe::RateName());

// The generator has a fixed seed: two objects built alike and fed alike sound alike, sample for
// sample. It runs on across reset, so the same input afterwards scatters differently.
TEST (Dust, FixedSeedMakesCloudsReproducible)
{
    const qv::AlgoParams p = probe::paramsForType (kGrains);
    auto a = makeDust (p, 48000.0);
    auto b = makeDust (p, 48000.0);
    const int n = 3 * 48000;
    const probe::Stereo first = probe::render (*a, n, probe::noiseBurst (48000, 0.5f));
    const probe::Stereo second = probe::render (*b, n, probe::noiseBurst (48000, 0.5f));
    ASSERT_TRUE (probe::allFinite (first));
    EXPECT_EQ (first.l, second.l);
    EXPECT_EQ (first.r, second.r);
    EXPECT_GT (probe::peak (first), 0.01f);
    EXPECT_LT (probe::peak (first), 4.0f);
    EXPECT_NE (first.l, first.r) << "grains are panned";

    a->reset();
    const probe::Stereo again = probe::render (*a, n, probe::noiseBurst (48000, 0.5f));
    EXPECT_NE (again.l, first.l);
}

// The scatter is pinned to the sample: the generator's first draws from its seed (0.356652677,
// 0.860776603, 0.257113874, 0.881032944, 0.236259103, ...) give, in a fixed order, the interval to
// the next start and then the new grain's length, read delay, speed and pan. Another seed, step or
// order of draws gives other grains. The pan gains are sines, pinned to within a few ulp.
TEST (Dust, GrainsFollowTheSeededDrawsInOrder)
{
    auto dust = makeDust (probe::paramsForType (kGrains), 48000.0); // 10896-sample grains, 20.8 a second
    float l = 0.0f, r = 0.0f;
    dust->process (0.0f, 0.0f, l, r);
    EXPECT_EQ (dust->schedule.countdown, 1976);
    const qv::GrainSchedule::Grain& first = dust->schedule.grains[0];
    EXPECT_EQ (first.length, 14040.8174f);
    EXPECT_EQ (first.offset, 20460.3809f);
    EXPECT_EQ (first.speed, 1.00457239f);
    EXPECT_FLOAT_EQ (first.gainL, 0.916104078f);
    EXPECT_FLOAT_EQ (first.gainR, 0.400940537f);

    // The next grain starts exactly that many samples later, in the next free record.
    for (int i = 0; i < 1975; ++i)
    {
        dust->process (0.0f, 0.0f, l, r);
        ASSERT_FALSE (dust->schedule.grains[1].active) << i;
    }
    dust->process (0.0f, 0.0f, l, r);
    const qv::GrainSchedule::Grain& second = dust->schedule.grains[1];
    ASSERT_TRUE (second.active);
    EXPECT_EQ (dust->schedule.countdown, 1643);
    EXPECT_EQ (second.length, 7169.13916f);
    EXPECT_EQ (second.offset, 14823.7168f);
    EXPECT_EQ (second.speed, 1.00221658f);
    EXPECT_FLOAT_EQ (second.gainL, 0.751026869f);
    EXPECT_FLOAT_EQ (second.gainR, 0.660271704f);
}

// After reset the very next sample starts a grain, whose window opens from zero.
TEST (Dust, FirstGrainStartsAtOnceAndSilently)
{
    auto dust = makeDust (probe::paramsForType (kCloud), 48000.0);
    float l = 1.0f, r = 1.0f;
    dust->process (1.0f, 1.0f, l, r);
    EXPECT_TRUE (dust->schedule.grains[0].active);
    EXPECT_EQ (activeCount (*dust), 1);
    EXPECT_EQ (l, 0.0f);
    EXPECT_EQ (r, 0.0f);
}

struct RateCase
{
    float shapeB;
    double perSecond;
};

void PrintTo (const RateCase& c, std::ostream* os) { *os << "shapeB " << c.shapeB; }

class DustDensity : public ::testing::TestWithParam<RateCase>
{
};

// Grain starts counted over twenty seconds match the density the control asks for.
TEST_P (DustDensity, StartsAsManyGrainsAsAsked)
{
    qv::AlgoParams p = probe::paramsForType (kGrains);
    p.shapeB = GetParam().shapeB;
    auto dust = makeDust (p, 48000.0);
    const int seconds = 20;
    int starts = 0;
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < seconds * 48000; ++i)
    {
        dust->process (0.0f, 0.0f, l, r);
        starts += startedNow (*dust);
    }
    EXPECT_NEAR (starts / (double) seconds, GetParam().perSecond, 0.08 * GetParam().perSecond);
}

INSTANTIATE_TEST_SUITE_P (Densities, DustDensity,
                          ::testing::Values (RateCase { 0.0f, 4.0 }, RateCase { 0.5f, 32.0 },
                                             RateCase { 1.0f, 60.0 }),
                          probe::PrintedName());

struct ReachCase
{
    const char* name;
    float shapeA;
};

void PrintTo (const ReachCase& c, std::ostream* os) { *os << "shapeA " << c.shapeA; }

class DustReach : public ::testing::TestWithParam<ReachCase>
{
};

// With a short network the cloud shows how far back the grains read: a 0.2 s burst still sounds
// a second later, long after the network alone would have died, and is gone once the furthest
// grain that could have read it has ended and the network has rung out.
TEST_P (DustReach, GrainsScatterTheInputUpToTheirReach)
{
    const float fs = 48000.0f;
    qv::AlgoParams p = probe::paramsForType (kCloud);
    p.decaySeconds = 0.2f;
    p.bassMult = 1.0f;
    p.shapeA = GetParam().shapeA;
    p.shapeB = 1.0f;
    auto dust = makeDust (p, fs);

    const int burst = (int) (0.2f * fs);
    const int reach = burst + (int) (2.8f * dust->cloud.grainLength + dust->cloud.spread) + 2;
    const int rungOut = reach + (int) (0.4f * fs); // 120 dB of network decay
    const int n = rungOut + (int) (0.2f * fs);
    const probe::Stereo out = probe::render (*dust, n, probe::noiseBurst (burst));
    ASSERT_TRUE (probe::allFinite (out));

    const auto e = [&out] (int from, int to) { return probe::energy (out, (size_t) from, (size_t) to); };
    const double during = e (0, burst + (int) (0.1f * fs));
    const double later = e (burst + (int) (0.5f * fs), burst + (int) (1.5f * fs));
    const double gone = e (rungOut, n);
    EXPECT_GT (probe::dB (later / during), -30.0);
    EXPECT_LT (probe::dB (gone / during + 1.0e-30), -100.0);

    // The last echo of the burst (down to -50 dB) comes from the far end of the spread: a grain
    // reads at least its own length back, plus up to the whole spread; the network rings on for
    // less than 0.2 s.
    const int w = (int) (0.01f * fs);
    const double perWindow = during * w / (burst + 0.1f * fs);
    int last = 0;
    for (int from = 0; from + w <= n; from += w)
        if (e (from, from + w) > 1.0e-5 * perWindow)
            last = from + w;
    EXPECT_GT (last, burst + (int) (0.9f * dust->cloud.spread + 0.6f * dust->cloud.grainLength));
    EXPECT_LT (last, reach + (int) (0.2f * fs));
}

INSTANTIATE_TEST_SUITE_P (Lengths, DustReach,
                          ::testing::Values (ReachCase { "ShortGrains", 0.0f }, ReachCase { "LongGrains", 1.0f }),
                          [] (const auto& instance) { return std::string (instance.param.name); });

// Frozen, no grain starts; the grains already playing run to their end, and from then on the
// output is the held network alone, whatever comes in.
TEST (Dust, FreezeLetsGrainsEndAndHoldsTheNetwork)
{
    const float fs = 48000.0f;
    qv::AlgoParams p = probe::paramsForType (kGrains);
    auto fed = makeDust (p, fs);
    auto quiet = makeDust (p, fs);

    probe::Noise noise;
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < (int) fs; ++i)
    {
        const float x = noise.next();
        fed->process (x, x, l, r);
        quiet->process (x, x, l, r);
    }
    ASSERT_GT (activeCount (*quiet), 0);
    p.freeze = true;
    fed->set (p);
    quiet->set (p);

    const int longest = (int) std::ceil (1.4f * quiet->cloud.grainLength) + 1;
    std::vector<double> seconds;
    for (int s = 0; s < 5; ++s)
    {
        double energy = 0.0;
        for (int i = 0; i < (int) fs; ++i)
        {
            const float x = noise.next();
            float fl = 0.0f, fr = 0.0f, ql = 0.0f, qr = 0.0f;
            fed->process (x, x, fl, fr);
            quiet->process (0.0f, 0.0f, ql, qr);
            ASSERT_EQ (startedNow (*fed), 0);
            ASSERT_EQ (startedNow (*quiet), 0);
            if (s * (int) fs + i >= longest)
            {
                ASSERT_EQ (activeCount (*quiet), 0);
                ASSERT_EQ (fl, ql);
                ASSERT_EQ (fr, qr);
            }
            energy += (double) ql * ql + (double) qr * qr;
        }
        seconds.push_back (energy);
    }
    probe::expectLevelChange (seconds, 1, -6.0, 0.5);

    // Released, the countdown that stood still runs on: a grain starts within one and a half
    // mean intervals.
    p.freeze = false;
    quiet->set (p);
    const int within = (int) (1.5f * fs / quiet->cloud.density) + 2;
    int starts = 0;
    for (int i = 0; i < within; ++i)
    {
        quiet->process (0.0f, 0.0f, l, r);
        starts += startedNow (*quiet);
    }
    EXPECT_GE (starts, 1);
}

// Grains longer than the controls allow fill the whole pool: further starts are dropped and the
// cloud stays finite and bounded.
TEST (Dust, FullPoolDropsStartsSafely)
{
    qv::AlgoParams p = probe::paramsForType (kCloud);
    p.shapeA = 3.0f; // 0.71 s grains at 60 a second: more than 48 would overlap
    p.shapeB = 1.0f;
    auto dust = makeDust (p, 48000.0);
    probe::Noise noise;
    int most = 0;
    float peak = 0.0f;
    for (int i = 0; i < 4 * 48000; ++i)
    {
        const float x = 0.5f * noise.next();
        float l = 0.0f, r = 0.0f;
        dust->process (x, x, l, r);
        ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << i;
        most = std::max (most, activeCount (*dust));
        peak = std::max ({ peak, std::abs (l), std::abs (r) });
    }
    EXPECT_EQ (most, qv::GrainSchedule::kMaxGrains);
    EXPECT_LT (peak, 4.0f);
}
struct IdleCase
{
    const char* name;
    float shapeA;
    bool freeze;
};

void PrintTo (const IdleCase& c, std::ostream* os)
{
    *os << "shapeA " << c.shapeA << (c.freeze ? ", frozen" : "");
}

class DustIdle : public ::testing::TestWithParam<IdleCase>
{
};

// Idling moves the grain scheduling on as silence through process would, also where the reverb
// rows never go: frozen (no starts, the playing grains run out) and with a full pool (starts
// dropped, only their interval draws spent). Compared by the grains' records and by what follows.
TEST_P (DustIdle, EqualsRunningSilence)
{
    const IdleCase c = GetParam();
    qv::AlgoParams p = probe::paramsForType (kCloud);
    p.shapeA = c.shapeA;
    p.shapeB = 1.0f;
    const double fs = 48000.0;

    auto make = [&] {
        auto dust = makeDust (p, fs);
        probe::render (*dust, 96000, probe::stereoNoise());
        dust->reset();
        // A reset silences every grain: let new ones start, so that some are playing when the
        // idle begins.
        probe::render (*dust, 30001, probe::silence);
        qv::AlgoParams q = p;
        q.freeze = c.freeze;
        dust->set (q);
        return dust;
    };
    auto ran = make();
    auto idled = make();

    const int n = 61237;
    probe::render (*ran, n, probe::silence);
    idled->idle (n);

    EXPECT_EQ (ran->schedule.countdown, idled->schedule.countdown);
    EXPECT_EQ (ran->schedule.rng, idled->schedule.rng);
    for (int k = 0; k < qv::GrainSchedule::kMaxGrains; ++k)
    {
        const qv::GrainSchedule::Grain& a = ran->schedule.grains[k];
        const qv::GrainSchedule::Grain& b = idled->schedule.grains[k];
        EXPECT_EQ (a.active, b.active) << k;
        EXPECT_EQ (a.age, b.age) << k;
        EXPECT_EQ (a.length, b.length) << k;
        EXPECT_EQ (a.offset, b.offset) << k;
    }

    p.freeze = false;
    ran->set (p);
    idled->set (p);
    const probe::Stereo a = probe::render (*ran, 24000, probe::stereoNoise());
    const probe::Stereo b = probe::render (*idled, 24000, probe::stereoNoise());
    EXPECT_EQ (a.l, b.l);
    EXPECT_EQ (a.r, b.r);
}

INSTANTIATE_TEST_SUITE_P (Cases, DustIdle,
                          ::testing::Values (IdleCase { "frozen", 0.9f, true },
                                             IdleCase { "fullPool", 3.0f, false },
                                             IdleCase { "fullPoolFrozen", 3.0f, true }),
                          probe::CaseName());
/** The granular reverb written plainly, one sample at a time: grains scanned one by one in index
    order, each reading both rings through the cubic read. The oracle of the algorithm's blocks,
    idle and resetAfter. Keeps its own network, rings, grains and generator, seeded as the
    algorithm is. */
class WrittenDust : public qv::Algorithm
{
public:
    void prepare (double sampleRate) override
    {
        fs = (float) sampleRate;
        fdn.prepare (sampleRate, qv::ms::hall, 2.6f);
        for (qv::Ring& ring : rings)
            ring.allocate ((int) ((double) fs * 3.2) + 4);
        reset();
    }

    void reset() override
    {
        clearSignal();
        for (qv::GrainSchedule::Grain& g : grains)
            g.active = false;
        countdown = 0;
    }

    void clearSignal() override
    {
        fdn.reset();
        for (qv::Ring& ring : rings)
            ring.clear();
    }

    void processBlock (const float* inL, const float* inR, float* outL, float* outR, int numSamples) override
    {
        for (int i = 0; i < numSamples; ++i)
            processSample (inL[i], inR[i], outL[i], outR[i]);
    }

    void set (const qv::AlgoParams& p) override
    {
        fdn.set (p.decaySeconds, 0.8f + (2.4f - 0.8f) * p.size, p.dampHz, p.bassMult, p.modDepth, p.modRateHz,
                 0.8f, p.freeze);
        grainLength = (0.02f + 0.23f * p.shapeA) * fs;
        density = 4.0f + 56.0f * p.shapeB;
        spread = (0.1f + 1.4f * p.shapeB) * fs;
        frozen = p.freeze;
    }

    void processSample (float inL, float inR, float& outL, float& outR)
    {
        constexpr float pi = 3.1415927f;
        rings[0].push (inL);
        rings[1].push (inR);

        if (! frozen && countdown-- <= 1)
        {
            countdown = (int32_t) ((draw() + 0.5f) * (fs / density));
            qv::GrainSchedule::Grain* g = std::find_if (grains, grains + qv::GrainSchedule::kMaxGrains,
                                               [] (const qv::GrainSchedule::Grain& x) { return ! x.active; });
            if (g != grains + qv::GrainSchedule::kMaxGrains)
            {
                const float u1 = draw(), u2 = draw(), u3 = draw(), u4 = draw();
                g->active = true;
                g->length = (0.6f + 0.8f * u1) * grainLength;
                g->offset = (g->length + 2.0f) + u2 * spread;
                g->age = 0.0f;
                g->speed = 1.0f + 0.006f * (2.0f * u3 - 1.0f);
                const float pan = std::max (0.9f * (2.0f * u4 - 1.0f), -1.0f);
                const float theta = (std::min (pan, 1.0f) + 1.0f) * pi / 4.0f;
                g->gainL = std::cos (theta);
                g->gainR = qv::maths::sin (theta);
            }
        }

        float sL = 0.0f, sR = 0.0f;
        for (qv::GrainSchedule::Grain& g : grains)
        {
            if (! g.active)
                continue;
            const float e = qv::maths::sin (g.age * pi / g.length);
            const float d = std::max (g.offset - g.speed * g.age + g.age, 1.0f);
            const float v = (rings[0].read (d) + rings[1].read (d)) * 0.5f * e * e;
            sL += v * g.gainL;
            sR += v * g.gainR;
            g.age += 1.0f;
            if (g.age >= g.length)
                g.active = false;
        }

        const float norm = 1.4f / std::sqrt (std::max (density * grainLength / fs, 1.0f));
        const float cL = sL * norm;
        const float cR = sR * norm;
        float yL = 0.0f, yR = 0.0f;
        fdn.processBlock (&cL, &cR, &yL, &yR, 1);
        outL = 0.55f * cL + yL;
        outR = 0.55f * cR + yR;
    }

    float draw()
    {
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        return (float) (rng >> 8) * 0x1p-24f;
    }

    probe::WithOwnMemory<qv::Fdn<8>> fdn;
    qv::Ring rings[2];
    qv::GrainSchedule::Grain grains[qv::GrainSchedule::kMaxGrains];
    uint32_t rng = 0xD057u;
    float fs = 48000.0f, grainLength = 4000.0f, density = 20.0f, spread = 20000.0f;
    int32_t countdown = 0;
    bool frozen = false;
};

struct WrittenCase
{
    const char* name;
    int type;
    float shapeA; ///< negative: the row's own
    double fs;
};

void PrintTo (const WrittenCase& c, std::ostream* os) { *os << c.name; }

class DustAsWritten : public ::testing::TestWithParam<WrittenCase>
{
};

// However the algorithm batches its grains, it computes exactly the process as written, sample
// for sample: through a new setting, a frozen stretch and, with grains longer than the controls
// allow, a full pool.
TEST_P (DustAsWritten, BitForBit)
{
    const WrittenCase c = GetParam();
    qv::AlgoParams p = probe::paramsWith (c.type, c.shapeA, -1.0f, -1.0f);
    auto dust = makeDust (p, c.fs);
    auto written = probe::prepared<WrittenDust> (p, c.fs);

    probe::Noise noise;
    const int n = (int) c.fs;
    for (int i = 0; i < 3 * n; ++i)
    {
        if (i == n || i == n + n / 3 || i == 2 * n)
        {
            p.freeze = i == n;
            p.shapeB = i == 2 * n ? 0.5f : p.shapeB;
            dust->set (p);
            written->set (p);
        }
        const float inL = noise.next();
        const float inR = noise.next();
        float l = 0.0f, r = 0.0f, wl = 0.0f, wr = 0.0f;
        dust->process (inL, inR, l, r);
        written->process (inL, inR, wl, wr);
        ASSERT_EQ (l, wl) << "sample " << i;
        ASSERT_EQ (r, wr) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, DustAsWritten,
                          ::testing::Values (WrittenCase { "cloud44100", kCloud, -1.0f, 44100.0 },
                                             WrittenCase { "grains96000", kGrains, -1.0f, 96000.0 },
                                             WrittenCase { "fullPool48000", kCloud, 3.0f, 48000.0 }),
                          probe::CaseName());
/** The oracle and the cloud in the same state: grains, schedule, generator, source rings and the
    network's clocks, filters and diffusers (its lines show in what follows). */
void expectSameState (const WrittenDust& a, const qv::Dust& b, const std::string& when)
{
    EXPECT_EQ (a.rng, b.schedule.rng) << when;
    EXPECT_EQ (a.countdown, b.schedule.countdown) << when;
    for (int k = 0; k < qv::GrainSchedule::kMaxGrains; ++k)
    {
        const qv::GrainSchedule::Grain& x = a.grains[k];
        const qv::GrainSchedule::Grain& y = b.schedule.grains[k];
        EXPECT_EQ (x.active, y.active) << when << ", grain " << k;
        if (! x.active || ! y.active)
            continue;
        EXPECT_EQ (x.age, y.age) << when << ", grain " << k;
        EXPECT_EQ (x.length, y.length) << when << ", grain " << k;
        EXPECT_EQ (x.offset, y.offset) << when << ", grain " << k;
        EXPECT_EQ (x.speed, y.speed) << when << ", grain " << k;
        EXPECT_EQ (x.gainL, y.gainL) << when << ", grain " << k;
        EXPECT_EQ (x.gainR, y.gainR) << when << ", grain " << k;
    }
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (a.rings[c].writeIndex, b.rings[c].writeIndex) << when;
        EXPECT_TRUE (std::ranges::equal (a.rings[c].buffer, b.rings[c].buffer)) << when << ", source ring " << c;
    }
    probe::expectSameNetwork (a.fdn, b.fdn, when);
}

struct BlockCase
{
    std::string name;
    double fs;
    int type;
    float shapeA; ///< negative: the row's own, likewise shapeB and size
    float shapeB;
    float size;
};

void PrintTo (const BlockCase& c, std::ostream* os) { *os << c.name; }

class DustBlocks : public ::testing::TestWithParam<BlockCase>
{
};

// processBlock gives the bits of the cloud written plainly, sample for sample, whatever the
// lengths of the calls, one sample included: noise, a frozen stretch (grains run out, none
// start), noise again, then silence; the whole state stays in step.
TEST_P (DustBlocks, BitForBitWithTheWrittenCloud)
{
    const BlockCase c = GetParam();
    qv::AlgoParams p = probe::paramsWith (c.type, c.shapeA, c.shapeB, c.size);
    auto written = probe::prepared<WrittenDust> (p, c.fs);
    auto blocks = makeDust (p, c.fs);

    const int tenth = (int) (c.fs / 10.0);
    std::vector<float> inL, inR;
    probe::noiseThenSilence (inL, inR, 14 * tenth, 24 * tenth);
    int blocked = 0;
    // Seconds: noise to 0.8, frozen to 1.1, noise to 1.4, silence to 2.4.
    const int changes[] { 0, 8 * tenth, 11 * tenth, 24 * tenth };
    for (int s = 0; s + 1 < 4; ++s)
    {
        p.freeze = s == 1;
        written->set (p);
        blocks->set (p);
        blocked += probe::runAlongside (*blocks, *written, inL, inR, changes[s], changes[s + 1]);
        if (HasFailure())
            return;
    }
    expectSameState (*written, *blocks, "at the end");
    EXPECT_GT (blocked, 12 * tenth) << "most samples go through the block path";
}

std::vector<BlockCase> blockCases()
{
    std::vector<BlockCase> cases;
    const std::pair<const char*, int> rows[] { { "CLOUD", kCloud }, { "GRAINS", kGrains }, { "STARDUST", kStardust } };
    for (double fs : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const std::string rate = std::to_string ((int) fs);
        for (const auto& [name, type] : rows)
            cases.push_back ({ name + ("_" + rate), fs, type, -1.0f, -1.0f, -1.0f });
        // The controls' extremes: the shortest, sparsest grains reaching least far back, and the
        // longest, densest reaching furthest, at the smallest and largest size.
        cases.push_back ({ "short_sparse_" + rate, fs, kCloud, 0.0f, 0.0f, 0.0f });
        cases.push_back ({ "long_dense_" + rate, fs, kCloud, 1.0f, 1.0f, 1.0f });
        cases.push_back ({ "short_dense_" + rate, fs, kGrains, 0.0f, 1.0f, 1.0f });
    }
    // Grains longer than the controls allow fill the pool, so starts are dropped.
    cases.push_back ({ "fullPool_48000", 48000.0, kCloud, 3.0f, 1.0f, -1.0f });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Cases, DustBlocks, ::testing::ValuesIn (blockCases()),
                          [] (const ::testing::TestParamInfo<BlockCase>& instance) { return instance.param.name; });

// At every rate and at the controls' extremes the furthest read leaves room for the longest
// block; grains so long that their reads reach the rings' end leave none, and the block is run
// sample by sample.
TEST (Dust, LongestBlockAtEveryRateAndSetting)
{
    for (double fs : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (float shapeA : { 0.0f, 1.0f })
            for (float shapeB : { 0.0f, 1.0f })
            {
                qv::AlgoParams p = probe::paramsForType (kCloud);
                p.shapeA = shapeA;
                p.shapeB = shapeB;
                auto dust = makeDust (p, fs);
                probe::render (*dust, (int) fs, probe::stereoNoise());
                EXPECT_EQ (dust->maxBlock(), qv::Dust::kMaxBlock) << fs << " Hz, " << shapeA << ", " << shapeB;
                const double furthest = 1.4 * dust->cloud.grainLength + 2.0 + dust->cloud.spread + 0.006 * 1.4 * dust->cloud.grainLength;
                EXPECT_LE (furthest + 2.0 + qv::Dust::kMaxBlock, (double) dust->rings[0].mask) << fs;
            }

    // Grains of up to 4.2 s at the widest spread: their first reads may lie at the rings' end.
    qv::AlgoParams p = probe::paramsForType (kCloud);
    p.shapeA = 13.0f;
    p.shapeB = 1.0f;
    auto dust = makeDust (p, 48000.0);
    EXPECT_EQ (dust->maxBlock(), 1);
    // Frozen, no grain starts: only the playing ones count, and there are none after a reset.
    p.freeze = true;
    dust->set (p);
    EXPECT_EQ (dust->maxBlock(), qv::Dust::kMaxBlock);
}

struct ResetCase
{
    int k; ///< negative: counted from the block's end
    bool frozen;
};

void PrintTo (const ResetCase& c, std::ostream* os) { *os << "k " << c.k << (c.frozen ? ", frozen" : ""); }

class DustResetAfter : public ::testing::TestWithParam<ResetCase>
{
};

// processBlock (n) and resetAfter (k) leave the cloud as k + 1 samples and a reset would, and it
// goes on exactly as that cloud; then a clearSignal and an idle (the silence skip) after block
// calls keep it in step with the written cloud run sample by sample.
TEST_P (DustResetAfter, AsResetAfterThatSample)
{
    const ResetCase c = GetParam();
    const double fs = 48000.0;
    qv::AlgoParams p = probe::paramsForType (kGrains);
    auto written = probe::prepared<WrittenDust> (p, fs);
    auto blocks = makeDust (p, fs);
    std::vector<float> inL, inR;
    probe::noiseThenSilence (inL, inR, 48000, 48000);

    const int warm = 24000;
    float wl = 0.0f, wr = 0.0f;
    for (int i = 0; i < warm; ++i)
    {
        written->process (inL[(size_t) i], inR[(size_t) i], wl, wr);
        blocks->process (inL[(size_t) i], inR[(size_t) i], wl, wr);
    }
    p.freeze = c.frozen;
    written->set (p);
    blocks->set (p);

    const int n = blocks->maxBlock();
    ASSERT_EQ (n, qv::Dust::kMaxBlock);
    probe::resetAfterAlongside (*blocks, *written, p, inL, inR, warm, c.k,
                                [] (const qv::Algorithm& a, const qv::Algorithm& b, const std::string& when) {
                                    expectSameState (static_cast<const WrittenDust&> (a), static_cast<const qv::Dust&> (b), when);
                                });
}

INSTANTIATE_TEST_SUITE_P (Cases, DustResetAfter,
                          ::testing::Values (ResetCase { 0, false }, ResetCase { 100, false }, ResetCase { -1, false },
                                             ResetCase { 0, true }, ResetCase { 100, true }, ResetCase { -1, true }),
                          [] (const ::testing::TestParamInfo<ResetCase>& instance) {
                              const int k = instance.param.k;
                              return (k >= 0 ? "k" + std::to_string (k) : std::string ("last"))
                                     + (instance.param.frozen ? "_frozen" : "");
                          });
} // namespace
