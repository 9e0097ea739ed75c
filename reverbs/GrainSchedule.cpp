#include "reverbs/GrainSchedule.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "reverbs/Maths.h"

namespace qv
{
namespace
{
constexpr float kPi = std::numbers::pi_v<float>;

/** Samples a grain plays from its present age on, the one that ends it included. */
int samplesLeft (const GrainSchedule::Grain& g)
{
    // Ages are whole numbers, so stepping them one by one is exact and the grain ends after the
    // first step that reaches its length.
    return (int) std::max (1.0f, std::ceil (g.length - g.age));
}
} // namespace

float GrainSchedule::draw()
{
    uint32_t x = rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rng = x;
    return (float) (x >> 8) * 0x1p-24f;
}

void GrainSchedule::stop()
{
    for (Grain& g : grains)
        g.active = false;
    playingEnd = 0;
    countdown = 0;
}

GrainSchedule::Grain GrainSchedule::newGrain (const Settings& s)
{
    const float u1 = draw();
    const float u2 = draw();
    const float u3 = draw();
    const float u4 = draw();
    Grain g;
    g.active = true;
    g.length = (kShortestGrain + kGrainLengths * u1) * s.grainLength;
    g.offset = (g.length + kReadLead) + u2 * s.spread;
    g.age = 0.0f;
    g.speed = 1.0f + kDetune * (2.0f * u3 - 1.0f);
    // Constant-power pan, never fully to one side.
    const float pan = std::max (0.9f * (2.0f * u4 - 1.0f), -1.0f);
    const float theta = (std::min (pan, 1.0f) + 1.0f) * kPi / 4.0f;
    g.gainL = std::cos (theta);
    g.gainR = maths::sin (theta);
    return g;
}

int GrainSchedule::advance (int n, const Settings& s, Stretch* out)
{
    // Per record: where its latest stretch in this block begins (-1: none), and the sample from
    // which it is free again, beyond n while its grain plays on past the block.
    int begin[kMaxGrains];
    int freeFrom[kMaxGrains];
    int count = 0;
    const auto open = [&] (int k, int at) {
        begin[k] = at;
        freeFrom[k] = at + samplesLeft (grains[k]);
        // Grain index order: a start goes after the stretches of its own and lower indices.
        int j = count++;
        for (; j > 0 && out[j - 1].index > k; --j)
            out[j] = out[j - 1];
        out[j] = { grains[k], k, at, std::min (freeFrom[k], n) };
    };

    for (int k = 0; k < kMaxGrains; ++k)
    {
        begin[k] = -1;
        freeFrom[k] = 0;
        if (k < playingEnd && grains[k].active)
            open (k, 0);
    }

    // The countdown reaches 1 before the sample that starts the next grain. Frozen, it stands
    // still.
    for (int at = 0; ! s.frozen && at < n; ++at)
    {
        const int quiet = std::max (countdown - 1, 0);
        if (quiet >= n - at)
        {
            countdown -= n - at;
            break;
        }
        countdown -= quiet;
        at += quiet;
        // Intervals uniform between half and one and a half times the mean.
        countdown = (int32_t) ((draw() + 0.5f) * (s.fs / s.density));
        // The first record free at this sample; a full pool drops the start, and only the
        // interval draw is spent on it.
        const int k = (int) (std::find_if (freeFrom, freeFrom + kMaxGrains, [at] (int f) { return f <= at; }) - freeFrom);
        if (k < kMaxGrains)
        {
            grains[k] = newGrain (s);
            open (k, at);
        }
    }

    // Each record as the block leaves it: aged by the samples played, playing on where it
    // reaches past the block.
    playingEnd = 0;
    for (int k = 0; k < kMaxGrains; ++k)
    {
        if (begin[k] < 0)
            continue;
        Grain& g = grains[k];
        g.active = freeFrom[k] > n;
        g.age = g.age + (float) ((g.active ? n : freeFrom[k]) - begin[k]);
        if (g.active)
            playingEnd = k + 1;
    }
    return count;
}
} // namespace qv
