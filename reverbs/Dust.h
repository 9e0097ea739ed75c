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
    - set, process, idle: real-time safe; a grain start only takes a free record of the fixed
      pool. */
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
    void process (float inL, float inR, float& outL, float& outR) override;
    void idle (int numSamples) override;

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
    /** One sample's grain scheduling: counts down and, when due, starts a grain. */
    void scheduleGrains();
    /** Advances every playing grain by numSamples samples of its loop, ending those that reach
        their length. */
    void ageGrains (int numSamples);
    /** One sample of every playing grain, summed into the left and right cloud. */
    void sumGrains (float& sL, float& sR);

    int playingEnd = 0; ///< no grain at this index or above is playing
};
} // namespace qv
