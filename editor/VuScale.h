#pragma once

#include <array>

/** One mark of the VU meter's scale: its reading in VU and its numeral (empty: tick only). */
struct VuScaleMark
{
    float vu;
    const char* label;
};

/** The meter's marks from the left end (-20) to the right end (+3), in drawing order. */
inline constexpr std::array<VuScaleMark, 11> kVuScale { {
    { -20.0f, "20" },
    { -10.0f, "10" },
    { -7.0f, "7" },
    { -5.0f, "5" },
    { -3.0f, "3" },
    { -2.0f, "" },
    { -1.0f, "" },
    { 0.0f, "0" },
    { 1.0f, "" },
    { 2.0f, "" },
    { 3.0f, "3+" },
} };
