#pragma once

#include "reverbs/Algorithm.h"

namespace qv
{
/** An algorithm that computes blocks of more than one sample, and so needs resetAfter to go back
    to where its last block began. processBlock keeps the block's length and has the algorithm
    save its clocks before render computes the block; resetAfter puts the clocks back, moves them
    on by k + 1 samples (idle) and then clears the signal (reset). Reset comes last because some
    algorithms' reset restarts a clock (the reverse heads, the grain schedule), which must happen
    at sample k; idle may run first because the clocks it moves on never depend on the signal,
    and whatever signal state it touches the reset clears. The rings' write positions go back
    here, through the memory plan that holds every ring: a block pushes each ring once a sample.
    An algorithm says only which other clocks it has, in saveClocks and restoreClocks, and
    computes its block in render.

    - processBlock, resetAfter: real-time safe; a virtual call per block on top of render's.
    - render (1 .. maxBlock() samples): real-time safe; processBlock's arithmetic.
    - saveClocks, restoreClocks: real-time safe. */
class BlockAlgorithm : public Algorithm
{
public:
    void processBlock (const float* inL, const float* inR, float* outL, float* outR, int numSamples) final
    {
        blockLength = numSamples;
        saveClocks();
        render (inL, inR, outL, outR, numSamples);
    }

    void resetAfter (int k) final
    {
        memory.skipRings (-blockLength);
        restoreClocks();
        idle (k + 1);
        reset();
    }

protected:
    virtual void render (const float* inL, const float* inR, float* outL, float* outR, int numSamples) = 0;

    /** Keeps the clocks other than the rings' write positions (phases, glides, generators, a
        network's clocks) as the block finds them. */
    virtual void saveClocks() = 0;

    /** Puts back what saveClocks kept. */
    virtual void restoreClocks() = 0;

private:
    int blockLength = 0;
};
} // namespace qv
