#pragma once

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "reverbs/Fdn.h"

namespace probe
{
/** One sample through a network: processBlock with one sample, the plainest way to run it. */
template <int N>
void runSample (qv::Fdn<N>& fdn, float inL, float inR, float& outL, float& outR)
{
    fdn.processBlock (&inL, &inR, &outL, &outR, 1);
}

/** Expects two networks in the same state: clocks, filter states and diffusers (the lines show in
    the output that follows). For blocks compared with one sample at a time. */
template <int N>
void expectSameNetwork (const qv::Fdn<N>& a, const qv::Fdn<N>& b, const std::string& when)
{
    const auto ca = a.clocks();
    const auto cb = b.clocks();
    EXPECT_EQ (ca.clock, cb.clock) << when;
    for (int i = 0; i < N; ++i)
    {
        EXPECT_EQ (ca.delay[i], cb.delay[i]) << when << ", line " << i;
        EXPECT_EQ (ca.phase[i], cb.phase[i]) << when << ", line " << i;
        EXPECT_EQ (a.dampingState[i], b.dampingState[i]) << when << ", line " << i;
        EXPECT_EQ (a.splitState[i], b.splitState[i]) << when << ", line " << i;
    }
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_TRUE (std::ranges::equal (a.apL[j].buffer, b.apL[j].buffer)) << when << ", diffuser " << j;
        EXPECT_TRUE (std::ranges::equal (a.apR[j].buffer, b.apR[j].buffer)) << when << ", diffuser " << j;
    }
}
} // namespace probe
