#pragma once

#include "reverbs/ReflectionsIntoNetwork.h"

namespace qv
{
/** Concert-hall reverb: wide early reflections heard directly and fed at half level into an
    eight-line feedback delay network on the hall line table. Size stretches reflections and
    network together (0.8 to 2.4 times); shapeA is the level of the reflections, shapeB the
    network's diffusion. Freeze mutes the input of both paths while the network sustains.
    Units: sample rate in Hz, reflection times scaled from their fixed ms, levels linear.

    - prepare: allocates.
    - set: real-time safe; the rest as ReflectionsIntoNetwork. */
class Hall : public ReflectionsIntoNetwork
{
public:
    void prepare (double sampleRate) override;
    void set (const AlgoParams& p) override;

    float erScale = 1.0f;
    float erLevel = 0.5f;
    bool frozen = false;

private:
    void render (const float* inL, const float* inR, float* outL, float* outR, int numSamples) override;
};
} // namespace qv
