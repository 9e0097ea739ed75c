#pragma once

#include "reverbs/ReflectionsIntoNetwork.h"

namespace qv
{
/** Room reverb: close early reflections heard directly and fed at full level into an eight-line
    feedback delay network on the room line table, with a fixed diffusion and reduced modulation.
    Size stretches reflections and network (0.5 to 1.6 times); shapeA sets the reflections' level
    (0.2 to 1.4); shapeB is the colour: the reflections' low-pass (1500 Hz to 18 kHz) and the
    network's damping (0.4 to 1.1 times the damping frequency). Freeze mutes the input of both
    paths while the network sustains.
    Units: sample rate in Hz, reflection times scaled from their fixed ms, levels linear.

    - prepare: allocates.
    - set: real-time safe; the rest as ReflectionsIntoNetwork. */
class Room : public ReflectionsIntoNetwork
{
public:
    void prepare (double sampleRate) override;
    void set (const AlgoParams& p) override;

    float erScale = 1.0f;
    float erLevel = 0.8f;
    float colour = 0.5f;
    bool frozen = false;

private:
    void render (const float* inL, const float* inR, float* outL, float* outR, int numSamples) override;
};
} // namespace qv
