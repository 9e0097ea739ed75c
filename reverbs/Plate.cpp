#include "reverbs/Plate.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <xmmintrin.h>

#include "reverbs/Maths.h"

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

    inputAp[0].allocate (size (142.0f, 76));
    inputAp[1].allocate (size (107.0f, 76));
    inputAp[2].allocate (size (379.0f, 76));
    inputAp[3].allocate (size (277.0f, 76));
    // The modulated allpasses get extra room for their excursion.
    tankAp[0][0].allocate (size (672.0f, 132));
    tankAp[0][1].allocate (size (1800.0f, 76));
    tankAp[1][0].allocate (size (908.0f, 132));
    tankAp[1][1].allocate (size (2656.0f, 76));
    tankDelay[0][0].allocate (size (4453.0f, 12));
    tankDelay[0][1].allocate (size (3720.0f, 12));
    tankDelay[1][0].allocate (size (4217.0f, 12));
    tankDelay[1][1].allocate (size (3163.0f, 12));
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
} // namespace qv
