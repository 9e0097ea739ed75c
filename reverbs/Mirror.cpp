#include "reverbs/Mirror.h"

#include <numbers>

#include "reverbs/Simd.h"

#include "reverbs/DelayTables.h"
#include "reverbs/Lanes.h"
#include "reverbs/Maths.h"

namespace qv
{
namespace
{
/** Levels of the reversed heads and of the forward reverb mixed in with them. */
constexpr float kReversedLevel = 1.1f;
constexpr float kForwardLevel = 0.12f;
/** Share of the way to a new segment length the window moves each sample (a time constant of
    2000 samples). */
constexpr float kWindowGlide = 0.0005f;
} // namespace

void Mirror::prepare (double sampleRate)
{
    fs = (float) sampleRate;
    wideSines = maths::wideAvailable();
    // Ring sizes cover the largest size factor set can choose (2.2) plus margin.
    memory.begin();
    fdn.prepare (memory, sampleRate, ms::hall, 2.6f);

    // A head reads up to twice the longest segment (2.02 s) back; 4.4 s leaves room at any rate.
    for (Ring& ring : rings)
        memory.place (ring, (int) ((double) fs * 4.4) + 4);
}

void Mirror::reset()
{
    clearSignal();
    phase = 0.0f;
}

void Mirror::clearSignal()
{
    fdn.reset();
    for (Ring& ring : rings)
        ring.clear();
}

void Mirror::set (const AlgoParams& p)
{
    fdn.set (p.decaySeconds, 0.8f + (2.2f - 0.8f) * p.size, p.dampHz, p.bassMult, p.modDepth,
             p.modRateHz, p.shapeB, p.freeze);
    targetWindow = (0.12f + 1.9f * p.shapeA) * fs;
}

void Mirror::saveClocks() { blockStart = { fdn.clocks(), phase, window }; }

void Mirror::restoreClocks()
{
    fdn.restore (blockStart.network);
    phase = blockStart.phase;
    window = blockStart.window;
}

void Mirror::render (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    alignas (16) float yL[kMaxBlock];
    alignas (16) float yR[kMaxBlock];
    fdn.processBlock (inL, inR, yL, yR, numSamples);
    runHeadsBlock (yL, yR, outL, outR, numSamples);
}

void Mirror::runHeadsBlock (const float* yL, const float* yR, float* outL, float* outR, int n)
{
    // Stage by stage: the heads' phases sample by sample, their fades and delays four samples at
    // a time, then the capture and the reads sample by sample.
    const int padded = (n + 3) & ~3;
    alignas (16) float hA[kMaxBlock];
    alignas (16) float hB[kMaxBlock];
    alignas (16) float windows[kMaxBlock];
    for (int i = 0; i < n; ++i)
    {
        advanceHeads();
        hA[i] = phase;
        hB[i] = wrapPhase (phase + 0.5f);
        windows[i] = window;
    }
    for (int i = n; i < padded; ++i)
        hA[i] = hB[i] = windows[i] = 0.0f;

    alignas (16) float gA[kMaxBlock];
    alignas (16) float gB[kMaxBlock];
    alignas (16) float dA[kMaxBlock];
    alignas (16) float dB[kMaxBlock];
    const __m128 pi = _mm_set1_ps (std::numbers::pi_v<float>);
    const __m128 two = _mm_set1_ps (2.0f);
    for (int i = 0; i < padded; i += 4)
    {
        _mm_store_ps (gA + i, _mm_mul_ps (pi, _mm_load_ps (hA + i)));
        _mm_store_ps (gB + i, _mm_mul_ps (pi, _mm_load_ps (hB + i)));
    }
    // Half a cycle apart, the two half sines sum to constant power; each is silent as its head
    // jumps back to the newest sample. The same bits either way.
    if (wideSines)
    {
        maths::sinWide (gA, gA, padded);
        maths::sinWide (gB, gB, padded);
    }
    else
    {
        maths::sin (gA, gA, padded);
        maths::sin (gB, gB, padded);
    }
    // The delay grows by two samples per sample while the write position moves on by one, so
    // each head walks backwards through the last segment at normal speed.
    for (int i = 0; i < padded; i += 4)
    {
        const __m128 a = _mm_load_ps (hA + i);
        const __m128 b = _mm_load_ps (hB + i);
        const __m128 w = _mm_load_ps (windows + i);
        _mm_store_ps (dA + i, atLeast (_mm_add_ps (_mm_mul_ps (_mm_mul_ps (two, a), w), two), 1.0f));
        _mm_store_ps (dB + i, atLeast (_mm_add_ps (_mm_mul_ps (_mm_mul_ps (two, b), w), two), 1.0f));
    }

    const Ring* const heads[4] { &rings[0], &rings[0], &rings[1], &rings[1] };
    const __m128 limits = readLimits<4> (heads);
    for (int i = 0; i < n; ++i)
    {
        rings[0].push (yL[i]);
        rings[1].push (yR[i]);
        // The four reads at once, lanes: left at dA and dB, then right.
        const __m128 r = readLanes<4> (heads, _mm_setr_ps (dA[i], dB[i], dA[i], dB[i]), limits);
        alignas (16) float v[4];
        _mm_store_ps (v, _mm_mul_ps (_mm_setr_ps (gA[i], gB[i], gA[i], gB[i]), r));
        const float sumL = v[0] + v[1];
        const float sumR = v[2] + v[3];
        outL[i] = kReversedLevel * sumL + kForwardLevel * yL[i];
        outR[i] = kReversedLevel * sumR + kForwardLevel * yR[i];
    }
}

void Mirror::idle (int numSamples)
{
    fdn.idle (numSamples);
    for (Ring& ring : rings)
        ring.skip (numSamples);
    for (int i = 0; i < numSamples; ++i)
        advanceHeads();
}

void Mirror::advanceHeads()
{
    // A new segment length glides in, so the heads never jump when shapeA moves.
    window = window + (targetWindow - window) * kWindowGlide;

    stepPhase (phase, 1.0f / window);
}
} // namespace qv
