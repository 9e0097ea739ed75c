#include "reverbs/Spring.h"

#include <algorithm>
#include <cmath>

#include "reverbs/DecayGain.h"
#include "reverbs/SoftClip.h"

namespace qv
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;
} // namespace

void Spring::prepare (double sampleRate)
{
    fs = (float) sampleRate;

    // The longest right line (0.107 fs) plus the modulation swing fits with room to spare.
    const int length = (int) ((double) fs * 0.12) + 4;
    lines[0].allocate (length);
    lines[1].allocate (length);

    reset();
}

void Spring::reset()
{
    for (auto& line : stages)
        for (auto& section : line)
            for (float& s : section)
                s = 0.0f;
    for (int i = 0; i < 2; ++i)
    {
        lines[i].clear();
        lowPass[i].z1 = lowPass[i].z2 = 0.0f;
        highPass[i].z1 = highPass[i].z2 = 0.0f;
        feedback[i] = 0.0f;
    }
}

void Spring::set (const AlgoParams& p)
{
    frozen = p.freeze;

    delaySamples[0] = (0.8f + 0.45f * p.size) * (0.026f + 0.05f * p.shapeA) * fs;
    // A longer right spring keeps the two channels from ringing in step.
    delaySamples[1] = 1.13f * delaySamples[0];

    dispersion = 0.35f + 0.43f * p.shapeB;

    const float top = 0.45f * fs;
    for (int i = 0; i < 2; ++i)
    {
        // Capped below unity so that even a very long decay cannot sing; frozen, the tail still
        // fades slowly.
        feedbackGain[i] = frozen ? 0.999f
                                 : std::min (decayGain (delaySamples[i], fs, p.decaySeconds), 0.985f);
        // A real spring has no top octave: the damping never opens above 6.5 kHz.
        lowPass[i].setLowPass (std::min (std::max (std::min (6500.0f, p.dampHz), 10.0f), top), 0.7f, fs);
        highPass[i].setHighPass (std::min (110.0f, top), 0.7f, fs);
    }

    modDepth = p.modDepth;
}

void Spring::process (float inL, float inR, float& outL, float& outR)
{
    if (frozen)
    {
        inL = 0.0f;
        inR = 0.0f;
    }

    lfoPhase = lfoPhase + (double) (0.7f / fs);
    if (lfoPhase >= 1.0)
        lfoPhase -= 1.0;
    const float s = (float) std::sin (kTwoPi * lfoPhase);
    const float m = 6.0f * modDepth * s;

    const float in[2] { inL, inR };
    const float offset[2] { m, -m };
    float out[2] { 0.0f, 0.0f };
    const float g = dispersion;

    for (int i = 0; i < 2; ++i)
    {
        float x = 0.6f * in[i] + feedbackGain[i] * feedback[i];

        for (auto& st : stages[i])
        {
            const float y = g * x + st[1] - g * st[3];
            st[1] = st[0];
            st[0] = x;
            st[3] = st[2];
            st[2] = y;
            x = y;
        }

        const float t = highPass[i].process (lowPass[i].process (x));

        // Pushed before the read, so the loop is one sample shorter than the position.
        lines[i].push (t);
        const float r = lines[i].read (delaySamples[i] + offset[i]);
        feedback[i] = softClip (r);

        out[i] = t;
    }

    outL = 1.2f * out[0];
    outR = 1.2f * out[1];
}
} // namespace qv
