#pragma once

#include "reverbs/BlockAlgorithm.h"
#include "reverbs/Biquad.h"
#include "reverbs/Fdn.h"
#include "reverbs/Ring.h"

namespace qv
{
/** Tape-space reverb: an eight-line hall network, as if recorded on a worn tape. Its output runs
    through a short delay wobbling with wow (0.33 Hz) and flutter (6.3 Hz), a soft-clipping drive
    and a tape low-pass. The network is always modulated at least halfway, at 60 % of the rate
    asked for.

    Size stretches the network 0.8 to 2.4 times. shapeA is the wobble depth (0 to 6 ms on top of a
    fixed 12 ms delay, so the wobble never shortens it); shapeB is the drive, which also darkens
    the tape (low-pass from 14 kHz down to 2240 Hz). Freeze holds the network's tail.
    Units: sample rate and corners in Hz, delays and depth in samples.

    - prepare: allocates (network and wobble rings); does not clear the low-passes.
    - reset: real-time safe; clears rings and filter states, the wow and flutter run on.
    - set, idle, maxBlock, processBlock, resetAfter: real-time safe. processBlock runs the
      network over the block first, then the wobble, drive and low-pass stage by stage: nothing
      after the network feeds back into it. */
class Drift : public BlockAlgorithm
{
public:
    void prepare (double sampleRate) override;
    void reset() override;
    void set (const AlgoParams& p) override;
    void idle (int numSamples) override;
    int maxBlock() const override { return kMaxBlock; }

    /** The longest block processBlock takes. */
    static constexpr int kMaxBlock = 256;

    Fdn<8> fdn;
    Ring rings[2];         ///< wobble delays of the network's left and right output
    Biquad lowPass[2];     ///< tape low-pass per channel
    double wowPhase = 0.0;
    double flutterPhase = 0.0;
    double wowStep = 0.0;     ///< wow phase advance per sample, from fs
    double flutterStep = 0.0; ///< flutter phase advance per sample, from fs
    float fs = 48000.0f;
    float depth = 0.0f;    ///< wobble depth in samples
    float drive = 0.0f;    ///< 0..1
    /** Whether processBlock computes the wobble sines with AVX2; set by prepare from the
        processor. Either way gives the same bits; clearing it forces the SSE2 path. */
    bool wideSines = false;

private:
    void render (const float* inL, const float* inR, float* outL, float* outR, int numSamples) override;
    void saveClocks() override;
    void restoreClocks() override;

    /** One sample of the wow and flutter phases. */
    void advanceWobble();
    /** The wobble, drive and low-pass for n (up to kMaxBlock) samples of the network's outputs,
        which it overwrites. */
    void runTapeBlock (float* yL, float* yR, float* outL, float* outR, int n);

    /** The clocks besides the rings' as the last block found them. */
    struct BlockStart
    {
        Fdn<8>::Clocks network;
        double wowPhase = 0.0;
        double flutterPhase = 0.0;
    };
    BlockStart blockStart;
};
} // namespace qv
