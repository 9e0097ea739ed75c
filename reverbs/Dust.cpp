#include "reverbs/Dust.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "reverbs/Simd.h"

#include "reverbs/DelayTables.h"
#include "reverbs/Lanes.h"
#include "reverbs/Maths.h"

namespace qv
{
namespace
{
constexpr float kPi = std::numbers::pi_v<float>;

/** A read position is worked out in float from the grain's record in a few roundings, each within
    2^-24 of its result: a thousandth of the furthest reach covers them many times over. */
constexpr double kRoundingMargin = 1.0e-3;

/** The first count lanes of v added to sum[0 .. count). */
inline void accumulate (float* sum, __m128 v, int count)
{
    if (count == 4)
    {
        _mm_storeu_ps (sum, _mm_add_ps (_mm_loadu_ps (sum), v));
        return;
    }
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, v);
    for (int j = 0; j < count; ++j)
        sum[j] += lanes[j];
}
} // namespace

void Dust::prepare (double sampleRate)
{
    cloud.fs = (float) sampleRate;
    memory.begin();
    fdn.prepare (memory, sampleRate, ms::hall, 2.6f);
    // 3.2 s holds the furthest grain: 1.5 s of spread plus the longest grain, with its drift.
    for (Ring& ring : rings)
        memory.place (ring, (int) ((double) cloud.fs * 3.2) + 4);
    reset();
}

void Dust::reset()
{
    clearSignal();
    schedule.stop();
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
    cloud.grainLength = (0.02f + 0.23f * p.shapeA) * cloud.fs;
    cloud.density = 4.0f + 56.0f * p.shapeB;
    // Denser clouds also reach further back.
    cloud.spread = (0.1f + 1.4f * p.shapeB) * cloud.fs;
    cloud.frozen = p.freeze;
}

void Dust::idle (int numSamples)
{
    // Silence into a cleared cloud stays exactly zero: the grains read zeros from the source and
    // the network hears nothing. What runs on is the grain schedule with its random draws, the
    // grains' ages and the positions, glides and phases of the rings and the network.
    for (Ring& ring : rings)
        ring.skip (numSamples);
    fdn.idle (numSamples);
    for (int done = 0; done < numSamples; done += kMaxBlock)
        schedule.advance (std::min (kMaxBlock, numSamples - done), cloud, stretches);
}

int Dust::maxBlock() const
{
    // A block's pushes all come before its reads. The read of sample i reaches whole + 2 samples
    // back from the write position after push i, and the pushes up to the block's end must not
    // have come round to it: numSamples <= mask - whole for every read. A grain's read starts at
    // its offset and drifts by 1 - speed a sample, so it lies at most kDetune times the grain's
    // length past the offset; a new grain's offset is at most its longest length plus kReadLead
    // plus the spread.
    using G = GrainSchedule;
    const auto furthestRead = [] (double offset, double length) { return offset + (double) G::kDetune * length; };
    double furthest = 0.0;
    if (! cloud.frozen)
    {
        const double longest = (double) (G::kShortestGrain + G::kGrainLengths) * (double) cloud.grainLength;
        furthest = furthestRead (longest + (double) G::kReadLead + (double) cloud.spread, longest);
    }
    for (int k = 0; k < schedule.playingEnd; ++k)
    {
        const G::Grain& g = schedule.grains[k];
        if (g.active)
            furthest = std::max (furthest, furthestRead (g.offset, g.length));
    }
    const double limit = (double) rings[0].mask - furthest * (1.0 + kRoundingMargin);
    // One sample is always exact: a read never reaches past mask - 3.
    if (! (limit >= 2.0))
        return 1;
    return limit >= (double) kMaxBlock ? kMaxBlock : (int) limit;
}

void Dust::saveClocks()
{
    blockStart.schedule = schedule;
    blockStart.network = fdn.clocks();
}

void Dust::restoreClocks()
{
    fdn.restore (blockStart.network);
    schedule = blockStart.schedule;
}

void Dust::render (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    blockWrite = rings[0].writeIndex;
    for (int i = 0; i < numSamples; ++i)
    {
        rings[0].push (inL[i]);
        rings[1].push (inR[i]);
    }

    const int count = schedule.advance (numSamples, cloud, stretches);
    std::fill (sumL, sumL + numSamples, 0.0f);
    std::fill (sumR, sumR + numSamples, 0.0f);
    for (int s = 0; s < count; ++s)
        addStretch (stretches[s]);

    // Normalised by the root of the mean number of overlapping grains, the cloud feeds the
    // network and is heard along with it.
    const float norm = 1.4f / std::sqrt (std::max (cloud.density * cloud.grainLength / cloud.fs, 1.0f));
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

void Dust::addStretch (const GrainSchedule::Stretch& st)
{
    const GrainSchedule::Grain& g = st.grain;
    const __m128 length = _mm_set1_ps (g.length);
    const __m128 offset = _mm_set1_ps (g.offset);
    const __m128 speed = _mm_set1_ps (g.speed);
    const __m128 gainL = _mm_set1_ps (g.gainL);
    const __m128 gainR = _mm_set1_ps (g.gainR);
    const __m128i lane = _mm_setr_epi32 (0, 1, 2, 3);

    // Four successive samples of the grain side by side; lanes past the stretch are not heard.
    for (int i = st.begin; i < st.end; i += 4)
    {
        const __m128 a = _mm_add_ps (_mm_set1_ps (g.age), _mm_cvtepi32_ps (_mm_add_epi32 (_mm_set1_epi32 (i - st.begin), lane)));
        // The window: a half sine over the grain, squared below.
        const __m128 e = maths::sin (_mm_div_ps (_mm_mul_ps (a, _mm_set1_ps (kPi)), length));
        // The read point moves through the source at the grain's speed; sample i reads after its
        // push.
        const __m128 d = atLeast (_mm_add_ps (_mm_sub_ps (offset, _mm_mul_ps (speed, a)), a), 1.0f);
        // Both rings have the same length, so a position clamps and splits alike in both.
        const __m128 p = _mm_min_ps (_mm_set1_ps ((float) (rings[0].mask - 3)), d);
        const __m128i whole = _mm_cvttps_epi32 (p);
        const __m128 t = _mm_sub_ps (p, _mm_cvtepi32_ps (whole));
        const int32_t written = blockWrite + i + 1;
        const __m128 read = _mm_add_ps (readSuccessive (rings[0], written, whole, t), readSuccessive (rings[1], written, whole, t));
        const __m128 v = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (read, _mm_set1_ps (0.5f)), e), e);

        const int count = std::min (4, st.end - i);
        accumulate (sumL + i, _mm_mul_ps (v, gainL), count);
        accumulate (sumR + i, _mm_mul_ps (v, gainR), count);
    }
}
} // namespace qv
