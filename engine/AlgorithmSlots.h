#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "reverbs/AlgorithmFactory.h"
#include "reverbs/MemoryPlan.h"

namespace tw
{
/** The memory the reverb section's algorithms run in: two slots, each as large as the largest
    algorithm needs at the prepared rate, lent to the algorithms' memory plans. At most two
    algorithms ever run at once, the current one and, during a fade, the one fading out, so each
    holds a slot while it runs and the eight others hold none (they stay prepared; only their
    memory is gone). An algorithm that starts running is bound to a slot the other running one does
    not hold; its reset, which follows, clears what it uses of it.

    Units: sizes in floats.

    - adopt (the algorithms' plans): allocates nothing; shares the plans, whose algorithms' prepare
      from then on only sizes their rings.
    - prepare: allocates both slots for the plans as their algorithms' prepare left them, and
      clears them (so that no page of them is touched first on the audio thread); every plan
      unbound.
    - bind, slotOf, slotSize: real-time safe. */
class AlgorithmSlots
{
public:
    static constexpr int kSlots = 2;

    void adopt (const std::array<qv::MemoryPlan*, qv::kNumAlgorithms>& algorithmPlans);
    void prepare();

    /** Binds algorithm incoming to a slot that algorithm running (another algorithm, or -1 for
        none or the tank) does not hold: the one it holds already, else the other, whose earlier
        holder (no longer running) is unbound. */
    void bind (int incoming, int running);

    /** The slot algorithm a holds, -1 for none. */
    int slotOf (int a) const;

    std::size_t slotSize() const { return floats; }

private:
    std::array<qv::MemoryPlan*, qv::kNumAlgorithms> plans {};
    std::vector<float> memory;
    std::array<float*, kSlots> start {};
    std::size_t floats = 0;
    std::array<int, kSlots> holder {}; ///< the algorithm each slot is lent to, -1 for none
};
} // namespace tw
