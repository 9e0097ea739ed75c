#pragma once

#include <cstdint>

#include "reverbs/Algorithm.h"
#include "reverbs/OnePole.h"
#include "reverbs/Ring.h"

namespace qv
{
/** Plate reverb: a mono input through a bandwidth low-pass and four diffusing allpasses into a
    figure-eight tank of two halves (modulated allpass, delay, damping low-pass, decay gain,
    allpass, delay), each half feeding the other; seven taps per side build the stereo output.
    Lengths are given in samples at 29761 Hz and scaled by `scale`, which carries both the sample
    rate and the size control (0.6 to 1.6 times). shapeA is the input diffusion, shapeB the input
    bandwidth (the same corner frequency at every sample rate). Freeze mutes the input and holds
    the tank at unit gain.
    Units: sample rate and damping corner in Hz, excursion in samples, gains linear.

    - prepare: allocates; clears the signal state and starts at the size last set, already
      re-expressed for the new sample rate, so no tap ever reaches past its ring.
    - reset, set, process, idle, maxBlock, processBlock, resetAfter: real-time safe.

    processBlock computes a block stage by stage (input low-pass, each diffuser, both halves of
    the tank, the output taps) instead of sample by sample, with exactly the bits of process: the
    halves feed each other only through delays thousands of samples long, so a block shorter than
    every feedback path (maxBlock) needs nothing it has not computed itself or earlier. maxBlock
    is kMaxBlock at every size from 22050 Hz up (the shortest path, the modulated allpass at
    size 0, is about 300 samples there); only far lower rates shorten it. While the size glides,
    processBlock runs process sample by sample. */
class Plate : public Algorithm
{
public:
    void prepare (double sampleRate) override;
    void reset() override;
    void set (const AlgoParams& p) override;
    void process (float inL, float inR, float& outL, float& outR) override;
    void idle (int numSamples) override;
    int maxBlock() const override;
    void processBlock (const float* inL, const float* inR, float* outL, float* outR, int numSamples) override;
    void resetAfter (int k) override;

    /** The longest block processBlock takes at any size. */
    static constexpr int kMaxBlock = 128;

    Ring inputAp[4];
    Ring tankAp[2][2];    ///< per half: modulated allpass, second allpass
    Ring tankDelay[2][2]; ///< per half: first delay, second delay
    OnePole damping[2];
    double lfoPhase[2] { 0.0, 0.0 };
    float fs = 48000.0f;
    float scale = 1.6f;       ///< samples per 29761-Hz sample, gliding towards targetScale
    float targetScale = 1.6f;
    float decayGain = 0.5f;
    float inputDiffusion = 1.0f;
    float bandwidth = 0.99f;
    float bandwidthState = 0.0f;
    float excursion = 16.0f;  ///< modulation excursion in samples
    float modRateHz = 1.0f;
    float tankOut[2] { 0.0f, 0.0f };
    bool frozen = false;

private:
    /** Advances both modulation phases by one sample. */
    void advanceModulation();

    /** A fractional read position split as the cubic read splits it: whole and fraction of the
        clamped position, and the position of the newer neighbour. */
    struct ReadPoint
    {
        int32_t whole = 1;
        int32_t newer = 1;
        float fraction = 0.0f;
    };

    /** Recomputes the positions that depend only on the size (every one but the modulated
        reads) for the current scale. */
    void placeTaps();

    /** The longest block that can be computed stage by stage at size factor sc with the rings
        and excursion as they are; 1 where none can. */
    int blockLimit (float sc) const;

    /** The block path of processBlock, for a size that no longer glides and a block of 2 ..
        blockLimit (scale) samples. */
    void processStages (const float* inL, const float* inR, float* outL, float* outR, int numSamples);

    /** The clocks as the last processBlock call found them, for resetAfter. */
    struct BlockStart
    {
        float scale = 0.0f;
        double lfoPhase[2] { 0.0, 0.0 };
        int length = 0;
    };

    ReadPoint inputRead[4];
    ReadPoint tankRead[2];    ///< the second allpass of each half
    int32_t delayTap[2][2] {}; ///< per half: the taps of the first and second delay
    int32_t outTap[2][7] {};   ///< the output taps of the left and right side
    float placedScale = -1.0f; ///< the scale the positions above were placed for
    BlockStart blockStart;
};
} // namespace qv
