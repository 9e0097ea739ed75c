#pragma once

#include <cstdint>

#include "reverbs/BlockAlgorithm.h"
#include "reverbs/Fdn.h"
#include "reverbs/GrainSchedule.h"
#include "reverbs/Ring.h"

namespace qv
{
/** Granular reverb: records its input in 3.2-second rings and scatters short Hann-windowed grains
    read from random points up to about 1.9 s in the past, each detuned by up to +-0.6 % and
    panned at random; the cloud feeds an eight-line hall network, and the output is the network
    plus some of the dry cloud. The grains read the algorithm's own input, never the network.

    Size stretches the network 0.8 to 2.4 times. shapeA is the mean grain length (20 to 250 ms);
    shapeB the mean density (4 to 60 grains a second) and how far back grains reach (0.1 to
    1.5 s). Freeze starts no new grains (those playing run to their end) and holds the network.

    Randomness is reproducible: the schedule's generator is seeded once at construction and runs
    on across prepare and reset, so two objects built alike and fed alike sound alike.
    Units: sample rate in Hz, lengths, delays and spread in samples, density in grains a second.

    - prepare: allocates (network and source rings), then resets.
    - reset: real-time safe; clears rings and silences every grain; the next sample starts one.
    - clearSignal: real-time safe; clears the rings and the network but leaves the grains and the
      schedule running, so a section that comes back is in step with one that never stopped.
    - set, idle, maxBlock, processBlock, resetAfter: real-time safe; a grain start only takes a
      free record of the fixed pool.

    A block pushes all of its input into the rings first, moves the grain schedule on over the
    block, then computes each grain's share of every sample it plays, four samples at a time,
    and sums the shares per sample in grain index order. That is exact as long as the block's
    last push never overwrites what its first sample reads: maxBlock keeps blocks that short,
    from the furthest read any playing or new grain can make. At the controls' extremes that is
    under 1.9 s of the rings' 3.2 s, so maxBlock is kMaxBlock there. */
class Dust : public BlockAlgorithm
{
public:
    void prepare (double sampleRate) override;
    void reset() override;
    void clearSignal() override;
    void set (const AlgoParams& p) override;
    void idle (int numSamples) override;
    int maxBlock() const override;

    /** The longest block processBlock takes. */
    static constexpr int kMaxBlock = 256;

    Fdn<8> fdn;
    Ring rings[2];                 ///< the input, source of the grains
    GrainSchedule schedule;
    GrainSchedule::Settings cloud; ///< the sample rate and the grains' settings

private:
    void render (const float* inL, const float* inR, float* outL, float* outR, int numSamples) override;
    void saveClocks() override;
    void restoreClocks() override;

    /** Adds one stretch's shares of the block's samples to sumL and sumR. */
    void addStretch (const GrainSchedule::Stretch& s);

    /** The clocks besides the rings' as the last block found them. */
    struct BlockStart
    {
        GrainSchedule schedule;
        Fdn<8>::Clocks network;
    };
    BlockStart blockStart;

    GrainSchedule::Stretch stretches[GrainSchedule::kMaxGrains + kMaxBlock];
    int32_t blockWrite = 0;   ///< the rings' write position before the block's first push
    alignas (16) float sumL[kMaxBlock + 4] {};
    alignas (16) float sumR[kMaxBlock + 4] {};
};
} // namespace qv
