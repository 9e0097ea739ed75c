#include "reverbs/Room.h"

#include "reverbs/DelayTables.h"

namespace qv
{
void Room::prepare (double sampleRate)
{
    // Ring sizes cover the largest size factor set can choose (1.6) plus margin.
    memory.begin();
    fdn.prepare (memory, sampleRate, ms::room, 1.8f);
    er.prepare (memory, sampleRate);
}

void Room::set (const AlgoParams& p)
{
    erScale = 0.5f + 1.1f * p.size;
    erLevel = 0.2f + (1.4f - 0.2f) * p.shapeA;
    colour = p.shapeB;
    // A small room's modulation is kept low (it would sound like chorus on short lines), and its
    // diffusion high, so that the tail is dense at once.
    fdn.set (p.decaySeconds, erScale, p.dampHz * (0.4f + (1.1f - 0.4f) * p.shapeB), p.bassMult,
             0.6f * p.modDepth, p.modRateHz, 0.75f, p.freeze);
    frozen = p.freeze;
}

void Room::render (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    const float level = erLevel;
    runBlock (frozen, erScale * 0.8f, colour, inL, inR, outL, outR, numSamples,
              [] (float in, float e) { return in + e; },
              [level] (float e, float f) { return 0.8f * f + e * level; });
}
} // namespace qv
