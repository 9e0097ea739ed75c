#include "reverbs/Plate.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <xmmintrin.h>

#include "reverbs/Maths.h"
#include "reverbs/RingAllpass.h"

namespace qv
{
namespace
{
constexpr float kDesignRate = 29761.0f;
/** Sum of the eight tank lengths at the design rate: one full pass through the figure eight. */
constexpr float kTankLoop = 21589.0f;

/** Lengths at the design rate. */
constexpr float kInputLength[4] { 142.0f, 107.0f, 379.0f, 277.0f };

struct HalfLengths
{
    float ap, delay, ap2, delay2;
};
constexpr HalfLengths kHalf[2] { { 672.0f, 4453.0f, 1800.0f, 3720.0f }, { 908.0f, 4217.0f, 2656.0f, 3163.0f } };

/** The published output taps of each side, in the order they are summed (their rings and signs
    are in process). */
constexpr float kOutTap[2][7] { { 266.0f, 2974.0f, 1913.0f, 1996.0f, 1990.0f, 187.0f, 1066.0f },
                                { 353.0f, 3627.0f, 1228.0f, 2673.0f, 2111.0f, 335.0f, 121.0f } };

/** The ring each output tap of kOutTap reads, as process names them: per side, the half and
    which ring of it (0 first delay, 1 second allpass, 2 second delay). */
struct TapRing
{
    int half, ring;
};
constexpr TapRing kOutRing[2][7] { { { 1, 0 }, { 1, 0 }, { 1, 1 }, { 1, 2 }, { 0, 0 }, { 0, 1 }, { 0, 2 } },
                                   { { 0, 0 }, { 0, 0 }, { 0, 1 }, { 0, 2 }, { 1, 0 }, { 1, 1 }, { 1, 2 } } };

const Ring& outputRing (const Plate& plate, int side, int k)
{
    const TapRing t = kOutRing[side][k];
    if (t.ring == 1)
        return plate.tankAp[t.half][1];
    return plate.tankDelay[t.half][t.ring / 2];
}

/** count pushes of v[0], v[1], ... (count at most the ring's length). */
inline void pushRun (Ring& r, const float* v, int count)
{
    const int32_t w = r.writeIndex;
    const int first = std::min (count, r.mask + 1 - w);
    std::copy (v, v + first, r.buffer.data() + w);
    std::copy (v + first, v + count, r.buffer.data());
    r.writeIndex = (w + count) & r.mask;
}

/** The ring slots s, s + 1, ... (wrapping) as one array long enough for count values rounded up
    to whole groups of four: the ring itself where they lie in order, else a copy in scratch. */
inline const float* slots (const Ring& r, int32_t s, int count, float* scratch)
{
    const int padded = (count + 3) & ~3;
    if (s + padded <= r.mask + 1)
        return r.buffer.data() + s;
    for (int k = 0; k < padded; ++k)
        scratch[k] = r.buffer[(size_t) ((s + k) & r.mask)];
    return scratch;
}

} // namespace

void Plate::prepare (double sampleRate)
{
    const float newFs = (float) sampleRate;

    // Keep the size last set but express it for the new rate, and start there instead of gliding:
    // the rings below are sized for the new rate, and a factor left over from a higher rate would
    // put the taps past their rings until the glide caught up.
    const float rateRatio = newFs / fs;
    targetScale = targetScale * rateRatio;
    excursion = excursion * rateRatio;
    scale = targetScale;
    fs = newFs;

    // Largest size factor (1.6) with margin.
    const float c = (fs / kDesignRate) * 1.7f;
    const auto size = [c] (float length, int pad) { return (int) (length * c) + pad; };

    memory.begin();
    memory.place (inputAp[0], size (142.0f, 76));
    memory.place (inputAp[1], size (107.0f, 76));
    memory.place (inputAp[2], size (379.0f, 76));
    memory.place (inputAp[3], size (277.0f, 76));
    // The modulated allpasses get extra room for their excursion.
    memory.place (tankAp[0][0], size (672.0f, 132));
    memory.place (tankAp[0][1], size (1800.0f, 76));
    memory.place (tankAp[1][0], size (908.0f, 132));
    memory.place (tankAp[1][1], size (2656.0f, 76));
    memory.place (tankDelay[0][0], size (4453.0f, 12));
    memory.place (tankDelay[0][1], size (3720.0f, 12));
    memory.place (tankDelay[1][0], size (4217.0f, 12));
    memory.place (tankDelay[1][1], size (3163.0f, 12));
    // The rings have new lengths: place every tap afresh.
    placedScale = std::numeric_limits<float>::quiet_NaN();

    reset();
}

void Plate::reset()
{
    for (Ring& r : inputAp)
        r.clear();
    for (int h = 0; h < 2; ++h)
    {
        tankAp[h][0].clear();
        tankAp[h][1].clear();
        tankDelay[h][0].clear();
        tankDelay[h][1].clear();
        damping[h].state = 0.0f;
        tankOut[h] = 0.0f;
    }
    bandwidthState = 0.0f;
}

void Plate::set (const AlgoParams& p)
{
    frozen = p.freeze;
    targetScale = (p.size + 0.6f) * (fs / kDesignRate);

    if (frozen)
        decayGain = 1.0f;
    else
        // The multiplier acts twice per half, four times per pass through the loop.
        decayGain = std::min (::exp10f (((kTankLoop * targetScale / fs) * 0.25f * -3.0f)
                                        / p.decaySeconds),
                              0.9995f);

    const float top = 0.49f * fs;
    const float fc = frozen ? top : std::min (std::max (p.dampHz, 10.0f), top);
    damping[0].setCutoff (fc, fs);
    damping[1].setCutoff (fc, fs);

    inputDiffusion = 0.45f + 0.55f * p.shapeA;
    // The input low-pass coefficient is given per sample at 48 kHz; other rates take the
    // coefficient with the same corner frequency.
    const float bandwidthAt48k = 0.25f + 0.7495f * p.shapeB;
    bandwidth = (float) (1.0 - std::pow (1.0 - (double) bandwidthAt48k, 48000.0 / (double) fs));
    excursion = (2.0f * p.modDepth + 0.3f) * targetScale * 16.0f;
    modRateHz = p.modRateHz;
}

void Plate::advanceModulation()
{
    // The right half's modulation runs slower so the two never move in step.
    lfoPhase[0] = lfoPhase[0] + (double) (modRateHz / fs);
    if (lfoPhase[0] >= 1.0)
        lfoPhase[0] -= 1.0;
    lfoPhase[1] = lfoPhase[1] + (double) ((0.83f * modRateHz) / fs);
    if (lfoPhase[1] >= 1.0)
        lfoPhase[1] -= 1.0;
}

void Plate::idle (int numSamples)
{
    // Silence into a cleared plate stays exactly zero everywhere: only the size glide, the
    // modulation and the write positions move on. Once the glide has stopped moving, it never
    // moves again.
    bool gliding = true;
    for (int n = 0; n < numSamples; ++n)
    {
        if (gliding)
        {
            const float next = scale + (targetScale - scale) * 0.0008f;
            gliding = next != scale;
            scale = next;
        }
        advanceModulation();
    }

    for (Ring& r : inputAp)
        r.skip (numSamples);
    for (int h = 0; h < 2; ++h)
        for (int j = 0; j < 2; ++j)
        {
            tankAp[h][j].skip (numSamples);
            tankDelay[h][j].skip (numSamples);
        }
}

void Plate::placeTaps()
{
    const float sc = scale;
    const auto tap = [sc] (float length) { return std::max ((int) (length * sc), 1); };
    // The unmodulated fractional reads, clamped and split as the cubic read does it.
    const auto split = [sc] (const Ring& r, float length) {
        const float p = std::min (std::max (length * sc, 1.0f), (float) (r.mask - 3));
        ReadPoint point;
        point.whole = (int32_t) p;
        point.fraction = p - (float) point.whole;
        point.newer = std::max (point.whole, (int32_t) 2) - 1;
        return point;
    };

    for (int j = 0; j < 4; ++j)
        inputRead[j] = split (inputAp[j], kInputLength[j]);
    for (int h = 0; h < 2; ++h)
    {
        tankRead[h] = split (tankAp[h][1], kHalf[h].ap2);
        delayTap[h][0] = tap (kHalf[h].delay);
        delayTap[h][1] = tap (kHalf[h].delay2);
    }
    for (int k = 0; k < 7; ++k)
    {
        outTap[0][k] = tap (kOutTap[0][k]);
        outTap[1][k] = tap (kOutTap[1][k]);
    }
    placedScale = sc;
}

void Plate::process (float inL, float inR, float& outL, float& outR)
{
    scale = scale + (targetScale - scale) * 0.0008f;
    // Every length but the modulated ones depends on the size alone: placed again only when the
    // glide has moved it.
    if (scale != placedScale)
        placeTaps();
    const float sc = scale;

    const float x = frozen ? 0.0f : (inL + inR) * 0.5f;

    bandwidthState = bandwidthState + (x - bandwidthState) * bandwidth;
    float u = bandwidthState;

    // Each allpass reads its own ring before it pushes into it, and no ring is pushed twice in a
    // sample: all four reads of the input diffusers can be done at once, and so can the four of
    // the tank.
    alignas (16) float yIn[4];
    {
        const ReadPoint* q = inputRead;
        _mm_store_ps (yIn, cubicLanes (inputAp[0].neighbours (q[0].whole, q[0].newer),
                                  inputAp[1].neighbours (q[1].whole, q[1].newer),
                                  inputAp[2].neighbours (q[2].whole, q[2].newer),
                                  inputAp[3].neighbours (q[3].whole, q[3].newer),
                                  _mm_setr_ps (q[0].fraction, q[1].fraction, q[2].fraction, q[3].fraction)));
    }

    const float gIn[4] { 0.75f * inputDiffusion, 0.75f * inputDiffusion, 0.625f * inputDiffusion,
                         0.625f * inputDiffusion };
    for (int j = 0; j < 4; ++j)
    {
        const float y = yIn[j];
        const float v = u + gIn[j] * y;
        inputAp[j].push (v);
        u = y - gIn[j] * v;
    }
    const float t = u;

    advanceModulation();
    float lfo[2];
    maths::sinCycles (lfoPhase, lfo, 2);

    // The modulated reads, split as the cubic read splits them.
    ReadPoint moving[2];
    for (int h = 0; h < 2; ++h)
    {
        float p = kHalf[h].ap * sc + lfo[h] * excursion + excursion + 2.0f;
        p = std::min (std::max (p, 1.0f), (float) (tankAp[h][0].mask - 3));
        moving[h].whole = (int32_t) p;
        moving[h].fraction = p - (float) moving[h].whole;
        moving[h].newer = std::max (moving[h].whole, (int32_t) 2) - 1;
    }
    alignas (16) float yTank[4]; // modulated left, modulated right, second left, second right
    _mm_store_ps (yTank, cubicLanes (tankAp[0][0].neighbours (moving[0].whole, moving[0].newer),
                                tankAp[1][0].neighbours (moving[1].whole, moving[1].newer),
                                tankAp[0][1].neighbours (tankRead[0].whole, tankRead[0].newer),
                                tankAp[1][1].neighbours (tankRead[1].whole, tankRead[1].newer),
                                _mm_setr_ps (moving[0].fraction, moving[1].fraction, tankRead[0].fraction,
                                             tankRead[1].fraction)));

    // Left half, fed by the right half's previous output; then the right half, fed by the left
    // half's output of this sample.
    for (int h = 0; h < 2; ++h)
    {
        const float in = t + decayGain * tankOut[1 - h];
        const float ya = yTank[h];
        const float va = in + -0.7f * ya;
        tankAp[h][0].push (va);
        tankDelay[h][0].push (ya - -0.7f * va);
        float b = tankDelay[h][0].tap (delayTap[h][0]);
        b = damping[h].process (b) * decayGain;

        const float y = yTank[2 + h];
        const float v = b + 0.5f * y;
        tankAp[h][1].push (v);
        tankDelay[h][1].push (y - 0.5f * v);
        tankOut[h] = tankDelay[h][1].tap (delayTap[h][1]);
    }

    const Ring& l1 = tankDelay[0][0];
    const Ring& l2 = tankDelay[0][1];
    const Ring& la = tankAp[0][1];
    const Ring& r1 = tankDelay[1][0];
    const Ring& r2 = tankDelay[1][1];
    const Ring& ra = tankAp[1][1];
    const int32_t* oL = outTap[0];
    const int32_t* oR = outTap[1];

    outL = 0.6f * (r1.tap (oL[0]) + r1.tap (oL[1]) - ra.tap (oL[2]) + r2.tap (oL[3]) - l1.tap (oL[4])
                   - la.tap (oL[5]) - l2.tap (oL[6]));
    outR = 0.6f * (l1.tap (oR[0]) + l1.tap (oR[1]) - la.tap (oR[2]) + l2.tap (oR[3]) - r1.tap (oR[4])
                   - ra.tap (oR[5]) - r2.tap (oR[6]));
}

int Plate::blockLimit (float sc) const
{
    const auto tap = [sc] (float length) { return std::max ((int) (length * sc), 1); };
    const auto newer = [sc] (const Ring& r, float length) {
        const float p = std::min (std::max (length * sc, 1.0f), (float) (r.mask - 3));
        return std::max ((int32_t) p, (int32_t) 2) - 1;
    };

    // The diffusers and the second allpasses of the tank run four samples at a time, which is
    // exact only where each reads at least four samples back.
    for (int j = 0; j < 4; ++j)
        if (newer (inputAp[j], kInputLength[j]) < 4)
            return 1;
    for (int h = 0; h < 2; ++h)
        if (newer (tankAp[h][1], kHalf[h].ap2) < 4)
            return 1;

    int limit = kMaxBlock;

    // A block reads every modulated position before it pushes into that ring: the shortest
    // read must reach back past the block. The sine lies in [-1, 1], so the position is never
    // shorter than the unmodulated length plus two (plus twice the excursion, were it negative);
    // one sample less is counted for the roundings of the sum.
    for (int h = 0; h < 2; ++h)
    {
        const float lowest = kHalf[h].ap * sc + 2.0f * std::min (excursion, 0.0f) + 1.0f;
        if (! (lowest >= 1.0f))
            return 1;
        const int32_t reach = (int32_t) std::min (lowest, (float) (tankAp[h][0].mask - 3)) - 1;
        limit = std::min (limit, (int) reach);
    }

    // Read before the block's pushes, so from before the block: the first delays' taps and the
    // cross-feeds (each tap reads what was pushed tap - 1 samples before; the left half takes the
    // right half's output of the sample before, one more).
    limit = std::min (limit, tap (kHalf[1].delay2));
    limit = std::min (limit, tap (kHalf[0].delay2) - 1);
    limit = std::min (limit, tap (kHalf[0].delay) - 1);
    limit = std::min (limit, tap (kHalf[1].delay) - 1);

    // Those taps must reach no further back than the ring holds.
    for (int h = 0; h < 2; ++h)
        for (int j = 0; j < 2; ++j)
            if (tap (j == 0 ? kHalf[h].delay : kHalf[h].delay2) > tankDelay[h][j].mask + 1)
                return 1;

    // The output taps are read after all of the block's pushes into their rings: what the first
    // sample of the block reads must not have been overwritten by the last one.
    const auto keep = [&limit, &tap] (const Ring& r, float length) {
        limit = std::min (limit, r.mask + 2 - tap (length));
    };
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < 7; ++k)
            keep (outputRing (*this, side, k), kOutTap[side][k]);

    return std::max (limit, 1);
}

int Plate::maxBlock() const
{
    // While the size glides, processBlock runs process sample by sample, exact for any length.
    if (scale + (targetScale - scale) * 0.0008f != scale)
        return kMaxBlock;
    return blockLimit (scale);
}

void Plate::processBlock (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    blockStart.scale = scale;
    blockStart.lfoPhase[0] = lfoPhase[0];
    blockStart.lfoPhase[1] = lfoPhase[1];
    blockStart.length = numSamples;

    // Stage by stage only where the size stands still: then every tap stays where it is for the
    // whole block.
    const bool still = scale + (targetScale - scale) * 0.0008f == scale;
    if (still && numSamples >= 2 && numSamples <= blockLimit (scale))
    {
        processStages (inL, inR, outL, outR, numSamples);
        return;
    }
    for (int i = 0; i < numSamples; ++i)
        Plate::process (inL[i], inR[i], outL[i], outR[i]);
}

void Plate::resetAfter (int k)
{
    // Back to the clocks the block started from, then on by k + 1 samples of a cleared plate.
    for (Ring& r : inputAp)
        r.skip (-blockStart.length);
    for (int h = 0; h < 2; ++h)
        for (int j = 0; j < 2; ++j)
        {
            tankAp[h][j].skip (-blockStart.length);
            tankDelay[h][j].skip (-blockStart.length);
        }
    scale = blockStart.scale;
    lfoPhase[0] = blockStart.lfoPhase[0];
    lfoPhase[1] = blockStart.lfoPhase[1];
    Plate::reset();
    Plate::idle (k + 1);
}

void Plate::processStages (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    const int n = numSamples;
    const int padded = (n + 3) & ~3;
    if (scale != placedScale)
        placeTaps();
    const float sc = scale;

    // Everything the block takes from before it: the cross-feeds and the first delays' taps lie
    // in the rings already (see blockLimit).
    alignas (16) float scratch[2][kMaxBlock];
    alignas (16) float feed[2][kMaxBlock];
    alignas (16) float b[2][kMaxBlock];
    {
        const Ring& right2 = tankDelay[1][1];
        feed[0][0] = tankOut[1];
        const float* before = slots (right2, (right2.writeIndex + 1 - delayTap[1][1]) & right2.mask, n - 1, scratch[0]);
        std::copy (before, before + (n - 1), feed[0] + 1);
        const Ring& left2 = tankDelay[0][1];
        const float* same = slots (left2, (left2.writeIndex + 1 - delayTap[0][1]) & left2.mask, n, scratch[1]);
        std::copy (same, same + n, feed[1]);
        std::fill (feed[0] + n, feed[0] + padded, 0.0f);
        std::fill (feed[1] + n, feed[1] + padded, 0.0f);
        for (int h = 0; h < 2; ++h)
        {
            const Ring& d = tankDelay[h][0];
            const float* tapped = slots (d, (d.writeIndex + 1 - delayTap[h][0]) & d.mask, n, scratch[h]);
            std::copy (tapped, tapped + padded, b[h]);
        }
    }

    // The one-sample recursions: the input's bandwidth low-pass, both damping low-passes and the
    // modulation phases (in double). Independent of each other, they share one loop so that
    // their latencies overlap.
    alignas (16) float t[kMaxBlock];
    alignas (16) double phase[2][kMaxBlock];
    {
        const bool mute = frozen;
        const float bw = bandwidth;
        const float c0 = damping[0].coef;
        const float c1 = damping[1].coef;
        const float g = decayGain;
        const double step0 = (double) (modRateHz / fs);
        const double step1 = (double) ((0.83f * modRateHz) / fs);
        float s = bandwidthState;
        float s0 = damping[0].state;
        float s1 = damping[1].state;
        double p0 = lfoPhase[0];
        double p1 = lfoPhase[1];
        for (int k = 0; k < n; ++k)
        {
            const float x = mute ? 0.0f : (inL[k] + inR[k]) * 0.5f;
            s = s + (x - s) * bw;
            t[k] = s;
            s0 = s0 + (b[0][k] - s0) * c0;
            s1 = s1 + (b[1][k] - s1) * c1;
            b[0][k] = s0 * g;
            b[1][k] = s1 * g;
            p0 = p0 + step0;
            if (p0 >= 1.0)
                p0 -= 1.0;
            p1 = p1 + step1;
            if (p1 >= 1.0)
                p1 -= 1.0;
            phase[0][k] = p0;
            phase[1][k] = p1;
        }
        bandwidthState = s;
        damping[0].state = s0;
        damping[1].state = s1;
        lfoPhase[0] = p0;
        lfoPhase[1] = p1;
        std::fill (t + n, t + padded, 0.0f);
    }

    const float gIn[4] { 0.75f * inputDiffusion, 0.75f * inputDiffusion, 0.625f * inputDiffusion,
                         0.625f * inputDiffusion };
    for (int j = 0; j < 4; ++j)
        ringAllpassBlock (inputAp[j], inputRead[j].whole, inputRead[j].fraction, gIn[j], t, n);

    // The sines, four at a time.
    alignas (16) float lfo[2][kMaxBlock];
    for (int h = 0; h < 2; ++h)
    {
        std::fill (phase[h] + n, phase[h] + padded, 0.0);
        maths::sinCycles (phase[h], lfo[h], padded);
    }

    // Each half's modulated allpass and first delay: all reads of the block come before its
    // pushes.
    const __m128 decay = _mm_set1_ps (decayGain);
    const __m128 g1 = _mm_set1_ps (-0.7f);
    const __m128 exc = _mm_set1_ps (excursion);
    const __m128 two = _mm_set1_ps (2.0f);
    for (int h = 0; h < 2; ++h)
    {
        Ring& ap = tankAp[h][0];
        const __m128 length = _mm_set1_ps (kHalf[h].ap * sc);
        const __m128 limit = _mm_set1_ps ((float) (ap.mask - 3));
        const int32_t w0 = ap.writeIndex;
        const __m128i lane = _mm_setr_epi32 (0, 1, 2, 3);
        const __m128i mask = _mm_set1_epi32 (ap.mask);
        const __m128i lastRun = _mm_set1_epi32 (ap.mask - 3);
        alignas (16) float v[kMaxBlock];
        alignas (16) float out[kMaxBlock];
        for (int k = 0; k < padded; k += 4)
        {
            const __m128 p = _mm_add_ps (_mm_add_ps (_mm_add_ps (length, _mm_mul_ps (_mm_load_ps (lfo[h] + k), exc)), exc), two);
            alignas (16) int32_t whole[4];
            const __m128 fraction = splitPositions (p, limit, whole);
            const __m128i wholes = _mm_load_si128 (reinterpret_cast<const __m128i*> (whole));
            const __m128i oldest = _mm_and_si128 (_mm_sub_epi32 (_mm_add_epi32 (_mm_set1_epi32 (w0 + k), lane),
                                                                 _mm_add_epi32 (wholes, _mm_set1_epi32 (2))),
                                                  mask);
            // Where no lane's four samples wrap, each lane's are one load.
            const __m128i split = _mm_or_si128 (_mm_cmplt_epi32 (wholes, _mm_set1_epi32 (2)), _mm_cmpgt_epi32 (oldest, lastRun));
            __m128 r[4];
            if (_mm_movemask_epi8 (split) == 0)
            {
                alignas (16) int32_t at[4];
                _mm_store_si128 (reinterpret_cast<__m128i*> (at), oldest);
                for (int j = 0; j < 4; ++j)
                    r[j] = _mm_loadu_ps (ap.buffer.data() + at[j]);
            }
            else
                for (int j = 0; j < 4; ++j)
                    r[j] = ap.neighboursAt (w0 + k + j, whole[j], std::max (whole[j], (int32_t) 2) - 1);
            const __m128 y = cubicLanes (r, fraction);
            const __m128 in = _mm_add_ps (_mm_load_ps (t + k), _mm_mul_ps (decay, _mm_load_ps (feed[h] + k)));
            const __m128 va = _mm_add_ps (in, _mm_mul_ps (g1, y));
            _mm_store_ps (v + k, va);
            _mm_store_ps (out + k, _mm_sub_ps (y, _mm_mul_ps (g1, va)));
        }
        pushRun (ap, v, n);
        pushRun (tankDelay[h][0], out, n);
    }

    // Each half's second allpass and second delay.
    for (int h = 0; h < 2; ++h)
    {
        ringAllpassBlock (tankAp[h][1], tankRead[h].whole, tankRead[h].fraction, 0.5f, b[h], n);
        pushRun (tankDelay[h][1], b[h], n);
        tankOut[h] = tankDelay[h][1].tap (delayTap[h][1]);
    }

    // The fourteen output taps, four samples at a time.
    alignas (16) float tapScratch[7][kMaxBlock];
    float* const outs[2] { outL, outR };
    for (int side = 0; side < 2; ++side)
    {
        const float* run[7];
        for (int j = 0; j < 7; ++j)
        {
            const Ring& r = outputRing (*this, side, j);
            run[j] = slots (r, (r.writeIndex - n + 1 - outTap[side][j]) & r.mask, n, tapScratch[j]);
        }
        const __m128 gain = _mm_set1_ps (0.6f);
        float* o = outs[side];
        for (int k = 0; k < padded; k += 4)
        {
            __m128 sum = _mm_add_ps (_mm_loadu_ps (run[0] + k), _mm_loadu_ps (run[1] + k));
            sum = _mm_sub_ps (sum, _mm_loadu_ps (run[2] + k));
            sum = _mm_add_ps (sum, _mm_loadu_ps (run[3] + k));
            sum = _mm_sub_ps (sum, _mm_loadu_ps (run[4] + k));
            sum = _mm_sub_ps (sum, _mm_loadu_ps (run[5] + k));
            sum = _mm_sub_ps (sum, _mm_loadu_ps (run[6] + k));
            const __m128 y = _mm_mul_ps (gain, sum);
            if (k + 4 <= n)
                _mm_storeu_ps (o + k, y);
            else
            {
                alignas (16) float lanes[4];
                _mm_store_ps (lanes, y);
                std::copy (lanes, lanes + (n - k), o + k);
            }
        }
    }
}
} // namespace qv
