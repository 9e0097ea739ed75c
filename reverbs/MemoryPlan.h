#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "reverbs/Ring.h"

namespace qv
{
/** Where an algorithm's rings and sample buffers lie. prepare places each of them in the plan as
    it sizes it (place), together with any pointer the algorithm keeps into one of them (alias);
    the regions follow one another in one block of memory, each starting on a 64-byte boundary.

    An algorithm on its own holds its memory itself: placing a region allocates it, zero-filled,
    as allocating a ring always did. An owner that keeps several algorithms prepared but runs only
    some of them at a time shares its memory instead: it calls share once, before their first
    prepare; from then on placing only sizes and counts, every region stays empty (the algorithm
    must not run) until the owner binds the plan to a block of at least size() floats, and the
    owner may bind it to another block, or unbind it, between two calls of the algorithm. Binding
    leaves the block's contents as they are: the owner resets the algorithm next, which clears
    every region it reads.

    Units: sizes and offsets in floats.

    - share: frees what the plan held itself (before the first prepare).
    - begin, place, alias: allocate (prepare only).
    - size, skipRings: real-time safe.
    - bind, unbind: real-time safe; for a shared plan only. */
class MemoryPlan
{
public:
    /** Regions start on 64-byte boundaries: a cache line each, and every SSE load of their starts
        aligned as a fresh allocation's would be. A lent block must start on one too. */
    static constexpr std::size_t kAlignFloats = 16;

    MemoryPlan() = default;
    MemoryPlan (const MemoryPlan&) = delete;
    MemoryPlan& operator= (const MemoryPlan&) = delete;

    /** From now on the owner lends the memory (bind); frees what the plan held itself. */
    void share();

    /** Forgets every region, at the start of prepare. */
    void begin();

    /** Sizes ring for n samples (as Ring::allocate does: the next power of two), write position
        0, and gives it its region. Returns the region's offset. */
    std::size_t place (Ring& ring, int n);

    /** A region of n floats for a plain buffer. Returns its offset. */
    std::size_t place (std::span<float>& region, std::size_t n);

    /** Keeps pointer at offset floats into the block, inside a region placed before (while the
        plan holds its own memory, a debug build stops on any other offset). */
    void alias (float*& pointer, std::size_t offset);

    /** Moves the write position of every ring placed in the plan on by n samples (back for a
        negative n), as n pushes would, without writing. */
    void skipRings (int n);

    /** Floats a block lent to this plan must hold. */
    std::size_t size() const { return total; }

    /** Points every region and alias into block, which starts on a 64-byte boundary. */
    void bind (float* block);

    /** Empties every region and nulls every alias. */
    void unbind();

private:
    struct Entry
    {
        std::span<float>* region = nullptr; ///< a region placed here, or
        float** pointer = nullptr;          ///< a pointer kept into one
        Ring* ring = nullptr;               ///< the ring whose buffer region is, if any
        std::size_t offset = 0;
        std::size_t length = 0;             ///< the region's length (0 for an alias)
    };

    std::size_t reserve (std::size_t n);
    void point (const Entry& e, float* block) const;
    /** Where offset lies while the plan holds its own memory, one allocation per region; null
        (a debug build stops) for an offset outside every region. */
    float* ownAddress (std::size_t offset);

    std::vector<Entry> entries;
    std::vector<std::vector<float>> own; ///< one per region while not shared
    std::size_t total = 0;
    bool shared = false;
};
} // namespace qv
