#include "tests/dsp/CaseRender.h"
#include "tests/dsp/FlushDenormals.h"

#include "engine/Settings.h"
#include "engine/TapeEcho.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <xmmintrin.h>

// Compiled once into each build of the signal path: "tw" here is whichever namespace that build
// has (see CaseRender.h).
namespace tw
{
namespace
{
constexpr int kBlock = 512;

using ScopedFlushDenormals = dsptest::FlushDenormals;

Settings settingsFor (const RenderControls& c, std::int32_t mode)
{
    Settings s;
    s.input = c.input;
    s.tapeAge = c.tapeAge;
    s.mode = mode;
    s.rate = c.rate;
    s.intensity = c.intensity;
    s.echoVol = c.echoVol;
    s.reverbVol = c.reverbVol;
    s.bass = c.bass;
    s.treble = c.treble;
    s.echoSend = c.echoSend;
    s.cancel = c.cancel;
    s.dry = c.dry;
    s.output = c.output;
    s.revType = c.revType;
    return s;
}
} // namespace

std::vector<float> renderCase (const RenderCase& c)
{
    if (c.segments.empty())
        return {};
    const ScopedFlushDenormals flush;

    // Where each segment ends, in samples.
    std::vector<long> ends;
    long total = 0;
    for (const auto& seg : c.segments)
    {
        total += std::lround (seg.seconds * (double) c.sampleRate);
        ends.push_back (total);
    }

    auto echo = std::make_unique<TapeEcho>();
    echo->setSettings (settingsFor (c.controls, c.segments.front().mode));
    echo->prepare (c.sampleRate);

    std::vector<float> out ((size_t) (2 * total));
    std::vector<float> in (kBlock), l (kBlock), r (kBlock);
    std::uint32_t seed = c.seed;
    size_t seg = 0;
    for (long start = 0; start < total; start += kBlock)
    {
        const int n = (int) std::min<long> (kBlock, total - start);
        while (ends[seg] <= start)
            ++seg;
        echo->setSettings (settingsFor (c.controls, c.segments[seg].mode));

        size_t s = seg;
        for (int i = 0; i < n; ++i)
        {
            while (ends[s] <= start + i)
                ++s;
            seed = seed * 1664525u + 1013904223u;
            // Uniform noise in -0.3 .. 0.3 from the generator's top 24 bits.
            in[(size_t) i] = c.segments[s].noise ? ((float) (seed >> 8) / 16777216.0f - 0.5f) * 0.6f : 0.0f;
        }

        echo->process (in.data(), l.data(), r.data(), n);
        for (int i = 0; i < n; ++i)
        {
            out[(size_t) (2 * (start + i))] = l[(size_t) i];
            out[(size_t) (2 * (start + i) + 1)] = r[(size_t) i];
        }
    }
    return out;
}
} // namespace tw
