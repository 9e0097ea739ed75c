/*
 * Renders a RenderCase through this build's TapeEcho or ReverbBank. runBlocks lays the segments
 * end to end in samples, cuts the run into blocks of the case's cycling lengths, fills each
 * block's input, calls the caller's setup and process for it and interleaves the stereo result.
 * renderCase and renderBankCase differ only in what they prepare and in those two callbacks. Both
 * keep denormals flushed for the whole rendering.
 */
#include "tests/dsp/CaseRender.h"
#include "tests/dsp/FlushDenormals.h"

#include "engine/Modes.h"
#include "engine/ReverbBank.h"
#include "engine/Settings.h"
#include "engine/TapeEcho.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

// Compiled once into each build of the signal path: "tw" here is whichever namespace that build
// has (see CaseRender.h).
namespace tw
{
namespace
{
constexpr int kDefaultBlock = 512;

using ScopedFlushDenormals = dsptest::FlushDenormals;

/** The reverb type of a segment: its own, else the controls'. */
std::int32_t typeFor (const RenderControls& c, const RenderSegment& seg) { return seg.revType >= 0 ? seg.revType : c.revType; }

// The mode comes from the segment and revType from typeFor; every other field is copied from the
// controls.
Settings settingsFor (const RenderControls& c, const RenderSegment& seg)
{
    Settings s;
    s.input = c.input;
    s.tapeAge = c.tapeAge;
    s.mode = seg.mode;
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
    s.revType = typeFor (c, seg);
    return s;
}

/** Runs the case's blocks: for each block, setup (segment in which it starts) and then
    process (input, left, right, length, first sample's index, that segment). Returns the output as interleaved stereo. */
template <class Setup, class Process>
std::vector<float> runBlocks (const RenderCase& c, Setup&& setup, Process&& process)
{
    // Where each segment ends, in samples.
    std::vector<std::int64_t> ends;
    // Each segment's length is rounded on its own and then summed, so ends[k] is the first sample
    // after segment k: 0.5 s and 0.25 s at 44100 Hz give 22050 and 33075.
    std::int64_t total = 0;
    for (const auto& seg : c.segments)
    {
        total += std::llround (seg.seconds * (double) c.sampleRate);
        ends.push_back (total);
    }

    const std::vector<std::int32_t> lengths = c.blockLengths.empty() ? std::vector<std::int32_t> { kDefaultBlock }
                                                                     : c.blockLengths;
    const int longest = *std::max_element (lengths.begin(), lengths.end());
    std::vector<float> out ((size_t) (2 * total));
    std::vector<float> in ((size_t) longest), l ((size_t) longest), r ((size_t) longest);
    std::uint32_t seed = c.seed;
    size_t seg = 0;
    size_t nextLength = 0;
    for (std::int64_t start = 0, n = 0; start < total; start += n)
    {
        // The last block is cut to what remains; block lengths cycle independently of the
        // segments, so a block can start in one segment and end in the next.
        n = std::min<std::int64_t> (lengths[nextLength], total - start);
        nextLength = (nextLength + 1) % lengths.size();
        // Passes every segment that ends at or before the block's start, including segments that
        // round to zero samples.
        while (ends[seg] <= start)
            ++seg;
        setup (c.segments[seg]);

        // Setup sees only the segment in which the block starts, but the noise switch follows each
        // sample's own segment.
        size_t s = seg;
        for (std::int64_t i = 0; i < n; ++i)
        {
            while (ends[s] <= start + i)
                ++s;
            // This linear congruential step advances once per sample, for noise and silence alike,
            // so the input depends only on the seed and the sample index, not on the block
            // lengths.
            seed = seed * 1664525u + 1013904223u;
            // Uniform noise in -0.3 .. 0.3 from the generator's top 24 bits.
            in[(size_t) i] = c.segments[s].noise ? ((float) (seed >> 8) / 16777216.0f - 0.5f) * 0.6f : 0.0f;
        }

        process (in.data(), l.data(), r.data(), (int) n, start, c.segments[seg]);
        for (std::int64_t i = 0; i < n; ++i)
        {
            out[(size_t) (2 * (start + i))] = l[(size_t) i];
            out[(size_t) (2 * (start + i) + 1)] = r[(size_t) i];
        }
    }
    return out;
}
} // namespace

std::vector<float> renderCase (const RenderCase& c)
{
    if (c.segments.empty())
        return {};
    // Held until the function returns, so every block runs with denormals flushed.
    const ScopedFlushDenormals flush;

    auto echo = std::make_unique<TapeEcho>();
    echo->setSettings (settingsFor (c.controls, c.segments.front()));
    echo->prepare (c.sampleRate);
    return runBlocks (
        c, [&] (const RenderSegment& seg) { echo->setSettings (settingsFor (c.controls, seg)); },
        [&] (float* in, float* l, float* r, int n, std::int64_t, const RenderSegment&) { echo->process (in, l, r, n); });
}

BankRendering renderBankCase (const RenderCase& c)
{
    BankRendering result;
    if (c.segments.empty())
        return result;
    const ScopedFlushDenormals flush;

    auto bank = std::make_unique<ReverbBank>();
    bank->setType (typeFor (c.controls, c.segments.front()));
    bank->prepare (c.sampleRate);
    result.out = runBlocks (
        c, [&] (const RenderSegment& seg) { bank->setType (typeFor (c.controls, seg)); },
        [&] (float* in, float* l, float* r, int n, std::int64_t start, const RenderSegment& seg) {
            // In a mode without the reverb the send is zeroed and processBlock is told the section
            // is not heard.
            const bool fedAndHeard = kModes[(size_t) seg.mode].reverb;
            for (int i = 0; i < n; ++i)
                in[i] = fedAndHeard ? in[i] : 0.0f;
            // The NaN is written after the zeroing, so it reaches the bank even in a mode without
            // the reverb; nanAt = -1 never falls inside a block because start is never negative.
            if (c.nanAt >= start && c.nanAt < start + n)
                in[c.nanAt - start] = std::numeric_limits<float>::quiet_NaN();
            bank->processBlock (in, l, r, n, fedAndHeard);
            // Once any block reports skipping, the flag stays set.
            result.skipped = result.skipped || bank->isSkipping();
        });
    return result;
}
} // namespace tw
