#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <typeinfo>
#include <vector>

#include "engine/ReverbBank.h"
#include "engine/SpringTank.h"
#include "reverbs/AlgorithmFactory.h"
#include "reverbs/Charon.h"
#include "reverbs/Drift.h"
#include "reverbs/Dust.h"
#include "reverbs/Gate.h"
#include "reverbs/Hall.h"
#include "reverbs/Halo.h"
#include "reverbs/Mirror.h"
#include "reverbs/Plate.h"
#include "reverbs/Room.h"
#include "reverbs/SoftClip.h"
#include "reverbs/Spring.h"
#include "tests/dsp/ReverbProbe.h"

namespace
{
using probe::kPi;
using probe::Stereo;

/** What one probe algorithm saw. */
struct ProbeLog
{
    int prepares = 0;
    int resets = 0;
    int sets = 0;
    int processes = 0;
    float maxAbsIn = 0.0f;
    qv::AlgoParams last {};
};

/** Instrumented algorithm: passes its input through (or stays silent) and can emit NaN once. */
class Probe : public qv::Algorithm
{
public:
    explicit Probe (ProbeLog& l) : log (l) {}

    void prepare (double) override { ++log.prepares; }
    void reset() override { ++log.resets; }
    void set (const qv::AlgoParams& p) override
    {
        ++log.sets;
        log.last = p;
    }
    void processBlock (const float* inL, const float* inR, float* outL, float* outR, int n) override
    {
        for (int i = 0; i < n; ++i)
            step (inL[i], inR[i], outL[i], outR[i]);
    }

    bool silent = false;
    int nanOnCall = -1;

protected:
    /** One sample. */
    virtual void step (float inL, float inR, float& outL, float& outR)
    {
        log.maxAbsIn = std::max ({ log.maxAbsIn, std::abs (inL), std::abs (inR) });
        if (log.processes++ == nanOnCall)
        {
            outL = outR = std::numeric_limits<float>::quiet_NaN();
            return;
        }
        outL = silent ? 0.0f : inL;
        outR = silent ? 0.0f : inR;
    }

    ProbeLog& log;
};

/** A probe taking blocks, as an algorithm with long feedback paths does. A one-sample memory
    (cleared by reset) and the sample count (a clock, which reset leaves running) make a block
    processed too far or reset at the wrong place show in the output. */
class BlockProbe : public Probe
{
public:
    using Probe::Probe;

    int maxBlock() const override { return 50; }
    void reset() override
    {
        Probe::reset();
        memory = 0.0f;
    }
    void processBlock (const float* inL, const float* inR, float* outL, float* outR, int n) override
    {
        ++blockCalls;
        callsBefore = log.processes;
        Probe::processBlock (inL, inR, outL, outR, n);
    }
    void resetAfter (int k) override
    {
        reset();
        log.processes = callsBefore + k + 1;
    }

    int blockCalls = 0;

protected:
    void step (float inL, float inR, float& outL, float& outR) override
    {
        Probe::step (inL, inR, outL, outR);
        const float held = memory;
        memory = inL;
        outL = outL + 0.5f * held;
        outR = outR - 0.25f * held;
    }

private:
    float memory = 0.0f;
    int callsBefore = 0;
};

/** The ten probes a bank was built with, plus the order the factory was asked for them. */
struct Probes
{
    std::array<ProbeLog, 10> logs;
    std::array<Probe*, 10> algos {};
    std::vector<int> order;
    bool withBlocks = false; ///< BlockProbes instead of Probes

    auto factory()
    {
        return [this] (int index) -> std::unique_ptr<qv::Algorithm> {
            order.push_back (index);
            std::unique_ptr<Probe> probe;
            if (withBlocks)
                probe = std::make_unique<BlockProbe> (logs[(size_t) index]);
            else
                probe = std::make_unique<Probe> (logs[(size_t) index]);
            algos[(size_t) index] = probe.get();
            return probe;
        };
    }
};

/** Tank stand-in with a constant output, so fades can be read off directly. */
struct TankLog
{
    int processed = 0;
    int resets = 0;
    int firstInputAt = -1; ///< call count at the first non-zero input
    float maxAbsIn = 0.0f;
};
TankLog tankLog;

struct ConstantTank final : tw::Tank
{
    void prepare (float) override {}
    void reset() override { ++tankLog.resets; }
    void processBlock (const float* in, float* out, int n) override
    {
        for (int i = 0; i < n; ++i)
        {
            if (in[i] != 0.0f && tankLog.firstInputAt < 0)
                tankLog.firstInputAt = tankLog.processed;
            ++tankLog.processed;
            tankLog.maxAbsIn = std::max (tankLog.maxAbsIn, std::abs (in[i]));
            out[i] = 1.0f;
        }
    }
    void idle (int) override {}
    float peakLevel() const override { return 1.0f; }
};

/** A section with the constant tank and the probes as its algorithms. */
struct ProbeBank : tw::ReverbBank
{
    explicit ProbeBank (const AlgorithmFactory& factory) : tw::ReverbBank (std::make_unique<ConstantTank>(), factory) {}
};

template <typename Bank>
Stereo run (Bank& bank, const std::vector<float>& in)
{
    Stereo out { std::vector<float> (in.size()), std::vector<float> (in.size()) };
    for (size_t n = 0; n < in.size(); ++n)
        bank.processSample (in[n], out.l[n], out.r[n]);
    return out;
}

std::vector<float> silence (int n) { return std::vector<float> ((size_t) n, 0.0f); }

std::vector<float> impulse (int n)
{
    auto x = silence (n);
    x[0] = 1.0f;
    return x;
}

std::vector<float> noise (int n, float amplitude, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

std::vector<float> sine (int n, double freq, double fs, float amplitude)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (2.0 * kPi * freq * i / fs);
    return x;
}

double peakFrom (const std::vector<float>& x, size_t from)
{
    double p = 0.0;
    for (size_t n = from; n < x.size(); ++n)
        p = std::max (p, (double) std::abs (x[n]));
    return p;
}

/** Amplitude of a sine from its RMS over the samples from `from` on (a whole number of periods). */
double amplitudeFrom (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t n = from; n < x.size(); ++n)
        sum += (double) x[n] * x[n];
    return std::sqrt (2.0 * sum / (double) (x.size() - from));
}

class ReverbBankProbed : public ::testing::Test
{
protected:
    void SetUp() override { tankLog = {}; }

    Probes probes;
    ProbeBank bank { probes.factory() };
};
} // namespace

TEST (AlgorithmFactory, MapsBankIndicesToAlgorithms)
{
    auto is = [] (int index, const std::type_info& type) {
        auto algo = qv::makeAlgorithm (index);
        return algo != nullptr && typeid (*algo) == type;
    };
    EXPECT_TRUE (is (0, typeid (qv::Plate)));
    EXPECT_TRUE (is (1, typeid (qv::Hall)));
    EXPECT_TRUE (is (2, typeid (qv::Room)));
    EXPECT_TRUE (is (3, typeid (qv::Spring)));
    EXPECT_TRUE (is (4, typeid (qv::Charon)));
    EXPECT_TRUE (is (5, typeid (qv::Halo)));
    EXPECT_TRUE (is (6, typeid (qv::Mirror)));
    EXPECT_TRUE (is (7, typeid (qv::Gate)));
    EXPECT_TRUE (is (8, typeid (qv::Drift)));
    EXPECT_TRUE (is (9, typeid (qv::Dust)));
    EXPECT_TRUE (is (10, typeid (qv::Dust)));
    EXPECT_TRUE (is (-1, typeid (qv::Dust)));
}

TEST_F (ReverbBankProbed, FillsSlotsInIndexOrderAndPreparesEachOnce)
{
    EXPECT_EQ (probes.order, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
    bank.prepare (48000.0f);
    for (const auto& log : probes.logs)
        EXPECT_EQ (log.prepares, 1);
    EXPECT_EQ (bank.currentType(), 0);
}

TEST_F (ReverbBankProbed, ClampsTypes)
{
    bank.prepare (48000.0f);
    bank.setType (35);
    EXPECT_EQ (bank.currentType(), 29);
    bank.setType (-4);
    EXPECT_EQ (bank.currentType(), 0);
}

TEST (ReverbBank, RowParamsMapTheRowsValues)
{
    struct Case { int type; float decaySeconds; float dampHz; float bassMult; float modRateHz; };
    for (const Case c : { Case { 14, 18.172f, 2704.0f, 1.1975f, 1.0f },  // ABYSS
                          Case { 11, 0.4929f, 5321.5f, 1.0f, 1.0f },     // DRUM ROOM
                          Case { 8, 3.1469f, 2704.0f, 1.3104f, 1.0f },   // WARM HALL
                          Case { 26, 4.0428f, 6093.1f, 1.0f, 0.5743f } }) // SEASICK
    {
        const auto& row = tw::kRevPresets[(size_t) c.type];
        const qv::AlgoParams p = tw::paramsForRow (row);
        EXPECT_NEAR (p.decaySeconds, c.decaySeconds, c.decaySeconds * 1e-3f) << c.type;
        EXPECT_NEAR (p.dampHz, c.dampHz, c.dampHz * 1e-3f) << c.type;
        EXPECT_NEAR (p.bassMult, c.bassMult, 1e-3f) << c.type;
        EXPECT_NEAR (p.modRateHz, c.modRateHz, 1e-3f) << c.type;
        EXPECT_EQ (p.size, row.size);
        EXPECT_EQ (p.shapeA, row.shapeA);
        EXPECT_EQ (p.shapeB, row.shapeB);
        EXPECT_EQ (p.modDepth, row.modDepth);
        EXPECT_FALSE (p.freeze);
    }

    // The ends of the 0..1 ranges: 0.2 s to 30 s, 1200 Hz to 18000 Hz, 2^-1.3 to 2^1.3,
    // 0.25 Hz to 4 Hz.
    tw::RevPreset low {}, high {};
    low.bass = low.modRate = -1.0f;
    low.decay = low.damp = -1.0f;
    high.decay = high.damp = high.bass = high.modRate = 2.0f;
    const qv::AlgoParams pl = tw::paramsForRow (low), ph = tw::paramsForRow (high);
    EXPECT_NEAR (pl.decaySeconds, 0.2f, 1e-6f);
    EXPECT_NEAR (ph.decaySeconds, 30.0f, 1e-4f);
    EXPECT_NEAR (pl.dampHz, 1200.0f, 1e-3f);
    EXPECT_NEAR (ph.dampHz, 18000.0f, 1e-2f);
    EXPECT_NEAR (pl.bassMult, std::pow (2.0f, -1.3f), 1e-6f);
    EXPECT_NEAR (ph.bassMult, std::pow (2.0f, 1.3f), 1e-6f);
    EXPECT_NEAR (pl.modRateHz, 0.25f, 1e-6f);
    EXPECT_EQ (ph.modRateHz, 4.0f);
}

TEST_F (ReverbBankProbed, HandsTheAlgorithmItsRowsParams)
{
    bank.prepare (48000.0f);
    for (int type = 1; type < tw::kNumReverbTypes; ++type)
    {
        bank.setType (type);
        const qv::AlgoParams expected = tw::paramsForRow (tw::kRevPresets[(size_t) type]);
        const auto& p = probes.logs[(size_t) tw::kRevPresets[(size_t) type].algo].last;
        EXPECT_EQ (p.decaySeconds, expected.decaySeconds) << type;
        EXPECT_EQ (p.size, expected.size) << type;
        EXPECT_EQ (p.dampHz, expected.dampHz) << type;
        EXPECT_EQ (p.bassMult, expected.bassMult) << type;
        EXPECT_EQ (p.modDepth, expected.modDepth) << type;
        EXPECT_EQ (p.modRateHz, expected.modRateHz) << type;
        EXPECT_EQ (p.shapeA, expected.shapeA) << type;
        EXPECT_EQ (p.shapeB, expected.shapeB) << type;
        EXPECT_EQ (p.freeze, expected.freeze) << type;
    }
}

TEST_F (ReverbBankProbed, OutputGainFollowsTrimDecayAndLevel)
{
    // A pass-through algorithm shows the bank's own gain: trim x decay gain x level, measured
    // with a 1 kHz tone well inside the low- and high-cut.
    const float fs = 48000.0f;
    bank.prepare (fs);
    struct Case { int type; int algo; double algoGain; };
    for (const Case c : { Case { 14, 4, 0.532 }, Case { 11, 2, 1.0 }, Case { 16, 5, 0.6570 } })
    {
        bank.setType (c.type);
        const auto out = run (bank, sine ((int) fs, 1000.0, fs, 0.05f));
        const double expected = ProbeBank::kAlgoTrim[(size_t) c.algo] * c.algoGain
                                * tw::kRevPresets[(size_t) c.type].level * 0.05;
        EXPECT_NEAR (amplitudeFrom (out.l, (size_t) fs / 2), expected, expected * 0.005) << c.type;
        EXPECT_EQ (out.l, out.r);
    }
}

TEST_F (ReverbBankProbed, NegativeTiltLiftsLowsAndLowersHighs)
{
    // CRYPT (tilt -0.5) against CATHEDRAL (tilt 0) on the same algorithm and filters.
    const float fs = 48000.0f;
    bank.prepare (fs);
    auto gainAt = [&] (int type, double freq) {
        bank.setType (type);
        const auto out = run (bank, sine ((int) fs, freq, fs, 0.05f));
        return amplitudeFrom (out.l, (size_t) fs / 2);
    };
    const double coef = 1.0 - std::exp (-2.0 * kPi * 800.0 / fs);
    auto tiltGain = [&] (double freq) {
        const double w = 2.0 * kPi * freq / fs;
        const std::complex<double> z1 = std::polar (1.0, -w);
        const std::complex<double> low = coef / (1.0 - (1.0 - coef) * z1);
        return std::abs (1.25 * low + 0.75 * (1.0 - low));
    };
    // the two rows differ in level and, through their decays (6.67 s and 7.38 s), in decay gain
    const double levelRatio = tw::kRevPresets[13].level / tw::kRevPresets[12].level * (0.75597 / 0.72990);
    for (double freq : { 100.0, 800.0, 6000.0 })
    {
        const double ratio = gainAt (13, freq) / gainAt (12, freq) / levelRatio;
        EXPECT_NEAR (ratio, tiltGain (freq), 0.01) << freq;
    }
    EXPECT_GT (tiltGain (100.0), 1.2);
    EXPECT_LT (tiltGain (6000.0), 0.8);
}

TEST_F (ReverbBankProbed, CutCornersFollowTheRowAndStayBelowNyquist)
{
    // CONCERT cuts at 40 Hz and 16000 Hz; at 32 kHz the high-cut is held at 0.45 of the rate.
    struct Case { float fs; double freq; };
    for (const Case c : { Case { 48000.0f, 40.0 }, Case { 48000.0f, 16000.0 },
                          Case { 32000.0f, 40.0 }, Case { 32000.0f, 14400.0 } })
    {
        bank.prepare (c.fs);
        bank.setType (6);
        auto gainAt = [&] (double freq) {
            const auto out = run (bank, sine ((int) c.fs, freq, c.fs, 0.05f));
            return amplitudeFrom (out.l, (size_t) c.fs / 2);
        };
        const double db = 20.0 * std::log10 (gainAt (c.freq) / gainAt (1000.0));
        EXPECT_NEAR (db, -3.01, 0.05) << c.freq << " Hz at " << c.fs;
    }
}

TEST_F (ReverbBankProbed, SoftClipBoundsHotAlgorithmOutput)
{
    bank.prepare (48000.0f);
    bank.setType (6);
    const auto out = run (bank, sine (48000, 1000.0, 48000.0, 20.0f));
    EXPECT_LE (peakFrom (out.l, 0), 1.0);
    EXPECT_GT (peakFrom (out.l, 0), 0.99);
}

TEST_F (ReverbBankProbed, PredelayInSamples)
{
    // Position 1 of the predelay is the sample just written, so a row's predelay of d samples
    // delays the send by d - 1; a 0 ms row passes it at once.
    struct Case { float fs; int type; int delay; };
    for (const Case c : { Case { 48000.0f, 3, 719 }, Case { 48000.0f, 4, 2159 },
                          Case { 48000.0f, 6, 1199 }, Case { 96000.0f, 4, 4319 },
                          Case { 48000.0f, 18, 0 }, Case { 96000.0f, 21, 0 } })
    {
        Probes local;
        ProbeBank b { local.factory() };
        b.prepare (c.fs);
        b.setType (c.type);
        b.prepare (c.fs); // starts clean on that type
        const auto out = run (b, impulse (c.delay + 100));
        EXPECT_EQ (probe::onset (out.l), c.delay) << c.type << " at " << c.fs;
    }
}

TEST_F (ReverbBankProbed, SameAlgorithmChangeIsImmediate)
{
    const float fs = 48000.0f;
    bank.setType (3); // STUDIO PLT, 15 ms
    bank.prepare (fs);
    run (bank, silence (1000));
    const ProbeLog before = probes.logs[0];

    bank.setType (4); // VOCAL PLT, same algorithm, 45 ms
    const auto out = run (bank, impulse (2400));

    const ProbeLog& after = probes.logs[0];
    EXPECT_EQ (after.resets, before.resets);
    EXPECT_EQ (after.sets, before.sets + 1);
    EXPECT_EQ (after.last.shapeB, tw::kRevPresets[4].shapeB);
    EXPECT_EQ (after.processes, before.processes + 2400); // only the current type runs
    for (size_t i = 1; i < 10; ++i)
        EXPECT_EQ (probes.logs[i].processes, 0) << i;
    EXPECT_EQ (tankLog.processed, 0);
    EXPECT_EQ (probe::onset (out.l), 2159); // the new predelay holds from the first sample
}

TEST_F (ReverbBankProbed, TankRowUsesNoPredelayWhateverCameBefore)
{
    bank.setType (4); // VOCAL PLT, 45 ms
    bank.prepare (48000.0f);
    bank.setType (0);
    const int before = tankLog.processed;
    run (bank, impulse (10));
    EXPECT_EQ (tankLog.firstInputAt, before);
}

TEST_F (ReverbBankProbed, AlgorithmChangeFadesLinearlyFromTheOutgoingType)
{
    for (float fs : { 44100.0f, 48000.0f, 96000.0f })
    {
        Probes local;
        ProbeBank b { local.factory() };
        for (auto* algo : local.algos)
            static_cast<Probe*> (algo)->silent = true;
        tankLog = {};
        b.prepare (fs); // TANK 74: constant 1
        run (b, silence (10));

        b.setType (6); // CONCERT: silent algorithm, freshly reset
        EXPECT_EQ (local.logs[1].resets, 1); // the incoming algorithm starts clean
        const int length = (int) (fs * 0.06);
        const int tankBefore = tankLog.processed;
        const auto out = run (b, noise (length + 50, 0.5f, 2));

        for (int n = 0; n < length; ++n)
        {
            ASSERT_NEAR (out.l[(size_t) n], 1.0 - (double) n / length, 1e-6) << fs << " at " << n;
            ASSERT_EQ (out.l[(size_t) n], out.r[(size_t) n]);
        }
        for (int n = length; n < length + 50; ++n)
            ASSERT_EQ (out.l[(size_t) n], 0.0f) << fs << " at " << n;
        EXPECT_EQ (tankLog.processed - tankBefore, length); // the outgoing type runs for the fade only
        EXPECT_EQ (tankLog.maxAbsIn, 0.0f);                  // and is fed silence
    }
}

TEST_F (ReverbBankProbed, FadeIntoTheTankRisesLinearly)
{
    const float fs = 48000.0f;
    for (auto* algo : probes.algos)
        algo->silent = true;
    bank.setType (9);
    bank.prepare (fs);
    const int resetsBefore = tankLog.resets;
    bank.setType (0);
    EXPECT_EQ (tankLog.resets, resetsBefore + 1); // the tank starts clean
    const int length = (int) (fs * 0.06);
    const int roomProcessed = probes.logs[2].processes;
    const auto out = run (bank, silence (length + 10));
    for (int n = 0; n < length; ++n)
        ASSERT_NEAR (out.l[(size_t) n], (double) n / length, 1e-6) << n;
    EXPECT_EQ (out.l[(size_t) length], 1.0f);
    EXPECT_EQ (probes.logs[2].processes - roomProcessed, length);
}

TEST_F (ReverbBankProbed, ChangeDuringFadeRestartsFromTheCurrentType)
{
    const float fs = 48000.0f;
    bank.setType (3); // plate
    bank.prepare (fs);
    bank.setType (6); // hall, fade from plate
    run (bank, silence (1000));
    const int plateProcessed = probes.logs[0].processes;

    bank.setType (9); // room: hall becomes the outgoing type, plate stops at once
    run (bank, silence (2880 + 10));
    EXPECT_EQ (probes.logs[0].processes, plateProcessed);
    EXPECT_EQ (probes.logs[1].processes, 1000 + 2880);

    // Another row of the current algorithm lets a running fade go on.
    bank.setType (3);
    run (bank, silence (500));
    bank.setType (4);
    run (bank, silence (2380));
    EXPECT_EQ (probes.logs[2].processes, 2880 + 10 + 2880); // room faded out over one full fade
    EXPECT_EQ (probes.logs[0].resets, 3); // selected before and in prepare, then on its return; not for row 4
}

TEST_F (ReverbBankProbed, NonFiniteOutputResetsAndGivesSilence)
{
    const float fs = 48000.0f;
    bank.setType (18); // REVERSE, 0 ms predelay
    bank.prepare (fs);
    const auto input = noise (4000, 0.3f, 4);
    probes.algos[6]->nanOnCall = 2000;
    const int resetsBefore = probes.logs[6].resets;

    const auto out = run (bank, input);

    EXPECT_EQ (out.l[2000], 0.0f);
    EXPECT_EQ (out.r[2000], 0.0f);
    EXPECT_EQ (probes.logs[6].resets, resetsBefore + 1);
    for (size_t n = 0; n < out.l.size(); ++n)
    {
        ASSERT_TRUE (std::isfinite (out.l[n]) && std::isfinite (out.r[n])) << n;
        if (n != 2000)
            ASSERT_NE (out.l[n], 0.0f) << n; // filters were cleared, so sound resumes at once
    }

    // From the sample after, the output is that of the same chain started from clean filters.
    Probes fresh;
    ProbeBank reference { fresh.factory() };
    reference.setType (18);
    reference.prepare (fs);
    const std::vector<float> rest (input.begin() + 2001, input.end());
    const auto expected = run (reference, rest);
    for (size_t n = 0; n < rest.size(); ++n)
        ASSERT_EQ (out.l[2001 + n], expected.l[n]) << n;
}

TEST_F (ReverbBankProbed, PrepareEndsAFadeAndResetsTheCurrentAlgorithm)
{
    bank.setType (3);
    bank.prepare (48000.0f);
    bank.setType (6);
    run (bank, silence (100));
    const int plateProcessed = probes.logs[0].processes;
    const int hallResets = probes.logs[1].resets;
    bank.prepare (48000.0f);
    run (bank, silence (100));
    EXPECT_EQ (probes.logs[0].processes, plateProcessed);
    EXPECT_EQ (probes.logs[1].resets, hallResets + 1);
    EXPECT_EQ (bank.currentType(), 6);
}

TEST (ReverbBank, TankRowIsTheTankInMono)
{
    const float fs = 48000.0f;
    tw::ReverbBank bank;
    bank.prepare (fs);
    tw::SpringTank tank;
    tank.prepare (fs);

    const auto input = noise ((int) fs, 0.5f, 6);
    const auto out = run (bank, input);
    std::vector<float> wet (input.size());
    tank.processBlock (input.data(), wet.data(), (int) input.size());
    for (size_t n = 0; n < input.size(); ++n)
    {
        ASSERT_EQ (out.l[n], out.r[n]) << n;
        ASSERT_EQ (out.l[n], wet[n] * tw::kRevPresets[0].level) << n;
    }
}

TEST (ReverbBank, EveryTypeSelectableAndFinite)
{
    for (float fs : { 44100.0f, 48000.0f, 96000.0f })
    {
        tw::ReverbBank bank;
        bank.prepare (fs);
        const auto input = noise ((int) (fs * 0.25f), 0.7f, 8);
        for (int type = 0; type < tw::kNumReverbTypes; ++type)
        {
            bank.setType (type);
            ASSERT_EQ (bank.currentType(), type);
            const auto out = run (bank, input);
            for (size_t n = 0; n < input.size(); ++n)
            {
                ASSERT_TRUE (std::isfinite (out.l[n]) && std::isfinite (out.r[n])) << type << " at " << n;
                if (type > 0)
                    ASSERT_LE (std::max (std::abs (out.l[n]), std::abs (out.r[n])), 1.0f) << type;
            }
        }
    }
}

namespace
{
/** The reverb section written plainly, one sample at a time: the oracle the bank's block machinery
    is checked against. Each type computes each sample in a call of its own; the output stages are
    the scalar filters; after a change of algorithm the outgoing type, fed silence, runs right
    after the current one through the same filters, and the two are mixed linearly over 60 ms. A
    non-finite algorithm sample resets that algorithm, clears the filters and gives silence. The
    algorithms' settings are those a bank sets (tested above). Like the bank, it sets a type chosen
    before prepare, and again in prepare, which starts clean on it. */
template <class Tank>
class PlainBank
{
public:
    using Factory = tw::ReverbBank::AlgorithmFactory;

    explicit PlainBank (const Factory& factory)
    {
        for (int i = 0; i < qv::kNumAlgorithms; ++i)
            algos[(size_t) i] = factory (i);
    }

    void prepare (float rate)
    {
        fs = rate;
        tank.prepare (fs);
        for (auto& algo : algos)
            algo->prepare ((double) fs);
        predelay.allocate ((int) (fs * 0.25f) + 12);
        for (int c = 0; c < 2; ++c)
            clearFilters (c);
        fadeLength = (int) (fs * 0.06f);
        type = outgoing = -1;
        setType (requested);
    }

    void setType (int t)
    {
        if (t == type)
            return;
        requested = t;
        const tw::RevPreset& row = tw::kRevPresets[(size_t) t];
        const bool sameAlgorithm = type >= 0 && tw::kRevPresets[(size_t) type].algo == row.algo;
        if (type >= 0 && ! sameAlgorithm)
        {
            outgoing = type;
            faded = 0;
        }
        type = t;
        predelaySamples = std::max (row.predelayMs * 0.001f * fs, 1.0f);
        if (row.algo < 0)
        {
            if (! sameAlgorithm)
                tank.reset();
            return;
        }
        qv::Algorithm& algo = *algos[(size_t) row.algo];
        if (! sameAlgorithm)
            algo.reset();
        const qv::AlgoParams p = probe::paramsForType (t);
        algo.set (p);
        decayGain = std::pow (std::max (p.decaySeconds / 3.0f, 1.0f), -0.35f);
        for (int c = 0; c < 2; ++c)
        {
            lowCut[c].setHighPass (std::min (std::max (row.lowCutHz, 10.0f), 0.45f * fs), 0.707f, fs);
            highCut[c].setLowPass (std::min (std::max (row.highCutHz, 10.0f), 0.45f * fs), 0.707f, fs);
            tiltLow[c].setCutoff (std::min (800.0f, 0.49f * fs), fs);
        }
    }

    void process (float send, float& l, float& r)
    {
        predelay.push (send);
        typeSample (type, predelay.read (predelaySamples), l, r);
        if (outgoing < 0)
            return;
        float ol = 0.0f, or_ = 0.0f;
        typeSample (outgoing, 0.0f, ol, or_);
        const float gOld = 1.0f - (float) faded / (float) fadeLength;
        const float gNew = 1.0f - gOld;
        l = l * gNew + ol * gOld;
        r = r * gNew + or_ * gOld;
        if (++faded >= fadeLength)
            outgoing = -1;
    }

private:
    void typeSample (int t, float in, float& l, float& r)
    {
        const tw::RevPreset& row = tw::kRevPresets[(size_t) t];
        if (row.algo < 0)
        {
            float wet = 0.0f;
            tank.processBlock (&in, &wet, 1);
            l = r = wet * row.level;
            return;
        }
        qv::Algorithm& algo = *algos[(size_t) row.algo];
        float v[2] = { 0.0f, 0.0f };
        algo.process (in, in, v[0], v[1]);
        const float gain = tw::ReverbBank::kAlgoTrim[(size_t) row.algo] * decayGain * row.level;
        const float h = row.tilt * 0.5f;
        for (int c = 0; c < 2; ++c)
        {
            v[c] = highCut[c].process (lowCut[c].process (v[c] * gain));
            if (std::abs (row.tilt) > 0.001f)
            {
                const float low = tiltLow[c].process (v[c]);
                v[c] = (1.0f - h) * low + (1.0f + h) * (v[c] - low);
            }
        }
        const float mid = (v[0] + v[1]) * 0.5f;
        const float side = (v[0] - v[1]) * 0.5f * row.width;
        l = qv::softClip (mid + side);
        r = qv::softClip (mid - side);
        if (! std::isfinite (l) || ! std::isfinite (r))
        {
            algo.reset();
            for (int c = 0; c < 2; ++c)
                clearFilters (c);
            l = r = 0.0f;
        }
    }

    void clearFilters (int c)
    {
        lowCut[c].z1 = lowCut[c].z2 = highCut[c].z1 = highCut[c].z2 = 0.0f;
        tiltLow[c].state = 0.0f;
    }

    Tank tank;
    std::array<std::unique_ptr<qv::Algorithm>, qv::kNumAlgorithms> algos;
    qv::Ring predelay;
    qv::Biquad lowCut[2], highCut[2];
    qv::OnePole tiltLow[2];
    float fs = 48000.0f, predelaySamples = 1.0f, decayGain = 1.0f;
    int requested = 0, type = -1, outgoing = -1, faded = 0, fadeLength = 1;
};

/** What a section renders: its types in turn, each from the given sample on (the first from 0). */
struct Course
{
    const char* name;
    float fs;
    std::vector<std::pair<int, int>> changes; ///< (sample, type)
    int length;
};

/** Runs a bank through processBlock (heard, so never skipped) in calls of blockSize, each ending at
    a change of type, and the plain section sample by sample; expects the same bits. */
template <class Tank>
void expectSameAsPlain (const Course& course, int blockSize, tw::ReverbBank& bank, PlainBank<Tank>& plain,
                        const std::vector<float>& in, const std::string& what)
{
    bank.setType (course.changes[0].second);
    plain.setType (course.changes[0].second);
    bank.prepare (course.fs);
    plain.prepare (course.fs);

    Stereo got { std::vector<float> (in.size()), std::vector<float> (in.size()) };
    size_t next = 1;
    for (int start = 0; start < (int) in.size();)
    {
        if (next < course.changes.size() && course.changes[next].first == start)
            bank.setType (course.changes[next++].second);
        int end = std::min (start + blockSize, (int) in.size());
        if (next < course.changes.size())
            end = std::min (end, course.changes[next].first);
        bank.processBlock (in.data() + start, got.l.data() + start, got.r.data() + start, end - start, true);
        start = end;
    }
    next = 1;
    for (size_t n = 0; n < in.size(); ++n)
    {
        if (next < course.changes.size() && course.changes[next].first == (int) n)
            plain.setType (course.changes[next++].second);
        float l = 0.0f, r = 0.0f;
        plain.process (in[n], l, r);
        ASSERT_EQ (std::bit_cast<uint32_t> (got.l[n]), std::bit_cast<uint32_t> (l)) << what << " left at " << n;
        ASSERT_EQ (std::bit_cast<uint32_t> (got.r[n]), std::bit_cast<uint32_t> (r)) << what << " right at " << n;
    }
}
} // namespace

TEST (ReverbBank, ProbesMatchThePlainSectionThroughFadesAndDroppedSamples)
{
    // Instrumented algorithms failing once, mid-block, in the current and the outgoing type of
    // fades in every direction: the bank must reset each at the same sample as the plain section
    // and go on exactly as it does, for algorithms taking one sample per call and for ones taking
    // blocks (reset within a block, then run again from the sample after). At 44.1 kHz a fade is
    // 2646 samples.
    struct Case
    {
        Course course;
        std::array<int, 10> nanOnCall;
    };
    auto nanAt = [] (std::initializer_list<std::pair<int, int>> calls) {
        std::array<int, 10> a;
        a.fill (-1);
        for (auto [algo, call] : calls)
            a[(size_t) algo] = call;
        return a;
    };
    const Case cases[] {
        // rows of every algorithm, tilted and not, each algorithm failing at its 700th sample
        { { "rows", 44100.0f, { { 0, 1 }, { 2000, 2 }, { 4000, 3 }, { 6000, 6 }, { 8000, 9 }, { 10000, 13 },
                                 { 12000, 15 }, { 14000, 18 }, { 16000, 21 }, { 18000, 24 }, { 20000, 29 } }, 23000 },
          nanAt ({ { 3, 700 }, { 0, 700 }, { 1, 700 }, { 2, 700 }, { 4, 700 }, { 5, 700 }, { 6, 700 }, { 7, 700 },
                   { 8, 700 }, { 9, 700 } }) },
        // plate to hall: the hall fails 300 samples into the fade, the plate (outgoing) 700 in
        { { "current and outgoing", 44100.0f, { { 0, 3 }, { 1000, 6 } }, 5000 }, nanAt ({ { 1, 300 }, { 0, 1700 } }) },
        // both at the same sample
        { { "both at once", 44100.0f, { { 0, 3 }, { 1000, 6 } }, 5000 }, nanAt ({ { 1, 500 }, { 0, 1500 } }) },
        // tank to plate and back during the fade, the plate failing in its own fade out
        { { "tank and back", 44100.0f, { { 0, 0 }, { 1000, 3 }, { 2000, 0 } }, 6000 }, nanAt ({ { 0, 1600 } }) },
        // a change during a fade, to a third algorithm and then back to the one fading out
        { { "change during fade", 44100.0f, { { 0, 3 }, { 1000, 6 }, { 1800, 9 }, { 2600, 6 } }, 8000 },
          nanAt ({ { 2, 1100 }, { 1, 2200 } }) },
    };
    for (bool withBlocks : { false, true })
        for (const Case& c : cases)
            for (int blockSize : { 1, 37, 512 })
            {
                Probes a, b;
                a.withBlocks = b.withBlocks = withBlocks;
                ProbeBank bank { a.factory() };
                PlainBank<ConstantTank> plain { b.factory() };
                for (size_t i = 0; i < 10; ++i)
                    a.algos[i]->nanOnCall = b.algos[i]->nanOnCall = c.nanOnCall[i];
                const std::string what = std::string (c.course.name) + ", blocks of " + std::to_string (blockSize)
                                         + (withBlocks ? " (block probes)" : "");
                expectSameAsPlain (c.course, blockSize, bank, plain, noise (c.course.length, 0.8f, 21), what);
                for (size_t i = 0; i < 10; ++i)
                {
                    EXPECT_EQ (a.logs[i].resets, b.logs[i].resets) << what << ", algorithm " << i;
                    EXPECT_EQ (a.logs[i].processes, b.logs[i].processes) << what << ", algorithm " << i;
                    if (c.nanOnCall[i] >= 0)
                        EXPECT_GT (a.logs[i].processes, c.nanOnCall[i]) << what << ", algorithm " << i << " never failed";
                    if (withBlocks && blockSize > 1 && a.logs[i].processes > 0)
                        EXPECT_GT (static_cast<BlockProbe*> (a.algos[i])->blockCalls, 0) << what;
                }
            }
}

TEST (ReverbBank, EveryTypeAndFadeMatchesThePlainSection)
{
    // The real algorithms and tank: every type in turn at two rates (each long enough to play on
    // its own after the fade into it), then fades in every direction (tank to algorithm, algorithm
    // to algorithm, algorithm to tank, a change during a fade and one back to the type fading
    // out), in calls of various lengths.
    struct Case
    {
        Course course;
        std::vector<int> blockSizes;
    };
    std::vector<Case> cases;
    for (float fs : { 44100.0f, 96000.0f })
    {
        Course tour { "every type in turn", fs, {}, 0 };
        const int each = (int) (fs * 0.1f);
        for (int type = 0; type < tw::kNumReverbTypes; ++type)
            tour.changes.push_back ({ type * each, type });
        tour.length = tw::kNumReverbTypes * each;
        cases.push_back ({ tour, { 300 } });
    }
    cases.push_back ({ { "fades", 48000.0f,
                         { { 0, 0 }, { 3000, 12 }, { 9000, 15 }, { 10000, 3 }, { 16000, 28 }, { 22000, 0 },
                           { 23000, 14 }, { 24000, 0 }, { 30000, 27 } },
                         36000 },
                       { 1, 7, 129, 512 } });
    for (const Case& c : cases)
        for (int blockSize : c.blockSizes)
        {
            tw::ReverbBank bank;
            PlainBank<tw::SpringTank> plain { qv::makeAlgorithm };
            expectSameAsPlain (c.course, blockSize, bank, plain, noise (c.course.length, 0.5f, 22),
                               std::string (c.course.name) + " at " + std::to_string ((int) c.course.fs)
                                   + " Hz, blocks of " + std::to_string (blockSize));
        }
}
