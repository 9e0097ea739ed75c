#pragma once

#include "reverbs/Ring.h"

namespace qv
{
/** Schroeder allpass on a ring: the ring holds the allpass's inner signal v, read at the
    fractional position before this sample's push. g may be positive or negative. Real-time safe. */
inline float ringAllpass (Ring& ring, float position, float g, float x)
{
    const float y = ring.read (position);
    const float v = x + g * y;
    ring.push (v);
    return y - g * v;
}
} // namespace qv
