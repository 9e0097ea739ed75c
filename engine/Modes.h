#pragma once

#include <array>

namespace tw
{
/** One position of the mode selector: which playback heads are heard and whether the reverb is
    fed and heard. */
struct ModeRow
{
    bool head1;
    bool head2;
    bool head3;
    bool reverb;
};

inline constexpr int kNumModes = 12;

/** The twelve selector positions, indexed by the "mode" choice; the last one is "Reverb Only". */
inline constexpr std::array<ModeRow, kNumModes> kModes { {
    { true, false, false, false },  // 1
    { false, true, false, false },  // 2
    { false, false, true, false },  // 3
    { false, true, true, false },   // 4
    { true, false, false, true },   // 5
    { false, true, false, true },   // 6
    { false, false, true, true },   // 7
    { true, true, false, true },    // 8
    { false, true, true, true },    // 9
    { true, false, true, true },    // 10
    { true, true, true, true },     // 11
    { false, false, false, true },  // Reverb Only
} };
} // namespace tw
