#pragma once

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "reverbs/Algorithm.h"
#include "tests/dsp/ReverbProbe.h"

namespace probe
{
/** Runs `blocks` a call at a time through the lengths 1, 3, 4, 5, 64 and maxBlock() (each capped
    by maxBlock()), with a stretch of seven plain process calls between them, and `perSample`
    sample by sample, from sample `from` to `to`, comparing every output bit for bit (the first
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
} // namespace probe
