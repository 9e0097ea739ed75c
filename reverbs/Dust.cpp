#include "reverbs/Dust.h"

#include <algorithm>
#include <cmath>

#include "reverbs/DelayTables.h"
#include "reverbs/Maths.h"

namespace qv
{
namespace
{
constexpr float kPi = 3.1415927f;

/** Moves a network that hears silence and was just cleared on by numSamples, as its process would:
    every ring's write position, every line's delay glide and modulation phase. */
void idleNetwork (Fdn<8>& fdn, int numSamples)
{
    const auto skip = [numSamples] (Ring& r) { r.writeIndex = (r.writeIndex + numSamples) & r.mask; };
    for (int j = 0; j < 4; ++j)
    {
        skip (fdn.apL[j]);
        skip (fdn.apR[j]);
    }
    for (auto& line : fdn.lines)
    {
        skip (line.ring);
        // A glide that has stopped moving never moves again.
        for (int n = 0; n < numSamples; ++n)
        {
            const float next = line.delay + (line.target - line.delay) * 0.0008f;
            if (next == line.delay)
                break;
            line.delay = next;
        }
        for (int n = 0; n < numSamples; ++n)
        {
            line.phase = line.phase + line.phaseStep;
            if (line.phase >= 1.0)
                line.phase -= 1.0;
        }
    }
}
} // namespace

float Dust::draw()
{
    uint32_t x = rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rng = x;
    return (float) (x >> 8) * 0x1p-24f;
}

void Dust::prepare (double sampleRate)
{
    fs = (float) sampleRate;
    fdn.prepare (sampleRate, ms::hall, 2.6f);
    // 3.2 s holds the furthest grain: 1.5 s of spread plus the longest grain, with its drift.
    for (Ring& ring : rings)
        ring.allocate ((int) ((double) fs * 3.2) + 4);
    reset();
}

void Dust::reset()
{
    fdn.reset();
    for (Ring& ring : rings)
        ring.clear();
    for (Grain& g : grains)
        g.active = false;
    countdown = 0;
}

void Dust::set (const AlgoParams& p)
{
    fdn.set (p.decaySeconds, 0.8f + (2.4f - 0.8f) * p.size, p.dampHz, p.bassMult, p.modDepth,
             p.modRateHz, 0.8f, p.freeze);
    grainLength = (0.02f + 0.23f * p.shapeA) * fs;
    density = 4.0f + 56.0f * p.shapeB;
    // Denser clouds also reach further back.
    spread = (0.1f + 1.4f * p.shapeB) * fs;
    frozen = p.freeze;
}

void Dust::scheduleGrains()
{
    if (frozen || countdown-- > 1)
        return;

    // Intervals uniform between half and one and a half times the mean.
    const float u = draw();
    countdown = (int32_t) ((u + 0.5f) * (fs / density));

    // A full pool drops the start; only the interval draw was spent on it.
    Grain* g = std::find_if (grains, grains + kMaxGrains, [] (const Grain& x) { return ! x.active; });
    if (g == grains + kMaxGrains)
        return;

    const float u1 = draw();
    const float u2 = draw();
    const float u3 = draw();
    const float u4 = draw();
    g->active = true;
    g->length = (0.6f + 0.8f * u1) * grainLength;
    // Every read starts at least a grain's length back, so the grain never overtakes the write
    // position.
    g->offset = (g->length + 2.0f) + u2 * spread;
    g->age = 0.0f;
    g->speed = 1.0f + 0.006f * (2.0f * u3 - 1.0f);
    // Constant-power pan, never fully to one side.
    const float pan = std::max (0.9f * (2.0f * u4 - 1.0f), -1.0f);
    const float theta = (std::min (pan, 1.0f) + 1.0f) * kPi / 4.0f;
    g->gainL = std::cos (theta);
    g->gainR = maths::sin (theta);
}

void Dust::ageGrains (int numSamples)
{
    for (Grain& g : grains)
    {
        if (! g.active || numSamples <= 0)
            continue;
        // Ages are whole numbers, so stepping them one by one is exact and the grain ends after
        // the first step that reaches its length.
        const int toEnd = (int) std::max (1.0f, std::ceil (g.length - g.age));
        if (numSamples >= toEnd)
        {
            g.age += (float) toEnd;
            g.active = false;
        }
        else
        {
            g.age += (float) numSamples;
        }
    }
}

void Dust::idle (int numSamples)
{
    // Silence into a cleared cloud stays exactly zero: the grains read zeros from the source and
    // the network hears nothing. What runs on is the grain scheduling with its random draws, the
    // grains' ages and the positions, glides and phases of the rings and the network.
    for (Ring& ring : rings)
        ring.writeIndex = (ring.writeIndex + numSamples) & ring.mask;
    idleNetwork (fdn, numSamples);

    int remaining = numSamples;
    while (remaining > 0)
    {
        if (frozen)
        {
            ageGrains (remaining);
            break;
        }
        // The countdown reaches 1 before the sample that starts the next grain.
        const int quiet = std::min (std::max (countdown - 1, 0), remaining);
        countdown -= quiet;
        ageGrains (quiet);
        remaining -= quiet;
        if (remaining == 0)
            break;
        scheduleGrains();
        ageGrains (1);
        --remaining;
    }
}

void Dust::process (float inL, float inR, float& outL, float& outR)
{
    rings[0].push (inL);
    rings[1].push (inR);

    scheduleGrains();

    float sL = 0.0f, sR = 0.0f;
    for (Grain& g : grains)
    {
        if (! g.active)
            continue;
        const float e = maths::sin (g.age * kPi / g.length);
        // The read point moves through the source at the grain's speed.
        const float d = std::max (g.offset - g.speed * g.age + g.age, 1.0f);
        const float v = (rings[0].read (d) + rings[1].read (d)) * 0.5f * e * e;
        sL += v * g.gainL;
        sR += v * g.gainR;
        g.age += 1.0f;
        if (g.age >= g.length)
            g.active = false;
    }

    // Normalise by the root of the mean number of overlapping grains.
    const float norm = 1.4f / std::sqrt (std::max (density * grainLength / fs, 1.0f));
    const float cL = sL * norm;
    const float cR = sR * norm;

    float yL = 0.0f, yR = 0.0f;
    fdn.process (cL, cR, yL, yR);

    outL = 0.55f * cL + yL;
    outR = 0.55f * cR + yR;
}
} // namespace qv
