/*
 * Maps a factory program's name to the reverb type it selects by exact, case-sensitive comparison
 * against a fixed table.
 */
#include "engine/Presets.h"

#include <cstring>

namespace tw
{
int reverbTypeFor (const char* name) noexcept
{
    struct Pick
    {
        const char* name;
        int type;
    };

    // Searched in order; the first exact match wins.
    static constexpr Pick picks[] {
        { "Vocal Plate-ish", 4 },
        { "Space Wash", 7 },
        { "Cathedral Tape", 12 },
        { "Shimmer Springs", 15 },
        { "Ambient Drift", 25 },
        { "Snare Space", 22 },
        { "Drum Bus Glue", 11 },
        { "Quiet Room", 9 },
        { "Surf Spring", 1 },
        { "Slow Tape Canyon", 13 },
        { "Tarnwell", 6 },
    };

    // A null name is caught before strcmp and gets type 0, the same as an unlisted name.
    if (name == nullptr)
        return 0;
    for (const auto& pick : picks)
        if (std::strcmp (pick.name, name) == 0)
            return pick.type;
    // For example, "Classic Slapback" is not in the table, so it returns 0.
    return 0;
}
} // namespace tw
