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

/** A grain lasts kShortestGrain to kShortestGrain + kGrainLengths mean grain lengths. */
constexpr float kShortestGrain = 0.6f;
constexpr float kGrainLengths = 0.8f;
/** A grain's speed lies within 1 +- kDetune. */
constexpr float kDetune = 0.006f;
/** Every read starts this many samples further back than its grain is long, so that the grain
    never overtakes the write position. */
constexpr float kReadLead = 2.0f;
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
    memory.begin();
    fdn.prepare (memory, sampleRate, ms::hall, 2.6f);
    // 3.2 s holds the furthest grain: 1.5 s of spread plus the longest grain, with its drift.
    for (Ring& ring : rings)
        memory.place (ring, (int) ((double) fs * 3.2) + 4);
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
    g->length = (kShortestGrain + kGrainLengths * u1) * grainLength;
    g->offset = (g->length + kReadLead) + u2 * spread;
    g->age = 0.0f;
    g->speed = 1.0f + kDetune * (2.0f * u3 - 1.0f);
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

void Dust::idle (int numSamples)
{
    // Silence into a cleared cloud stays exactly zero: the grains read zeros from the source and
    // the network hears nothing. What runs on is the grain schedule with its random draws, the
    // grains' ages and the positions, glides and phases of the rings and the network.
    for (Ring& ring : rings)
        ring.skip (numSamples);
    fdn.idle (numSamples);
    for (int done = 0; done < numSamples; done += kMaxBlock)
        scheduleBlock (std::min (kMaxBlock, numSamples - done));
}

int Dust::maxBlock() const
{
    // A piece's pushes all come before its reads. The read of sample i reaches whole + 2 samples
    // back from the write position after push i, and the pushes up to the piece's end must not
    // have come round to it: numSamples <= mask - whole for every read. A grain's read starts at
    // its offset and drifts by 1 - speed a sample, so it lies at most kDetune times the grain's
    // length past the offset; a new grain's offset is at most its longest length plus kReadLead
    // plus the spread.
    const auto furthestRead = [] (double offset, double length) { return offset + (double) kDetune * length; };
    double furthest = 0.0;
    if (! frozen)
    {
        const double longest = (double) (kShortestGrain + kGrainLengths) * (double) grainLength;
        furthest = furthestRead (longest + (double) kReadLead + (double) spread, longest);
    }
    for (int k = 0; k < playingEnd; ++k)
        if (grains[k].active)
            furthest = std::max (furthest, furthestRead (grains[k].offset, grains[k].length));
    const double limit = (double) rings[0].mask - furthest * (1.0 + kRoundingMargin);
    // One sample is always exact: a read never reaches past mask - 3.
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

    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (numSamples - done, maxBlock());
        processGrainwise (inL + done, inR + done, outL + done, outR + done, n);
        done += n;
    }
}

void Dust::resetAfter (int k)
{
    // Back to the clocks the block started from, on by k + 1 samples, then cleared: the grain
    // schedule and the network's clocks never depend on the signal, so idle moves them on
    // exactly as the block did.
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

    // Normalised by the root of the mean number of overlapping grains, the cloud feeds the
    // network and is heard along with it.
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

void Dust::scheduleBlock (int n)
{
    stretchCount = 0;
    openPlaying (n);
    startDue (n);
    closeRecords (n);
}

void Dust::open (int k, int begin, int n)
{
    const int plays = samplesLeft (grains[k]);
    freeFrom[k] = plays > n - begin ? n + 1 : begin + plays;
    Stretch& s = stretches[stretchCount];
    s.grain = grains[k];
    s.begin = begin;
    s.end = std::min (freeFrom[k], n);
    s.next = lastStretch[k];
    lastStretch[k] = stretchCount++;
}

void Dust::openPlaying (int n)
{
    for (int k = 0; k < kMaxGrains; ++k)
    {
        lastStretch[k] = -1;
        freeFrom[k] = 0;
        if (k < playingEnd && grains[k].active)
            open (k, 0, n);
    }
}

void Dust::startDue (int n)
{
    // The countdown reaches 1 before the sample that starts the next grain, and a start takes the
    // first index free at that sample. Frozen, the countdown stands still.
    for (int at = 0; ! frozen && at < n; ++at)
    {
        const int quiet = std::max (countdown - 1, 0);
        if (quiet >= n - at)
        {
            countdown -= n - at;
            return;
        }
        countdown -= quiet;
        at += quiet;
        for (int k = 0; k < kMaxGrains; ++k)
            grains[k].active = freeFrom[k] > at;
        const int k = startGrain();
        if (k >= 0)
            open (k, at, n);
    }
}

void Dust::closeRecords (int n)
{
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
    // Index by index, so that every sample sums its grains in index order.
    for (int k = 0; k < kMaxGrains; ++k)
        for (int s = lastStretch[k]; s >= 0; s = stretches[s].next)
            addStretch (stretches[s]);
}

void Dust::addStretch (const Stretch& st)
{
    const Grain& g = st.grain;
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
