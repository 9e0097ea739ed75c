#pragma once

#include "reverbs/BlockAlgorithm.h"
#include "reverbs/Fdn.h"
#include "reverbs/Ring.h"

namespace qv
{
/** Reverse reverb: an eight-line feedback delay network on the hall line table whose output is
    captured in long rings and played back backwards at normal speed in overlapping segments, so
    each stretch of reverb swells up instead of dying away. Two read heads half a segment apart
    each walk backwards through the last segment, faded by a half sine so that a head is silent
    when it jumps; a little of the forward reverb is mixed in.

    Size maps onto 0.8 to 2.2 times the line lengths; shapeA is the segment length (0.12 s to
    2.02 s, gliding with a time constant of 2000 samples), shapeB the network's diffusion. Freeze
    holds the network's tail and the heads keep cycling through it.
    Units: sample rate in Hz, segment lengths in samples, phase in cycles 0..1.

    - prepare: allocates (network and capture rings for the rate); keeps the head phase and the
      segment length.
    - reset: real-time safe; restarts the heads, keeps the gliding segment length.
    - clearSignal: real-time safe; clears what reset clears but leaves the heads where they are.
    - set, idle, maxBlock, processBlock, resetAfter: real-time safe. processBlock runs the
      network over the block first, then the heads and the capture stage by stage: nothing after
      the network feeds back into it. */
class Mirror : public BlockAlgorithm
{
public:
    void prepare (double sampleRate) override;
    void reset() override;
    void clearSignal() override;
    void set (const AlgoParams& p) override;
    void idle (int numSamples) override;
    int maxBlock() const override { return kMaxBlock; }

    /** The longest block processBlock takes. */
    static constexpr int kMaxBlock = 256;

    Fdn<8> fdn;
    Ring rings[2];                ///< capture of the network's left and right output
    float fs = 48000.0f;
    float phase = 0.0f;           ///< position of the first head within its segment, 0..1
    float window = 24000.0f;      ///< segment length in samples, gliding towards targetWindow
    float targetWindow = 24000.0f;
    /** Whether processBlock computes the heads' fades with AVX2; set by prepare from the
        processor. Either way gives the same bits; clearing it forces the SSE2 path. */
    bool wideSines = false;

private:
    void render (const float* inL, const float* inR, float* outL, float* outR, int numSamples) override;
    void saveClocks() override;
    void restoreClocks() override;

    /** One sample of the segment-length glide and the head phase. */
    void advanceHeads();
    /** The heads and the capture for n (up to kMaxBlock) samples of the network's outputs. */
    void runHeadsBlock (const float* yL, const float* yR, float* outL, float* outR, int n);

    /** The clocks besides the rings' as the last block found them. */
    struct BlockStart
    {
        Fdn<8>::Clocks network;
        float phase = 0.0f;
        float window = 0.0f;
    };
    BlockStart blockStart;
};
} // namespace qv
