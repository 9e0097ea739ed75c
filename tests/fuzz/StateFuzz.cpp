// libFuzzer entry for the saved-state reader: any bytes a host or a settings file may hand to
// setStateInformation, followed by audio through the restored settings. A crash, a sanitizer
// report, a non-finite output sample or a state that does not read back as itself is a finding.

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
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 256;
constexpr int kBlocks = 4;

// One processor for the whole run: building one per input would spend the time on construction.
// Each input starts from the same place: default parameters and a freshly prepared engine.
struct Harness
{
    Harness()
    {
        processor.getStateInformation (defaults);
        processor.prepareToPlay (kSampleRate, kBlockSize);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    TarnwellProcessor processor;
    juce::MemoryBlock defaults;
    juce::AudioBuffer<float> buffer { 2, kBlockSize };
    juce::MidiBuffer midi;
};

Harness& harness()
{
    static Harness h;
    return h;
}

[[noreturn]] void finding (const char* what) { fuzz::finding ("tarnwell_state_fuzz", what); }

using fuzz::parameterValues;
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& h = harness();
    auto& p = h.processor;

    p.setStateInformation (h.defaults.getData(), static_cast<int> (h.defaults.getSize()));
    p.prepareToPlay (kSampleRate, kBlockSize);

    const auto count = static_cast<int> (std::min (size, static_cast<size_t> (std::numeric_limits<int>::max())));
    p.setStateInformation (size > 0 ? data : nullptr, count);

    for (auto* prm : p.getParameters())
        if (! std::isfinite (prm->getValue()) || prm->getValue() < 0.0f || prm->getValue() > 1.0f)
            finding ("a parameter left its range");
    if (p.getCurrentProgram() < 0 || p.getCurrentProgram() >= p.getNumPrograms())
        finding ("the current program is not a program");

    // A loud, busy input: a decaying tone with an impulse at the start of each block.
    for (int block = 0; block < kBlocks; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlockSize; ++i)
            {
                const int n = block * kBlockSize + i;
                const float tone = 0.8f * std::sin (0.0523f * static_cast<float> (n) * static_cast<float> (ch + 1));
                h.buffer.setSample (ch, i, i == 0 ? 1.0f : tone);
            }
        p.processBlock (h.buffer, h.midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlockSize; ++i)
                if (! std::isfinite (h.buffer.getSample (ch, i)))
                    finding ("non-finite output");
    }

    // Whatever was accepted must save and read back to the same parameters and program.
    const auto values = parameterValues (p);
    const int program = p.getCurrentProgram();
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    p.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    if (parameterValues (p) != values || p.getCurrentProgram() != program)
        finding ("the saved state does not read back as itself");
    return 0;
}
