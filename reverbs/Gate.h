#pragma once

#include <cstdint>

#include "reverbs/BlockAlgorithm.h"
#include "reverbs/Fdn.h"

namespace qv
{
/** Gated reverb: a dense, long-ringing eight-line network on the room line table whose output is
    switched by a gate following the input's peak level. The gate opens within about 1 ms once
    the input exceeds the threshold, holds for a set time after the level has fallen below it,
    then closes within about 8 ms and cuts the tail off, over the same times at every sample rate.
    The network always runs; only its output is gated.

    Size stretches the network 0.8 to 1.6 times; it rings for at least 1.2 s whatever decay is
    asked, since the gate sets the audible length. shapeA is the hold time (40 ms to 0.9 s),
    shapeB the threshold (-60 dB to -14 dB). Freeze holds the gate open and the network's tail.
    Units: sample rate in Hz, threshold as linear amplitude, hold in samples.

    - prepare: allocates (the network's rings); leaves the gate's own state as it was.
    - reset: real-time safe; clears the network and closes the gate at zero gain.
    - set, idle, maxBlock, processBlock, resetAfter: real-time safe. processBlock runs the
      network over the block first, then the gate sample by sample: the gate follows the input
      and only scales the network's output. */
class Gate : public BlockAlgorithm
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
    float fs = 48000.0f;
    float env = 0.0f;          ///< peak envelope of the input
    float gain = 0.0f;         ///< gate gain 0..1
    float threshold = 0.01f;   ///< opening level, linear
    int32_t holdCounter = 0;   ///< samples of hold left
    int32_t holdSamples = 10000;
    bool frozen = false;
    float envFall = 0.9995f;   ///< per-sample fall factor of env
    float openStep = 0.02f;    ///< per-sample ramp coefficient while opening
    float closeStep = 0.0025f; ///< per-sample ramp coefficient while closing

private:
    void render (const float* inL, const float* inR, float* outL, float* outR, int numSamples) override;
    void saveClocks() override { blockStart = fdn.clocks(); }
    void restoreClocks() override { fdn.restore (blockStart); }

    /** One sample of the gate for the input pair; returns the gain to apply. */
    float runGate (float inL, float inR);

    /** The network's clocks as the last block found them; the gate itself is all signal state. */
    Fdn<8>::Clocks blockStart;
};
} // namespace qv
