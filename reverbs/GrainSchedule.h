#pragma once

#include <cstdint>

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
    /** A grain lasts kShortestGrain to kShortestGrain + kGrainLengths mean grain lengths. */
    static constexpr float kShortestGrain = 0.6f;
    static constexpr float kGrainLengths = 0.8f;
    /** A grain's speed lies within 1 +- kDetune. */
    static constexpr float kDetune = 0.006f;
    /** Every read starts this many samples further back than its grain is long, so that the grain
        never overtakes the write position. */
    static constexpr float kReadLead = 2.0f;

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
} // namespace qv
