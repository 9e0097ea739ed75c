#include "reverbs/Plate.h"

#include <algorithm>
#include <cmath>

#include "reverbs/Maths.h"
#include "reverbs/RingAllpass.h"

namespace qv
{
namespace
{
constexpr float kDesignRate = 29761.0f;
/** Sum of the eight tank lengths at the design rate: one full pass through the figure eight. */
constexpr float kTankLoop = 21589.0f;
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
    bandwidth = 0.25f + 0.7495f * p.shapeB;
    excursion = (2.0f * p.modDepth + 0.3f) * targetScale * 16.0f;
    modRateHz = p.modRateHz;
}

void Plate::runTankHalf (int h, float apLength, float delayLength, float ap2Length, float delay2Length,
                         float lfo, float in)
{
    const float sc = scale;
    const float a = ringAllpass (tankAp[h][0], apLength * sc + lfo * excursion + excursion + 2.0f, -0.7f, in);
    tankDelay[h][0].push (a);
    float b = tankDelay[h][0].tap (std::max ((int) (delayLength * sc), 1));
    b = damping[h].process (b) * decayGain;
    const float e = ringAllpass (tankAp[h][1], ap2Length * sc, 0.5f, b);
    tankDelay[h][1].push (e);
    tankOut[h] = tankDelay[h][1].tap (std::max ((int) (delay2Length * sc), 1));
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

    const auto skip = [numSamples] (Ring& r) { r.writeIndex = (r.writeIndex + numSamples) & r.mask; };
    for (Ring& r : inputAp)
        skip (r);
    for (int h = 0; h < 2; ++h)
        for (int j = 0; j < 2; ++j)
        {
            skip (tankAp[h][j]);
            skip (tankDelay[h][j]);
        }
}

void Plate::process (float inL, float inR, float& outL, float& outR)
{
    scale = scale + (targetScale - scale) * 0.0008f;
    const float sc = scale;
    const auto tap = [sc] (const Ring& r, float length) {
        return r.tap (std::max ((int) (length * sc), 1));
    };

    const float x = frozen ? 0.0f : (inL + inR) * 0.5f;

    bandwidthState = bandwidthState + (x - bandwidthState) * bandwidth;
    float u = bandwidthState;

    const float g1 = 0.75f * inputDiffusion;
    const float g2 = 0.625f * inputDiffusion;
    u = ringAllpass (inputAp[0], 142.0f * sc, g1, u);
    u = ringAllpass (inputAp[1], 107.0f * sc, g1, u);
    u = ringAllpass (inputAp[2], 379.0f * sc, g2, u);
    u = ringAllpass (inputAp[3], 277.0f * sc, g2, u);
    const float t = u;

    advanceModulation();
    const float sL = maths::sinCycles (lfoPhase[0]);
    const float sR = maths::sinCycles (lfoPhase[1]);

    // Left half, fed by the right half's previous output; then the right half, fed by the left
    // half's output of this sample.
    runTankHalf (0, 672.0f, 4453.0f, 1800.0f, 3720.0f, sL, t + decayGain * tankOut[1]);
    runTankHalf (1, 908.0f, 4217.0f, 2656.0f, 3163.0f, sR, t + decayGain * tankOut[0]);

    const Ring& l1 = tankDelay[0][0];
    const Ring& l2 = tankDelay[0][1];
    const Ring& la = tankAp[0][1];
    const Ring& r1 = tankDelay[1][0];
    const Ring& r2 = tankDelay[1][1];
    const Ring& ra = tankAp[1][1];

    outL = 0.6f * (tap (r1, 266.0f) + tap (r1, 2974.0f) - tap (ra, 1913.0f) + tap (r2, 1996.0f)
                   - tap (l1, 1990.0f) - tap (la, 187.0f) - tap (l2, 1066.0f));
    outR = 0.6f * (tap (l1, 353.0f) + tap (l1, 3627.0f) - tap (la, 1228.0f) + tap (l2, 2673.0f)
                   - tap (r1, 2111.0f) - tap (ra, 335.0f) - tap (r2, 121.0f));
}
} // namespace qv
