#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "reverbs/Simd.h"

namespace qv
{
/** Delay ring of a power-of-two length; every index wraps with a single AND.

    Positions count back from writeIndex: a caller that reads before it pushes finds at position p
    the sample pushed p samples ago; a caller that pushes first finds the new sample at p = 1.
    Units: positions and lengths in samples.

    The samples live where buffer points: in the ring's own storage after allocate, or in a block
    of memory a qv::MemoryPlan placed the ring in (see there; such a ring is empty until its plan is
    bound, and must not be run then).

    - allocate: allocates (zero-filled, length the next power of two >= n, at least 1).
    - lengthFor: the length allocate gives for n.
    - clear, push, tap, read, readTrailing, skip, neighbours: real-time safe.

    The free functions after the class read four rings (or one ring at four positions) at once in
    SSE2 registers, each lane giving exactly the bits of read. */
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
        const int32_t length = lengthFor (n);
        storage.assign ((size_t) length, 0.0f);
        buffer = storage;
        mask = length - 1;
        writeIndex = 0;
    }

    static int32_t lengthFor (int n)
    {
        int32_t length = 1;
        while (length < n)
            length = 2 * length;
        return length;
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
        p = std::min (std::max (p, 1.0f), (float) (mask - 3));
        const int32_t i = (int32_t) p;
        return readAt (writeIndex, i, p - (float) i);
    }

    /** What read (p) returned after each of the last n pushes: out[k] is read (p) as it stood
        right after push k of the n (k = n - 1 is read (p) now). Only for a ring long enough that
        none of the n pushes overwrote what those reads reach: p + n + 3 <= mask + 1. Four reads
        per register where their samples lie in order, each lane with read's operations. */
    void readTrailing (float p, float* out, int n) const
    {
        p = std::min (std::max (p, 1.0f), (float) (mask - 3));
        const int32_t i = (int32_t) p;
        const float t = p - (float) i;
        const float* b = buffer.data();
        const __m128 tv = _mm_set1_ps (t);
        int k = 0;
        for (; k + 4 <= n; k += 4)
        {
            const int32_t w = writeIndex - (n - 1 - k);
            const int32_t oldest = (w - i - 2) & mask;
            if (oldest <= mask - 6)
            {
                // Past p = 2 the newer neighbour is the next sample; before it, the read's own.
                const __m128 x0 = _mm_loadu_ps (b + oldest + 2);
                const __m128 xn = i >= 2 ? _mm_loadu_ps (b + oldest + 3) : x0;
                _mm_storeu_ps (out + k, cubicCombine (_mm_loadu_ps (b + oldest), _mm_loadu_ps (b + oldest + 1),
                                                      x0, xn, tv));
            }
            else
            {
                for (int j = 0; j < 4; ++j)
                    out[k + j] = readAt (w + j, i, t);
            }
        }
        for (; k < n; ++k)
            out[k] = readAt (writeIndex - (n - 1 - k), i, t);
    }

    /** The Catmull-Rom combination of read for four lanes at once, lane by lane the same
        operations in the same order: x2, x1, x0 and xn as read names them, t the fractions. */
    static __m128 cubicCombine (__m128 x2, __m128 x1, __m128 x0, __m128 xn, __m128 t)
    {
        const __m128 half = _mm_set1_ps (0.5f);
        const __m128 c1 = _mm_mul_ps (half, _mm_sub_ps (x1, xn));
        const __m128 d = _mm_sub_ps (x0, x1);
        const __m128 e = _mm_add_ps (d, c1);
        const __m128 c3 = _mm_add_ps (_mm_add_ps (_mm_mul_ps (half, _mm_sub_ps (x2, x0)), d), e);
        __m128 y = _mm_sub_ps (_mm_mul_ps (c3, t), _mm_add_ps (e, c3));
        y = _mm_add_ps (_mm_mul_ps (y, t), c1);
        return _mm_add_ps (_mm_mul_ps (y, t), x0);
    }

    /** Advances the write position as n pushes would, without writing: for a cleared ring, whose
        pushes of silence would write zeros over zeros. */
    void skip (int n) { writeIndex = (int32_t) ((uint32_t) writeIndex + (uint32_t) n) & mask; }

    /** The four samples a cubic read at integer part i (1 .. mask - 3) combines, oldest first:
        x2, x1, x0 and the newer neighbour xn of read. One unaligned load where they lie in order. */
    __m128 neighbours (int32_t i) const
    {
        const uint32_t w = (uint32_t) writeIndex;
        const uint32_t m = (uint32_t) mask;
        const uint32_t u = (uint32_t) i;
        const float* b = buffer.data();
        const uint32_t oldest = (w - u - 2u) & m;
        if (i >= 2 && oldest <= m - 3u)
            return _mm_loadu_ps (b + oldest);
        return _mm_setr_ps (b[oldest], b[(w - u - 1u) & m], b[(w - u) & m],
                            b[(w - (uint32_t) std::max (i, (int32_t) 2) + 1u) & m]);
    }

    /** As neighbours (i) for a read whose newer neighbour lies at integer position newer (a
        caller that has worked out max (i, 2) - 1 already). */
    __m128 neighbours (int32_t whole, int32_t newer) const { return neighboursAt (writeIndex, whole, newer); }

    /** As neighbours (whole, newer) with the write position at w instead of writeIndex: for a
        block path that reads where the write position stood, or will stand, at each sample. */
    __m128 neighboursAt (int32_t w, int32_t whole, int32_t newer) const
    {
        const int32_t m = mask;
        const float* b = buffer.data();
        const int32_t oldest = (w - whole - 2) & m;
        if (__builtin_expect (newer == whole - 1 && oldest <= m - 3, 1))
            return _mm_loadu_ps (b + oldest);
        return _mm_setr_ps (b[oldest], b[(w - whole - 1) & m], b[(w - whole) & m], b[(w - newer) & m]);
    }

    std::span<float> buffer;
    int32_t mask = 0;
    int32_t writeIndex = 0;

private:
    std::vector<float> storage; ///< the samples after allocate; unused in a plan's block
    /** read's interpolation with the write position at w, integer part i (1 .. mask - 3) and
        fraction t. */
    float readAt (int32_t w, int32_t i, float t) const
    {
        const int32_t m = mask;
        const float* b = buffer.data();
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
};

/** The clamp and split of a cubic read for four positions at once: p clamped to 1 .. limit (limit
    holding (float) (mask - 3) of each lane's ring), its integer part stored to whole, the fraction
    returned. Real-time safe. */
inline __m128 splitPositions (__m128 p, __m128 limit, int32_t* whole)
{
    p = _mm_min_ps (limit, _mm_max_ps (_mm_set1_ps (1.0f), p));
    const __m128i i = _mm_cvttps_epi32 (p);
    _mm_storeu_si128 (static_cast<__m128i*> (static_cast<void*> (whole)), i);
    return _mm_sub_ps (p, _mm_cvtepi32_ps (i));
}

/** The Catmull-Rom combination of Ring::read for four lanes: rk holds lane k's x2, x1, x0 and
    xn (as Ring::neighbours gives them), t the fractions. The same operations in the same order as
    read, lane by lane. Real-time safe. */
inline __m128 cubicLanes (__m128 r0, __m128 r1, __m128 r2, __m128 r3, __m128 t)
{
    _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
    return Ring::cubicCombine (r0, r1, r2, r3, t);
}

inline __m128 cubicLanes (const __m128* r, __m128 t) { return cubicLanes (r[0], r[1], r[2], r[3], t); }

/** The reads of one ring for four successive samples: lane j gives exactly what read gives with
    the write position at w + j, at the position split (as read clamps and splits it) into the
    integer part whole[j] and the fraction t[j]. Where the four reads share their integer part and
    none wraps, the loads at the first lane's oldest sample and the three after it hold every
    lane's four samples side by side; elsewhere each lane gathers its own. Real-time safe. */
inline __m128 readSuccessive (const Ring& r, int32_t w, __m128i whole, __m128 t)
{
    const int32_t first = _mm_cvtsi128_si32 (whole);
    const int32_t oldest = (w - first - 2) & r.mask;
    const bool level = _mm_movemask_epi8 (_mm_cmpeq_epi32 (whole, _mm_shuffle_epi32 (whole, 0))) == 0xffff;
    if (level && first >= 2 && oldest <= r.mask - 6)
    {
        const float* b = r.buffer.data() + oldest;
        return Ring::cubicCombine (_mm_loadu_ps (b), _mm_loadu_ps (b + 1), _mm_loadu_ps (b + 2), _mm_loadu_ps (b + 3), t);
    }
    alignas (16) int32_t at[4];
    _mm_store_si128 (static_cast<__m128i*> (static_cast<void*> (at)), whole);
    __m128 n[4];
    for (int j = 0; j < 4; ++j)
        n[j] = r.neighboursAt (w + j, at[j], std::max (at[j], (int32_t) 2) - 1);
    return cubicLanes (n, t);
}

/** As above at the positions p[j], clamped and split as read clamps and splits them. */
inline __m128 readSuccessive (const Ring& r, int32_t w, __m128 p)
{
    p = _mm_min_ps (_mm_set1_ps ((float) (r.mask - 3)), _mm_max_ps (_mm_set1_ps (1.0f), p));
    const __m128i whole = _mm_cvttps_epi32 (p);
    return readSuccessive (r, w, whole, _mm_sub_ps (p, _mm_cvtepi32_ps (whole)));
}

/** Up to four cubic reads at once from positions already split by splitPositions: lane k reads
    rings[k] and gives exactly what rings[k]->read gives at that position. Lanes from `lanes` on
    are meaningless. Real-time safe. */
template <int lanes>
inline __m128 readLanesAt (const Ring* const* rings, const int32_t* whole, __m128 t)
{
    static_assert (lanes >= 1 && lanes <= 4);
    __m128 r[4];
    for (int k = 0; k < 4; ++k)
        r[k] = k < lanes ? rings[k]->neighbours (whole[k]) : _mm_setzero_ps();
    return cubicLanes (r, t);
}

/** Four cubic reads from four rings that share one write clock: ring k starts at start[k], has
    length mask[k] + 1 and its write position at clock & mask[k] (rings allocated together and
    pushed once each sample). Positions already split by splitPositions; lane k gives exactly what
    Ring::read gives. Where none of the four wraps, each lane's four samples are one load.
    Real-time safe. */
inline __m128 readClocked (const float* const* start, const int32_t* mask, uint32_t clock,
                           const int32_t* whole, __m128 t)
{
    const __m128i i = _mm_load_si128 (static_cast<const __m128i*> (static_cast<const void*> (whole)));
    const __m128i m = _mm_load_si128 (static_cast<const __m128i*> (static_cast<const void*> (mask)));
    const __m128i oldest = _mm_and_si128 (
        _mm_sub_epi32 (_mm_sub_epi32 (_mm_set1_epi32 ((int32_t) clock), i), _mm_set1_epi32 (2)), m);
    const __m128i wraps = _mm_or_si128 (_mm_cmpgt_epi32 (_mm_set1_epi32 (2), i),
                                        _mm_cmpgt_epi32 (oldest, _mm_sub_epi32 (m, _mm_set1_epi32 (3))));
    __m128 r[4];
    if (_mm_movemask_epi8 (wraps) == 0)
    {
        // Unsigned (the positions are masked, never negative): no widening before the loads.
        alignas (16) uint32_t at[4];
        _mm_store_si128 (static_cast<__m128i*> (static_cast<void*> (at)), oldest);
        for (int k = 0; k < 4; ++k)
            r[k] = _mm_loadu_ps (start[k] + at[k]);
    }
    else
    {
        for (int k = 0; k < 4; ++k)
        {
            const uint32_t mk = (uint32_t) mask[k];
            const uint32_t w = clock & mk;
            const uint32_t u = (uint32_t) whole[k];
            const float* b = start[k];
            r[k] = _mm_setr_ps (b[(w - u - 2u) & mk], b[(w - u - 1u) & mk], b[(w - u) & mk],
                                b[(w - (uint32_t) std::max (whole[k], (int32_t) 2) + 1u) & mk]);
        }
    }
    return cubicLanes (r, t);
}

/** Up to four cubic reads at once: lane k reads rings[k] at position p[k] and gives exactly what
    rings[k]->read (p[k]) gives. limit as for splitPositions. Real-time safe. */
template <int lanes>
inline __m128 readLanes (const Ring* const* rings, __m128 p, __m128 limit)
{
    alignas (16) int32_t whole[4];
    const __m128 t = splitPositions (p, limit, whole);
    return readLanesAt<lanes> (rings, whole, t);
}

/** (float) (mask - 3) of each ring, the upper clamp of readLanes. Real-time safe. */
template <int lanes>
inline __m128 readLimits (const Ring* const* rings)
{
    alignas (16) float v[4] {};
    for (int k = 0; k < lanes; ++k)
        v[k] = (float) (rings[k]->mask - 3);
    return _mm_load_ps (v);
}
} // namespace qv
