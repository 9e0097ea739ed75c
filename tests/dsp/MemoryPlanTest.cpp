#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/ReverbBank.h"
#include "engine/ReverbPresets.h"
#include "reverbs/AlgorithmFactory.h"
#include "reverbs/MemoryPlan.h"
#include "reverbs/Ring.h"
#include "tests/dsp/ReverbProbe.h"

namespace
{
/** A block of floats whose first one starts on a 64-byte boundary, as the bank's slots do. */
struct AlignedBlock
{
    explicit AlignedBlock (size_t n, float fill) : storage (n + 16, fill)
    {
        const auto misalignment = (reinterpret_cast<std::uintptr_t> (storage.data()) / sizeof (float)) % 16;
        start = storage.data() + (16 - misalignment) % 16;
    }
    std::vector<float> storage;
    float* start;
};

bool startsAligned (const float* p) { return reinterpret_cast<std::uintptr_t> (p) % 64 == 0; }
} // namespace

TEST (MemoryPlan, OnItsOwnEveryRegionIsAllocatedZeroed)
{
    qv::MemoryPlan plan;
    qv::Ring a, b;
    std::span<float> plain;
    float* alias = nullptr;
    plan.begin();
    plan.place (a, 100);
    const size_t at = plan.place (plain, 37);
    plan.alias (alias, at + 5);
    plan.place (b, 16);

    EXPECT_EQ (a.buffer.size(), 128u);
    EXPECT_EQ (a.mask, 127);
    EXPECT_EQ (b.buffer.size(), 16u);
    EXPECT_EQ (plain.size(), 37u);
    EXPECT_EQ (alias, plain.data() + 5);
    for (std::span<float> region : { a.buffer, b.buffer, plain })
        for (float v : region)
            ASSERT_EQ (v, 0.0f);
}

TEST (MemoryPlan, SharedRegionsFollowOneAnotherAlignedInTheBoundBlock)
{
    qv::MemoryPlan plan;
    plan.share();
    qv::Ring a, b;
    std::span<float> plain;
    float* alias = nullptr;
    plan.begin();
    plan.place (a, 100);           // 128 floats
    const size_t at = plan.place (plain, 37);
    plan.alias (alias, at + 5);
    plan.place (b, 3);             // 4 floats

    // Nothing to run in until bound.
    EXPECT_TRUE (a.buffer.empty());
    EXPECT_TRUE (plain.empty());
    EXPECT_EQ (alias, nullptr);
    EXPECT_EQ (a.mask, 127);
    EXPECT_EQ (plan.size(), 128u + 48u + 4u);

    AlignedBlock block (plan.size(), 1.0f);
    plan.bind (block.start);
    EXPECT_EQ (a.buffer.data(), block.start);
    EXPECT_EQ (a.buffer.size(), 128u);
    EXPECT_EQ (plain.data(), block.start + 128);
    EXPECT_EQ (plain.size(), 37u);
    EXPECT_EQ (alias, block.start + 133);
    EXPECT_EQ (b.buffer.data(), block.start + 176);
    for (const float* p : { a.buffer.data(), plain.data(), b.buffer.data() })
        EXPECT_TRUE (startsAligned (p));
    // Binding leaves the contents to the algorithm's reset.
    EXPECT_EQ (a.buffer[0], 1.0f);

    plan.unbind();
    EXPECT_TRUE (a.buffer.empty());
    EXPECT_TRUE (b.buffer.empty());
    EXPECT_EQ (alias, nullptr);
}

// Every algorithm, at the rates a host may run the processor at, run in memory lent to it exactly
// as large as its plan asks, filled with NaN beforehand and followed by a NaN guard: the reset it
// gets when bound must clear everything it reads, and it must write nothing past its plan, so its
// output is bit for bit that of the same algorithm holding its own memory. And the bank's slots at
// that rate hold each plan.
class LentMemory : public ::testing::TestWithParam<double>
{
};

TEST_P (LentMemory, EveryAlgorithmRunsAsOnItsOwnAndFitsTheBanksSlots)
{
    const double fs = GetParam();
    constexpr int kSamples = 4096;
    constexpr size_t kGuard = 1024;
    const float poison = std::numeric_limits<float>::quiet_NaN();

    tw::ReverbBank bank;
    bank.prepare ((float) fs);

    for (int type = 0; type < tw::kNumReverbTypes; ++type)
    {
        const int a = tw::kRevPresets[(size_t) type].algo;
        if (a < 0)
            continue;
        const std::string what = probe::typeName (type) + " at " + std::to_string ((int) fs) + " Hz";
        const qv::AlgoParams p = probe::largest (probe::paramsForType (type));

        auto own = qv::makeAlgorithm (a);
        own->prepare (fs);
        own->reset();
        own->set (p);

        auto lent = qv::makeAlgorithm (a);
        qv::MemoryPlan& plan = lent->memoryPlan();
        plan.share();
        lent->prepare (fs);
        EXPECT_LE (plan.size(), bank.memorySlots().slotSize()) << what;
        AlignedBlock block (plan.size() + kGuard, poison);
        plan.bind (block.start);
        lent->reset();
        lent->set (p);

        const probe::Stereo expected = probe::render (*own, kSamples, probe::stereoNoise());
        const probe::Stereo got = probe::render (*lent, kSamples, probe::stereoNoise());
        int differing = 0;
        for (int i = 0; i < kSamples; ++i)
            differing += std::bit_cast<uint32_t> (got.l[(size_t) i]) != std::bit_cast<uint32_t> (expected.l[(size_t) i])
                         || std::bit_cast<uint32_t> (got.r[(size_t) i]) != std::bit_cast<uint32_t> (expected.r[(size_t) i]);
        EXPECT_EQ (differing, 0) << what;

        int guardWritten = 0;
        for (size_t k = plan.size(); k < plan.size() + kGuard; ++k)
            guardWritten += ! std::isnan (block.start[k]);
        EXPECT_EQ (guardWritten, 0) << what;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, LentMemory,
                          ::testing::Values (22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0),
                          [] (const ::testing::TestParamInfo<double>& instance) {
                              return std::to_string ((int) instance.param) + "Hz";
                          });
