#pragma once

#include <memory>

#include "reverbs/Algorithm.h"

namespace qv
{
/** Number of algorithms in the bank. */
inline constexpr int kNumAlgorithms = 10;

/** Creates a new algorithm for a bank index: 0 Plate, 1 Hall, 2 Room, 3 Spring, 4 Charon,
    5 Halo, 6 Mirror, 7 Gate, 8 Drift; any other index gives Dust. Allocates; constructors only
    set default values (no rings are sized until prepare). */
std::unique_ptr<Algorithm> makeAlgorithm (int index);
} // namespace qv
