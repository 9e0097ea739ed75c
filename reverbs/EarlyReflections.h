#pragma once

#include <algorithm>
#include <cstdint>

#include "reverbs/MemoryPlan.h"
#include "reverbs/OnePole.h"
#include "reverbs/Ring.h"

namespace qv
{
/** Twelve discrete early reflections per side from a mono input: a tapped delay with alternating
    signs and an exponentially falling level, low-passed per side. The tap times are fixed in ms and
    stretched by the caller's scale; the left and right tap sets differ so the reflections arrive
    spread across the stereo field. Units: times in ms, sample rate in Hz, tone 0..1 (1500 Hz to
    18 kHz low-pass).

    - prepare (owner's memory plan, sample rate in Hz): allocates; places a quarter second of
      history in the plan and clears the filters.
    - reset: real-time safe; clears history and filter states (the write position runs on).
    - process (mono input, scale of the tap times, tone, left and right reflections): real-time
      safe; the tap positions and the low-pass are redesigned only when scale or tone change.
    - processBlock (numSamples inputs, one scale and tone, numSamples outputs per side): real-time
      safe; exactly numSamples calls of process. The block is pushed first, then each tap is read
      for four consecutive samples with one load, and the taps summed in process's order. */
class EarlyReflections
{
public:
    EarlyReflections() = default;
    EarlyReflections (const EarlyReflections&) = delete;
    EarlyReflections& operator= (const EarlyReflections&) = delete;

    void prepare (MemoryPlan& memory, double sampleRate);
    void reset();
    void process (float in, float scale, float tone, float& outL, float& outR);
    void processBlock (const float* in, float scale, float tone, float* outL, float* outR, int numSamples);
    /** After reset: moves the write position on as numSamples of silence would. Real-time safe. */
    void idle (int numSamples) { ring.skip (numSamples); }

    Ring ring;
    OnePole lowL;
    OnePole lowR;
    float fs = 48000.0f;

private:
    void design (float scale, float tone);
    /** The sums of one side's taps for the last n samples pushed, one per sample, tap 0 first. */
    void sumTaps (const int32_t* taps, float* sums, int n) const;

    alignas (16) float gains[12] {};   ///< level and sign of each reflection
    alignas (16) int32_t tapsL[12] {}; ///< tap positions in samples for designedScale
    alignas (16) int32_t tapsR[12] {};
    int32_t longestTap = 1;            ///< the largest of tapsL and tapsR
    float designedScale = 0.0f;
    float designedTone = 0.0f;
    bool designed = false;
};
/** The block form of an algorithm that feeds early reflections into a network (the hall and
    the room): per piece of up to 64 samples, the input's mono mix (silence when frozen) through the
    reflections at the given scale and tone, each channel's input and reflection combined by
    feed (in, reflection) into the network's processBlock, and each channel's reflection and
    network output combined by mix (reflection, network output). feed and mix carry the owner's
    own arithmetic, so each owner keeps its process's operations. Real-time safe. */
template <class Network, class Feed, class Mix>
void reflectIntoNetwork (EarlyReflections& er, Network& network, bool frozen, float scale, float tone,
                         const float* inL, const float* inR, float* outL, float* outR, int numSamples,
                         Feed feed, Mix mix)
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
        network.processBlock (dL, dR, fL, fR, n);
        for (int i = 0; i < n; ++i)
        {
            outL[start + i] = mix (eL[i], fL[i]);
            outR[start + i] = mix (eR[i], fR[i]);
        }
    }
}
} // namespace qv
