#include "reverbs/PitchShifter.h"

#include <cmath>

namespace qv
{
float PitchShifter::process (float x, float ratio)
{
    ring.push (x);
    advance (ratio);

    const float pos2 = std::fmod (0.5f * window + pos, window);

    const float g1 = std::sin (3.14159274f * pos / window);
    const float g2 = std::sin (3.14159274f * pos2 / window);

    // Read after the push, so position 1 is x itself; starting at 2 gives the cubic read a real
    // newer neighbour at every offset, never the stand-in it uses at position 1.
    const float r1 = ring.read (pos + 2.0f);
    const float r2 = ring.read (pos2 + 2.0f);
    return g1 * r1 + g2 * r2;
}

void PitchShifter::idle (int numSamples, float ratio)
{
    ring.skip (numSamples);
    for (int i = 0; i < numSamples; ++i)
        advance (ratio);
}

void PitchShifter::advance (float ratio)
{
    pos = pos + (1.0f - ratio);
    while (pos < 0.0f)
        pos += window;
    while (pos >= window)
        pos -= window;
}
} // namespace qv
