#include "reverbs/Spring.h"

#include <algorithm>
#include <cmath>

#include "reverbs/Simd.h"

#include "reverbs/BiquadLanes.h"
#include "reverbs/DecayGain.h"
#include "reverbs/Lanes.h"
#include "reverbs/Maths.h"
#include "reverbs/SoftClip.h"

namespace qv
{
namespace
{
/** The modulation's phase step: the quotient in single precision, the sum in double. */
double modulationStep (float fs) { return (double) (0.7f / fs); }

/** One allpass section on a pair of samples: lanes {left n, right n, left n + 1, right n + 1}.
    Both samples look two back, which is one pair back, so each lane runs runChain's
    y = g x + x[n-2] - g y[n-2] in runChain's order. xPast and yPast hold the section's input and
    output of the pair before. */
inline void sectionStep (__m128 x, __m128& xPast, __m128& yPast, __m128 g)
{
    const __m128 y = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (x, g), xPast), _mm_mul_ps (yPast, g));
    xPast = x;
    yPast = y;
}

/** Runs `sections` consecutive sections over numPairs pairs in place. past[j] holds the input pair
    before the block of the group's section j, past[sections] that of the section after the group
    (its first section's output before the block); past[0 .. sections - 1] are moved on to the end
    of the block and the group's last output pair is returned (past[sections] at the end).

    A wavefront: at step k section j works on pair k - j, so the sections of the group are
    independent of each other within a step, and the processor overlaps their latencies. Going
    from the last section to the first, section j still finds the output of section j - 1 from the
    step before in yPast[j - 1]. */
template <int sections>
__m128 runSections (__m128* pairs, int numPairs, __m128* past, __m128 g)
{
    __m128 xPast[sections], yPast[sections];
#pragma GCC unroll 16
    for (int j = 0; j < sections; ++j)
    {
        xPast[j] = past[j];
        yPast[j] = past[j + 1];
    }

    // The wave's head and tail, where some sections have no pair to work on.
    const auto partialStep = [&] (int k) {
#pragma GCC unroll 16
        for (int j = sections - 1; j >= 0; --j)
            if (k - j >= 0 && k - j < numPairs)
                sectionStep (j == 0 ? pairs[k] : yPast[j - 1], xPast[j], yPast[j], g);
        const int done = k - (sections - 1);
        if (done >= 0 && done < numPairs)
            pairs[done] = yPast[sections - 1];
    };

    int k = 0;
    for (; k < sections - 1; ++k)
        partialStep (k);
    for (; k < numPairs; ++k)
    {
#pragma GCC unroll 16
        for (int j = sections - 1; j >= 1; --j)
            sectionStep (yPast[j - 1], xPast[j], yPast[j], g);
        sectionStep (pairs[k], xPast[0], yPast[0], g);
        pairs[k - (sections - 1)] = yPast[sections - 1];
    }
    for (; k < numPairs + sections - 1; ++k)
        partialStep (k);

#pragma GCC unroll 16
    for (int j = 0; j < sections; ++j)
        past[j] = xPast[j];
    return yPast[sections - 1];
}

/** Sections per wavefront group of processBlock's allpass chain, the fastest measured: fewer
    leave the processor waiting on latency, more no longer fit the sixteen SSE registers. */
constexpr int kGroup = 6;
static_assert (Spring::kSections % kGroup == 0);
} // namespace

void Spring::prepare (double sampleRate)
{
    fs = (float) sampleRate;

    // The longest right line (0.107 fs) plus the modulation swing fits with room to spare.
    const int length = (int) ((double) fs * 0.12) + 4;
    memory.begin();
    memory.place (lines[0], length);
    memory.place (lines[1], length);

    reset();
}

void Spring::reset()
{
    for (auto& section : stages)
        for (auto& past : section)
            for (float& s : past)
                s = 0.0f;
    for (int i = 0; i < 2; ++i)
    {
        lines[i].clear();
        lowPass[i].z1 = lowPass[i].z2 = 0.0f;
        highPass[i].z1 = highPass[i].z2 = 0.0f;
        feedback[i] = 0.0f;
    }
}

void Spring::set (const AlgoParams& p)
{
    frozen = p.freeze;

    delaySamples[0] = (0.8f + 0.45f * p.size) * (0.026f + 0.05f * p.shapeA) * fs;
    // A longer right spring keeps the two channels from ringing in step.
    delaySamples[1] = 1.13f * delaySamples[0];

    dispersion = 0.35f + 0.43f * p.shapeB;

    const float top = 0.45f * fs;
    for (int i = 0; i < 2; ++i)
    {
        // Capped below unity so that even a very long decay cannot sing; frozen, the tail still
        // fades slowly.
        feedbackGain[i] = frozen ? 0.999f
                                 : std::min (decayGain (delaySamples[i], fs, p.decaySeconds), 0.985f);
        // A real spring has no top octave: the damping never opens above 6.5 kHz.
        lowPass[i].setLowPass (std::min (std::max (std::min (6500.0f, p.dampHz), 10.0f), top), 0.7f, fs);
        highPass[i].setHighPass (std::min (110.0f, top), 0.7f, fs);
    }

    modDepth = p.modDepth;
}

__m128 Spring::runChain (__m128 x)
{
    // Every section: y = g x + x[n-2] - g y[n-2], in that order in each lane. y[n-2] of a section
    // is x[n-2] of the next, so the chain keeps one value per section and slot; the new input
    // takes the slot of the one from two samples ago.
    const __m128 g = _mm_set1_ps (dispersion);
    float* past = &stages[0][slot][0];
    constexpr int stride = 2 * 4;
#pragma GCC unroll 8
    for (int k = 0; k < kSections; ++k)
    {
        __m128 y = _mm_add_ps (_mm_mul_ps (x, g), _mm_load_ps (past));
        _mm_store_ps (past, x);
        past += stride;
        x = _mm_sub_ps (y, _mm_mul_ps (_mm_load_ps (past), g));
    }
    _mm_store_ps (past, x);
    slot ^= 1;
    return x;
}

void Spring::idle (int numSamples)
{
    // Silence into a cleared spring stays exactly zero everywhere; only the modulation and the
    // write positions move on.
    for (int n = 0; n < numSamples; ++n)
        stepPhase (lfoPhase, modulationStep (fs));
    for (Ring& line : lines)
        line.skip (numSamples);
    slot ^= numSamples & 1;
}

int Spring::maxBlock() const
{
    // The newest sample a read touches was pushed i - 1 pushes before it, i being the integer part
    // of its position (at least 2). Each sample pushes before its read, so the reads after samples
    // 0 .. n - 2 of a block of n touch only samples from before the block when i >= n + 1 for
    // every read. The offset is never larger than 6 modDepth, and rounding keeps delay + offset
    // at or above the rounded delay - 6 modDepth.
    const float swing = std::abs (6.0f * modDepth);
    int longest = kMaxBlock;
    for (int i = 0; i < 2; ++i)
    {
        const float nearest = std::min (delaySamples[i] - swing, (float) (lines[i].mask - 3));
        if (! (nearest >= 2.0f))
            return 1;
        longest = std::min (longest, (int) nearest - 1);
    }
    return std::max (longest, 1);
}

void Spring::render (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    const int n = numSamples;

    // The modulation, the phase stepped one sample at a time.
    alignas (16) double phase[kMaxBlock];
    alignas (16) float sine[kMaxBlock];
    for (int j = 0; j < n; ++j)
    {
        stepPhase (lfoPhase, modulationStep (fs));
        phase[j] = lfoPhase;
    }
    maths::sinCycles (phase, sine, n);

    // Read positions and, later, loop signals: left and right of each sample side by side.
    alignas (16) float position[2 * kMaxBlock];
    const float depth = 6.0f * modDepth;
    for (int j = 0; j < n; ++j)
    {
        const float m = depth * sine[j];
        position[2 * j] = delaySamples[0] + m;
        position[2 * j + 1] = delaySamples[1] + (-m);
    }

    // The reads after samples 0 .. n - 2, two samples at a time, each from the write position its
    // sample's push leaves; all they touch lies before the block (maxBlock).
    // fed[2 j + i] is what line i feeds back into sample j.
    alignas (16) float fed[2 * kMaxBlock + 4];
    fed[0] = feedback[0];
    fed[1] = feedback[1];
    const float leftLimit = (float) (lines[0].mask - 3);
    const float rightLimit = (float) (lines[1].mask - 3);
    const __m128 limit = _mm_setr_ps (leftLimit, rightLimit, leftLimit, rightLimit);
    for (int j = 0; j + 1 < n; j += 2)
    {
        alignas (16) int32_t whole[4];
        const __m128 t = splitPositions (_mm_load_ps (position + 2 * j), limit, whole);
        __m128 r[4];
        for (int lane = 0; lane < 4; ++lane)
        {
            const Ring& line = lines[lane & 1];
            const int32_t written = line.writeIndex + j + (lane >> 1) + 1;
            r[lane] = line.neighboursAt (written, whole[lane], std::max (whole[lane], (int32_t) 2) - 1);
        }
        // The upper pair of the last step may be the read after sample n - 1, which lands in
        // fed beyond the block and is not used.
        _mm_storeu_ps (fed + 2 * j + 2, softClip (cubicLanes (r, t)));
    }

    alignas (16) float loop[2 * kMaxBlock];
    for (int j = 0; j < n; ++j)
    {
        const float in[2] { frozen ? 0.0f : inL[j], frozen ? 0.0f : inR[j] };
        for (int i = 0; i < 2; ++i)
            loop[2 * j + i] = 0.6f * in[i] + feedbackGain[i] * fed[2 * j + i];
    }

    // The allpass chain over the pairs of samples, then an odd last sample on its own.
    const int numPairs = n / 2;
    if (numPairs > 0)
    {
        __m128* pairs = reinterpret_cast<__m128*> (loop);
        __m128 past[kSections + 1];
        for (int k = 0; k <= kSections; ++k)
            past[k] = _mm_movelh_ps (_mm_load_ps (stages[k][slot]), _mm_load_ps (stages[k][slot ^ 1]));

        const __m128 g = _mm_set1_ps (dispersion);
        __m128 last = past[kSections];
        for (int k = 0; k < kSections; k += kGroup)
            last = runSections<kGroup> (pairs, numPairs, past + k, g);
        past[kSections] = last;

        // An even number of samples leaves the slots where they were.
        const __m128 zero = _mm_setzero_ps();
        for (int k = 0; k <= kSections; ++k)
        {
            _mm_store_ps (stages[k][slot], _mm_movelh_ps (past[k], zero));
            _mm_store_ps (stages[k][slot ^ 1], _mm_movehl_ps (zero, past[k]));
        }
    }
    if (n % 2 != 0)
    {
        float* x = loop + 2 * (n - 1);
        alignas (16) float y[4];
        _mm_store_ps (y, runChain (_mm_setr_ps (x[0], x[1], 0.0f, 0.0f)));
        x[0] = y[0];
        x[1] = y[1];
    }

    // The damping low-pass and the high-pass, the two lines side by side in lanes 0 and 1.
    BiquadLanes low (lowPass[0], lowPass[1]);
    BiquadLanes high (highPass[0], highPass[1]);
    for (int j = 0; j < n; ++j)
    {
        alignas (16) float y[4];
        _mm_store_ps (y, high.process (low.process (_mm_setr_ps (loop[2 * j], loop[2 * j + 1], 0.0f, 0.0f))));
        lines[0].push (y[0]);
        lines[1].push (y[1]);
        outL[j] = 1.2f * y[0];
        outR[j] = 1.2f * y[1];
    }
    low.storeStates (lowPass[0], lowPass[1]);
    high.storeStates (highPass[0], highPass[1]);

    // The read after the last sample may touch the block's own samples, so it comes once they are
    // pushed.
    for (int i = 0; i < 2; ++i)
        feedback[i] = softClip (lines[i].read (position[2 * (n - 1) + i]));
}

void Spring::restoreClocks()
{
    lfoPhase = blockStart.lfoPhase;
    slot = blockStart.slot;
}
} // namespace qv
