#pragma once

#include <cstdint>

#include "reverbs/Algorithm.h"
#include "reverbs/Fdn.h"
#include "reverbs/Ring.h"

namespace qv
{
/** The grain schedule of the granular reverb: the pool of grains, the generator that draws their
    starts and shapes, and the countdown to the next start. Nothing in it depends on the signal,
    so a silent stretch moves it on without rendering, and going back to the start of a block is
    one copy of it. advance moves it on a block at a time and says what each grain plays there.

    A due start draws the next interval and, where the pool has a record free at that sample,
    starts a grain in the first one: its length, read delay, detune and pan, four draws in that
    order. A full pool drops the start; only the interval draw is spent on it. Frozen, the
    countdown stands still and nothing starts; the grains playing run to their end.
    Units: sample rate in Hz, lengths, delays and spread in samples, density in grains a second.

    - stop, advance: real-time safe. */
class GrainSchedule
{
public:
    struct Grain
    {
        bool active = false;
        float length = 1000.0f; ///< samples
        float offset = 0.0f;    ///< read delay in samples at age 0
        float age = 0.0f;       ///< samples played so far
        float speed = 1.0f;     ///< playback speed, 1 keeps the pitch
        float gainL = 0.7f;
        float gainR = 0.7f;
    };

    /** One grain over consecutive samples of a block: from sample begin (at the grain's age) up
        to, not including, sample end. */
    struct Stretch
    {
        Grain grain;
        int index = 0; ///< the grain's record in the pool
        int begin = 0;
        int end = 0;
    };

    /** What the controls make of the schedule, set by the granular reverb. */
    struct Settings
    {
        float fs = 48000.0f;         ///< sample rate in Hz
        float grainLength = 4000.0f; ///< mean grain length in samples
        float density = 20.0f;       ///< mean grain starts a second
        float spread = 20000.0f;     ///< range of the random read delays in samples
        bool frozen = false;         ///< no starts; the countdown stands still
    };

    static constexpr int kMaxGrains = 48;

    /** Silences every grain; the next sample starts one. The generator runs on. */
    void stop();

    /** Moves the schedule on by numSamples samples under settings s, and writes the block's
        stretches into out (room for kMaxGrains + numSamples) in grain index order, so that every
        sample can sum its grains in that order. Returns how many it wrote. */
    int advance (int numSamples, const Settings& s, Stretch* out);

    Grain grains[kMaxGrains];
    uint32_t rng = 0xD057u;
    int32_t countdown = 0; ///< samples until the next grain start
    int playingEnd = 0;    ///< no grain at this index or above is playing

private:
    /** Uniform in [0, 1) with 24 bits, from one xorshift32 step. */
    float draw();
    /** A new grain from four draws. */
    Grain newGrain (const Settings& s);
};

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
    void restoreClocks (int pushes) override;

    /** Adds one stretch's shares of the block's samples to sumL and sumR. */
    void addStretch (const GrainSchedule::Stretch& s);

    /** The clocks as the last block found them; the source rings' only clocks are their write
        positions. */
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
