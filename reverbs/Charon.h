#pragma once

#include <cstdint>

#include "reverbs/BlockAlgorithm.h"
#include "reverbs/Fdn.h"
#include "reverbs/Ring.h"

namespace qv
{
/** Reverb of very large spaces (cathedrals and deeper): each input channel is smeared by three
    long allpass diffusers in series, then feeds a sixteen-line feedback delay network on the nave
    line table. Size stretches the network's lines from 0.8 to 2.0 times; shapeA sets both the
    length (about 2 to 123 ms) and the strength (g 0.25 to 0.75) of the diffusers, so a high value
    blurs the onset into a slow bloom; shapeB is the network's diffusion. The right diffusers are
    9 % longer than the left ones, which decorrelates the channels before the network. The line
    modulation runs at 70 % of the requested rate. Freeze is left to the network: it mutes its
    input and sustains, while the diffusers run on unheard. Delays in samples, times in seconds,
    frequencies in Hz.

    - prepare (sample rate in Hz): allocates; the network ends in its default setting with its
      lines at their lengths, the diffusers start empty.
    - reset, set, idle: real-time safe. A new shapeA changes the diffusers at once; the network's
      lines glide to a new size.
    - maxBlock, processBlock, resetAfter: real-time safe. processBlock runs the diffusers over
      the block first, one after the other, then the network: the network never feeds back into
      the diffusers. */
class Charon : public BlockAlgorithm
{
public:
    void prepare (double sampleRate) override;
    void reset() override;
    void set (const AlgoParams& p) override;
    void idle (int numSamples) override;
    int maxBlock() const override { return kMaxBlock; }

    /** The longest block processBlock takes. */
    static constexpr int kMaxBlock = 256;

    /** Read position in samples of diffuser stage (0..2) of channel (0 left, 1 right) for the
        current shapeA and sample rate. */
    float diffuserPosition (int channel, int stage) const;
    /** Allpass coefficient of all six diffusers for the current shapeA. */
    float diffuserGain() const { return 0.25f + 0.5f * shapeA; }

    Fdn<16> fdn;
    Ring diffusers[2][3]; ///< [left, right][stage]
    float fs = 48000.0f;
    float shapeA = 0.5f;  ///< diffuser length and strength 0..1

private:
    void render (const float* inL, const float* inR, float* outL, float* outR, int numSamples) override;
    void saveClocks() override { blockStart = fdn.clocks(); }
    void restoreClocks() override { fdn.restore (blockStart); }

    /** Splits the diffusers' read positions for the current shapeA and rate; they stay put until
        the next set or prepare. */
    void placeDiffusers();

    /** The network's clocks as the last block found them (the diffusers have no other clocks than
        their rings'). */
    Fdn<16>::Clocks blockStart;

    alignas (16) int32_t diffuserWhole[2][4] {}; ///< read positions split into whole and fraction
    alignas (16) float diffuserFrac[2][4] {};
};
} // namespace qv
