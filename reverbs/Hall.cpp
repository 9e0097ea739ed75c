#include "reverbs/Hall.h"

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

void Hall::set (const AlgoParams& p)
{
    erScale = 0.8f + (2.4f - 0.8f) * p.size;
    erLevel = p.shapeA;
    fdn.set (p.decaySeconds, erScale, p.dampHz, p.bassMult, p.modDepth, p.modRateHz, p.shapeB,
             p.freeze);
    frozen = p.freeze;
}

void Hall::render (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    // A hall's first reflections come from far walls: spread them 1.4 times wider than the
    // network's scale, with a fixed, fairly bright tone.
    const float level = erLevel;
    runBlock (frozen, erScale * 1.4f, 0.7f, inL, inR, outL, outR, numSamples,
              [] (float in, float e) { return in + 0.5f * e; },
              [level] (float e, float f) { return e * level + f; });
}
} // namespace qv
