#pragma once

#include "engine/ReverbBank.h"
#include "engine/Settings.h"
#include "engine/SpringTank.h"
#include "reverbs/Biquad.h"
#include "reverbs/OnePole.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tw
{
/** The whole signal path behind the processor's mono mix: a tape-echo unit with a reverb section.

    Models a preamp with asymmetric saturation, a tape loop recorded at a fixed rate and played by
    up to three heads (at 1, 1.9 and 2.75 times the head-1 delay), tape-speed glide, wow, flutter
    and random drift, two tape-age low-passes, a head bump, bass and treble shelves, a DC blocker,
    a feedback path with hiss and a saturating record stage, and the echo/dry/reverb mix.

    Units: sample rate in Hz, tape speed in head-1 passes per second (the head-1 delay is 1/speed
    seconds), phases in cycles 0..1, gains linear, samples as floats around +-1.

    - setSettings: real-time safe (redesigns the tone and tape-age filters only when bass, treble
      or tape age change, or after prepare).
    - prepare: allocates (tape loop and reverb section) and clears all signal state.
    - process: real-time safe. Before the first prepare it outputs silence. With no head heard
      the head filters, fed only zeros, stop being computed once their states repeat (see
      idleHeadChain); the output is the same to the bit. */
class TapeEcho
{
public:
    TapeEcho();
    TapeEcho (const TapeEcho&) = delete;
    TapeEcho& operator= (const TapeEcho&) = delete;

    void setSettings (const Settings& s);
    void prepare (float sampleRate);
    void process (const float* mono, float* outL, float* outR, int numSamples);

    /** One playback-head read, delay samples behind writeIdx on a loop of length samples:
        4-point Catmull-Rom interpolation, delay held to 2 .. length - 4. Reads only
        loop[0 .. length - 1]. Real-time safe. */
    static float readHead (const float* loop, int length, int writeIdx, float delay);

    /** Length of the tape loop in samples (0 before prepare). */
    int loopLength() const { return static_cast<int> (tapeLoop.size()); }

private:
    struct Controls;

    void recomputeFilters (const Settings& s);
    /** One chunk of up to 256 samples up to the reverb section's sends and the dry and echo mix,
        with at least one head heard or with none (the head filters idle, the clocks run in the
        signal loop). A template on that, so that each instance compiles only its own stages and
        the mode without heads stays as cheap as its few operations. The controls come by value:
        a copy of its own, which no store to the chunk's arrays can touch, stays in registers. */
    template <bool heads>
    void run (Controls c, const float* mono, int m, float* mixes, float* sends);
    /** The record stage's tanh over a chunk (in place), written to the tape from writeIdx on. */
    void recordStage (float* records, int m);
    /** One sample through the head filters, lp1 to the DC blocker; returns the echo. */
    float headChain (float y);
    /** The head filters' states, bit for bit. */
    std::array<std::uint32_t, 9> headChainBits() const;
    /** numSamples steps of the head filters while no head is heard. */
    void idleHeadChain (int numSamples);

    float fs = 48000.0f;
    Settings cur;
    Settings prev;
    bool dirty = true;
    std::vector<float> tapeLoop;
    std::int32_t writeIdx = 0;
    float speed = 6.0f;
    float wowPhase = 0.0f;
    float flutterPhase = 0.0f;
    // The 2.13x flutter component keeps its own phase so that it does not jump when the main
    // flutter phase wraps.
    float flutter2Phase = 0.0f;
    float drift = 0.0f;
    float driftTarget = 0.0f;
    std::uint32_t rng = 8215u;
    qv::OnePole fbHp;
    qv::OnePole dcBlock;
    qv::OnePole lp1;
    qv::OnePole lp2;
    qv::Biquad headBump;
    qv::Biquad bassShelf;
    qv::Biquad trebleShelf;
    ReverbBank bank;
};
} // namespace tw
