// Real-time factors (seconds of audio processed per second of computing) of the whole processor
// at 48 kHz stereo in 512-sample blocks, for the default settings and for every reverb type, and
// of the tape echo on its own. Read the "rtf" column.
#include "engine/PluginProcessor.h"
#include "engine/ReverbNames.h"
#include "engine/TapeEcho.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

std::vector<float> noiseBlock (unsigned seed)
{
    std::mt19937 gen (seed);
    std::uniform_real_distribution<float> u (-0.3f, 0.3f);
    std::vector<float> v (kBlock);
    for (auto& x : v)
        x = u (gen);
    return v;
}

void reportRealTimeFactor (benchmark::State& state)
{
    state.counters["rtf"] = benchmark::Counter ((double) state.iterations() * kBlock / kRate,
                                                benchmark::Counter::kIsRate);
}

void setPlain (TarnwellProcessor& p, const char* id, float plain)
{
    auto* prm = p.apvts.getParameter (id);
    prm->setValueNotifyingHost (prm->convertTo0to1 (plain));
}

/** revType < 0 keeps every default; otherwise all three heads and the reverb are heard. */
void processorBench (benchmark::State& state, int revType)
{
    auto p = std::make_unique<TarnwellProcessor>();
    if (revType >= 0)
    {
        setPlain (*p, "mode", 10.0f);
        setPlain (*p, "revType", (float) revType);
        setPlain (*p, "reverbVol", 0.5f);
    }
    p->prepareToPlay (kRate, kBlock);

    const auto left = noiseBlock (1), right = noiseBlock (2);
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        buffer.copyFrom (0, 0, left.data(), kBlock);
        buffer.copyFrom (1, 0, right.data(), kBlock);
        p->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    reportRealTimeFactor (state);
}

void tapeEchoBench (benchmark::State& state)
{
    auto te = std::make_unique<tw::TapeEcho>();
    te->setSettings (tw::Settings {});
    te->prepare ((float) kRate);

    const auto in = noiseBlock (3);
    std::vector<float> l (kBlock), r (kBlock);
    for (auto _ : state)
    {
        te->setSettings (tw::Settings {});
        te->process (in.data(), l.data(), r.data(), kBlock);
        benchmark::DoNotOptimize (l.data());
    }
    reportRealTimeFactor (state);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    benchmark::RegisterBenchmark ("Processor/defaults", processorBench, -1);
    for (int t = 0; t < tw::kNumReverbTypes; ++t)
    {
        const std::string name = "Processor/type " + std::to_string (t) + " " + tw::kReverbNames[(size_t) t];
        benchmark::RegisterBenchmark (name.c_str(), processorBench, t);
    }
    benchmark::RegisterBenchmark ("TapeEcho/defaults", tapeEchoBench);

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
