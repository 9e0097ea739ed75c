// The signal path's output, bit for bit: a table of renderings, each hashed (64-bit FNV-1a over
// the float bit patterns, left and right interleaved) and compared with the digest recorded for it
// in RenderDigests.inc. Any change to the DSP that moves a single bit of one rendering fails here.
//
// The digests are meant to change only deliberately. When a change is meant to move the output,
// regenerate the table from a Release build and commit it with the change, saying why:
//
//     TW_PRINT_DIGESTS=1 build-dsp/tests/tarnwell_dsp_tests --gtest_filter='Digests/*' \
//         | grep '^{ "' > tests/dsp/RenderDigests.inc
//
// With TW_PRINT_DIGESTS set, each case prints its line of the table instead of comparing (the
// checks that the rendering exercises what it claims still run). A case added to the table fails
// until its digest is recorded; a recorded digest without a case fails too.
//
// The renderings run through the tape echo as the processor drives it (CaseRender), or through the
// reverb section alone where the test must put a NaN into the send or watch the silence skip.
// Every case is checked not to be vacuous: finite, loud enough, and with sound where its name says
// there is some (a reverb tail after the input stops, a dropped sample after a NaN, a skip).

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/ReverbNames.h"
#include "tests/dsp/CaseRender.h"

namespace
{
struct RecordedDigest
{
    const char* name;
    std::uint64_t digest;
};

const std::vector<RecordedDigest> kRecorded {
#include "tests/dsp/RenderDigests.inc"
};

// Reverb types by name, for readable rows.
constexpr int kTank = 0, kSurfSpring = 1, kDripSpring = 2, kStudioPlate = 3, kDarkPlate = 5, kBigHall = 7,
              kSmallRoom = 9, kCathedral = 12, kAbyss = 14, kShimmer = 15, kOctaveUp = 16, kReverse = 18,
              kSwell = 19, kBackwards = 20, kTightGate = 21, kTapeSpace = 24, kCloud = 27, kGrains = 28,
              kStardust = 29;

enum class Path
{
    echo, ///< the whole tape echo
    bank  ///< the reverb section alone
};

struct Row
{
    std::string name;
    Path path;
    RenderCase render;
    /** Some stretch of the output, from..to in seconds, must reach kAudible (a tail, an echo). */
    double soundFrom = -1.0, soundTo = -1.0;
    /** Bank renderings: the section must have skipped at least one block as silent. */
    bool skips = false;
    /** With a NaN in the send: the samples after it within which the algorithm's output must
        turn non-finite and be dropped as silence. */
    double dropWithinSeconds = 1.5;
};

/** Peak the whole rendering must reach, and a stretch claimed to sound. */
constexpr float kLoud = 0.01f;
constexpr float kAudible = 1.0e-4f;

std::string camel (const char* text)
{
    std::string s;
    bool upper = true;
    for (const char* p = text; *p != '\0'; ++p)
    {
        const auto ch = (unsigned char) *p;
        if (! std::isalnum (ch))
        {
            upper = true;
            continue;
        }
        s += (char) (upper ? std::toupper (ch) : std::tolower (ch));
        upper = false;
    }
    return s;
}

std::string typeName (int t) { return camel (tw::kReverbNames[(size_t) t]); }

std::string rateName (float rate)
{
    return std::to_string ((int) (rate / 1000.0f)) + "k";
}

RenderCase renderAt (float rate, std::vector<RenderSegment> segments, RenderControls controls = {})
{
    RenderCase c;
    c.sampleRate = rate;
    c.controls = controls;
    c.segments = std::move (segments);
    return c;
}

/** The reverb alone (reverb-only mode, no head), at half reverb volume. */
RenderControls reverbHeard()
{
    RenderControls c;
    c.reverbVol = 0.5f;
    return c;
}

/** Noise through type a, then through b from a block start on, then silence with b. */
std::vector<RenderSegment> change (int a, int b, double first = 0.6, double second = 0.6, double tail = 0.4)
{
    return { { first, true, kReverbOnly, a }, { second, true, kReverbOnly, b }, { tail, false, kReverbOnly, b } };
}

const std::vector<Row>& rows()
{
    static const std::vector<Row> table = [] {
        std::vector<Row> r;
        const auto add = [&] (std::string name, Path path, RenderCase c, double soundFrom = -1.0,
                              double soundTo = -1.0, bool skips = false) -> Row& {
            r.push_back ({ std::move (name) + "_" + rateName (c.sampleRate), path, std::move (c), soundFrom, soundTo,
                           skips });
            return r.back();
        };

        // Every type heard alone: 0.8 s of noise, then its tail.
        for (float rate : { 44100.0f, 48000.0f, 96000.0f })
            for (int t = 0; t < tw::kNumReverbTypes; ++t)
            {
                char prefix[16];
                std::snprintf (prefix, sizeof prefix, "Type%02d_", t);
                add (prefix + typeName (t), Path::echo,
                     renderAt (rate, { { 0.8, true, kReverbOnly, t }, { 0.7, false, kReverbOnly, t } }, reverbHeard()),
                     0.8, 0.9);
            }

        // The processor's defaults (echo heads 2 and 3, no reverb): the echoes ring on.
        for (float rate : { 44100.0f, 48000.0f, 96000.0f })
            add ("Defaults", Path::echo, renderAt (rate, { { 1.0, true, kDefaultMode }, { 1.0, false, kDefaultMode } }),
                 1.2, 2.0);

        // The tape's feedback running through every head into a reverb.
        for (int t : { kTank, kCathedral })
        {
            RenderControls c;
            c.intensity = 0.7f;
            add ("EchoFeedbackInto" + typeName (t), Path::echo,
                 renderAt (48000.0f, { { 1.5, true, kAllHeadsAndReverb, t }, { 1.5, false, kAllHeadsAndReverb, t } }, c),
                 2.0, 3.0);
        }

        // The section filled, then neither fed nor heard long enough to be skipped as rung out,
        // then fed and heard again. Through the reverb section alone, which shows the skip, and
        // through the tape echo with the tape unheard, so that only the section's return moves
        // the output.
        const auto returning = [] (int type, double unheard, std::int32_t heardMode) {
            return std::vector<RenderSegment> { { 1.0, true, heardMode, type },
                                                { unheard, false, kDefaultMode, type },
                                                { 1.0, true, heardMode, type },
                                                { 0.5, false, heardMode, type } };
        };
        add ("Return_" + typeName (kTank), Path::bank, renderAt (48000.0f, returning (kTank, 3.0, kReverbOnly)), 5.0,
             5.2, true);
        // An algorithm row rings out after three times its longest decay time (2 s at least)
        // plus 5 s, counted after the predelay's 0.25 s.
        add ("Return_" + typeName (kSmallRoom), Path::bank,
             renderAt (48000.0f, returning (kSmallRoom, 12.0, kReverbOnly)), 14.0, 14.2, true);
        {
            RenderControls c;
            c.echoVol = 0.0f;
            add ("ReturnTapeUnheard_" + typeName (kSmallRoom), Path::echo,
                 renderAt (48000.0f, returning (kSmallRoom, 12.0, kReverbOnly), c), 14.0, 14.2);
            c.echoVol = 0.6f;
            add ("ReturnThroughHeads_" + typeName (kTank), Path::echo,
                 renderAt (48000.0f, returning (kTank, 3.0, kHeads12AndReverb), c), 5.0, 5.2);
        }

        // Fades between types (60 ms), in every direction.
        const auto fade = [&] (int a, int b) {
            add ("Fade_" + typeName (a) + "To" + typeName (b), Path::echo, renderAt (48000.0f, change (a, b), reverbHeard()),
                 1.2, 1.3);
        };
        fade (kTank, kCathedral);
        fade (kStudioPlate, kTank);
        fade (kBigHall, kShimmer);
        fade (kShimmer, kBackwards);
        fade (kSurfSpring, kCloud);
        fade (kTightGate, kTapeSpace);
        // A second change the given time into a fade: the first fade is cut off.
        const auto changeDuringFade = [&] (const std::string& what, int a, int b, int c, double after,
                                           float rate = 48000.0f) {
            add ("Fade_" + what + "_" + typeName (a) + "To" + typeName (b) + "To" + typeName (c), Path::echo,
                 renderAt (rate,
                           { { 0.6, true, kReverbOnly, a },
                             { after, true, kReverbOnly, b },
                             { 0.6, true, kReverbOnly, c },
                             { 0.4, false, kReverbOnly, c } },
                           reverbHeard()),
                 1.2 + after, 1.3 + after);
        };
        // To a third type, and back to the type fading out (an algorithm, the tank).
        changeDuringFade ("ChangeDuringFade", kDripSpring, kReverse, kGrains, 0.03);
        for (int a : { kCloud, kTank })
            changeDuringFade ("BackDuringFade", a, kTapeSpace, a, 0.02);
        // The same between the two algorithms with the most memory, at the highest rate: the type
        // coming back and the one fading out run side by side, each in memory of its own.
        changeDuringFade ("BackDuringFade", kBackwards, kCloud, kBackwards, 0.02, 192000.0f);
        // Another row of the same algorithm takes over at once, its state running on.
        add ("RowChange_" + typeName (kCathedral) + "To" + typeName (kAbyss), Path::echo,
             renderAt (48000.0f, change (kCathedral, kAbyss), reverbHeard()), 1.2, 1.3);
        add ("RowChange_" + typeName (kStudioPlate) + "To" + typeName (kDarkPlate), Path::echo,
             renderAt (48000.0f, change (kStudioPlate, kDarkPlate), reverbHeard()), 1.2, 1.3);

        // Blocks of 1, 7, 129, 300 and 512 samples mixed, through changes of type whose fades end
        // inside blocks, through algorithms with and without block paths.
        {
            const std::vector<std::int32_t> lengths { 1, 7, 129, 300, 512, 7, 1, 300, 129, 512, 1, 1, 7 };
            const std::vector<int> types { kTank, kStudioPlate, kCloud, kOctaveUp, kBackwards, kDarkPlate, kStardust,
                                           kTank, kBigHall };
            for (float rate : { 44100.0f, 48000.0f })
            {
                auto c = renderAt (rate, {}, reverbHeard());
                for (int t : types)
                    c.segments.push_back ({ 0.25, true, kReverbOnly, t });
                c.segments.push_back ({ 0.3, false, kReverbOnly, types.back() });
                c.blockLengths = lengths;
                add ("Blocks_Mixed", Path::echo, c, 2.25, 2.35);
                c.controls.intensity = 0.7f;
                for (auto& s : c.segments)
                    s.mode = kAllHeadsAndReverb;
                c.blockLengths = { 512, 300, 129, 7, 1 };
                add ("Blocks_MixedWithHeads", Path::echo, c, 2.25, 2.55);
            }
        }

        // A NaN in the middle of a block reaching an algorithm (the section resets it after that
        // sample), through block paths and a one-sample algorithm. It may come out of the network
        // as late as a grain or a reverse segment reads it back.
        for (int t : { kStudioPlate, kBigHall, kShimmer, kCathedral, kBackwards, kCloud })
        {
            auto c = renderAt (48000.0f, { { 2.0, true, kReverbOnly, t }, { 0.2, false, kReverbOnly, t } });
            c.nanAt = 12000 + 200;
            add ("NaN_" + typeName (t), Path::bank, c, 1.8, 2.0);
        }
        // The same while both types of a fade run, 200 samples after the change, from a type
        // never fed, so that the dropped sample shows as silence: it must come out within the fade.
        for (const std::vector<std::int32_t>& lengths : { std::vector<std::int32_t> {}, { 129, 7, 300, 1, 512 } })
        {
            const long change = lengths.empty() ? 29 * 512 : 16 * 949; // a block start
            auto c = renderAt (48000.0f, { { (double) change / 48000.0, false, kReverbOnly, kBigHall },
                                           { 0.5, true, kReverbOnly, kSwell } });
            c.blockLengths = lengths;
            c.nanAt = change + 200;
            add (std::string (lengths.empty() ? "NaN_DuringFade_" : "NaN_DuringFadeMixedBlocks_") + typeName (kBigHall)
                     + "To" + typeName (kSwell),
                 Path::bank, c, 0.6, 0.8)
                .dropWithinSeconds = (0.06 * 48000.0 - 200.0) / 48000.0;
        }

        // The highest rate: the algorithms with the most memory, long enough to read deep into
        // their rings, with fades between them.
        add ("LargestAlgorithms", Path::echo,
             renderAt (192000.0f,
                       { { 4.0, true, kReverbOnly, kBackwards },
                         { 3.0, true, kReverbOnly, kCloud },
                         { 2.0, true, kReverbOnly, kAbyss },
                         { 1.0, true, kReverbOnly, kBackwards },
                         { 0.5, false, kReverbOnly, kBackwards } },
                       reverbHeard()),
             10.0, 10.2);
        return r;
    }();
    return table;
}

std::uint64_t fnv1a (const std::vector<float>& samples)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (float v : samples)
    {
        const auto bits = std::bit_cast<std::uint32_t> (v);
        for (int b = 0; b < 32; b += 8)
        {
            h ^= (bits >> b) & 0xffu;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

float peakBetween (const std::vector<float>& out, float rate, double from, double to)
{
    const auto first = std::min (out.size(), (size_t) (2 * std::llround (from * rate)));
    const auto last = std::min (out.size(), (size_t) (2 * std::llround (to * rate)));
    float peak = 0.0f;
    for (size_t i = first; i < last; ++i)
        peak = std::max (peak, std::abs (out[i]));
    return peak;
}

bool printing()
{
    const char* v = std::getenv ("TW_PRINT_DIGESTS");
    return v != nullptr && *v != '\0' && std::string (v) != "0";
}

class Digests : public ::testing::TestWithParam<size_t>
{
};

TEST_P (Digests, RenderingMatchesTheRecordedDigest)
{
    const Row& row = rows()[GetParam()];
    BankRendering rendering;
    if (row.path == Path::echo)
        rendering.out = tw::renderCase (row.render);
    else
        rendering = tw::renderBankCase (row.render);
    const auto& out = rendering.out;
    const float rate = row.render.sampleRate;

    ASSERT_FALSE (out.empty());
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE (std::isfinite (out[i])) << "sample " << i / 2;
    EXPECT_GT (peakBetween (out, rate, 0.0, 1.0e9), kLoud) << "the rendering is (nearly) silent";
    if (row.soundFrom >= 0.0)
        EXPECT_GT (peakBetween (out, rate, row.soundFrom, row.soundTo), kAudible)
            << "no sound between " << row.soundFrom << " and " << row.soundTo << " s";
    if (row.skips)
        EXPECT_TRUE (rendering.skipped) << "the section never skipped: the return is not tested";
    if (row.render.nanAt >= 0)
    {
        // Against the same rendering without the NaN: the first sample the NaN reaches is the
        // first that differs, and it must have been dropped as silence in both channels (where
        // the clean rendering sounds); the algorithm, reset, then sounds again.
        auto clean = row.render;
        clean.nanAt = -1;
        const auto reference = tw::renderBankCase (clean).out;
        ASSERT_EQ (reference.size(), out.size());
        size_t first = 0;
        while (first < out.size() && std::bit_cast<std::uint32_t> (out[first]) == std::bit_cast<std::uint32_t> (reference[first]))
            ++first;
        ASSERT_LT (first, out.size()) << "the NaN changed nothing";
        const size_t dropped = first / 2;
        EXPECT_GE (dropped, (size_t) row.render.nanAt);
        EXPECT_LT ((double) (dropped - (size_t) row.render.nanAt) / rate, row.dropWithinSeconds)
            << "the NaN came out only much later";
        EXPECT_TRUE (out[2 * dropped] == 0.0f && out[2 * dropped + 1] == 0.0f) << "sample " << dropped << " not dropped";
        EXPECT_GT (peakBetween (out, rate, (double) (dropped + 1) / rate, (double) dropped / rate + 0.3), kAudible)
            << "no sound after the dropped sample";
    }

    const std::uint64_t digest = fnv1a (out);
    if (printing())
    {
        std::printf ("{ \"%s\", 0x%016llxull },\n", row.name.c_str(), (unsigned long long) digest);
        return;
    }
    const auto recorded = std::find_if (kRecorded.begin(), kRecorded.end(),
                                        [&] (const RecordedDigest& d) { return row.name == d.name; });
    ASSERT_NE (recorded, kRecorded.end()) << "no digest recorded for " << row.name
                                          << ": regenerate RenderDigests.inc (see RenderDigestTest.cpp)";
    char text[24];
    std::snprintf (text, sizeof text, "0x%016llx", (unsigned long long) digest);
    EXPECT_EQ (digest, recorded->digest) << row.name << " now renders to " << text;
}

INSTANTIATE_TEST_SUITE_P (Digests, Digests, ::testing::Range<size_t> (0, rows().size()),
                          [] (const ::testing::TestParamInfo<size_t>& instance) { return rows()[instance.param].name; });

TEST (DigestTable, EveryRecordedDigestHasOneCase)
{
    std::map<std::string, int> cases;
    for (const auto& row : rows())
        EXPECT_EQ (++cases[row.name], 1) << "two cases named " << row.name;
    std::map<std::string, int> recorded;
    for (const auto& d : kRecorded)
    {
        EXPECT_EQ (++recorded[d.name], 1) << "two digests recorded for " << d.name;
        EXPECT_EQ (cases.count (d.name), 1u) << "a digest recorded for " << d.name << ", which is no case";
    }
}
} // namespace
