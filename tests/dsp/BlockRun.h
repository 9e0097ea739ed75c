#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reverbs/Algorithm.h"
#include "tests/dsp/ReverbProbe.h"

namespace probe
{
/** Runs `blocks` a call at a time through the lengths 1, 3, 4, 5, 64 and maxBlock() (each capped
    by maxBlock()), with a stretch of seven process calls between them, and `perSample` one
    sample per call, from sample `from` to `to`, comparing every output bit for bit (the first
    difference fails the test and ends the run). Returns the samples that went through
    processBlock calls of two or more. */
inline int runAlongside (qv::Algorithm& blocks, qv::Algorithm& perSample, const std::vector<float>& inL,
                         const std::vector<float>& inR, int from, int to)
{
    int which = 0;
    int blocked = 0;
    std::vector<float> l, r;
    for (int i = from; i < to;)
    {
        const int lengths[] { 1, 3, 4, 5, 64, blocks.maxBlock(), 0 };
        const int wanted = lengths[which];
        which = (which + 1) % 7;
        // 0: seven samples through process.
        const int n = std::min ({ wanted == 0 ? 7 : wanted, blocks.maxBlock(), to - i });
        l.resize ((size_t) std::max (n, 1));
        r.resize ((size_t) std::max (n, 1));
        if (wanted == 0)
            for (int k = 0; k < n; ++k)
                blocks.process (inL[(size_t) (i + k)], inR[(size_t) (i + k)], l[(size_t) k], r[(size_t) k]);
        else
            blocks.processBlock (inL.data() + i, inR.data() + i, l.data(), r.data(), n);
        if (wanted != 0 && n >= 2)
            blocked += n;
        for (int k = 0; k < n; ++k, ++i)
        {
            float wl = 0.0f, wr = 0.0f;
            perSample.process (inL[(size_t) i], inR[(size_t) i], wl, wr);
            if (l[(size_t) k] != wl || r[(size_t) k] != wr)
            {
                ADD_FAILURE() << "sample " << i << " in a call of " << n << ": " << l[(size_t) k] << " "
                              << r[(size_t) k] << " against " << wl << " " << wr;
                return blocked;
            }
        }
    }
    return blocked;
}

/** Stereo noise for `noisy` samples, then silence, to `total`. */
inline void noiseThenSilence (std::vector<float>& inL, std::vector<float>& inR, int noisy, int total)
{
    Noise noise;
    inL.assign ((size_t) total, 0.0f);
    inR.assign ((size_t) total, 0.0f);
    for (int i = 0; i < noisy; ++i)
    {
        inL[(size_t) i] = noise.next();
        inR[(size_t) i] = noise.next();
    }
}
/** The common course of a resetAfter check. Both algorithms have run alike up to sample `warm`
    and hold settings p. `blocks` takes one processBlock call of maxBlock() samples from there and
    resetAfter (k) (k < 0 counts from the block's end), `perSample` the k + 1 samples and reset();
    `same` (a, b, when) then compares their states. Both go on unfrozen, through block calls of
    every length alongside sample calls for 9000 samples, a clearSignal and an idle of 7001
    samples (the silence skip), and alongside again to the inputs' end, where `same` compares
    them once more. */
template <class Same>
void resetAfterAlongside (qv::Algorithm& blocks, qv::Algorithm& perSample, qv::AlgoParams p,
                          const std::vector<float>& inL, const std::vector<float>& inR, int warm, int k, Same same)
{
    const int n = blocks.maxBlock();
    if (k < 0)
        k += n;
    std::vector<float> l ((size_t) n), r ((size_t) n);
    blocks.processBlock (inL.data() + warm, inR.data() + warm, l.data(), r.data(), n);
    blocks.resetAfter (k);
    float wl = 0.0f, wr = 0.0f;
    for (int i = 0; i <= k; ++i)
        perSample.process (inL[(size_t) (warm + i)], inR[(size_t) (warm + i)], wl, wr);
    perSample.reset();
    same (perSample, blocks, std::string ("right after resetAfter"));

    p.freeze = false;
    perSample.set (p);
    blocks.set (p);
    int at = warm + k + 1;
    runAlongside (blocks, perSample, inL, inR, at, at + 9000);
    at += 9000;
    if (::testing::Test::HasFailure())
        return;

    perSample.clearSignal();
    blocks.clearSignal();
    perSample.idle (7001);
    blocks.idle (7001);
    at += 7001;
    runAlongside (blocks, perSample, inL, inR, at, (int) inL.size());
    same (perSample, blocks, std::string ("at the end"));
}
} // namespace probe
