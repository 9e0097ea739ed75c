#pragma once

#include <algorithm>

#include "reverbs/BlockAlgorithm.h"
#include "reverbs/EarlyReflections.h"
#include "reverbs/Fdn.h"

namespace qv
{
/** What the hall and the room have in common: early reflections of the input's mono mix, heard
    directly and fed into an eight-line feedback delay network, which feeds nothing back into
    them. Each owner prepares and sets both, and renders its block through runBlock with its own
    feed into the network and its own output mix.

    - reset, idle, maxBlock, resetAfter: real-time safe. reset clears both, and their write
      positions, delay glides and modulation phases run on; idle moves those on as silence
      would. */
class ReflectionsIntoNetwork : public BlockAlgorithm
{
public:
    void reset() override
    {
        fdn.reset();
        er.reset();
    }

    void idle (int numSamples) override
    {
        fdn.idle (numSamples);
        er.idle (numSamples);
    }

    int maxBlock() const override { return kMaxBlock; }

    /** The longest block processBlock takes. */
    static constexpr int kMaxBlock = 256;

    Fdn<8> fdn;
    EarlyReflections er;

protected:
    /** One block, per piece of up to 64 samples: the input's mono mix (silence when frozen)
        through the reflections at the given scale and tone, each channel's input and reflection
        combined by feed (in, reflection) into the network, and each channel's reflection and
        network output combined by mix (reflection, network output). */
    template <class Feed, class Mix>
    void runBlock (bool frozen, float scale, float tone, const float* inL, const float* inR, float* outL,
                   float* outR, int numSamples, Feed feed, Mix mix)
    {
        constexpr int piece = 64;
        alignas (16) float x[piece], eL[piece], eR[piece], dL[piece], dR[piece], fL[piece], fR[piece];
        for (int start = 0; start < numSamples; start += piece)
        {
            const int n = std::min (piece, numSamples - start);
            for (int i = 0; i < n; ++i)
                x[i] = frozen ? 0.0f : (inL[start + i] + inR[start + i]) * 0.5f;
            er.processBlock (x, scale, tone, eL, eR, n);
            for (int i = 0; i < n; ++i)
            {
                dL[i] = feed (inL[start + i], eL[i]);
                dR[i] = feed (inR[start + i], eR[i]);
            }
            fdn.processBlock (dL, dR, fL, fR, n);
            for (int i = 0; i < n; ++i)
            {
                outL[start + i] = mix (eL[i], fL[i]);
                outR[start + i] = mix (eR[i], fR[i]);
            }
        }
    }

private:
    void saveClocks() override { blockStart = fdn.clocks(); }

    void restoreClocks() override { fdn.restore (blockStart); }

    /** The network's clocks as the last block found them (the reflections' only clock is their
        ring's). */
    Fdn<8>::Clocks blockStart;
};
} // namespace qv
