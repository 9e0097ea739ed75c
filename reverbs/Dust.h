#pragma once

#include <cstdint>

#include "reverbs/Algorithm.h"
#include "reverbs/Fdn.h"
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

    Randomness is reproducible: the generator is seeded once at construction and runs on across
    prepare and reset, so two objects built alike and fed alike sound alike.
    Units: sample rate in Hz, lengths, delays and spread in samples, density in grains a second.

    - prepare: allocates (network and source rings), then resets.
    - reset: real-time safe; clears rings and silences every grain; the next sample starts one.
    - clearSignal: real-time safe; clears the rings and the network but leaves the grains and the
      schedule running, so a section that comes back is in step with one that never stopped.
    - set, idle, maxBlock, processBlock, resetAfter: real-time safe; a grain start only takes a
      free record of the fixed pool.

    processBlock runs in pieces of at most maxBlock samples. A piece pushes all of its input into
    the rings first, runs the grain schedule for the piece (it never depends on the signal), then
    computes each grain's share of every sample it plays, four samples at a time, and sums the
    shares per sample in grain index order. That is exact as long as the piece's last push never
    overwrites what its first sample reads: maxBlock keeps pieces that short, from the furthest
    read any playing or new grain can make. At the controls' extremes that is under 1.9 s of the
    rings' 3.2 s, so maxBlock is kMaxBlock there. */
class Dust : public Algorithm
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

    static constexpr int kMaxGrains = 48;

    void prepare (double sampleRate) override;
    void reset() override;
    void clearSignal() override;
    void set (const AlgoParams& p) override;
    void idle (int numSamples) override;
    int maxBlock() const override;
    void processBlock (const float* inL, const float* inR, float* outL, float* outR, int numSamples) override;
    void resetAfter (int k) override;

    /** The longest piece processBlock computes at once. */
    static constexpr int kMaxBlock = 256;

    Fdn<8> fdn;
    Ring rings[2];                 ///< the input, source of the grains
    Grain grains[kMaxGrains];
    uint32_t rng = 0xD057u;
    float fs = 48000.0f;
    float grainLength = 4000.0f;   ///< mean grain length in samples
    float density = 20.0f;         ///< mean grain starts a second
    float spread = 20000.0f;       ///< range of the random read delays in samples
    int32_t countdown = 0;         ///< samples until the next grain start
    bool frozen = false;

private:
    /** Uniform in [0, 1) with 24 bits, from one xorshift32 step. */
    float draw();
    /** A due start: draws the next interval and, where the pool has a free record, starts a grain
        in the first one. Returns its index, or -1 for a dropped start. */
    int startGrain();
    /** Samples a grain plays from its present age on, the one that ends it included. */
    static int samplesLeft (const Grain& g);

    int playingEnd = 0; ///< no grain at this index or above is playing

    /** One grain over consecutive samples of a piece: from sample begin (at the record's age)
        up to, not including, sample end. */
    struct Stretch
    {
        Grain grain;
        int begin = 0;
        int end = 0;
        int next = -1; ///< the grain index's previous stretch in this piece, or -1
    };

    /** One piece of 1 .. maxBlock() samples. */
    void processGrainwise (const float* inL, const float* inR, float* outL, float* outR, int numSamples);

    /** The piece's grain schedule: fills stretches and lastStretch, moves the grains, the
        countdown and the generator on by numSamples samples. In three steps: */
    void scheduleBlock (int numSamples);
    /** a stretch for each grain playing as the piece begins; */
    void openPlaying (int numSamples);
    /** the starts due within the piece, each in the first record free at its sample; */
    void startDue (int numSamples);
    /** each record left as the piece ends it: aged by the samples played, playing on where it
        reaches past the piece. */
    void closeRecords (int numSamples);
    /** A stretch for grain k from sample begin of the piece. */
    void open (int k, int begin, int numSamples);

    /** Adds every stretch's shares of the piece's samples to sumL and sumR, index by index. */
    void sumStretches();
    /** Adds one stretch's shares. */
    void addStretch (const Stretch& s);

    /** Where the clocks stood when the last processBlock began, for resetAfter. */
    struct BlockStart
    {
        Grain grains[kMaxGrains];
        Fdn<8>::Clocks network;
        uint32_t rng = 0;
        int32_t countdown = 0;
        int playingEnd = 0;
        int length = 0;
    };
    BlockStart blockStart;

    Stretch stretches[kMaxGrains + kMaxBlock];
    int stretchCount = 0;
    int lastStretch[kMaxGrains] {}; ///< each grain index's last stretch in this piece, or -1
    int freeFrom[kMaxGrains] {};    ///< the sample of the piece from which each index is free again
    int32_t blockWrite = 0;   ///< the rings' write position before the piece's first push
    alignas (16) float sumL[kMaxBlock + 4] {};
    alignas (16) float sumR[kMaxBlock + 4] {};
};
} // namespace qv
