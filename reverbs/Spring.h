#pragma once

#include <cstdint>

#include "reverbs/Simd.h"

#include "reverbs/BlockAlgorithm.h"
#include "reverbs/Biquad.h"
#include "reverbs/Ring.h"

namespace qv
{
/** Algorithmic spring reverb: two independent spring lines, left and right, nothing crossing
    between them. Each line is a feedback loop through a chain of 72 second-order allpass sections
    (all poles at z^2 = -g, which disperses the high frequencies into the falling chirp of a
    spring), a damping low-pass (10 to 6500 Hz), a 110 Hz high-pass, a slowly modulated delay and a
    soft clipper that keeps the loop bounded however hard it is driven. What is heard is the
    filtered loop signal in front of the delay, so the drip starts at once and repeats every delay.

    shapeA is the spring length (with size: 20.8 to 95 ms on the left, the right line 13 % longer),
    shapeB the dispersion (allpass g 0.35 to 0.78). The modulation runs at a fixed 0.7 Hz, up to
    six samples deep, in opposite directions on the two lines; modRateHz and bassMult are unused.
    Freeze mutes the input and sets the loop gains to 0.999: the tail rings on but still fades.
    Delays in samples, times in seconds, frequencies in Hz.

    - prepare (sample rate in Hz): allocates; clears the signal state. Delays and filters are
      recomputed by the next set.
    - reset: real-time safe; clears the signal state, the modulation runs on.
    - set, processBlock (process: one sample through it), maxBlock, resetAfter, idle: real-time
      safe. prepare must have run before processBlock. However the signal is cut into blocks, the
      output is the same to the bit.

    Per sample, each line computes 0.6 in + gain * feedback, runs it through the allpass chain,
    the low-pass and the high-pass (that is heard, times 1.2), pushes it onto its delay and then
    reads the delay at its length plus the modulation offset; the soft-clipped read is the
    feedback of the next sample.

    The two lines run side by side in the lanes of one SSE2 register through the allpass chain,
    each lane computing exactly what a line on its own would.

    A line feeds back only through its delay, read hundreds of samples back, so a block shorter
    than the shortest read can be computed stage after stage: the modulation, then every read
    (all of them reaching samples written before the block), then the allpass chain over the whole
    block, then the filters and the pushes. In the chain, samples n and n + 1 do not depend on each
    other (every section looks two samples back), so one register holds both lines at two samples,
    and several sections run as a wavefront so that the processor has independent work while each
    section waits on its own recursion. */
class Spring : public BlockAlgorithm
{
public:
    static constexpr int kSections = 72;

    void prepare (double sampleRate) override;
    void reset() override;
    void set (const AlgoParams& p) override;
    void idle (int numSamples) override;

    /** The longest block: min (kMaxBlock, the integer part of the nearest read position the
        current delays and modulation depth allow, less one), at least 1. */
    int maxBlock() const override;

    /** Longest block computed at once; its working arrays (about 10 kB) live on the stack. */
    static constexpr int kMaxBlock = 256;

    /** The state of the allpass chain. A section's output is the next section's input, so the
        chain needs only the last two inputs of every section plus the last two outputs of the
        last: stages[k][slot] is the input of section k (k = kSections: the chain's output) one or
        two samples ago, the two slots taking turns (see slot). Lanes 0 and 1 hold the left and
        right line, lanes 2 and 3 stay 0. */
    alignas (16) float stages[kSections + 1][2][4] {};
    Ring lines[2];
    Biquad lowPass[2];
    Biquad highPass[2];
    double lfoPhase = 0.0;
    float fs = 48000.0f;
    float delaySamples[2] { 2000.0f, 2200.0f };
    float feedbackGain[2] { 0.5f, 0.5f };
    float feedback[2] { 0.0f, 0.0f }; ///< last clipped delay output, fed back on the next sample
    float dispersion = 0.6f;           ///< allpass coefficient of every section
    float modDepth = 0.2f;             ///< 0..1
    bool frozen = false;
    int slot = 0; ///< which of the two slots of stages holds the value from two samples ago

private:
    void render (const float* inL, const float* inR, float* outL, float* outR, int numSamples) override;
    void saveClocks() override { blockStart = { lfoPhase, slot }; }
    void restoreClocks() override;

    /** One sample through the allpass chain of both lines (lanes 0 and 1); returns the chain's
        output and turns the slots. */
    __m128 runChain (__m128 x);

    /** The clocks besides the lines' rings as the last block found them. */
    struct BlockStart
    {
        double lfoPhase = 0.0;
        int slot = 0;
    };
    BlockStart blockStart;
};
} // namespace qv
