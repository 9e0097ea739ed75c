#pragma once

// One rendering of the whole signal path (tw::TapeEcho with its reverb section), or of the reverb
// section alone, from a plain description: for comparing builds of the signal path with one
// another and for the committed digests of renderings.
//
// The test binary links four builds of the same sources: the shipped library (namespaces tw and
// qv), a reference build on the C library's float functions with nothing skipped (tw_libm and
// qv_libm), a reference build on the C library's double functions rounded to float with
// nothing skipped (tw_rounded and qv_rounded) and a build on the shipped functions with nothing
// skipped (tw_unskipped and qv_unskipped). tests/CMakeLists.txt renames the namespaces with
// compile definitions, so CaseRender.cpp, compiled into each build, defines renderCase in that
// build's namespace. Everything that crosses between the builds is declared here, outside those
// namespaces, as plain types: a mismatch can only fail to link, never mix one build's classes into
// another's.

#include <cstdint>
#include <vector>

/** The engine controls of one rendering, with the meanings and units of tw::Settings' fields (the
    values the processor hands the tape echo, not knob positions). */
struct RenderControls
{
    float input = 1.0f;
    float tapeAge = 0.3f;
    float rate = 0.5f;
    float intensity = 0.4f;
    float echoVol = 0.6f;
    float reverbVol = 0.3f;
    float bass = 0.0f;
    float treble = 0.0f;
    bool echoSend = true;
    bool cancel = false;
    bool dry = true;
    float output = 1.0f;
    std::int32_t revType = 0;
};

/** A stretch of the rendering: its length, whether its input is noise or silence, the mode
    selector index while it plays and the reverb type (-1: the controls' revType). */
struct RenderSegment
{
    double seconds;
    bool noise;
    std::int32_t mode;
    std::int32_t revType = -1;
};

/** Mode selector indices the renderings play in. */
inline constexpr std::int32_t kDefaultMode = 3; // heads 2 and 3, no reverb
inline constexpr std::int32_t kHeads12AndReverb = 7;
inline constexpr std::int32_t kAllHeadsAndReverb = 10;
inline constexpr std::int32_t kReverbOnly = 11;

/** What to render: the segments play one after another at the given sample rate, in blocks of
    the given lengths taken in turn (cycling; none: 512 samples each). */
struct RenderCase
{
    float sampleRate = 48000.0f;
    RenderControls controls;
    std::vector<RenderSegment> segments;
    std::uint32_t seed = 12345u;
    std::vector<std::int32_t> blockLengths;
    /** renderBankCase only: the send sample made NaN (counted from the start; -1: none). */
    std::int64_t nanAt = -1;
};

/** A rendering of the reverb section alone, and whether it ever skipped a block as silent. */
struct BankRendering
{
    std::vector<float> out;
    bool skipped = false;
};

// Renders a case the way the processor drives the tape echo: settings set before prepare, then
// blocks with the settings handed over again before each block (the mode and reverb type of the
// segment in which the block starts), with denormals flushed to zero and treated as zero.
// Returns the output as interleaved stereo, two floats per sample. Allocates.
//
// renderBankCase renders the case through the reverb section (tw::ReverbBank) alone, driven as the
// tape echo drives it, with the noise as the send: the type set before prepare and before each
// block; in a mode without the reverb the section is neither fed (send 0) nor heard. The controls
// other than revType play no part. Allocates.
namespace tw
{
std::vector<float> renderCase (const RenderCase& c);
BankRendering renderBankCase (const RenderCase& c);
}
namespace tw_libm
{
std::vector<float> renderCase (const RenderCase& c);
BankRendering renderBankCase (const RenderCase& c);
}
namespace tw_rounded
{
std::vector<float> renderCase (const RenderCase& c);
BankRendering renderBankCase (const RenderCase& c);
}
namespace tw_unskipped
{
std::vector<float> renderCase (const RenderCase& c);
BankRendering renderBankCase (const RenderCase& c);
}
