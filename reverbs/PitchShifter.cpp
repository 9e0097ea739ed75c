#include "reverbs/PitchShifter.h"

#include <numbers>

#include "reverbs/Simd.h"

#include "reverbs/Maths.h"

namespace qv
{
void PitchShifter::processPair (PitchShifter& a, PitchShifter& b, float xa, float xb, float ratio,
                                float& ya, float& yb)
{
    a.ring.push (xa);
    a.advance (ratio);
    b.ring.push (xb);
    b.advance (ratio);

    // Lanes: a's first and second tap, then b's. Read after the push, so position 1 is the new
    // sample itself; starting at 2 gives the cubic read a real newer neighbour at every offset,
    // never the stand-in it uses at position 1.
    const __m128 offset = _mm_setr_ps (a.pos, a.secondTap(), b.pos, b.secondTap());
    const __m128 window = _mm_setr_ps (a.window, a.window, b.window, b.window);
    const __m128 g = maths::sin (_mm_div_ps (_mm_mul_ps (_mm_set1_ps (std::numbers::pi_v<float>), offset), window));

    const Ring* const rings[4] { &a.ring, &a.ring, &b.ring, &b.ring };
    const __m128 r = readLanes<4> (rings, _mm_add_ps (offset, _mm_set1_ps (2.0f)), readLimits<4> (rings));

    alignas (16) float v[4];
    _mm_store_ps (v, _mm_mul_ps (g, r));
    ya = v[0] + v[1];
    yb = v[2] + v[3];
}

void PitchShifter::idle (int numSamples, float ratio)
{
    ring.skip (numSamples);
    for (int i = 0; i < numSamples; ++i)
        advance (ratio);
}

float PitchShifter::secondTap() const
{
    // 0.5 window + pos lies in [0.5 window, 1.5 window), so the remainder by window is at most one
    // exact subtraction (fmod's result, bit for bit).
    const float x = 0.5f * window + pos;
    return x >= window ? x - window : x;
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
