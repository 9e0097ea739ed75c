#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "reverbs/Charon.h"
#include "reverbs/Drift.h"
#include "reverbs/Gate.h"
#include "reverbs/Mirror.h"
#include "tests/dsp/BlockRun.h"
#include "tests/dsp/NetworkState.h"
#include "tests/dsp/ReverbProbe.h"

// Blocks of the algorithms that run a network and then stages of their own on its output (Drift,
// Mirror, Gate), or diffusers and then the network (Charon): every output and the state bit for
// bit as one-sample calls, however calls of different lengths alternate, and resetAfter as a
// reset after that sample.

namespace
{
enum class Kind
{
    drift,
    mirror,
    gate,
    charon
};

struct Variant
{
    const char* name;
    Kind kind;
    int rows[3]; ///< the reverb types built on it
};

const Variant kVariants[] {
    { "Drift", Kind::drift, { 24, 25, 26 } },
    { "Mirror", Kind::mirror, { 18, 19, 20 } },
    { "Gate", Kind::gate, { 21, 22, 23 } },
    { "Charon", Kind::charon, { 12, 13, 14 } },
};

std::unique_ptr<qv::Algorithm> make (Kind kind, const qv::AlgoParams& p, double fs)
{
    switch (kind)
    {
        case Kind::drift: return probe::prepared<qv::Drift> (p, fs);
        case Kind::mirror: return probe::prepared<qv::Mirror> (p, fs);
        case Kind::gate: return probe::prepared<qv::Gate> (p, fs);
        case Kind::charon: return probe::prepared<qv::Charon> (p, fs);
    }
    return {};
}

void expectSameRing (const qv::Ring& a, const qv::Ring& b, const std::string& when)
{
    EXPECT_EQ (a.writeIndex, b.writeIndex) << when;
    EXPECT_TRUE (std::ranges::equal (a.buffer, b.buffer)) << when;
}

/** The network's lines themselves show in the outputs that follow; everything else is compared
    here. */
void expectSameState (Kind kind, const qv::Algorithm& x, const qv::Algorithm& y, const std::string& when)
{
    switch (kind)
    {
        case Kind::drift:
        {
            const auto& a = static_cast<const qv::Drift&> (x);
            const auto& b = static_cast<const qv::Drift&> (y);
            probe::expectSameNetwork (a.fdn, b.fdn, when);
            for (int c = 0; c < 2; ++c)
            {
                expectSameRing (a.rings[c], b.rings[c], when + ", wobble ring");
                EXPECT_EQ (a.lowPass[c].z1, b.lowPass[c].z1) << when;
                EXPECT_EQ (a.lowPass[c].z2, b.lowPass[c].z2) << when;
            }
            EXPECT_EQ (a.wowPhase, b.wowPhase) << when;
            EXPECT_EQ (a.flutterPhase, b.flutterPhase) << when;
            break;
        }
        case Kind::mirror:
        {
            const auto& a = static_cast<const qv::Mirror&> (x);
            const auto& b = static_cast<const qv::Mirror&> (y);
            probe::expectSameNetwork (a.fdn, b.fdn, when);
            for (int c = 0; c < 2; ++c)
                expectSameRing (a.rings[c], b.rings[c], when + ", capture ring");
            EXPECT_EQ (a.phase, b.phase) << when;
            EXPECT_EQ (a.window, b.window) << when;
            break;
        }
        case Kind::gate:
        {
            const auto& a = static_cast<const qv::Gate&> (x);
            const auto& b = static_cast<const qv::Gate&> (y);
            probe::expectSameNetwork (a.fdn, b.fdn, when);
            EXPECT_EQ (a.env, b.env) << when;
            EXPECT_EQ (a.gain, b.gain) << when;
            EXPECT_EQ (a.holdCounter, b.holdCounter) << when;
            break;
        }
        case Kind::charon:
        {
            const auto& a = static_cast<const qv::Charon&> (x);
            const auto& b = static_cast<const qv::Charon&> (y);
            probe::expectSameNetwork (a.fdn, b.fdn, when);
            for (int c = 0; c < 2; ++c)
                for (int j = 0; j < 3; ++j)
                    expectSameRing (a.diffusers[c][j], b.diffusers[c][j], when + ", diffuser");
            break;
        }
    }
}

struct BlockCase
{
    std::string name;
    Kind kind;
    double fs;
    int type;
    float shapeA; ///< negative: the row's own, likewise shapeB and size
    float shapeB;
    float size;
    bool narrow = false; ///< the block path with SSE2 sines where the processor has AVX2
};

void PrintTo (const BlockCase& c, std::ostream* os) { *os << c.name; }

class FdnAlgorithmBlocks : public ::testing::TestWithParam<BlockCase>
{
};

// Noise, a frozen stretch, noise again, then silence (long enough for a gate to close), through
// calls of every length, alongside one-sample calls; the whole state stays in step.
TEST_P (FdnAlgorithmBlocks, BlocksOfAnyLengthGiveTheBitsOfSingleSamples)
{
    const BlockCase c = GetParam();
    qv::AlgoParams p = probe::paramsWith (c.type, c.shapeA, c.shapeB, c.size);
    auto perSample = make (c.kind, p, c.fs);
    auto blocks = make (c.kind, p, c.fs);
    if (c.narrow && c.kind == Kind::drift)
        static_cast<qv::Drift&> (*blocks).wideSines = false;
    if (c.narrow && c.kind == Kind::mirror)
        static_cast<qv::Mirror&> (*blocks).wideSines = false;

    const int tenth = (int) (c.fs / 10.0);
    std::vector<float> inL, inR;
    probe::noiseThenSilence (inL, inR, 7 * tenth, 19 * tenth);
    // Tenths of a second: noise to 4, frozen to 5, noise to 7, silence to 19.
    const int changes[] { 0, 4 * tenth, 5 * tenth, 19 * tenth };
    int blocked = 0;
    for (int s = 0; s + 1 < 4; ++s)
    {
        p.freeze = s == 1;
        perSample->set (p);
        blocks->set (p);
        blocked += probe::runAlongside (*blocks, *perSample, inL, inR, changes[s], changes[s + 1]);
        if (HasFailure())
            return;
    }
    expectSameState (c.kind, *perSample, *blocks, "at the end");
    EXPECT_GT (blocked, 15 * tenth) << "most samples go through the block path";
}

std::vector<BlockCase> blockCases()
{
    std::vector<BlockCase> cases;
    for (const Variant& v : kVariants)
        for (double fs : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        {
            const std::string tail = "_" + std::to_string ((int) fs);
            for (int type : v.rows)
                cases.push_back ({ v.name + ("_" + std::to_string (type) + tail), v.kind, fs, type, -1.0f, -1.0f, -1.0f });
            // The controls' extremes.
            cases.push_back ({ v.name + ("_low" + tail), v.kind, fs, v.rows[0], 0.0f, 0.0f, 0.0f });
            cases.push_back ({ v.name + ("_high" + tail), v.kind, fs, v.rows[0], 1.0f, 1.0f, 1.0f });
        }
    cases.push_back ({ "Drift_narrowSines_48000", Kind::drift, 48000.0, 25, -1.0f, -1.0f, -1.0f, true });
    cases.push_back ({ "Mirror_narrowSines_48000", Kind::mirror, 48000.0, 19, -1.0f, -1.0f, -1.0f, true });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Cases, FdnAlgorithmBlocks, ::testing::ValuesIn (blockCases()),
                          [] (const ::testing::TestParamInfo<BlockCase>& instance) { return instance.param.name; });

struct ResetCase
{
    std::string name;
    Kind kind;
    int type;
    int k; ///< negative: counted from the block's end
    bool frozen;
};

void PrintTo (const ResetCase& c, std::ostream* os) { *os << c.name; }

class FdnAlgorithmResetAfter : public ::testing::TestWithParam<ResetCase>
{
};

// processBlock (n) and resetAfter (k) leave the algorithm as k + 1 samples and a reset would, and
// it goes on exactly as that one; then a clearSignal and an idle (the silence skip) after block
// calls keep it in step with one that ran sample by sample.
TEST_P (FdnAlgorithmResetAfter, AsResetAfterThatSample)
{
    const ResetCase c = GetParam();
    const double fs = 48000.0;
    qv::AlgoParams p = probe::paramsForType (c.type);
    auto perSample = make (c.kind, p, fs);
    auto blocks = make (c.kind, p, fs);
    std::vector<float> inL, inR;
    probe::noiseThenSilence (inL, inR, 36000, 48000);

    const int warm = 12000;
    float wl = 0.0f, wr = 0.0f;
    for (int i = 0; i < warm; ++i)
    {
        perSample->process (inL[(size_t) i], inR[(size_t) i], wl, wr);
        blocks->process (inL[(size_t) i], inR[(size_t) i], wl, wr);
    }
    p.freeze = c.frozen;
    perSample->set (p);
    blocks->set (p);

    const int n = blocks->maxBlock();
    ASSERT_GT (n, 64);
    probe::resetAfterAlongside (*blocks, *perSample, p, inL, inR, warm, c.k,
                                [&c] (const qv::Algorithm& a, const qv::Algorithm& b, const std::string& when) {
                                    expectSameState (c.kind, a, b, when);
                                });
}

std::vector<ResetCase> resetCases()
{
    std::vector<ResetCase> cases;
    for (const Variant& v : kVariants)
        for (int k : { 0, 100, -1 })
            for (bool frozen : { false, true })
                cases.push_back ({ v.name + ("_k" + (k < 0 ? std::string ("last") : std::to_string (k))) + (frozen ? "_frozen" : ""),
                                   v.kind, v.rows[1], k, frozen });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Cases, FdnAlgorithmResetAfter, ::testing::ValuesIn (resetCases()),
                          [] (const ::testing::TestParamInfo<ResetCase>& instance) { return instance.param.name; });
} // namespace
