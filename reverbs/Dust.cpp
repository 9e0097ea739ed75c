#include "reverbs/Dust.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

#include "reverbs/DelayTables.h"
#include "reverbs/Maths.h"

namespace qv
{
namespace
{
constexpr float kPi = 3.1415927f;

} // namespace

float Dust::draw()
{
    uint32_t x = rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rng = x;
    return (float) (x >> 8) * 0x1p-24f;
}

void Dust::prepare (double sampleRate)
{
    fs = (float) sampleRate;
    fdn.prepare (sampleRate, ms::hall, 2.6f);
    // 3.2 s holds the furthest grain: 1.5 s of spread plus the longest grain, with its drift.
    for (Ring& ring : rings)
        ring.allocate ((int) ((double) fs * 3.2) + 4);
    reset();
}

void Dust::reset()
{
    clearSignal();
    for (Grain& g : grains)
        g.active = false;
    playingEnd = 0;
    countdown = 0;
}

void Dust::clearSignal()
{
    fdn.reset();
    for (Ring& ring : rings)
        ring.clear();
}

void Dust::set (const AlgoParams& p)
{
    fdn.set (p.decaySeconds, 0.8f + (2.4f - 0.8f) * p.size, p.dampHz, p.bassMult, p.modDepth,
             p.modRateHz, 0.8f, p.freeze);
    grainLength = (0.02f + 0.23f * p.shapeA) * fs;
    density = 4.0f + 56.0f * p.shapeB;
    // Denser clouds also reach further back.
    spread = (0.1f + 1.4f * p.shapeB) * fs;
    frozen = p.freeze;
}

void Dust::scheduleGrains()
{
    if (frozen || countdown-- > 1)
        return;
    const int k = startGrain();
    if (k >= 0)
        playingEnd = std::max (playingEnd, k + 1);
}

int Dust::startGrain()
{
    // Intervals uniform between half and one and a half times the mean.
    const float u = draw();
    countdown = (int32_t) ((u + 0.5f) * (fs / density));

    // A full pool drops the start; only the interval draw was spent on it.
    Grain* g = std::find_if (grains, grains + kMaxGrains, [] (const Grain& x) { return ! x.active; });
    if (g == grains + kMaxGrains)
        return -1;

    const float u1 = draw();
    const float u2 = draw();
    const float u3 = draw();
    const float u4 = draw();
    g->active = true;
    g->length = (0.6f + 0.8f * u1) * grainLength;
    // Every read starts at least a grain's length back, so the grain never overtakes the write
    // position.
    g->offset = (g->length + 2.0f) + u2 * spread;
    g->age = 0.0f;
    g->speed = 1.0f + 0.006f * (2.0f * u3 - 1.0f);
    // Constant-power pan, never fully to one side.
    const float pan = std::max (0.9f * (2.0f * u4 - 1.0f), -1.0f);
    const float theta = (std::min (pan, 1.0f) + 1.0f) * kPi / 4.0f;
    g->gainL = std::cos (theta);
    g->gainR = maths::sin (theta);
    return (int) (g - grains);
}

int Dust::samplesLeft (const Grain& g)
{
    // Ages are whole numbers, so stepping them one by one is exact and the grain ends after the
    // first step that reaches its length.
    return (int) std::max (1.0f, std::ceil (g.length - g.age));
}

void Dust::ageGrains (int numSamples)
{
    for (Grain& g : grains)
    {
        if (! g.active || numSamples <= 0)
            continue;
        const int toEnd = samplesLeft (g);
        if (numSamples >= toEnd)
        {
            g.age += (float) toEnd;
            g.active = false;
        }
        else
        {
            g.age += (float) numSamples;
        }
    }
}

void Dust::idle (int numSamples)
{
    // Silence into a cleared cloud stays exactly zero: the grains read zeros from the source and
    // the network hears nothing. What runs on is the grain scheduling with its random draws, the
    // grains' ages and the positions, glides and phases of the rings and the network.
    for (Ring& ring : rings)
        ring.skip (numSamples);
    fdn.idle (numSamples);

    int remaining = numSamples;
    while (remaining > 0)
    {
        if (frozen)
        {
            ageGrains (remaining);
            break;
        }
        // The countdown reaches 1 before the sample that starts the next grain.
        const int quiet = std::min (std::max (countdown - 1, 0), remaining);
        countdown -= quiet;
        ageGrains (quiet);
        remaining -= quiet;
        if (remaining == 0)
            break;
        scheduleGrains();
        ageGrains (1);
        --remaining;
    }
}

void Dust::sumGrains (float& sL, float& sR)
{
    // The playing grains in index order, the order in which they are summed.
    int playing[kMaxGrains];
    int count = 0;
    for (int k = 0; k < playingEnd; ++k)
        if (grains[k].active)
            playing[count++] = k;

    const Ring& left = rings[0];
    const Ring& right = rings[1];
    // Both rings have the same length, so a delay clamps alike in both.
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 top = _mm_set1_ps ((float) (left.mask - 3));
    // Pushed together, the two rings share their write position.
    const bool sameIndex = left.writeIndex == right.writeIndex && left.mask == right.mask;
    const float* bL = left.buffer.data();
    const float* bR = right.buffer.data();

    // Four grains side by side, each lane computing what the grain computes on its own; the lanes
    // past the last grain repeat it and are not heard.
    for (int first = 0; first < count; first += 4)
    {
        const int lanes = std::min (4, count - first);
        alignas (16) float age[4], length[4], offset[4], speed[4], gainL[4], gainR[4];
        for (int j = 0; j < 4; ++j)
        {
            const Grain& g = grains[playing[first + std::min (j, lanes - 1)]];
            age[j] = g.age;
            length[j] = g.length;
            offset[j] = g.offset;
            speed[j] = g.speed;
            gainL[j] = g.gainL;
            gainR[j] = g.gainR;
        }
        const __m128 a = _mm_load_ps (age);

        const __m128 e = maths::sin (_mm_div_ps (_mm_mul_ps (a, _mm_set1_ps (kPi)), _mm_load_ps (length)));
        // The read point moves through the source at the grain's speed.
        const __m128 d = _mm_max_ps (one, _mm_add_ps (_mm_sub_ps (_mm_load_ps (offset),
                                                                  _mm_mul_ps (_mm_load_ps (speed), a)),
                                                      a));

        // The cubic read's clamp and split of the position.
        const __m128 p = _mm_min_ps (top, _mm_max_ps (one, d));
        const __m128i whole = _mm_cvttps_epi32 (p);
        const __m128 t = _mm_sub_ps (p, _mm_cvtepi32_ps (whole));

        __m128 nL[4], nR[4];
        // Where the oldest of the four samples lies: (w - whole - 2) & mask.
        const __m128i oldest = _mm_and_si128 (_mm_sub_epi32 (_mm_set1_epi32 (left.writeIndex - 2), whole),
                                              _mm_set1_epi32 (left.mask));
        const __m128i straight = _mm_and_si128 (_mm_cmpgt_epi32 (whole, _mm_set1_epi32 (1)),
                                                _mm_cmplt_epi32 (oldest, _mm_set1_epi32 (left.mask - 2)));
        alignas (16) int32_t at[4];
        if (sameIndex && _mm_movemask_epi8 (straight) == 0xffff)
        {
            // All four reads away from the rings' end and from the newest sample: each one's four
            // samples lie side by side.
            _mm_store_si128 ((__m128i*) at, oldest);
            for (int j = 0; j < 4; ++j)
            {
                nL[j] = _mm_loadu_ps (bL + at[j]);
                nR[j] = _mm_loadu_ps (bR + at[j]);
            }
        }
        else
        {
            _mm_store_si128 ((__m128i*) at, whole);
            for (int j = 0; j < 4; ++j)
            {
                const int32_t newer = std::max (at[j], (int32_t) 2) - 1;
                nL[j] = left.neighbours (at[j], newer);
                nR[j] = right.neighbours (at[j], newer);
            }
        }
        const __m128 readL = cubicLanes (nL[0], nL[1], nL[2], nL[3], t);
        const __m128 readR = cubicLanes (nR[0], nR[1], nR[2], nR[3], t);
        const __m128 v = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_add_ps (readL, readR), _mm_set1_ps (0.5f)), e), e);

        alignas (16) float toL[4], toR[4];
        _mm_store_ps (toL, _mm_mul_ps (v, _mm_load_ps (gainL)));
        _mm_store_ps (toR, _mm_mul_ps (v, _mm_load_ps (gainR)));
        for (int j = 0; j < lanes; ++j)
        {
            sL += toL[j];
            sR += toR[j];
            Grain& g = grains[playing[first + j]];
            g.age += 1.0f;
            if (g.age >= g.length)
                g.active = false;
        }
    }

    while (playingEnd > 0 && ! grains[playingEnd - 1].active)
        --playingEnd;
}

void Dust::process (float inL, float inR, float& outL, float& outR)
{
    rings[0].push (inL);
    rings[1].push (inR);

    scheduleGrains();

    float sL = 0.0f, sR = 0.0f;
    sumGrains (sL, sR);

    // Normalise by the root of the mean number of overlapping grains.
    const float norm = 1.4f / std::sqrt (std::max (density * grainLength / fs, 1.0f));
    const float cL = sL * norm;
    const float cR = sR * norm;

    float yL = 0.0f, yR = 0.0f;
    fdn.processBlock (&cL, &cR, &yL, &yR, 1);

    outL = 0.55f * cL + yL;
    outR = 0.55f * cR + yR;
}
int Dust::maxBlock() const
{
    // The block's pushes all come before its reads. The read of sample i reaches whole + 2
    // samples back from the write position after push i, and the pushes up to the block's end
    // must not have come round to it: numSamples <= mask - whole for every read. A read lies at
    // most (1 - speed) * length past the grain's offset; a new grain's offset is at most its
    // length (up to 1.4 mean lengths) plus 2 plus the spread. The bounds carry a margin for
    // rounding.
    double furthest = 0.0;
    if (! frozen)
        furthest = 1.41 * (double) grainLength + (double) spread;
    for (int k = 0; k < playingEnd; ++k)
        if (grains[k].active)
            furthest = std::max (furthest, (double) grains[k].offset + 0.01 * (double) grains[k].length);
    const double limit = (double) rings[0].mask - (furthest * 1.001 + 8.0);
    if (! (limit >= 2.0))
        return 1;
    return limit >= (double) kMaxBlock ? kMaxBlock : (int) limit;
}

void Dust::processBlock (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    std::copy (grains, grains + kMaxGrains, blockStart.grains);
    blockStart.network = fdn.clocks();
    blockStart.rng = rng;
    blockStart.countdown = countdown;
    blockStart.playingEnd = playingEnd;
    blockStart.length = numSamples;

    if (numSamples >= 2 && numSamples <= maxBlock())
    {
        processGrainwise (inL, inR, outL, outR, numSamples);
        return;
    }
    for (int i = 0; i < numSamples; ++i)
        Dust::process (inL[i], inR[i], outL[i], outR[i]);
}

void Dust::resetAfter (int k)
{
    // Back to the clocks the block started from, on by k + 1 samples, then cleared: the grain
    // schedule and the network's clocks never depend on the signal, so idle moves them on
    // exactly as process did.
    for (Ring& ring : rings)
        ring.skip (-blockStart.length);
    fdn.restore (blockStart.network);
    std::copy (blockStart.grains, blockStart.grains + kMaxGrains, grains);
    rng = blockStart.rng;
    countdown = blockStart.countdown;
    playingEnd = blockStart.playingEnd;
    Dust::idle (k + 1);
    Dust::reset();
}

void Dust::scheduleBlock (int n)
{
    stretchCount = 0;
    // The sample from which each grain index is free again, counted from the block's start.
    int freeFrom[kMaxGrains];
    const auto open = [this, &freeFrom, n] (int k, int begin) {
        const int plays = samplesLeft (grains[k]);
        freeFrom[k] = plays > n - begin ? n + 1 : begin + plays;
        Stretch& s = stretches[stretchCount];
        s.grain = grains[k];
        s.begin = begin;
        s.end = std::min (freeFrom[k], n);
        s.next = lastStretch[k];
        lastStretch[k] = stretchCount++;
    };

    for (int k = 0; k < kMaxGrains; ++k)
    {
        lastStretch[k] = -1;
        freeFrom[k] = 0;
        if (k < playingEnd && grains[k].active)
            open (k, 0);
    }

    // As process schedules: the countdown reaches 1 before the sample that starts the next
    // grain, and a start takes the first index free at that sample.
    int at = 0;
    while (! frozen)
    {
        const int quiet = std::max (countdown - 1, 0);
        if (quiet >= n - at)
        {
            countdown -= n - at;
            break;
        }
        countdown -= quiet;
        at += quiet;
        for (int k = 0; k < kMaxGrains; ++k)
            grains[k].active = freeFrom[k] > at;
        const int k = startGrain();
        if (k >= 0)
            open (k, at);
        if (++at == n)
            break;
    }

    // Each index's last stretch leaves its record as process would: aged by the samples played,
    // playing on where it reaches past the block.
    int end = 0;
    for (int k = 0; k < kMaxGrains; ++k)
    {
        if (lastStretch[k] < 0)
            continue;
        const Stretch& s = stretches[lastStretch[k]];
        Grain& g = grains[k];
        g = s.grain;
        g.active = freeFrom[k] > n;
        g.age = s.grain.age + (float) ((g.active ? n : freeFrom[k]) - s.begin);
        if (g.active)
            end = k + 1;
    }
    playingEnd = end;
}

void Dust::sumStretches()
{
    const Ring& left = rings[0];
    const Ring& right = rings[1];
    const int32_t mask = left.mask;
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 top = _mm_set1_ps ((float) (mask - 3));
    const __m128 pi = _mm_set1_ps (kPi);
    const __m128 half = _mm_set1_ps (0.5f);
    const __m128i step = _mm_setr_epi32 (0, 1, 2, 3);
    const float* bL = left.buffer.data();
    const float* bR = right.buffer.data();

    // Samples i .. i + 3 of one grain (those before end) into the sums, as process adds them.
    const auto add = [this, half] (int i, int end, __m128 readL, __m128 readR, __m128 e, __m128 gainL, __m128 gainR) {
        const __m128 v = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_add_ps (readL, readR), half), e), e);
        const __m128 toL = _mm_mul_ps (v, gainL);
        const __m128 toR = _mm_mul_ps (v, gainR);
        if (i + 4 <= end)
        {
            _mm_storeu_ps (sumL + i, _mm_add_ps (_mm_loadu_ps (sumL + i), toL));
            _mm_storeu_ps (sumR + i, _mm_add_ps (_mm_loadu_ps (sumR + i), toR));
            return;
        }
        alignas (16) float l[4], r[4];
        _mm_store_ps (l, toL);
        _mm_store_ps (r, toR);
        for (int j = 0; j < end - i; ++j)
        {
            sumL[i + j] += l[j];
            sumR[i + j] += r[j];
        }
    };

    // Index by index, so that every sample sums its grains in the order process does.
    for (int k = 0; k < kMaxGrains; ++k)
    {
        for (int s = lastStretch[k]; s >= 0; s = stretches[s].next)
        {
            const Stretch& st = stretches[s];
            const Grain& g = st.grain;
            const __m128 length = _mm_set1_ps (g.length);
            const __m128 offset = _mm_set1_ps (g.offset);
            const __m128 speed = _mm_set1_ps (g.speed);
            const __m128 gainL = _mm_set1_ps (g.gainL);
            const __m128 gainR = _mm_set1_ps (g.gainR);

            // Four consecutive samples of the grain side by side, each lane with process's
            // operations for its sample; lanes past the stretch are not heard.
            for (int i = st.begin; i < st.end; i += 4)
            {
                const __m128 a = _mm_add_ps (_mm_set1_ps (g.age), _mm_cvtepi32_ps (_mm_add_epi32 (_mm_set1_epi32 (i - st.begin), step)));
                const __m128 e = maths::sin (_mm_div_ps (_mm_mul_ps (a, pi), length));
                const __m128 d = _mm_max_ps (one, _mm_add_ps (_mm_sub_ps (offset, _mm_mul_ps (speed, a)), a));
                const __m128 p = _mm_min_ps (top, _mm_max_ps (one, d));
                const __m128i whole = _mm_cvttps_epi32 (p);
                const __m128 t = _mm_sub_ps (p, _mm_cvtepi32_ps (whole));

                // The write position after sample i's push.
                const __m128i w = _mm_add_epi32 (_mm_set1_epi32 (blockWrite + i + 1), step);
                const __m128i mv = _mm_set1_epi32 (mask);
                const __m128i oldest = _mm_and_si128 (_mm_sub_epi32 (_mm_sub_epi32 (w, whole), _mm_set1_epi32 (2)), mv);
                const __m128i straight = _mm_and_si128 (_mm_cmpgt_epi32 (whole, _mm_set1_epi32 (1)),
                                                        _mm_cmplt_epi32 (oldest, _mm_set1_epi32 (mask - 2)));
                // Mostly the whole part stays put over the four samples, so the four reads lie
                // one sample apart: then the loads at the first read and the next three are
                // already the four samples of each lane, side by side.
                const __m128i apart = _mm_cmpeq_epi32 (oldest, _mm_add_epi32 (_mm_shuffle_epi32 (oldest, 0), step));
                if (_mm_movemask_epi8 (_mm_and_si128 (straight, apart)) == 0xffff)
                {
                    const float* l = bL + _mm_cvtsi128_si32 (oldest);
                    const float* r = bR + _mm_cvtsi128_si32 (oldest);
                    const __m128 readL = Ring::cubicCombine (_mm_loadu_ps (l), _mm_loadu_ps (l + 1), _mm_loadu_ps (l + 2),
                                                             _mm_loadu_ps (l + 3), t);
                    const __m128 readR = Ring::cubicCombine (_mm_loadu_ps (r), _mm_loadu_ps (r + 1), _mm_loadu_ps (r + 2),
                                                             _mm_loadu_ps (r + 3), t);
                    add (i, st.end, readL, readR, e, gainL, gainR);
                    continue;
                }
                __m128 nL[4], nR[4];
                alignas (16) int32_t at[4];
                if (_mm_movemask_epi8 (straight) == 0xffff)
                {
                    _mm_store_si128 ((__m128i*) at, oldest);
                    for (int j = 0; j < 4; ++j)
                    {
                        nL[j] = _mm_loadu_ps (bL + at[j]);
                        nR[j] = _mm_loadu_ps (bR + at[j]);
                    }
                }
                else
                {
                    alignas (16) int32_t wAt[4];
                    _mm_store_si128 ((__m128i*) at, whole);
                    _mm_store_si128 ((__m128i*) wAt, w);
                    for (int j = 0; j < 4; ++j)
                    {
                        const int32_t newer = std::max (at[j], (int32_t) 2) - 1;
                        nL[j] = left.neighboursAt (wAt[j] & mask, at[j], newer);
                        nR[j] = right.neighboursAt (wAt[j] & mask, at[j], newer);
                    }
                }
                add (i, st.end, cubicLanes (nL[0], nL[1], nL[2], nL[3], t), cubicLanes (nR[0], nR[1], nR[2], nR[3], t),
                     e, gainL, gainR);
            }
        }
    }
}

void Dust::processGrainwise (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    blockWrite = rings[0].writeIndex;
    for (int i = 0; i < numSamples; ++i)
    {
        rings[0].push (inL[i]);
        rings[1].push (inR[i]);
    }

    scheduleBlock (numSamples);
    std::fill (sumL, sumL + numSamples, 0.0f);
    std::fill (sumR, sumR + numSamples, 0.0f);
    sumStretches();

    const float norm = 1.4f / std::sqrt (std::max (density * grainLength / fs, 1.0f));
    for (int i = 0; i < numSamples; ++i)
    {
        sumL[i] *= norm;
        sumR[i] *= norm;
    }
    fdn.processBlock (sumL, sumR, outL, outR, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        outL[i] = 0.55f * sumL[i] + outL[i];
        outR[i] = 0.55f * sumR[i] + outR[i];
    }
}
} // namespace qv
