#pragma once

#include "reverbs/Algorithm.h"

namespace qv
{
/** Stand-in for the Mirror algorithm until its sound is built: keeps its place in the bank and
    outputs silence. All methods real-time safe; prepare allocates nothing. */
class Mirror : public Algorithm
{
public:
    void prepare (double) override {}
    void reset() override {}
    void set (const AlgoParams&) override {}
    void process (float, float, float& outL, float& outR) override
    {
        outL = 0.0f;
        outR = 0.0f;
    }
};
} // namespace qv
