#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qv
{
/** Delay ring of a power-of-two length; every index wraps with a single AND.

    Positions count back from writeIndex: a caller that reads before it pushes finds at position p
    the sample pushed p samples ago; a caller that pushes first finds the new sample at p = 1.
    Units: positions and lengths in samples.

    - allocate: allocates (zero-filled, length the next power of two >= n, at least 1).
    - clear, push, tap, read: real-time safe. */
class Ring
{
public:
    Ring() = default;
    Ring (const Ring&) = delete;
    Ring& operator= (const Ring&) = delete;
    Ring (Ring&&) noexcept = default;
    Ring& operator= (Ring&&) noexcept = default;

    void allocate (int n)
    {
        int32_t length = 1;
        while (length < n)
            length = 2 * length;
        buffer.assign ((size_t) length, 0.0f);
        mask = length - 1;
        writeIndex = 0;
    }

    /** Zeroes the contents; the write position runs on. */
    void clear() { std::fill (buffer.begin(), buffer.end(), 0.0f); }

    void push (float x)
    {
        buffer[(size_t) writeIndex] = x;
        writeIndex = (writeIndex + 1) & mask;
    }

    /** Integer tap n samples back; not clamped, only masked. */
    float tap (int n) const { return buffer[(size_t) ((writeIndex - n) & mask)]; }

    /** Four-point Catmull-Rom read at fractional position p, clamped to 1 .. mask - 3.
        At p < 2 the newer neighbour would be the slot about to be overwritten (the oldest sample),
        so the sample at the read position stands in for it. */
    float read (float p) const
    {
        const int32_t w = writeIndex;
        const int32_t m = mask;
        const float* b = buffer.data();

        p = std::min (std::max (p, 1.0f), (float) (m - 3));
        const int32_t i = (int32_t) p;
        const float t = p - (float) i;

        const float x0 = b[(w - i) & m];
        const float x1 = b[(w - i - 1) & m];
        const float x2 = b[(w - i - 2) & m];
        const float xn = b[(w - std::max (i, (int32_t) 2) + 1) & m];

        const float c1 = 0.5f * (x1 - xn);
        const float d = x0 - x1;
        const float e = d + c1;
        const float c3 = 0.5f * (x2 - x0) + d + e;
        return ((c3 * t - (e + c3)) * t + c1) * t + x0;
    }

    std::vector<float> buffer;
    int32_t mask = 0;
    int32_t writeIndex = 0;
};
} // namespace qv
