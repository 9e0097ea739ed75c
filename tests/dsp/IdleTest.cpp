#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/ReverbPresets.h"
#include "reverbs/AlgorithmFactory.h"
#include "tests/dsp/ReverbProbe.h"

// An algorithm that is neither fed nor heard may be idled instead of run: after clearSignal, idle (n)
// must leave it exactly where n samples of silence through process would have, so that it sounds
// the same when it is fed again. Run for every reverb row, with a size glide and modulation under
// way, at two rates and with an idle length that is no multiple of anything.
namespace
{
struct IdleCase
{
    int type;
    double fs;
};

void PrintTo (const IdleCase& c, std::ostream* os)
{
    *os << "type " << c.type << " at " << c.fs << " Hz";
}

class IdleRow : public ::testing::TestWithParam<IdleCase>
{
};

std::vector<float> interleaved (const probe::Stereo& s)
{
    std::vector<float> v;
    for (size_t i = 0; i < s.l.size(); ++i)
    {
        v.push_back (s.l[i]);
        v.push_back (s.r[i]);
    }
    return v;
}

TEST_P (IdleRow, IdlingEqualsRunningSilence)
{
    const auto [type, fs] = GetParam();
    const int algo = tw::kRevPresets[(size_t) type].algo;
    auto p = probe::paramsForType (type);

    auto make = [&] {
        auto a = probe::prepared (qv::makeAlgorithm (algo), p, fs);
        probe::render (*a, (int) (0.3 * fs), probe::stereoNoise());
        // A new size starts a glide that must run on while idle.
        auto q = p;
        q.size = p.size > 0.5f ? p.size - 0.3f : p.size + 0.3f;
        a->set (q);
        a->clearSignal();
        return a;
    };
    auto ran = make();
    auto idled = make();

    const int n = (int) (1.37 * fs) + 11;
    probe::render (*ran, n, probe::silence);
    idled->idle (n);

    const auto a = interleaved (probe::render (*ran, (int) (0.5 * fs), probe::stereoNoise()));
    const auto b = interleaved (probe::render (*idled, (int) (0.5 * fs), probe::stereoNoise()));
    ASSERT_EQ (a.size(), b.size());
    EXPECT_EQ (0, std::memcmp (a.data(), b.data(), a.size() * sizeof (float)))
        << "idling " << tw::kReverbNames[(size_t) type] << " at " << fs << " Hz differs from running silence";
}

std::vector<IdleCase> idleCases()
{
    std::vector<IdleCase> cases;
    for (int type = 0; type < tw::kNumReverbTypes; ++type)
        if (tw::kRevPresets[(size_t) type].algo >= 0)
            for (double fs : { 44100.0, 96000.0 })
                cases.push_back ({ type, fs });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Types, IdleRow, ::testing::ValuesIn (idleCases()),
                          [] (const ::testing::TestParamInfo<IdleCase>& instance) {
                              return "type" + std::to_string (instance.param.type) + "_"
                                     + std::to_string ((int) instance.param.fs);
                          });
} // namespace
