#pragma once

#include <array>

#include "engine/ReverbNames.h"

namespace tw
{
/** One reverb type: the spring tank (algo -1) or an algorithm of the bank (algo 0..9) with the
    values it is configured with. Times in ms, corners in Hz, everything else 0..1 unless noted. */
struct RevPreset
{
    int algo;         ///< -1 the spring tank, 0..9 the bank's algorithm index
    float decay;      ///< 0..1, mapped to 0.2 .. 30 s
    float size;       ///< room size 0..1
    float predelayMs; ///< predelay in ms
    float shapeA;     ///< first algorithm-specific shape 0..1
    float shapeB;     ///< second algorithm-specific shape 0..1
    float damp;       ///< 0..1, mapped to 1200 .. 18000 Hz
    float bass;       ///< low-band decay 0..1, mapped to a T60 multiplier
    float lowCutHz;   ///< low-cut corner
    float highCutHz;  ///< high-cut corner
    float tilt;       ///< spectral tilt -1..1 around 800 Hz
    float width;      ///< stereo width (side gain)
    float modDepth;   ///< modulation depth 0..1
    float modRate;    ///< 0..1, mapped to 0.25 .. 4 Hz
    float level;      ///< output level of the type
};

/** The thirty reverb types; row i belongs to kReverbNames[i]. */
inline constexpr std::array<RevPreset, kNumReverbTypes> kRevPresets { {
    //  algo decay  size  preMs shapeA shapeB damp  bass  lowCut highCut  tilt  width mDepth mRate level
    { -1, 0.0f,  0.0f,  0.0f,  0.0f,  0.0f,  0.0f,  0.0f,  0.0f,   0.0f,  0.0f,  0.0f, 0.0f, 0.0f, 1.0f   }, // TANK 74
    {  3, 0.45f, 0.5f,  0.0f,  0.4f,  0.85f, 0.65f, 0.5f,  40.0f, 16000.0f, 0.0f, 1.0f, 0.3f, 0.5f, 0.735f }, // SURF SPRNG
    {  3, 0.5f,  0.5f,  0.0f,  0.6f,  1.0f,  0.65f, 0.5f,  40.0f, 16000.0f, 0.0f, 1.0f, 0.3f, 0.5f, 0.619f }, // DRIP SPRNG
    {  0, 0.45f, 0.5f, 15.0f,  0.7f,  0.8f,  0.7f,  0.5f,  60.0f, 14000.0f, 0.0f, 1.0f, 0.3f, 0.5f, 0.833f }, // STUDIO PLT
    {  0, 0.4f,  0.5f, 45.0f,  0.7f,  0.9f,  0.7f,  0.5f, 150.0f, 14000.0f, 0.0f, 1.0f, 0.3f, 0.5f, 0.913f }, // VOCAL PLT
    {  0, 0.45f, 0.5f, 15.0f,  0.7f,  0.45f, 0.35f, 0.5f,  60.0f, 14000.0f, -0.4f, 1.0f, 0.3f, 0.5f, 0.761f }, // DARK PLATE
    {  1, 0.55f, 0.6f, 25.0f,  0.5f,  0.6f,  0.6f,  0.5f,  40.0f, 16000.0f, 0.0f, 1.0f, 0.3f, 0.5f, 0.593f }, // CONCERT
    {  1, 0.7f,  0.9f, 40.0f,  0.5f,  0.6f,  0.6f,  0.5f,  40.0f, 16000.0f, 0.0f, 1.0f, 0.3f, 0.5f, 0.61f  }, // BIG HALL
    {  1, 0.55f, 0.6f, 25.0f,  0.5f,  0.6f,  0.3f,  0.65f, 40.0f, 16000.0f, -0.4f, 1.0f, 0.3f, 0.5f, 0.517f }, // WARM HALL
    {  2, 0.3f,  0.4f,  5.0f,  0.6f,  0.35f, 0.45f, 0.5f,  40.0f, 16000.0f, -0.15f, 1.0f, 0.3f, 0.5f, 0.776f }, // SMALL ROOM
    {  2, 0.3f,  0.4f,  5.0f,  0.6f,  0.5f,  0.55f, 0.5f,  40.0f, 16000.0f, 0.0f, 1.0f, 0.3f, 0.5f, 0.793f }, // LIVE ROOM
    {  2, 0.18f, 0.25f, 5.0f,  0.8f,  0.6f,  0.55f, 0.5f,  40.0f, 16000.0f, 0.0f, 1.0f, 0.3f, 0.5f, 0.747f }, // DRUM ROOM
    {  4, 0.72f, 0.85f, 40.0f, 0.4f,  0.7f,  0.45f, 0.6f,  40.0f, 16000.0f, 0.0f, 1.0f, 0.3f, 0.5f, 0.65f  }, // CATHEDRAL
    {  4, 0.7f,  0.8f, 40.0f,  0.6f,  0.7f,  0.25f, 0.6f,  40.0f, 16000.0f, -0.5f, 1.0f, 0.3f, 0.5f, 0.521f }, // CRYPT
    {  4, 0.9f,  1.0f, 40.0f,  0.6f,  0.7f,  0.3f,  0.6f,  40.0f, 16000.0f, 0.0f, 1.0f, 0.3f, 0.5f, 0.673f }, // ABYSS
    {  5, 0.7f,  0.7f, 30.0f,  0.45f, 0.5f,  0.6f,  0.5f,  40.0f, 16000.0f, 0.0f, 1.0f, 0.3f, 0.5f, 0.495f }, // SHIMMER
    {  5, 0.78f, 0.7f, 30.0f,  0.6f,  0.5f,  0.6f,  0.5f,  40.0f, 16000.0f, 0.0f, 1.0f, 0.3f, 0.5f, 0.454f }, // OCTAVE UP
    {  5, 0.7f,  0.7f, 30.0f,  0.45f, 0.3f,  0.6f,  0.5f,  40.0f, 16000.0f, 0.0f, 1.0f, 0.3f, 0.5f, 0.499f }, // FIFTH SHIM
    {  6, 0.55f, 0.6f,  0.0f,  0.4f,  0.7f,  0.6f,  0.5f,  40.0f, 16000.0f, 0.0f, 1.0f, 0.3f, 0.5f, 0.501f }, // REVERSE
    {  6, 0.55f, 0.6f,  0.0f,  0.7f,  0.7f,  0.6f,  0.5f,  40.0f, 16000.0f, 0.0f, 1.0f, 0.3f, 0.5f, 0.535f }, // SWELL
    {  6, 0.7f,  0.6f,  0.0f,  0.9f,  0.7f,  0.6f,  0.5f,  40.0f, 16000.0f, 0.0f, 1.0f, 0.3f, 0.5f, 0.524f }, // BACKWARDS
    {  7, 0.45f, 0.4f,  0.0f,  0.12f, 0.5f,  0.6f,  0.5f,  40.0f, 16000.0f, 0.0f, 1.0f, 0.3f, 0.5f, 0.638f }, // TIGHT GATE
    {  7, 0.45f, 0.6f,  0.0f,  0.45f, 0.5f,  0.6f,  0.5f,  40.0f, 16000.0f, 0.0f, 1.0f, 0.3f, 0.5f, 0.544f }, // BIG GATE
    {  7, 0.45f, 0.4f,  0.0f,  0.35f, 0.5f,  0.6f,  0.5f,  40.0f, 16000.0f, 0.0f, 1.0f, 0.3f, 0.5f, 0.637f }, // SLAP GATE
    {  8, 0.45f, 0.65f, 20.0f, 0.5f,  0.7f,  0.6f,  0.5f,  40.0f, 16000.0f, 0.0f, 1.0f, 0.3f, 0.5f, 0.701f }, // TAPE SPACE
    {  8, 0.6f,  0.65f, 20.0f, 0.4f,  0.35f, 0.6f,  0.5f,  40.0f, 16000.0f, 0.0f, 1.0f, 0.3f, 0.5f, 0.487f }, // WOBBLE
    {  8, 0.6f,  0.65f, 20.0f, 0.9f,  0.35f, 0.6f,  0.5f,  40.0f, 16000.0f, 0.0f, 1.0f, 0.3f, 0.3f, 0.459f }, // SEASICK
    {  9, 0.75f, 0.6f,  0.0f,  0.3f,  1.0f,  0.6f,  0.5f,  40.0f, 16000.0f, 0.0f, 1.0f, 0.3f, 0.5f, 0.77f  }, // CLOUD
    {  9, 0.6f,  0.6f,  0.0f,  0.9f,  0.3f,  0.6f,  0.5f,  40.0f, 16000.0f, 0.0f, 1.0f, 0.3f, 0.5f, 0.761f }, // GRAINS
    {  9, 0.6f,  0.6f,  0.0f,  0.15f, 0.9f,  0.9f,  0.5f,  40.0f, 16000.0f, 0.4f, 1.0f, 0.3f, 0.5f, 0.826f }, // STARDUST
} };
} // namespace tw
