#include "reverbs/Drift.h"

#include <algorithm>
#include <cmath>

#include "reverbs/Simd.h"

#include "reverbs/DelayTables.h"
#include "reverbs/Lanes.h"
#include "reverbs/Maths.h"
#include "reverbs/SoftClip.h"

namespace qv
{
namespace
{
/** Rates of the wow and the flutter in Hz, and their shares of the wobble. */
constexpr float kWowHz = 0.33f;
constexpr float kFlutterHz = 6.3f;
constexpr float kWowShare = 0.8f;
constexpr float kFlutterShare = 0.2f;
/** The wobble's fixed delay and, at shapeA 1, its depth, in seconds. */
constexpr float kBaseDelaySeconds = 0.012f;
constexpr float kMaxDepthSeconds = 0.006f;
/** Level into the soft clip at no drive; the clip's output is divided by the same level (times
    the drive's), so small signals pass at unity gain. */
constexpr float kClipLevel = 0.6f;
} // namespace

void Drift::prepare (double sampleRate)
{
    fs = (float) sampleRate;
    wideSines = maths::wideAvailable();
    // The same float quotients the phases have always advanced by, divided once.
    wowStep = (double) (kWowHz / fs);
    flutterStep = (double) (kFlutterHz / fs);
    memory.begin();
    fdn.prepare (memory, sampleRate, ms::hall, 2.6f);
    // 60 ms holds the deepest wobble (12 ms base plus up to 12 ms swing) with room to spare.
    for (Ring& ring : rings)
        memory.place (ring, (int) ((double) fs * 0.06) + 4);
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
    depth = p.shapeA * kMaxDepthSeconds * fs;
    drive = p.shapeB;

    // More drive also means a darker, more worn tape.
    const float fc = std::min (std::max (std::pow (0.16f, p.shapeB) * 14000.0f, 10.0f), 0.45f * fs);
    for (Biquad& lp : lowPass)
        lp.setLowPass (fc, 0.6f, fs);
}

void Drift::saveClocks() { blockStart = { fdn.clocks(), wowPhase, flutterPhase }; }

void Drift::restoreClocks()
{
    fdn.restore (blockStart.network);
    wowPhase = blockStart.wowPhase;
    flutterPhase = blockStart.flutterPhase;
}

void Drift::render (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    alignas (16) float yL[kMaxBlock];
    alignas (16) float yR[kMaxBlock];
    fdn.processBlock (inL, inR, yL, yR, numSamples);
    runTapeBlock (yL, yR, outL, outR, numSamples);
}

void Drift::runTapeBlock (float* yL, float* yR, float* outL, float* outR, int n)
{
    // Stage by stage: the wobble's phases and sines, its delays, four samples at a time where
    // they do not depend on each other; the rings, and after them the low-passes, sample by
    // sample; the drive four samples at a time in between.
    const int padded = (n + 3) & ~3;
    alignas (32) double wow[kMaxBlock];
    alignas (32) double flutter[kMaxBlock];
    for (int i = 0; i < n; ++i)
    {
        advanceWobble();
        wow[i] = wowPhase;
        flutter[i] = flutterPhase;
    }
    for (int i = n; i < padded; ++i)
        wow[i] = flutter[i] = 0.0;

    alignas (16) float delays[kMaxBlock];
    const __m128 depths = _mm_set1_ps (depth);
    // Offset by the depth so that the swing only ever lengthens the 12 ms base.
    const __m128 base = _mm_set1_ps (kBaseDelaySeconds * fs + depth);
    alignas (16) float sines[2][kMaxBlock];
    // The same bits either way.
    if (wideSines)
    {
        maths::sinCyclesWide (wow, sines[0], padded);
        maths::sinCyclesWide (flutter, sines[1], padded);
    }
    else
    {
        maths::sinCycles (wow, sines[0], padded);
        maths::sinCycles (flutter, sines[1], padded);
    }
    for (int i = 0; i < padded; i += 4)
    {
        const __m128 sw = _mm_load_ps (sines[0] + i);
        const __m128 sf = _mm_load_ps (sines[1] + i);
        const __m128 m = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (kWowShare), sw), _mm_mul_ps (_mm_set1_ps (kFlutterShare), sf)),
                                     depths);
        _mm_store_ps (delays + i, atLeast (_mm_add_ps (base, m), 1.0f));
    }

    const Ring* const both[2] { &rings[0], &rings[1] };
    const __m128 limits = readLimits<2> (both);
    for (int i = 0; i < n; ++i)
    {
        rings[0].push (yL[i]);
        rings[1].push (yR[i]);
        alignas (16) float r[4];
        _mm_store_ps (r, readLanes<2> (both, _mm_set1_ps (delays[i]), limits));
        yL[i] = r[0];
        yR[i] = r[1];
    }
    for (int i = n; i < padded; ++i)
        yL[i] = yR[i] = 0.0f;

    // Unity gain for small signals; the more drive, the sooner the peaks are rounded off.
    const float q = 1.0f + 3.0f * drive;
    const float k = q * kClipLevel;
    for (float* y : { yL, yR })
        for (int i = 0; i < padded; i += 4)
            _mm_store_ps (y + i, _mm_div_ps (softClip (_mm_mul_ps (_mm_mul_ps (_mm_load_ps (y + i), _mm_set1_ps (q)),
                                                                   _mm_set1_ps (kClipLevel))),
                                             _mm_set1_ps (k)));

    for (int i = 0; i < n; ++i)
    {
        outL[i] = lowPass[0].process (yL[i]);
        outR[i] = lowPass[1].process (yR[i]);
    }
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
    stepPhase (wowPhase, wowStep);
    stepPhase (flutterPhase, flutterStep);
}
} // namespace qv
