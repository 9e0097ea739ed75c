#pragma once

#include <algorithm>

#include "reverbs/MemoryPlan.h"

namespace qv
{
/** Settings of one reverb algorithm, built by the reverb bank from one reverb-type row and handed
    to Algorithm::set. Plain record; each algorithm clamps only what it must. */
struct AlgoParams
{
    float decaySeconds = 0.0f; ///< reverberation time T60 in seconds
    float size = 0.0f;         ///< room size 0..1
    float dampHz = 0.0f;       ///< damping corner in Hz
    float bassMult = 0.0f;     ///< multiplier of T60 for the low band
    float modDepth = 0.0f;     ///< modulation depth 0..1
    float modRateHz = 0.0f;    ///< modulation rate in Hz
    float shapeA = 0.0f;       ///< first algorithm-specific control 0..1
    float shapeB = 0.0f;       ///< second algorithm-specific control 0..1
    bool freeze = false;       ///< infinite sustain where the algorithm supports it
};

/** One stereo reverb algorithm, run a block at a time by its single owner (the reverb bank).

    processBlock is the one implementation of an algorithm's arithmetic; everything that runs the
    algorithm goes through it: process is a block of one sample, and the default idle a run of
    silent blocks. An algorithm whose feedback paths are long enough computes a block of up to
    maxBlock() samples stage by stage (a BlockAlgorithm); one whose feedback is a sample
    long (maxBlock() 1) runs its one-sample form in a loop inside processBlock. Either way the
    output does not depend on how the owner splits the samples into calls.

    Implementations allocate nothing in their constructors; rings are sized in prepare, which
    places each of them in the algorithm's memory plan (memory, begun afresh by every prepare).
    Running an algorithm before its first prepare is not allowed; nor, for an owner that lends the
    memory (see qv::MemoryPlan), while the plan is unbound, nor between binding it and the reset
    that must follow.

    - prepare (sample rate in Hz): allocates; sizes every ring and clears the memory it holds.
    - memoryPlan: real-time safe; for the owner, to share, size and bind the memory.
    - reset: real-time safe; clears signal state (rings, filter and envelope states).
    - set: real-time safe; recomputes coefficients only, never clears signal state.
    - processBlock (1 .. maxBlock() stereo input pairs, as many output pairs), process (one pair):
      real-time safe.
    - clearSignal, idle, maxBlock, resetAfter: real-time safe; see below. */
class Algorithm
{
public:
    Algorithm() = default;
    virtual ~Algorithm() = default;

    Algorithm (const Algorithm&) = delete;
    Algorithm& operator= (const Algorithm&) = delete;

    virtual void prepare (double sampleRate) = 0;
    virtual void reset() = 0;
    virtual void set (const AlgoParams& p) = 0;

    /** numSamples (1 .. maxBlock()) stereo sample pairs in, as many out. */
    virtual void processBlock (const float* inL, const float* inR, float* outL, float* outR,
                               int numSamples) = 0;

    /** One stereo sample pair: processBlock with one sample. */
    void process (float inL, float inR, float& outL, float& outR) { processBlock (&inL, &inR, &outL, &outR, 1); }

    /** Clears only the signal state (rings, filter and envelope states) and leaves every clock
        (segment phases, grain schedules) where it is, for an owner that stops running an algorithm
        whose sound has died away and wants it back in step later. This default calls reset, which
        is the same for algorithms whose reset restarts no clock. */
    virtual void clearSignal() { reset(); }

    /** Moves time on by numSamples for an algorithm that is neither fed nor heard and whose signal
        state its owner has just cleared with clearSignal: what runs on whatever the signal (write
        positions, modulation phases, delay glides, random generators) advances exactly as
        numSamples samples of silence through processBlock would advance it, so that the
        algorithm sounds the same when it is fed again. This default does just that, at full
        cost; algorithms override it with the cheap form. */
    virtual void idle (int numSamples)
    {
        constexpr int kPiece = 64;
        static constexpr float silence[kPiece] {};
        float l[kPiece], r[kPiece];
        for (int done = 0; done < numSamples;)
        {
            const int len = std::min ({ numSamples - done, maxBlock(), kPiece });
            processBlock (silence, silence, l, r, len);
            done += len;
        }
    }

    /** The most samples one processBlock call may take right now (at least 1). Algorithms whose
        feedback paths are long enough to be computed a block at a time say how long a block may
        be; the rest keep this default of 1. */
    virtual int maxBlock() const { return 1; }

    /** For an owner that, after a processBlock call, must reset the algorithm right after sample
        k (0-based) of that call and run the later samples again: leaves the algorithm exactly as
        reset would have left it had the call stopped after sample k, with every clock (write
        positions, modulation phases, glides) where sample k left it. Only valid directly after
        processBlock. This default calls reset, which is exactly that for k = numSamples - 1, the
        only case for an algorithm that takes one sample per call; BlockAlgorithm does it for
        the others. */
    virtual void resetAfter (int k)
    {
        (void) k;
        reset();
    }

    MemoryPlan& memoryPlan() { return memory; }

protected:
    MemoryPlan memory;
};
} // namespace qv
