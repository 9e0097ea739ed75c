/*
 * Keeps one buffer split into two equal aligned slots and lends them to the algorithms' memory
 * plans. adopt records and shares the plans. prepare, run after the plans are sized, allocates the
 * slots and unbinds every plan. bind moves a slot to an algorithm as it starts, and holder records
 * who has each slot.
 */
#include "engine/AlgorithmSlots.h"

#include <algorithm>
#include <cstdint>

namespace tw
{
namespace
{
/** Slots start where a plan's block must: on the regions' 64-byte boundaries. */
constexpr std::size_t kAlignFloats = qv::MemoryPlan::kAlignFloats;
} // namespace

void AlgorithmSlots::adopt (const std::array<qv::MemoryPlan*, qv::kNumAlgorithms>& algorithmPlans)
{
    plans = algorithmPlans;
    for (qv::MemoryPlan* plan : plans)
        plan->share();
    holder.fill (-1);
}

void AlgorithmSlots::prepare()
{
    floats = 0;
    for (qv::MemoryPlan* plan : plans)
    {
        plan->unbind();
        floats = std::max (floats, plan->size());
    }
    // Rounded up to a multiple of kAlignFloats, so that slot 1 starts as aligned as slot 0.
    floats = (floats + kAlignFloats - 1) / kAlignFloats * kAlignFloats;

    // Value-initialised, so every page is written here.
    memory = std::vector<float> ((size_t) kSlots * floats + kAlignFloats, 0.0f);
    const auto misalignment = (reinterpret_cast<std::uintptr_t> (memory.data()) / sizeof (float)) % kAlignFloats;
    // Skips from 0 to kAlignFloats - 1 floats of the extra padding to reach the first aligned
    // address; storage that is already aligned skips none.
    float* const first = memory.data() + (kAlignFloats - misalignment) % kAlignFloats;
    for (int s = 0; s < kSlots; ++s)
        start[(size_t) s] = first + (size_t) s * floats;

    holder.fill (-1);
}

void AlgorithmSlots::bind (int incoming, int running)
{
    if (slotOf (incoming) >= 0)
        return;
    // If running holds slot 0, incoming takes slot 1; in every other case it takes slot 0.
    const int s = running >= 0 && holder[0] == running ? 1 : 0;
    if (holder[(size_t) s] >= 0)
        plans[(size_t) holder[(size_t) s]]->unbind();
    holder[(size_t) s] = incoming;
    plans[(size_t) incoming]->bind (start[(size_t) s]);
}

int AlgorithmSlots::slotOf (int a) const
{
    for (int s = 0; s < kSlots; ++s)
        if (holder[(size_t) s] == a)
            return s;
    return -1;
}
} // namespace tw
