#include "reverbs/Charon.h"

#include <algorithm>

#include "reverbs/DelayTables.h"
#include "reverbs/RingAllpass.h"

namespace qv
{
namespace
{
/** Base lengths of the three diffusers in seconds, at full length. */
constexpr float kDiffuserSeconds[3] { 0.043f, 0.071f, 0.113f };
/** Length factor of the right diffusers against the left ones. */
constexpr float kRightStretch = 1.09f;
} // namespace

void Charon::prepare (double sampleRate)
{
    fs = (float) sampleRate;

    // The lines are sized for the largest size factor set can choose (2.0), plus margin.
    memory.begin();
    fdn.prepare (memory, sampleRate, ms::nave, 2.2f);

    // One length for all six rings: the longest position (right stage 2 at shapeA 1) is about
    // 0.123 fs + 4 samples, well inside.
    const int length = (int) ((double) fs * 0.18) + 68;
    for (auto& channel : diffusers)
        for (Ring& ring : channel)
            memory.place (ring, length);
    placeDiffusers();
}

void Charon::reset()
{
    fdn.reset();
    for (auto& channel : diffusers)
        for (Ring& ring : channel)
            ring.clear();
}

void Charon::set (const AlgoParams& p)
{
    fdn.set (p.decaySeconds, 0.8f + (2.0f - 0.8f) * p.size, p.dampHz, p.bassMult, p.modDepth,
             0.7f * p.modRateHz, p.shapeB, p.freeze);
    shapeA = p.shapeA;
    placeDiffusers();
}

void Charon::placeDiffusers()
{
    for (int c = 0; c < 2; ++c)
    {
        // The fourth lane only fills the register.
        const Ring* const rings[4] { &diffusers[c][0], &diffusers[c][1], &diffusers[c][2], &diffusers[c][2] };
        const __m128 p = _mm_setr_ps (diffuserPosition (c, 0), diffuserPosition (c, 1),
                                      diffuserPosition (c, 2), 4.0f);
        _mm_store_ps (diffuserFrac[c], splitPositions (p, readLimits<4> (rings), diffuserWhole[c]));
    }
}

float Charon::diffuserPosition (int channel, int stage) const
{
    const float r = channel == 0 ? 1.0f : kRightStretch;
    // The four-sample floor keeps even the shortest diffuser a real delay at low rates.
    return (0.05f + 0.95f * shapeA) * (r * kDiffuserSeconds[stage] * fs) + 4.0f;
}

void Charon::render (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    // Diffuser by diffuser over the block: each reads only its own ring, so a channel's second
    // diffuser can follow the first over the whole block.
    alignas (16) float d[2][kMaxBlock];
    const float g = diffuserGain();
    std::copy (inL, inL + numSamples, d[0]);
    std::copy (inR, inR + numSamples, d[1]);
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 3; ++j)
            ringAllpassBlock (diffusers[c][j], diffuserWhole[c][j], diffuserFrac[c][j], g, d[c], numSamples);
    fdn.processBlock (d[0], d[1], outL, outR, numSamples);
}

void Charon::idle (int numSamples)
{
    fdn.idle (numSamples);
    for (auto& channel : diffusers)
        for (Ring& ring : channel)
            ring.skip (numSamples);
}
} // namespace qv
