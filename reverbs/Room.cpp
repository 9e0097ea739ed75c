#include "reverbs/Room.h"

#include <algorithm>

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

void Room::reset()
{
    fdn.reset();
    er.reset();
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

void Room::process (float inL, float inR, float& outL, float& outR)
{
    const float x = frozen ? 0.0f : (inL + inR) * 0.5f;

    float eL = 0.0f, eR = 0.0f;
    er.process (x, erScale * 0.8f, colour, eL, eR);

    float fL = 0.0f, fR = 0.0f;
    fdn.process (inL + eL, inR + eR, fL, fR);

    outL = 0.8f * fL + eL * erLevel;
    outR = 0.8f * fR + eR * erLevel;
}

void Room::processBlock (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    blockStart.network = fdn.clocks();
    blockStart.reflectionsWrite = er.ring.writeIndex;

    const float level = erLevel;
    reflectIntoNetwork (er, fdn, frozen, erScale * 0.8f, colour, inL, inR, outL, outR, numSamples,
                        [] (float in, float e) { return in + e; },
                        [level] (float e, float f) { return 0.8f * f + e * level; });
}

void Room::resetAfter (int k)
{
    // Back to the clocks the block started from, on by k + 1 samples, then cleared: reset
    // restarts no clock, and idle moves them on exactly as process did.
    fdn.restore (blockStart.network);
    er.ring.writeIndex = blockStart.reflectionsWrite;
    Room::idle (k + 1);
    Room::reset();
}

void Room::idle (int numSamples)
{
    fdn.idle (numSamples);
    er.idle (numSamples);
}
} // namespace qv
