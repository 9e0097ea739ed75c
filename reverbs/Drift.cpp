#include "reverbs/Drift.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

#include "reverbs/DelayTables.h"
#include "reverbs/Maths.h"
#include "reverbs/SoftClip.h"

namespace qv
{
void Drift::prepare (double sampleRate)
{
    fs = (float) sampleRate;
    // The same float quotients the phases have always advanced by, divided once.
    wowStep = (double) (0.33f / fs);
    flutterStep = (double) (6.3f / fs);
    fdn.prepare (sampleRate, ms::hall, 2.6f);
    // 60 ms holds the deepest wobble (12 ms base plus up to 12 ms swing) with room to spare.
    for (Ring& ring : rings)
        ring.allocate ((int) ((double) fs * 0.06) + 4);
}

void Drift::reset()
{
    fdn.reset();
    for (Ring& ring : rings)
        ring.clear();
    for (Biquad& lp : lowPass)
        lp.z1 = lp.z2 = 0.0f;
}

void Drift::set (const AlgoParams& p)
{
    fdn.set (p.decaySeconds, 0.8f + (2.4f - 0.8f) * p.size, p.dampHz, p.bassMult,
             std::min (p.modDepth + 0.5f, 1.0f), 0.6f * p.modRateHz, 0.7f, p.freeze);
    depth = p.shapeA * 0.006f * fs;
    drive = p.shapeB;

    // More drive also means a darker, more worn tape.
    const float fc = std::min (std::max (std::pow (0.16f, p.shapeB) * 14000.0f, 10.0f), 0.45f * fs);
    for (Biquad& lp : lowPass)
        lp.setLowPass (fc, 0.6f, fs);
}

void Drift::process (float inL, float inR, float& outL, float& outR)
{
    float yL = 0.0f, yR = 0.0f;
    fdn.process (inL, inR, yL, yR);
    runTape (yL, yR, outL, outR);
}

void Drift::processBlock (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    blockStart.network = fdn.clocks();
    blockStart.wowPhase = wowPhase;
    blockStart.flutterPhase = flutterPhase;
    blockStart.length = numSamples;

    alignas (16) float yL[kMaxBlock];
    alignas (16) float yR[kMaxBlock];
    fdn.processBlock (inL, inR, yL, yR, numSamples);
    for (int i = 0; i < numSamples; ++i)
        runTape (yL[i], yR[i], outL[i], outR[i]);
}

void Drift::resetAfter (int k)
{
    // Back to the clocks the block started from, on by k + 1 samples, then cleared; reset
    // restarts none of them.
    fdn.restore (blockStart.network);
    for (Ring& ring : rings)
        ring.skip (-blockStart.length);
    wowPhase = blockStart.wowPhase;
    flutterPhase = blockStart.flutterPhase;
    Drift::idle (k + 1);
    Drift::reset();
}

void Drift::runTape (float yL, float yR, float& outL, float& outR)
{
    advanceWobble();

    float sw = 0.0f, sf = 0.0f;
    maths::sinCycles (wowPhase, flutterPhase, sw, sf);
    const float m = (0.8f * sw + 0.2f * sf) * depth;

    rings[0].push (yL);
    rings[1].push (yR);

    // Offset by the depth so that the swing only ever lengthens the 12 ms base.
    const float d = std::max (0.012f * fs + depth + m, 1.0f);
    const Ring* const both[2] { &rings[0], &rings[1] };
    alignas (16) float r[4];
    _mm_store_ps (r, readLanes<2> (both, _mm_set1_ps (d), readLimits<2> (both)));
    const float rL = r[0];
    const float rR = r[1];

    // Unity gain for small signals; the more drive, the sooner the peaks are rounded off.
    const float q = 1.0f + 3.0f * drive;
    const float k = q * 0.6f;
    const float dL = softClip (rL * q * 0.6f) / k;
    const float dR = softClip (rR * q * 0.6f) / k;

    outL = lowPass[0].process (dL);
    outR = lowPass[1].process (dR);
}

void Drift::idle (int numSamples)
{
    fdn.idle (numSamples);
    for (Ring& ring : rings)
        ring.skip (numSamples);
    for (int i = 0; i < numSamples; ++i)
        advanceWobble();
}

void Drift::advanceWobble()
{
    wowPhase = wowPhase + wowStep;
    if (wowPhase >= 1.0)
        wowPhase -= 1.0;
    flutterPhase = flutterPhase + flutterStep;
    if (flutterPhase >= 1.0)
        flutterPhase -= 1.0;
}
} // namespace qv
