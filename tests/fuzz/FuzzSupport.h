#pragma once

// What the two state fuzz targets share: libFuzzer's entry point, a finding, and the parameter
// values a restore is judged by.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// libFuzzer finds the entry by name; the declaration is what -Wmissing-prototypes asks for.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace fuzz
{
/** Reports a finding of the named target and stops the run, so libFuzzer keeps the input. */
[[noreturn]] inline void finding (const char* target, const char* what)
{
    std::fprintf (stderr, "%s: %s\n", target, what);
    std::abort();
}

/** Every parameter's normalised value, in host order. */
inline std::vector<float> parameterValues (juce::AudioProcessor& p)
{
    std::vector<float> v;
    for (auto* prm : p.getParameters())
        v.push_back (prm->getValue());
    return v;
}
} // namespace fuzz
