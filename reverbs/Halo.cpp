#include "reverbs/Halo.h"

#include <algorithm>
#include <cmath>

#include "reverbs/DelayTables.h"
#include "reverbs/SoftClip.h"

namespace qv
{
void Halo::prepare (double sampleRate)
{
    fs = (float) sampleRate;
    // Ring sizes cover the largest size factor set can choose (2.4) plus margin.
    memory.begin();
    fdn.prepare (memory, sampleRate, ms::hall, 2.6f);

    // A 70 ms window: long enough for low notes to keep their pitch, short enough not to smear.
    const float w = (float) (0.07 * sampleRate);
    for (PitchShifter& shifter : shifters)
    {
        shifter.window = w;
        memory.place (shifter.ring, (int) (2.5f * w) + 20);
        shifter.pos = 0.0f;
    }

    // The shift envelope falls over 50 ms, so the limiter lets go soon after a loud shifted peak.
    shiftRelease = 1.0f - std::exp (-1.0f / (fs * 0.05f));
}

void Halo::reset()
{
    fdn.reset();
    for (PitchShifter& shifter : shifters)
        shifter.ring.clear();
    feedback[0] = 0.0f;
    feedback[1] = 0.0f;
    inputEnv = 0.0f;
    shiftEnv = 0.0f;
}

void Halo::set (const AlgoParams& p)
{
    // Intervals in semitones, in the order shapeB steps through them.
    static constexpr float semis[5] { -12.0f, 7.0f, 12.0f, 19.0f, 24.0f };

    fdn.set (p.decaySeconds, 0.9f + (2.4f - 0.9f) * p.size, p.dampHz, p.bassMult, p.modDepth,
             p.modRateHz, 0.7f, p.freeze);
    shimmer = 0.62f * p.shapeA;

    // Clamped before the conversion so that no value of shapeB can make it undefined.
    const float step = std::min (std::max (p.shapeB * 4.999f, 0.0f), 4.0f);
    const int n = std::isnan (step) ? 0 : (int) step;
    ratio = std::exp2 (semis[n] / 12.0f);

    // The input envelope falls by 60 dB over the decay time; frozen, it holds the last peak.
    inputRelease = p.freeze ? 1.0f : std::exp (-6.9f / (std::max (p.decaySeconds, 0.1f) * fs));
}

inline void Halo::processSample (float inL, float inR, float& outL, float& outR)
{
    const float xL = inL + feedback[0];
    const float xR = inR + feedback[1];
    float yL = 0.0f, yR = 0.0f;
    fdn.processBlock (&xL, &xR, &yL, &yR, 1);

    const float a = std::max (std::abs (inL), std::abs (inR));
    if (a > inputEnv)
        inputEnv = a;
    else
        inputEnv = inputEnv * inputRelease;

    float sL = 0.0f, sR = 0.0f;
    PitchShifter::processPair (shifters[0], shifters[1], yL, yR, ratio, sL, sR);

    const float b = std::max (std::abs (sL), std::abs (sR));
    if (b > shiftEnv)
        shiftEnv = b;
    else
        shiftEnv = shiftEnv + (b - shiftEnv) * shiftRelease;

    // Keeps the shifted signal within a fixed headroom of the input's envelope, so the loop can
    // never build on itself once the input stops.
    const float limit = 2.5f * inputEnv;
    if (shiftEnv > limit)
    {
        const float g = limit / std::max (shiftEnv, 1.0e-9f);
        sL = sL * g;
        sR = sR * g;
    }

    feedback[0] = shimmer * softClip (sL);
    feedback[1] = shimmer * softClip (sR);

    outL = yL;
    outR = yR;
}

// Flattened: the bank calls this a sample at a time, and the network's block form, taking one
// sample here, sheds its block loop only where it is inlined.
__attribute__ ((flatten)) void Halo::processBlock (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        processSample (inL[i], inR[i], outL[i], outR[i]);
}

void Halo::idle (int numSamples)
{
    // Cleared, the envelopes, the limiter and the fed-back shimmer all stay at zero.
    fdn.idle (numSamples);
    for (PitchShifter& shifter : shifters)
        shifter.idle (numSamples, ratio);
}
} // namespace qv
