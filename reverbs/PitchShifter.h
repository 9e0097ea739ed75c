#pragma once

#include "reverbs/Ring.h"

namespace qv
{
/** Delay-line pitch shifter: two read taps half a window apart sweep through a short window at a
    speed set by the pitch ratio, each faded in and out by a half sine so that one is silent
    whenever it jumps back across the window. The two sines are a quarter cycle apart, so the
    crossfade keeps constant power. A ratio above 1 makes the taps approach the newest sample
    (pitch up), below 1 fall behind it (pitch down).

    Units: window and read offset in samples; ratio as a frequency factor (2 = one octave up).
    The owner sizes the ring, sets the window and the offset in its prepare (allocates) and clears
    the ring in its reset (real-time safe); the offset runs on across a clear.

    - processPair (one sample into each of two shifters at the same ratio, one shifted sample out
      of each), idle: real-time safe. */
class PitchShifter
{
public:
    PitchShifter() = default;
    PitchShifter (const PitchShifter&) = delete;
    PitchShifter& operator= (const PitchShifter&) = delete;

    /** One sample for two shifters at once: a gets xa and gives ya, b gets xb and gives yb, each
        lane computing its own shifter alone. */
    static void processPair (PitchShifter& a, PitchShifter& b, float xa, float xb, float ratio,
                             float& ya, float& yb);
    /** After the owner cleared the ring: moves the write position and the read offset on as
        numSamples of silence through processPair would. Real-time safe. */
    void idle (int numSamples, float ratio);

    Ring ring;
    float window = 3000.0f; ///< window length in samples
    float pos = 0.0f;       ///< read offset of the first tap within the window, 0 <= pos < window

private:
    /** Moves the read offset on by one sample at this ratio, wrapped into the window. */
    void advance (float ratio);
    /** The second tap's offset, half a window from pos. */
    float secondTap() const;
};
} // namespace qv
