/*
 * Lays out each placed region at the next 64-byte boundary after the previous one and records an
 * entry for every region and alias. The plan either allocates a zero-filled vector per region
 * itself or, once shared, leaves regions empty until bind points every entry into a lent block.
 * prepare must call begin before placing again.
 */
#include "reverbs/MemoryPlan.h"

#include <cassert>

namespace qv
{
void MemoryPlan::share()
{
    shared = true;
    own = {};
    begin();
}

void MemoryPlan::begin()
{
    for (const Entry& e : entries)
        point (e, nullptr);
    entries.clear();
    own.clear();
    total = 0;
}

std::size_t MemoryPlan::reserve (std::size_t n)
{
    // Rounds up to a multiple of kAlignFloats: total 37 gives offset 48.
    const std::size_t at = (total + kAlignFloats - 1) / kAlignFloats * kAlignFloats;
    total = at + n;
    return at;
}

std::size_t MemoryPlan::place (Ring& ring, int n)
{
    const int32_t length = Ring::lengthFor (n);
    ring.mask = length - 1;
    ring.writeIndex = 0;
    const std::size_t offset = place (ring.buffer, (std::size_t) length);
    // The region entry was just pushed, so back() tags it with its ring for skipRings.
    entries.back().ring = &ring;
    return offset;
}

std::size_t MemoryPlan::place (std::span<float>& region, std::size_t n)
{
    const Entry e { &region, nullptr, nullptr, reserve (n), n };
    entries.push_back (e);
    if (shared)
    {
        point (e, nullptr);
        return e.offset;
    }
    // Pushed in region order, which ownAddress relies on; the inner buffers survive own's
    // reallocation, so earlier spans stay valid.
    own.emplace_back (n, 0.0f);
    region = own.back();
    return e.offset;
}

void MemoryPlan::alias (float*& pointer, std::size_t offset)
{
    const Entry e { nullptr, &pointer, nullptr, offset, 0 };
    entries.push_back (e);
    if (shared)
        point (e, nullptr);
    else
        pointer = ownAddress (offset);
}

float* MemoryPlan::ownAddress (std::size_t offset)
{
    std::size_t k = 0;
    for (const Entry& e : entries)
    {
        // Aliases hold no storage, so k counts regions only and indexes own.
        if (e.region == nullptr)
            continue;
        if (offset >= e.offset && offset < e.offset + e.length)
            return own[k].data() + (offset - e.offset);
        ++k;
    }
    assert (false && "an alias must point into a region placed before it");
    return nullptr;
}

void MemoryPlan::point (const Entry& e, float* block) const
{
    if (e.region != nullptr)
        *e.region = block != nullptr ? std::span<float> (block + e.offset, e.length) : std::span<float>();
    else
        *e.pointer = block != nullptr ? block + e.offset : nullptr;
}

void MemoryPlan::skipRings (int n)
{
    for (const Entry& e : entries)
        if (e.ring != nullptr)
            e.ring->skip (n);
}

void MemoryPlan::bind (float* block)
{
    for (const Entry& e : entries)
        point (e, block);
}

void MemoryPlan::unbind() { bind (nullptr); }
} // namespace qv
