#include "reverbs/EarlyReflections.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "reverbs/Simd.h"

namespace qv
{
namespace
{
/** Tap times in ms of the left and right reflections at scale 1. */
constexpr float tL[12] { 4.3f,  7.9f,  11.3f, 15.7f, 19.1f, 23.9f,
                         29.3f, 34.7f, 41.1f, 47.3f, 55.9f, 63.1f };
constexpr float tR[12] { 5.1f,  8.7f,  12.9f, 14.3f, 21.7f, 25.3f,
                         31.9f, 37.1f, 43.7f, 51.3f, 58.1f, 66.7f };
/** Level of the low-passed reflections. */
constexpr float kOutputLevel = 0.45f;
} // namespace

void EarlyReflections::prepare (MemoryPlan& memory, double sampleRate)
{
    fs = (float) sampleRate;
    memory.place (ring, (int) (sampleRate * 0.25) + 4);
    lowL.state = 0.0f;
    lowR.state = 0.0f;

    for (int i = 0; i < 12; ++i)
        // Alternating signs keep the reflections from piling up into a low-frequency bump.
        gains[i] = std::exp ((float) i * -0.22f) * ((i & 1) == 0 ? 0.9f : -0.8f);
    // The taps and the tone depend on the rate: the next processBlock designs them afresh.
    designed = false;
}

void EarlyReflections::reset()
{
    ring.clear();
    lowL.state = 0.0f;
    lowR.state = 0.0f;
}

void EarlyReflections::design (float scale, float tone)
{
    const int longest = ring.mask - 2;
    longestTap = 1;
    for (int i = 0; i < 12; ++i)
    {
        tapsL[i] = std::min (std::max ((int) (tL[i] * scale * 0.001f * fs), 1), longest);
        tapsR[i] = std::min (std::max ((int) (tR[i] * scale * 0.001f * fs), 1), longest);
        longestTap = std::max ({ longestTap, tapsL[i], tapsR[i] });
    }

    const float t = std::min (std::max (tone, 0.0f), 1.0f);
    const float fc = std::min (std::max (1500.0f * std::pow (12.0f, t), 10.0f), 0.49f * fs);
    lowL.setCutoff (fc, fs);
    lowR.setCutoff (fc, fs);

    designedScale = scale;
    designedTone = tone;
    designed = true;
}

void EarlyReflections::processBlock (const float* in, float scale, float tone, float* outL, float* outR,
                                     int numSamples)
{
    if (! designed || scale != designedScale || tone != designedTone)
        design (scale, tone);

    // Sample i of a piece reads tap t at i + 1 - t pushes from the piece's start; a later push of
    // the same piece would overwrite that slot only for pieces longer than the ring's length
    // minus the longest tap, plus one (at least 4, as the taps end 3 short of the ring's end).
    const int piece = ring.mask + 2 - longestTap;
    for (int start = 0; start < numSamples; start += piece)
    {
        const int n = std::min (piece, numSamples - start);
        for (int i = 0; i < n; ++i)
            ring.push (in[start + i]);
        sumTaps (tapsL, outL + start, n);
        sumTaps (tapsR, outR + start, n);
    }

    // The two low-passes side by side, on copies the output stores cannot alias, so that both
    // chains stay in registers.
    OnePole left = lowL, right = lowR;
    for (int i = 0; i < numSamples; ++i)
    {
        outL[i] = kOutputLevel * left.process (outL[i]);
        outR[i] = kOutputLevel * right.process (outR[i]);
    }
    lowL = left;
    lowR = right;
}

void EarlyReflections::sumTaps (const int32_t* taps, float* sums, int n) const
{
    const float* b = ring.buffer.data();
    const int32_t m = ring.mask;
    // Where the write position stood right after the first of the n pushes.
    const int32_t first = ring.writeIndex - n + 1;
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m128 acc = _mm_setzero_ps();
        for (int t = 0; t < 12; ++t)
        {
            const int32_t at = (first + i - taps[t]) & m;
            const __m128 x = at <= m - 3 ? _mm_loadu_ps (b + at)
                                         : _mm_setr_ps (b[at], b[(at + 1) & m], b[(at + 2) & m], b[(at + 3) & m]);
            acc = _mm_add_ps (acc, _mm_mul_ps (_mm_set1_ps (gains[t]), x));
        }
        _mm_storeu_ps (sums + i, acc);
    }
    for (; i < n; ++i)
    {
        float acc = 0.0f;
        for (int t = 0; t < 12; ++t)
            acc = acc + gains[t] * b[(first + i - taps[t]) & m];
        sums[i] = acc;
    }
}
} // namespace qv
