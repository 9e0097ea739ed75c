#include "reverbs/Spring.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

#include "reverbs/DecayGain.h"
#include "reverbs/Maths.h"
#include "reverbs/SoftClip.h"

namespace qv
{
namespace
{
/** The shared modulation's phase step: the quotient in single precision, the sum in double. */
void advancePhase (double& phase, float fs)
{
    phase = phase + (double) (0.7f / fs);
    if (phase >= 1.0)
        phase -= 1.0;
}
} // namespace

void Spring::prepare (double sampleRate)
{
    fs = (float) sampleRate;

    // The longest right line (0.107 fs) plus the modulation swing fits with room to spare.
    const int length = (int) ((double) fs * 0.12) + 4;
    lines[0].allocate (length);
    lines[1].allocate (length);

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

void Spring::process (float inL, float inR, float& outL, float& outR)
{
    if (frozen)
    {
        inL = 0.0f;
        inR = 0.0f;
    }

    advancePhase (lfoPhase, fs);
    const float s = maths::sinCycles (lfoPhase);
    const float m = 6.0f * modDepth * s;

    const float in[2] { inL, inR };
    const float offset[2] { m, -m };

    float loopIn[2];
    for (int i = 0; i < 2; ++i)
        loopIn[i] = 0.6f * in[i] + feedbackGain[i] * feedback[i];

    // Every section: y = g x + x[n-2] - g y[n-2], in that order in each lane. y[n-2] of a section
    // is x[n-2] of the next, so the chain keeps one value per section and slot; the new input
    // takes the slot of the one from two samples ago.
    const __m128 g = _mm_set1_ps (dispersion);
    __m128 x = _mm_setr_ps (loopIn[0], loopIn[1], 0.0f, 0.0f);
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

    alignas (16) float chainOut[4];
    _mm_store_ps (chainOut, x);

    float out[2] { 0.0f, 0.0f };
    for (int i = 0; i < 2; ++i)
    {
        const float t = highPass[i].process (lowPass[i].process (chainOut[i]));

        // Pushed before the read, so the loop is one sample shorter than the position.
        lines[i].push (t);
        const float r = lines[i].read (delaySamples[i] + offset[i]);
        feedback[i] = softClip (r);

        out[i] = t;
    }

    outL = 1.2f * out[0];
    outR = 1.2f * out[1];
}

void Spring::idle (int numSamples)
{
    // Silence into a cleared spring stays exactly zero everywhere; only the modulation and the
    // write positions move on.
    for (int n = 0; n < numSamples; ++n)
        advancePhase (lfoPhase, fs);
    for (Ring& line : lines)
        line.skip (numSamples);
    slot ^= numSamples & 1;
}
} // namespace qv
