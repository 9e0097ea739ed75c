#pragma once

#include <cstdint>

namespace tw
{
/** One snapshot of every engine control except the power switch, taken once per block by the
    processor and handed to the tape echo. Plain value; gains are linear factors, the rest use the
    controls' own ranges (indices are choice indices). */
struct Settings
{
    float input = 1.0f;       // linear input gain
    float tapeAge = 0.3f;     // 0 new .. 1 worn
    std::int32_t mode = 0;    // mode selector index 0..11
    float rate = 0.5f;        // repeat rate 0..1
    float intensity = 0.4f;   // feedback amount 0..1
    float echoVol = 0.6f;     // 0..1
    float reverbVol = 0.0f;   // 0..1
    float bass = 0.0f;        // -1..1
    float treble = 0.0f;      // -1..1
    bool echoSend = true;     // the input is recorded onto the tape
    bool cancel = false;      // echo cancel foot switch
    bool dry = true;          // dry signal on
    float output = 1.0f;      // linear output gain, output-level factor included
    std::int32_t revType = 0; // reverb type 0..29
};
} // namespace tw
