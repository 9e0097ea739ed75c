#pragma once

#include <array>

namespace tw
{
/** One factory program: the values it gives thirteen of the parameters, in their own units
    ("output" in decibels, choices as item indices). "cancel", "power" and "revType" are not
    stored: a program always switches the echo cancel off and the power on, and its reverb type
    follows from its name (reverbTypeFor). `mode` is the selector position 1 to 12, one more than
    the "mode" item index. Plain constant data, no allocation. */
struct Preset
{
    const char* name;
    float input;
    float tapeAge;
    float output;
    int mode;
    float rate;
    float intensity;
    float echoVol;
    float bass;
    float treble;
    float reverbVol;
    int echoSend;
    int dry;
    int outLevel;
};

inline constexpr int kNumPresets = 40;

/** The factory programs, indexed by program number. */
inline constexpr std::array<Preset, kNumPresets> kPresets {
    Preset { "Classic Slapback", 0.5f, 0.25f, 2.1f, 1, 0.8f, 0.042f, 0.43f, 0.0f, 0.0f, 0.0f, 1, 1, 1 },
    Preset { "Rockabilly Slap", 0.541f, 0.35f, -1.5f, 1, 0.7f, 0.1f, 0.508f, 0.08f, -0.08f, 0.0f, 1, 1, 1 },
    Preset { "Three Head Gallop", 0.5f, 0.3f, 1.8f, 11, 0.55f, 0.291f, 0.43f, 0.0f, 0.0f, 0.182f, 1, 1, 1 },
    Preset { "Dub Siren Feed", 0.541f, 0.4f, -2.3f, 4, 0.35f, 0.642f, 0.547f, 0.28f, -0.28f, 0.109f, 1, 1, 1 },
    Preset { "Runaway Oscillation", 0.541f, 0.45f, -3.5f, 4, 0.45f, 0.745f, 0.508f, 0.16f, -0.16f, 0.145f, 1, 1, 1 },
    Preset { "Space Wash", 0.5f, 0.3f, -0.4f, 11, 0.4f, 0.453f, 0.469f, 0.0f, -0.08f, 0.4f, 1, 1, 1 },
    Preset { "Spring Room", 0.5f, 0.2f, 0.8f, 12, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.4f, 1, 1, 1 },
    Preset { "Surf Spring", 0.541f, 0.2f, -2.4f, 12, 0.5f, 0.0f, 0.0f, 0.0f, 0.16f, 0.618f, 1, 1, 1 },
    Preset { "Tape Doubler", 0.5f, 0.7f, 0.5f, 1, 1.0f, 0.0f, 0.469f, 0.0f, -0.16f, 0.0f, 1, 1, 1 },
    Preset { "Long Single", 0.5f, 0.25f, 1.2f, 3, 0.1f, 0.25f, 0.43f, 0.0f, 0.0f, 0.0f, 1, 1, 1 },
    Preset { "Dotted Lead", 0.5f, 0.25f, 1.5f, 2, 0.45f, 0.332f, 0.391f, 0.0f, 0.08f, 0.109f, 1, 1, 1 },
    Preset { "Vocal Plate-ish", 0.45f, 0.2f, 2.1f, 5, 0.5f, 0.167f, 0.312f, -0.08f, 0.08f, 0.327f, 1, 1, 1 },
    Preset { "Rich Echo", 0.5f, 0.3f, 0.3f, 8, 0.5f, 0.332f, 0.43f, 0.0f, 0.0f, 0.255f, 1, 1, 1 },
    Preset { "Multi Slap", 0.5f, 0.3f, 0.7f, 10, 0.7f, 0.209f, 0.43f, 0.0f, 0.0f, 0.145f, 1, 1, 1 },
    Preset { "Dark Repeats", 0.5f, 0.55f, -0.1f, 6, 0.4f, 0.492f, 0.43f, 0.08f, -0.48f, 0.145f, 1, 1, 1 },
    Preset { "Bright Repeats", 0.5f, 0.1f, 0.5f, 6, 0.5f, 0.413f, 0.391f, -0.16f, 0.36f, 0.109f, 1, 1, 1 },
    Preset { "Dub Bass Throw", 0.541f, 0.4f, -6.6f, 9, 0.3f, 0.568f, 0.547f, 0.48f, -0.4f, 0.182f, 1, 1, 1 },
    Preset { "Melodica Dub", 0.5f, 0.45f, 2.6f, 9, 0.4f, 0.531f, 0.469f, 0.16f, -0.24f, 0.255f, 1, 1, 1 },
    Preset { "Hot Preamp", 0.704f, 0.35f, -6.3f, 1, 0.65f, 0.167f, 0.43f, 0.08f, 0.08f, 0.073f, 1, 1, 1 },
    Preset { "Saturated Loop", 0.676f, 0.5f, -2.6f, 11, 0.45f, 0.605f, 0.43f, 0.16f, -0.16f, 0.145f, 1, 1, 1 },
    Preset { "Worn Tape", 0.541f, 1.0f, -1.1f, 2, 0.5f, 0.413f, 0.469f, 0.08f, -0.24f, 0.145f, 1, 1, 1 },
    Preset { "New Tape", 0.5f, 0.0f, 0.8f, 2, 0.5f, 0.332f, 0.43f, 0.0f, 0.08f, 0.109f, 1, 1, 1 },
    Preset { "Fast Flutter", 0.5f, 0.85f, 0.8f, 1, 0.9f, 0.125f, 0.469f, 0.0f, -0.16f, 0.073f, 1, 1, 1 },
    Preset { "Ambient Drift", 0.45f, 0.6f, 1.1f, 11, 0.2f, 0.531f, 0.43f, -0.08f, -0.24f, 0.436f, 1, 1, 1 },
    Preset { "Cathedral Tape", 0.45f, 0.4f, -0.2f, 10, 0.15f, 0.453f, 0.43f, 0.0f, -0.16f, 0.545f, 1, 1, 1 },
    Preset { "Snare Space", 0.5f, 0.3f, -0.2f, 5, 0.6f, 0.25f, 0.391f, 0.0f, 0.12f, 0.4f, 1, 1, 1 },
    Preset { "Drum Bus Glue", 0.579f, 0.3f, -1.0f, 12, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.218f, 1, 1, 1 },
    Preset { "Synth Ping", 0.5f, 0.2f, 1.3f, 10, 0.55f, 0.373f, 0.469f, -0.16f, 0.16f, 0.182f, 1, 1, 1 },
    Preset { "Guitar Solo Trail", 0.5f, 0.3f, 0.9f, 6, 0.45f, 0.373f, 0.391f, -0.08f, 0.0f, 0.182f, 1, 1, 1 },
    Preset { "Wet Only Send", 0.5f, 0.3f, 2.9f, 11, 0.5f, 0.373f, 0.625f, 0.0f, 0.0f, 0.291f, 1, 0, 1 },
    Preset { "Dub Throw (Normal)", 0.541f, 0.4f, 1.1f, 4, 0.35f, 0.568f, 0.547f, 0.24f, -0.24f, 0.145f, 0, 1, 1 },
    Preset { "Siren Sweep", 0.541f, 0.5f, -3.7f, 1, 0.85f, 0.725f, 0.469f, 0.08f, -0.16f, 0.073f, 1, 1, 1 },
    Preset { "Lo-Fi Radio", 0.646f, 0.9f, -4.2f, 2, 0.6f, 0.291f, 0.469f, -0.56f, -0.32f, 0.0f, 1, 1, 1 },
    Preset { "Shimmer Springs", 0.45f, 0.15f, 1.0f, 8, 0.65f, 0.291f, 0.352f, -0.24f, 0.32f, 0.473f, 1, 1, 1 },
    Preset { "Slow Tape Canyon", 0.5f, 0.4f, -0.1f, 3, 0.0f, 0.492f, 0.469f, 0.0f, -0.16f, 0.255f, 1, 1, 1 },
    Preset { "Heads Two & Three", 0.5f, 0.3f, 1.4f, 4, 0.5f, 0.332f, 0.43f, 0.0f, 0.0f, 0.0f, 1, 1, 1 },
    Preset { "Quiet Room", 0.45f, 0.2f, 0.0f, 12, 0.5f, 0.0f, 0.0f, -0.16f, -0.16f, 0.255f, 1, 1, 2 },
    Preset { "Loud Stage", 0.579f, 0.3f, 0.0f, 8, 0.55f, 0.291f, 0.43f, 0.0f, 0.08f, 0.182f, 1, 1, 0 },
    Preset { "Infinite Loop", 0.5f, 0.5f, -2.6f, 11, 0.35f, 0.778f, 0.43f, 0.0f, -0.24f, 0.218f, 1, 1, 1 },
    Preset { "Tarnwell", 0.541f, 0.35f, -0.7f, 11, 0.45f, 0.492f, 0.469f, 0.12f, -0.12f, 0.291f, 1, 1, 1 },
};

/** The reverb type (0 to 29) a factory program selects, looked up by its exact name (case
    matters); names without a reverb of their own get the built-in spring tank, type 0.
    Real-time safe (no allocation), though only the message thread calls it. */
int reverbTypeFor (const char* name) noexcept;
} // namespace tw
