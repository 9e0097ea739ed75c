#include "reverbs/Hall.h"

#include <algorithm>

#include "reverbs/DelayTables.h"

namespace qv
{
void Hall::prepare (double sampleRate)
{
    // Ring sizes cover the largest size factor set can choose (2.4) plus margin.
    memory.begin();
    fdn.prepare (memory, sampleRate, ms::hall, 2.6f);
    er.prepare (memory, sampleRate);
}

void Hall::reset()
{
    fdn.reset();
    er.reset();
}

void Hall::set (const AlgoParams& p)
{
    erScale = 0.8f + (2.4f - 0.8f) * p.size;
    erLevel = p.shapeA;
    fdn.set (p.decaySeconds, erScale, p.dampHz, p.bassMult, p.modDepth, p.modRateHz, p.shapeB,
             p.freeze);
    frozen = p.freeze;
}

void Hall::process (float inL, float inR, float& outL, float& outR)
{
    const float x = frozen ? 0.0f : (inL + inR) * 0.5f;

    // A hall's first reflections come from far walls: spread them 1.4 times wider than the
    // network's scale, with a fixed, fairly bright tone.
    float eL = 0.0f, eR = 0.0f;
    er.process (x, erScale * 1.4f, 0.7f, eL, eR);

    float fL = 0.0f, fR = 0.0f;
    fdn.process (inL + 0.5f * eL, inR + 0.5f * eR, fL, fR);

    outL = eL * erLevel + fL;
    outR = eR * erLevel + fR;
}

void Hall::processBlock (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    blockStart.network = fdn.clocks();
    blockStart.reflectionsWrite = er.ring.writeIndex;

    const float level = erLevel;
    reflectIntoNetwork (er, fdn, frozen, erScale * 1.4f, 0.7f, inL, inR, outL, outR, numSamples,
                        [] (float in, float e) { return in + 0.5f * e; },
                        [level] (float e, float f) { return e * level + f; });
}

void Hall::resetAfter (int k)
{
    // Back to the clocks the block started from, on by k + 1 samples, then cleared: reset
    // restarts no clock, and idle moves them on exactly as process did.
    fdn.restore (blockStart.network);
    er.ring.writeIndex = blockStart.reflectionsWrite;
    Hall::idle (k + 1);
    Hall::reset();
}

void Hall::idle (int numSamples)
{
    fdn.idle (numSamples);
    er.idle (numSamples);
}
} // namespace qv
