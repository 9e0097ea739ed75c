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
    for (int c = 0; c < 2; ++c)
    {
        size_t at[3];
        for (int j = 0; j < 3; ++j)
            at[j] = memory.place (diffusers[c][j], length);
        // The four-lane read's fourth lane reads the last ring (see placeDiffusers).
        for (int j = 0; j < 4; ++j)
            memory.alias (diffuserStart[c][j], at[std::min (j, 2)]);
    }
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
        // The fourth lane only keeps the four-lane read busy: a position inside the first ring,
        // whose result is not used.
        for (int j = 0; j < 4; ++j)
        {
            diffuserMask[c][j] = diffusers[c][std::min (j, 2)].mask;
        }
        const __m128 p = _mm_setr_ps (diffuserPosition (c, 0), diffuserPosition (c, 1),
                                      diffuserPosition (c, 2), 4.0f);
        const __m128 limit = _mm_setr_ps ((float) (diffusers[c][0].mask - 3), (float) (diffusers[c][1].mask - 3),
                                          (float) (diffusers[c][2].mask - 3), (float) (diffusers[c][2].mask - 3));
        _mm_store_ps (diffuserFrac[c], splitPositions (p, limit, diffuserWhole[c]));
    }
}

float Charon::diffuserPosition (int channel, int stage) const
{
    const float r = channel == 0 ? 1.0f : kRightStretch;
    // The four-sample floor keeps even the shortest diffuser a real delay at low rates.
    return (0.05f + 0.95f * shapeA) * (r * kDiffuserSeconds[stage] * fs) + 4.0f;
}

void Charon::process (float inL, float inR, float& outL, float& outR)
{
    float dL = 0.0f, dR = 0.0f;
    diffuse (inL, inR, dL, dR);
    fdn.process (dL, dR, outL, outR);
}

void Charon::processBlock (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    blockStart.network = fdn.clocks();
    blockStart.length = numSamples;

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

void Charon::resetAfter (int k)
{
    // Back to the clocks the block started from, on by k + 1 samples, then cleared; reset
    // restarts none of them.
    fdn.restore (blockStart.network);
    for (auto& channel : diffusers)
        for (Ring& ring : channel)
            ring.skip (-blockStart.length);
    Charon::idle (k + 1);
    Charon::reset();
}

void Charon::diffuse (float inL, float inR, float& dL, float& dR)
{
    const float g = diffuserGain();

    // Three ring allpasses in series per channel; each read lies before this sample's push into
    // its own ring, so a channel's three reads are done together first.
    float d[2] { inL, inR };
    for (int c = 0; c < 2; ++c)
    {
        alignas (16) float y[4];
        // All six rings have one length and are pushed together, so they share one write
        // position, and any of them can serve as the others' clock.
        _mm_store_ps (y, readClocked (diffuserStart[c], diffuserMask[c], (uint32_t) diffusers[c][0].writeIndex,
                                      diffuserWhole[c], _mm_load_ps (diffuserFrac[c])));
        float x = d[c];
        for (int j = 0; j < 3; ++j)
        {
            const float v = x + g * y[j];
            diffusers[c][j].push (v);
            x = y[j] - g * v;
        }
        d[c] = x;
    }
    dL = d[0];
    dR = d[1];
}

void Charon::idle (int numSamples)
{
    fdn.idle (numSamples);
    for (auto& channel : diffusers)
        for (Ring& ring : channel)
            ring.skip (numSamples);
}
} // namespace qv
