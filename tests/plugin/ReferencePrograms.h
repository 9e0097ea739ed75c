/*
 * Holds kReferencePrograms, a constexpr table of ReferenceProgram rows indexed by program number.
 * ProgramTest compares it field by field with tw::kPresets and turns each row into the sixteen
 * parameter values in host order.
 */
#pragma once

// Reference values of the 40 factory programs, one row per program number, written out
// independently of engine/Presets.h so that a typo in either shows up as a test failure.
// Columns: name, input, tape age, output (dB), mode selector position (1 to 12), rate,
// intensity, echo volume, bass, treble, reverb volume, echo/normal item, dry item,
// output-level item, and the reverb type the program selects.

struct ReferenceProgram
{
    // The name must match the factory name exactly, since the reverb type is looked up by exact
    // name.
    const char* name;
    // input and tapeAge lie in 0..1. output is in dB within -18..12; for example, "Dub Bass Throw"
    // is -6.6 dB.
    float input, tapeAge, output;
    // 1-based, so position 12 means mode index 11 ("Reverb Only").
    int modePosition;
    // rate 0 shows 177 ms and 1 shows 69 ms. bass and treble run from -1 to 1, which is ±15 dB;
    // for example, -0.56 on "Lo-Fi Radio" is -8.4 dB.
    float rate, intensity, echoVol, bass, treble, reverbVol;
    // Item indices: echoSend 0 "Normal", 1 "Echo"; dry 0 "Off", 1 "On"; outLevel 0 "H", 1 "M", 2
    // "L"; reverbType is an item of revType (0 to 29), where 0 is "Tank 74".
    int echoSend, dry, outLevel, reverbType;
};

// Row k is program k, and there must be 40 rows to match getNumPrograms(); for example, row 3 is
// "Dub Siren Feed".
inline constexpr ReferenceProgram kReferencePrograms[] = {
    { "Classic Slapback",    0.5f, 0.25f, 2.1f, 1, 0.8f, 0.042f, 0.43f, 0.0f, 0.0f, 0.0f, 1, 1, 1, 0 },
    { "Rockabilly Slap",     0.541f, 0.35f, -1.5f, 1, 0.7f, 0.1f, 0.508f, 0.08f, -0.08f, 0.0f, 1, 1, 1, 0 },
    { "Three Head Gallop",   0.5f, 0.3f, 1.8f, 11, 0.55f, 0.291f, 0.43f, 0.0f, 0.0f, 0.182f, 1, 1, 1, 0 },
    { "Dub Siren Feed",      0.541f, 0.4f, -2.3f, 4, 0.35f, 0.642f, 0.547f, 0.28f, -0.28f, 0.109f, 1, 1, 1, 0 },
    { "Runaway Oscillation", 0.541f, 0.45f, -3.5f, 4, 0.45f, 0.745f, 0.508f, 0.16f, -0.16f, 0.145f, 1, 1, 1, 0 },
    { "Space Wash",          0.5f, 0.3f, -0.4f, 11, 0.4f, 0.453f, 0.469f, 0.0f, -0.08f, 0.4f, 1, 1, 1, 7 },
    { "Spring Room",         0.5f, 0.2f, 0.8f, 12, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.4f, 1, 1, 1, 0 },
    { "Surf Spring",         0.541f, 0.2f, -2.4f, 12, 0.5f, 0.0f, 0.0f, 0.0f, 0.16f, 0.618f, 1, 1, 1, 1 },
    { "Tape Doubler",        0.5f, 0.7f, 0.5f, 1, 1.0f, 0.0f, 0.469f, 0.0f, -0.16f, 0.0f, 1, 1, 1, 0 },
    { "Long Single",         0.5f, 0.25f, 1.2f, 3, 0.1f, 0.25f, 0.43f, 0.0f, 0.0f, 0.0f, 1, 1, 1, 0 },
    { "Dotted Lead",         0.5f, 0.25f, 1.5f, 2, 0.45f, 0.332f, 0.391f, 0.0f, 0.08f, 0.109f, 1, 1, 1, 0 },
    { "Vocal Plate-ish",     0.45f, 0.2f, 2.1f, 5, 0.5f, 0.167f, 0.312f, -0.08f, 0.08f, 0.327f, 1, 1, 1, 4 },
    { "Rich Echo",           0.5f, 0.3f, 0.3f, 8, 0.5f, 0.332f, 0.43f, 0.0f, 0.0f, 0.255f, 1, 1, 1, 0 },
    { "Multi Slap",          0.5f, 0.3f, 0.7f, 10, 0.7f, 0.209f, 0.43f, 0.0f, 0.0f, 0.145f, 1, 1, 1, 0 },
    { "Dark Repeats",        0.5f, 0.55f, -0.1f, 6, 0.4f, 0.492f, 0.43f, 0.08f, -0.48f, 0.145f, 1, 1, 1, 0 },
    { "Bright Repeats",      0.5f, 0.1f, 0.5f, 6, 0.5f, 0.413f, 0.391f, -0.16f, 0.36f, 0.109f, 1, 1, 1, 0 },
    { "Dub Bass Throw",      0.541f, 0.4f, -6.6f, 9, 0.3f, 0.568f, 0.547f, 0.48f, -0.4f, 0.182f, 1, 1, 1, 0 },
    { "Melodica Dub",        0.5f, 0.45f, 2.6f, 9, 0.4f, 0.531f, 0.469f, 0.16f, -0.24f, 0.255f, 1, 1, 1, 0 },
    { "Hot Preamp",          0.704f, 0.35f, -6.3f, 1, 0.65f, 0.167f, 0.43f, 0.08f, 0.08f, 0.073f, 1, 1, 1, 0 },
    { "Saturated Loop",      0.676f, 0.5f, -2.6f, 11, 0.45f, 0.605f, 0.43f, 0.16f, -0.16f, 0.145f, 1, 1, 1, 0 },
    { "Worn Tape",           0.541f, 1.0f, -1.1f, 2, 0.5f, 0.413f, 0.469f, 0.08f, -0.24f, 0.145f, 1, 1, 1, 0 },
    { "New Tape",            0.5f, 0.0f, 0.8f, 2, 0.5f, 0.332f, 0.43f, 0.0f, 0.08f, 0.109f, 1, 1, 1, 0 },
    { "Fast Flutter",        0.5f, 0.85f, 0.8f, 1, 0.9f, 0.125f, 0.469f, 0.0f, -0.16f, 0.073f, 1, 1, 1, 0 },
    { "Ambient Drift",       0.45f, 0.6f, 1.1f, 11, 0.2f, 0.531f, 0.43f, -0.08f, -0.24f, 0.436f, 1, 1, 1, 25 },
    { "Cathedral Tape",      0.45f, 0.4f, -0.2f, 10, 0.15f, 0.453f, 0.43f, 0.0f, -0.16f, 0.545f, 1, 1, 1, 12 },
    { "Snare Space",         0.5f, 0.3f, -0.2f, 5, 0.6f, 0.25f, 0.391f, 0.0f, 0.12f, 0.4f, 1, 1, 1, 22 },
    { "Drum Bus Glue",       0.579f, 0.3f, -1.0f, 12, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.218f, 1, 1, 1, 11 },
    { "Synth Ping",          0.5f, 0.2f, 1.3f, 10, 0.55f, 0.373f, 0.469f, -0.16f, 0.16f, 0.182f, 1, 1, 1, 0 },
    { "Guitar Solo Trail",   0.5f, 0.3f, 0.9f, 6, 0.45f, 0.373f, 0.391f, -0.08f, 0.0f, 0.182f, 1, 1, 1, 0 },
    { "Wet Only Send",       0.5f, 0.3f, 2.9f, 11, 0.5f, 0.373f, 0.625f, 0.0f, 0.0f, 0.291f, 1, 0, 1, 0 },
    { "Dub Throw (Normal)",  0.541f, 0.4f, 1.1f, 4, 0.35f, 0.568f, 0.547f, 0.24f, -0.24f, 0.145f, 0, 1, 1, 0 },
    { "Siren Sweep",         0.541f, 0.5f, -3.7f, 1, 0.85f, 0.725f, 0.469f, 0.08f, -0.16f, 0.073f, 1, 1, 1, 0 },
    { "Lo-Fi Radio",         0.646f, 0.9f, -4.2f, 2, 0.6f, 0.291f, 0.469f, -0.56f, -0.32f, 0.0f, 1, 1, 1, 0 },
    { "Shimmer Springs",     0.45f, 0.15f, 1.0f, 8, 0.65f, 0.291f, 0.352f, -0.24f, 0.32f, 0.473f, 1, 1, 1, 15 },
    { "Slow Tape Canyon",    0.5f, 0.4f, -0.1f, 3, 0.0f, 0.492f, 0.469f, 0.0f, -0.16f, 0.255f, 1, 1, 1, 13 },
    { "Heads Two & Three",   0.5f, 0.3f, 1.4f, 4, 0.5f, 0.332f, 0.43f, 0.0f, 0.0f, 0.0f, 1, 1, 1, 0 },
    { "Quiet Room",          0.45f, 0.2f, 0.0f, 12, 0.5f, 0.0f, 0.0f, -0.16f, -0.16f, 0.255f, 1, 1, 2, 9 },
    { "Loud Stage",          0.579f, 0.3f, 0.0f, 8, 0.55f, 0.291f, 0.43f, 0.0f, 0.08f, 0.182f, 1, 1, 0, 0 },
    { "Infinite Loop",       0.5f, 0.5f, -2.6f, 11, 0.35f, 0.778f, 0.43f, 0.0f, -0.24f, 0.218f, 1, 1, 1, 0 },
    { "Tarnwell",            0.541f, 0.35f, -0.7f, 11, 0.45f, 0.492f, 0.469f, 0.12f, -0.12f, 0.291f, 1, 1, 1, 6 },
};
