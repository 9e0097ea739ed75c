#pragma once

namespace qv
{
/** Cubic soft clipper v - (4/27) v^3: unit slope at 0, meets +-1 with zero slope at +-1.5 and
    holds there. Real-time safe. */
inline float softClip (float v)
{
    if (v > 1.5f)
        return 1.0f;
    if (v < -1.5f)
        return -1.0f;
    return v * (-0.14814815f) * v * v + v;
}
} // namespace qv
