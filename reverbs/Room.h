#pragma once

#include <cstdint>

#include "reverbs/Algorithm.h"
#include "reverbs/EarlyReflections.h"
#include "reverbs/Fdn.h"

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
    - reset, set, process, idle, maxBlock, processBlock, resetAfter: real-time safe. processBlock
      gives exactly the bits of process: the reflections for a piece of the block, then the
      network over that piece, then the output mix (the network feeds nothing back into the
      reflections). */
class Room : public Algorithm
{
public:
    void prepare (double sampleRate) override;
    void reset() override;
    void set (const AlgoParams& p) override;
    void process (float inL, float inR, float& outL, float& outR) override;
    void idle (int numSamples) override;
    int maxBlock() const override { return kMaxBlock; }
    void processBlock (const float* inL, const float* inR, float* outL, float* outR, int numSamples) override;
    void resetAfter (int k) override;

    /** The longest block processBlock takes. */
    static constexpr int kMaxBlock = 256;

    Fdn<8> fdn;
    EarlyReflections er;
    float erScale = 1.0f;
    float erLevel = 0.8f;
    float colour = 0.5f;
    bool frozen = false;

private:
    /** Where the clocks stood when the last processBlock began, for resetAfter. */
    struct BlockStart
    {
        Fdn<8>::Clocks network;
        int32_t reflectionsWrite = 0;
    };
    BlockStart blockStart;
};
} // namespace qv
