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

    // Intervals uniform between half and one and a half times the mean.
    const float u = draw();
    countdown = (int32_t) ((u + 0.5f) * (fs / density));

    // A full pool drops the start; only the interval draw was spent on it.
    Grain* g = std::find_if (grains, grains + kMaxGrains, [] (const Grain& x) { return ! x.active; });
    if (g == grains + kMaxGrains)
        return;

    const float u1 = draw();
    const float u2 = draw();
    const float u3 = draw();
    const float u4 = draw();
    g->active = true;
    playingEnd = std::max (playingEnd, (int) (g - grains) + 1);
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
}

void Dust::ageGrains (int numSamples)
{
    for (Grain& g : grains)
    {
        if (! g.active || numSamples <= 0)
            continue;
        // Ages are whole numbers, so stepping them one by one is exact and the grain ends after
        // the first step that reaches its length.
        const int toEnd = (int) std::max (1.0f, std::ceil (g.length - g.age));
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
    fdn.process (cL, cR, yL, yR);

    outL = 0.55f * cL + yL;
    outR = 0.55f * cR + yR;
}
} // namespace qv
