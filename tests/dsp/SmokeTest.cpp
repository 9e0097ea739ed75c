#include <gtest/gtest.h>
#include "engine/ReverbNames.h"
TEST (ReverbNames, ThirtyNames) { EXPECT_EQ (tw::kReverbNames.size(), 30u); }
