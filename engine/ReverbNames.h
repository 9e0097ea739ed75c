#pragma once

#include <array>

namespace tw
{
/** Display names of the thirty reverb types, indexed by reverb type. The editor shows them as
    stored; the "revType" parameter derives its choice texts from them. */
inline constexpr int kNumReverbTypes = 30;

inline constexpr std::array<const char*, kNumReverbTypes> kReverbNames {
    "TANK 74",    "SURF SPRNG", "DRIP SPRNG", "STUDIO PLT", "VOCAL PLT",  "DARK PLATE",
    "CONCERT",    "BIG HALL",   "WARM HALL",  "SMALL ROOM", "LIVE ROOM",  "DRUM ROOM",
    "CATHEDRAL",  "CRYPT",      "ABYSS",      "SHIMMER",    "OCTAVE UP",  "FIFTH SHIM",
    "REVERSE",    "SWELL",      "BACKWARDS",  "TIGHT GATE", "BIG GATE",   "SLAP GATE",
    "TAPE SPACE", "WOBBLE",     "SEASICK",    "CLOUD",      "GRAINS",     "STARDUST"
};
} // namespace tw
