#include "reverbs/Gate.h"

#include <algorithm>
#include <cmath>

#include "reverbs/DelayTables.h"

namespace qv
{
namespace
{
/** Level of the gated network's output. */
constexpr float kOutputLevel = 1.3f;
} // namespace

void Gate::prepare (double sampleRate)
{
    fs = (float) sampleRate;
    // The envelope's fall and the gate's ramps are given per sample at 48 kHz; other rates take
    // the same per-sample factors raised to 48000 / fs, so the gate moves over the same times.
    const double perSample48k = 48000.0 / sampleRate;
    envFall = (float) std::pow ((double) 0.9995f, perSample48k);
    openStep = (float) (1.0 - std::pow (1.0 - (double) 0.02f, perSample48k));
    closeStep = (float) (1.0 - std::pow (1.0 - (double) 0.0025f, perSample48k));
    // Ring sizes cover the largest size factor set can choose (1.6) plus margin.
    memory.begin();
    fdn.prepare (memory, sampleRate, ms::room, 1.8f);
}

void Gate::reset()
{
    fdn.reset();
    holdCounter = 0;
    env = 0.0f;
    gain = 0.0f;
}

void Gate::set (const AlgoParams& p)
{
    // The network rings long and dense so that the gate, not the decay, shapes what is heard.
    fdn.set (std::max (1.2f, p.decaySeconds), 0.8f + 0.8f * p.size, p.dampHz, p.bassMult,
             0.4f * p.modDepth, p.modRateHz, 0.9f, p.freeze);
    holdSamples = (int32_t) ((0.04f + 0.86f * p.shapeA) * fs);
    threshold = maths::exp10 ((46.0f * p.shapeB - 60.0f) / 20.0f);
    frozen = p.freeze;
}

void Gate::render (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    fdn.processBlock (inL, inR, outL, outR, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const float g = runGate (inL[i], inR[i]);
        outL[i] = outL[i] * g * kOutputLevel;
        outR[i] = outR[i] * g * kOutputLevel;
    }
}

float Gate::runGate (float inL, float inR)
{
    // Instant attack, so a single transient is enough to open the gate.
    env = std::max (env * envFall, std::max (std::abs (inL), std::abs (inR)));

    if (env > threshold)
        holdCounter = holdSamples;
    else if (holdCounter > 0)
        --holdCounter;

    const float target = (holdCounter > 0 || frozen) ? 1.0f : 0.0f;
    // Open fast so the onset is not softened; close a little slower so the cut does not click.
    const float c = target > gain ? openStep : closeStep;
    gain = gain + (target - gain) * c;
    return gain;
}

void Gate::idle (int numSamples)
{
    // A closed gate at rest stays closed in silence; held open by freeze it still moves, so then
    // the samples are run in full, through processBlock.
    if (frozen || env != 0.0f || gain != 0.0f || holdCounter != 0)
    {
        Algorithm::idle (numSamples);
        return;
    }
    fdn.idle (numSamples);
}
} // namespace qv
