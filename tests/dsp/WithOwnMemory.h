#pragma once

#include "reverbs/MemoryPlan.h"

namespace probe
{
/** A part of an algorithm (the network, the early reflections) tested on its own, with a memory
    plan of its own as an algorithm would give it: prepare takes the part's own arguments. */
template <class Part>
struct WithOwnMemory : Part
{
    template <class... Args>
    void prepare (Args... args)
    {
        memory.begin();
        Part::prepare (memory, args...);
    }

    qv::MemoryPlan memory;
};
} // namespace probe
