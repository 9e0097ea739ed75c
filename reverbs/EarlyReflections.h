#pragma once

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
    - processBlock (numSamples mono inputs, one scale of the tap times and one tone, numSamples
      outputs per side): real-time safe; the tap positions and the low-pass are redesigned only
      when scale or tone change. The block is pushed first, then each tap is read for four
      consecutive samples with one load; each side sums its taps in order, tap 0 first. */
class EarlyReflections
{
public:
    EarlyReflections() = default;
    EarlyReflections (const EarlyReflections&) = delete;
    EarlyReflections& operator= (const EarlyReflections&) = delete;

    void prepare (MemoryPlan& memory, double sampleRate);
    void reset();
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
} // namespace qv
