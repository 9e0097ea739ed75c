// libFuzzer entry for the saved-state reader alone: any bytes a host or a settings file may hand
// to setStateInformation, with no audio afterwards, so that a short run reads millions of blocks.
// A crash, a sanitizer report, an exception leaving the call, a parameter out of its range, a
// program that is no program or a state that does not read back as itself is a finding.

#include "engine/PluginProcessor.h"
#include "tests/fuzz/FuzzSupport.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace
{
using fuzz::parameterValues;

// One processor for the whole run; each input starts from the default state.
struct Harness
{
    Harness()
    {
        processor.getStateInformation (defaults);
        processor.setStateInformation (defaults.getData(), static_cast<int> (defaults.getSize()));
        defaultValues = parameterValues (processor);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    TarnwellProcessor processor;
    juce::MemoryBlock defaults;
    std::vector<float> defaultValues;
};

Harness& harness()
{
    static Harness h;
    return h;
}

[[noreturn]] void finding (const char* what) { fuzz::finding ("tarnwell_restore_fuzz", what); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& h = harness();
    auto& p = h.processor;

    // A refused block leaves the processor as it was, at the defaults: only an accepted one (the
    // parameter state then holds a new tree) needs checking and undoing.
    const auto before = p.apvts.state;
    const auto count = static_cast<int> (std::min (size, static_cast<size_t> (std::numeric_limits<int>::max())));
    try
    {
        p.setStateInformation (size > 0 ? data : nullptr, count);
    }
    catch (...)
    {
        finding ("an exception left setStateInformation");
    }
    if (p.apvts.state == before)
    {
        if (p.getCurrentProgram() != 0 || parameterValues (p) != h.defaultValues)
            finding ("a refused block changed the state");
        return 0;
    }

    for (auto* prm : p.getParameters())
        if (! std::isfinite (prm->getValue()) || prm->getValue() < 0.0f || prm->getValue() > 1.0f)
            finding ("a parameter left its range");
    if (p.getCurrentProgram() < 0 || p.getCurrentProgram() >= p.getNumPrograms())
        finding ("the current program is not a program");

    const auto values = parameterValues (p);
    const int program = p.getCurrentProgram();
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    p.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    if (parameterValues (p) != values || p.getCurrentProgram() != program)
        finding ("the saved state does not read back as itself");

    p.setStateInformation (h.defaults.getData(), static_cast<int> (h.defaults.getSize()));
    return 0;
}
