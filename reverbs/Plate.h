#pragma once

#include "reverbs/BlockAlgorithm.h"
#include "reverbs/OnePole.h"
#include "reverbs/Ring.h"

namespace qv
{
/** Plate reverb: a mono input through a bandwidth low-pass and four diffusing allpasses into a
    figure-eight tank of two halves (modulated allpass, delay, damping low-pass, decay gain,
    allpass, delay), each half feeding the other; seven taps per side build the stereo output.
    Lengths are given in samples at 29761 Hz and scaled by `scale`, which carries both the sample
    rate and the size control (0.6 to 1.6 times) and glides towards a new size. shapeA is the
    input diffusion, shapeB the input bandwidth (the same corner frequency at every sample rate).
    Freeze mutes the input and holds the tank at unit gain.
    Units: sample rate and damping corner in Hz, excursion in samples, gains linear.

    - prepare: allocates; clears the signal state and starts at the size last set, already
      re-expressed for the new sample rate, so no tap ever reaches past its ring.
    - reset, set, idle, maxBlock, processBlock, resetAfter: real-time safe.

    processBlock computes its block stage by stage (input low-pass, each diffuser, both halves of
    the tank, the output taps), each sample with its own size while the size glides. That gives
    the bits of running the plate sample by sample because the halves feed each other only
    through delays thousands of samples long: a block shorter than every feedback path needs
    nothing it has not computed itself or earlier, and every allpass reads at least four samples
    back, so four samples at a time never read what they push. maxBlock is kMaxBlock at every
    size and through every glide from 8 kHz up; only at a few kHz, where the shortest diffuser
    reads fewer than four samples back, do blocks shrink to one sample. */
class Plate : public BlockAlgorithm
{
public:
    void prepare (double sampleRate) override;
    void reset() override;
    void set (const AlgoParams& p) override;
    void idle (int numSamples) override;
    int maxBlock() const override;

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
    /** The arrays one block passes from stage to stage (defined with the stages). */
    struct Block;

    void render (const float* inL, const float* inR, float* outL, float* outR, int numSamples) override;
    void saveClocks() override;
    void restoreClocks() override;

    /** The scale one glide step after sc. */
    float glided (float sc) const;
    /** Each half's modulation phase step per sample. */
    double phaseStep (int half) const;

    /** The longest block that can be computed stage by stage at size factor sc with the rings
        and excursion as they are; 1 where none can. */
    int blockLimit (float sc) const;

    void glide (Block& block, int numSamples);
    void takeFromBefore (Block& block, int numSamples) const;
    void runRecursions (const float* inL, const float* inR, Block& block, int numSamples);
    void diffuseInput (Block& block, int numSamples);
    void runHalf (int half, const Block& block, int numSamples);
    void sumOutputTaps (const Block& block, float* outL, float* outR, int numSamples) const;

    /** The clocks besides the rings' as the last block found them. */
    struct BlockStart
    {
        float scale = 0.0f;
        double lfoPhase[2] { 0.0, 0.0 };
    };
    BlockStart blockStart;

    /** maxBlock's answer and what it was worked out from; placed anew whenever one of them moves. */
    struct Limit
    {
        float scale = 0.0f;
        float targetScale = 0.0f;
        float excursion = 0.0f;
        int length = 1;
    };
    mutable Limit limit { -1.0f, -1.0f, -1.0f, 1 };
};
} // namespace qv
