#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "engine/Modes.h"
#include "engine/ReverbNames.h"
#include "tests/dsp/CaseRender.h"

// The shipped signal path against a reference build of the same sources that uses the C library's
// float functions and skips nothing (see CaseRender.h), rendered through the tape echo as the
// processor drives it and compared sample by sample.
//
// Every output sample must lie within 1e-6 (-120 dBFS) of the reference, or else no further from
// it than twice the distance of a build whose functions are correctly rounded (the C library's
// double functions rounded to float), rendered alongside. A function that differs from the C
// library's by an ulp here and there moves the output by more than that ulp: the head bump and the
// shelves, with their low corners, keep internal states far larger than the signal, and the
// modulated delay reads and grain envelopes of the reverbs work on read positions far larger than
// one sample, so any change re-rounds them (up to about 1e-4 at the output, with or without
// feedback, for the correctly rounded functions themselves); where the tape loop feeds back, the
// difference travels round it and grows. The correctly rounded build is rendered for every case
// in which the heads are heard, and for any other case as soon as the fast path is not within
// 1e-6.
namespace
{
constexpr double kTolerance = 1e-6;

struct Row
{
    std::string name;
    RenderControls controls;
    std::vector<RenderSegment> segments;
};

/** The processor's default settings as it hands them to the tape echo: input volume 0.5 is a gain
    of 1, output 0 dB at output level M a gain of 1, reverb type 0 (RenderControls' defaults). */
RenderControls defaults() { return {}; }

std::vector<RenderSegment> noiseThenSilence (std::int32_t mode)
{
    return { { 10.0, true, mode }, { 10.0, false, mode } };
}

std::string identifier (std::string s)
{
    for (auto& ch : s)
        if (! std::isalnum ((unsigned char) ch))
            ch = '_';
    return s;
}

const std::vector<Row>& rows()
{
    static const std::vector<Row> table = [] {
        std::vector<Row> r;
        r.push_back ({ "defaults", defaults(), noiseThenSilence (kDefaultMode) });

        // Each type heard alone, at half reverb volume.
        for (int t = 0; t < tw::kNumReverbTypes; ++t)
        {
            auto c = defaults();
            c.revType = t;
            c.reverbVol = 0.5f;
            char prefix[16];
            std::snprintf (prefix, sizeof prefix, "type%02d_", t);
            r.push_back ({ prefix + identifier (tw::kReverbNames[(size_t) t]), c, noiseThenSilence (kReverbOnly) });
        }

        {
            auto c = defaults();
            c.intensity = 0.7f;
            c.revType = 12;
            r.push_back ({ "feedback_into_CATHEDRAL", c, noiseThenSilence (kAllHeadsAndReverb) });
        }

        // The reverb filled, then neither fed nor heard through 15 s of silence in an echo-only
        // mode (long enough to decay below any silence threshold), then fed and heard again.
        const std::vector<RenderSegment> returning { { 4.0, true, kHeads12AndReverb },
                                                     { 15.0, false, kDefaultMode },
                                                     { 4.0, true, kHeads12AndReverb },
                                                     { 2.0, false, kHeads12AndReverb } };
        for (int t : { 0, 28 })
        {
            auto c = defaults();
            c.revType = t;
            r.push_back ({ "returning_" + identifier (tw::kReverbNames[(size_t) t]), c, returning });
        }
        // The same return with the tape never heard (no echo volume, no head in the reverb modes),
        // so that nothing but the reverb section's return can move the output.
        {
            auto c = defaults();
            c.echoVol = 0.0f;
            c.revType = 8;
            r.push_back ({ "returning_tape_unheard_WARM_HALL", c,
                           { { 4.0, true, kReverbOnly },
                             { 15.0, false, kDefaultMode },
                             { 4.0, true, kReverbOnly },
                             { 2.0, false, kReverbOnly } } });
        }
        return r;
    }();
    return table;
}

/** Whether the playback heads reach the output anywhere in the rendering: a head plays and its
    echo is mixed in or sent to the reverb. */
bool tapeHeard (const Row& row)
{
    if (row.controls.cancel)
        return false;
    return std::any_of (row.segments.begin(), row.segments.end(), [&] (const RenderSegment& s) {
        const auto& m = tw::kModes[(size_t) s.mode];
        return (m.head1 || m.head2 || m.head3) && (row.controls.echoVol > 0.0f || m.reverb);
    });
}

struct Difference
{
    double largest = 0.0;
    size_t at = 0; // index into the interleaved samples
};

// A non-finite sample counts as an infinite difference.
Difference largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    Difference d;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const double v = std::isfinite (a[i]) ? std::abs ((double) a[i] - (double) b[i])
                                              : std::numeric_limits<double>::infinity();
        if (v > d.largest)
        {
            d.largest = v;
            d.at = i;
        }
    }
    return d;
}

struct Param
{
    size_t row;
    float sampleRate;
};

void PrintTo (const Param& p, std::ostream* os)
{
    *os << rows()[p.row].name << " at " << p.sampleRate << " Hz";
}

class ReferenceRender : public ::testing::TestWithParam<Param>
{
};

TEST_P (ReferenceRender, FastPathStaysWithinTheReference)
{
    const auto [index, rate] = GetParam();
    const Row& row = rows()[index];
    RenderCase c;
    c.sampleRate = rate;
    c.controls = row.controls;
    c.segments = row.segments;

    const auto reference = tw_libm::renderCase (c);
    const auto fast = tw::renderCase (c);
    ASSERT_EQ (fast.size(), reference.size());

    // The comparison means something only if the case makes sound.
    float peak = 0.0f;
    for (float v : reference)
        peak = std::max (peak, std::abs (v));
    ASSERT_GT (peak, 0.01f) << "the reference rendering is (nearly) silent";
    for (float v : reference)
        ASSERT_TRUE (std::isfinite (v));

    const Difference d = largestDifference (fast, reference);
    double allowed = kTolerance;
    std::string roundedText = "-";
    if (tapeHeard (row) || d.largest > kTolerance)
    {
        const Difference dr = largestDifference (tw_rounded::renderCase (c), reference);
        allowed = std::max (kTolerance, 2.0 * dr.largest);
        char buf[32];
        std::snprintf (buf, sizeof buf, "%.3g", dr.largest);
        roundedText = buf;
    }

    std::printf ("%-34s %6.0f Hz  fast-ref %.3g (sample %zu), rounded-ref %s, allowed %.3g\n", row.name.c_str(),
                 (double) rate, d.largest, d.at / 2, roundedText.c_str(), allowed);
    RecordProperty ("largestDifference", std::to_string (d.largest));
    EXPECT_LE (d.largest, allowed) << "largest difference at sample " << d.at / 2 << " ("
                                   << (d.at % 2 == 0 ? "left" : "right") << "), "
                                   << (double) (d.at / 2) / (double) rate << " s";
}

std::vector<Param> allParams()
{
    std::vector<Param> params;
    for (size_t r = 0; r < rows().size(); ++r)
        for (float rate : { 44100.0f, 48000.0f, 96000.0f })
            params.push_back ({ r, rate });
    return params;
}

INSTANTIATE_TEST_SUITE_P (Renderings, ReferenceRender, ::testing::ValuesIn (allParams()),
                          [] (const ::testing::TestParamInfo<Param>& instance) {
                              return rows()[instance.param.row].name + "_"
                                     + std::to_string ((int) instance.param.sampleRate);
                          });
} // namespace
