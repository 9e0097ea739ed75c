#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/ReverbBank.h"
#include "engine/ReverbPresets.h"

namespace
{
int algorithmOf (int type) { return type >= 0 ? tw::kRevPresets[(size_t) type].algo : -1; }

/** The running algorithms (the current type's and, during a fade, the outgoing type's) each hold a
    slot, and not the same one. */
void expectRunningInSlotsOfTheirOwn (const tw::ReverbBank& bank, const std::string& when)
{
    const tw::AlgorithmSlots& slots = bank.memorySlots();
    const int current = algorithmOf (bank.currentType());
    const int outgoing = algorithmOf (bank.outgoingType());
    if (current >= 0)
        EXPECT_GE (slots.slotOf (current), 0) << when;
    if (outgoing >= 0)
        EXPECT_GE (slots.slotOf (outgoing), 0) << when;
    if (current >= 0 && outgoing >= 0)
        EXPECT_NE (slots.slotOf (current), slots.slotOf (outgoing)) << when;
    int holding = 0;
    for (int a = 0; a < qv::kNumAlgorithms; ++a)
        holding += slots.slotOf (a) >= 0;
    EXPECT_LE (holding, tw::AlgorithmSlots::kSlots) << when;
}
} // namespace

// Changes of type at random moments, most of them during a fade (60 ms), among them changes back to
// the type fading out, to the tank and from it, and to other rows of a running algorithm; after
// every change and every block the running algorithms hold slots of their own, and the section's
// output stays finite.
TEST (AlgorithmSlots, RunningAlgorithmsNeverShareASlot)
{
    constexpr float fs = 48000.0f;
    tw::ReverbBank bank;
    bank.prepare (fs);

    std::mt19937 gen (20);
    std::uniform_int_distribution<int> anyType (0, tw::kNumReverbTypes - 1);
    std::uniform_int_distribution<int> samples (1, 4000);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> send (4000), l (4000), r (4000);
    int backToOutgoing = 0;
    for (int change = 0; change < 400; ++change)
    {
        // Every fourth change goes back to the type fading out, if there is one.
        const int outgoing = bank.outgoingType();
        const bool back = change % 4 == 3 && outgoing >= 0;
        const int type = back ? outgoing : anyType (gen);
        backToOutgoing += back;
        bank.setType (type);
        const std::string when = "change " + std::to_string (change) + " to type " + std::to_string (type);
        expectRunningInSlotsOfTheirOwn (bank, when);

        const int n = samples (gen);
        for (int i = 0; i < n; ++i)
            send[(size_t) i] = noise (gen);
        bank.processBlock (send.data(), l.data(), r.data(), n, true);
        expectRunningInSlotsOfTheirOwn (bank, when + ", after the block");
        ASSERT_TRUE (std::all_of (l.begin(), l.begin() + n, [] (float v) { return std::isfinite (v); })) << when;
        ASSERT_TRUE (std::all_of (r.begin(), r.begin() + n, [] (float v) { return std::isfinite (v); })) << when;
    }
    EXPECT_GT (backToOutgoing, 50);
}
