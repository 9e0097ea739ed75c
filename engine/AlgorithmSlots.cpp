#include "engine/AlgorithmSlots.h"

#include <algorithm>
#include <cstdint>

namespace tw
{
namespace
{
/** Slots start on 64-byte boundaries, as the plans' regions within them do. */
constexpr std::size_t kAlignFloats = 16;
} // namespace

void AlgorithmSlots::adopt (const std::array<qv::MemoryPlan*, qv::kNumAlgorithms>& algorithmPlans)
{
    plans = algorithmPlans;
    for (qv::MemoryPlan* plan : plans)
        plan->share();
    slot.fill (-1);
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
    floats = (floats + kAlignFloats - 1) / kAlignFloats * kAlignFloats;

    // Value-initialised, so every page is written here.
    memory = std::vector<float> ((size_t) kSlots * floats + kAlignFloats, 0.0f);
    const auto misalignment = (reinterpret_cast<std::uintptr_t> (memory.data()) / sizeof (float)) % kAlignFloats;
    float* const first = memory.data() + (kAlignFloats - misalignment) % kAlignFloats;
    for (int s = 0; s < kSlots; ++s)
        start[(size_t) s] = first + (size_t) s * floats;

    slot.fill (-1);
    holder.fill (-1);
}

void AlgorithmSlots::bind (int incoming, int running)
{
    const int taken = running >= 0 ? slot[(size_t) running] : -1;
    const int own = slot[(size_t) incoming];
    if (own >= 0 && own != taken)
        return;
    give (taken == 0 ? 1 : 0, incoming);
}

void AlgorithmSlots::give (int s, int a)
{
    const int previous = holder[(size_t) s];
    if (previous >= 0)
    {
        plans[(size_t) previous]->unbind();
        slot[(size_t) previous] = -1;
    }
    const int old = slot[(size_t) a];
    if (old >= 0)
        holder[(size_t) old] = -1;
    holder[(size_t) s] = a;
    slot[(size_t) a] = s;
    plans[(size_t) a]->bind (start[(size_t) s]);
}
} // namespace tw
