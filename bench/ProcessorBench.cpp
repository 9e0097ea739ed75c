// Cost of the signal path: the whole processor at 48 kHz stereo in 512-sample blocks with a noise
// input, for
//   Processor/defaults             the default settings (mode 4: heads 2 and 3, reverb neither fed
//                                  nor heard),
//   Processor/heard NN NAME        each reverb type heard alone ("Reverb Only", reverb volume 0.5),
//   Processor/all heads NN NAME    each reverb type with all three heads and the reverb heard
//                                  (mode 11, reverb volume 0.5),
// and of tw::TapeEcho alone, without the processor around it, with tw::Settings' defaults (mode 1:
// head 1, reverb neither fed nor heard) as TapeEcho/defaults.
//
// How to read it: each row times one 512-sample block. The counters are what to compare:
//   rtf        seconds of audio processed per second of CPU time (higher is faster; 100 means one
//              core could run 100 instances in real time);
//   ns/sample  CPU nanoseconds per stereo sample (lower is faster; 1e9 / (48000 * rtf)).
// A speed-up is the ratio of two builds' rtf (or the inverse ratio of their ns/sample) for the same
// row. Timings on a loaded machine are noisy: run the two builds one after the other in one go,
// more than once, and compare medians, e.g.
//   for i in 1 2 3; do old/tarnwell_bench; new/tarnwell_bench; done
// or --benchmark_repetitions=5 --benchmark_report_aggregates_only=true. --benchmark_filter picks
// rows ("Processor|TapeEcho" leaves out the editor's rows of the same binary, "heard" the types
// heard alone).
//
// Uses only the processor's public interface and tw::TapeEcho / tw::Settings, so the same file
// builds against older versions of the engine for comparison.
#include "engine/PluginProcessor.h"
#include "engine/ReverbNames.h"
#include "engine/Settings.h"
#include "engine/TapeEcho.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <ctime>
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

/** CPU time of the calling thread in seconds (the clock the benchmark library times with). */
double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1e-9 * (double) ts.tv_nsec;
}

/** Sets both counters from the CPU time spent in the timed loop, as plain numbers so that they
    print without unit suffixes. */
void reportCounters (benchmark::State& state, double cpuSeconds)
{
    const double samples = (double) state.iterations() * kBlock;
    if (samples <= 0.0 || cpuSeconds <= 0.0)
        return;
    state.counters["rtf"] = (samples / kRate) / cpuSeconds;
    state.counters["ns/sample"] = cpuSeconds * 1e9 / samples;
}

void setPlain (TarnwellProcessor& p, const char* id, float plain)
{
    auto* prm = p.apvts.getParameter (id);
    prm->setValueNotifyingHost (prm->convertTo0to1 (plain));
}

/** mode < 0 keeps every default; otherwise the given mode index with the reverb type heard at
    half volume. */
void processorBench (benchmark::State& state, int mode, int revType)
{
    auto p = std::make_unique<TarnwellProcessor>();
    if (mode >= 0)
    {
        setPlain (*p, "mode", (float) mode);
        setPlain (*p, "revType", (float) revType);
        setPlain (*p, "reverbVol", 0.5f);
    }
    p->prepareToPlay (kRate, kBlock);

    const auto left = noiseBlock (1), right = noiseBlock (2);
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    const double start = threadCpuSeconds();
    for (auto _ : state)
    {
        buffer.copyFrom (0, 0, left.data(), kBlock);
        buffer.copyFrom (1, 0, right.data(), kBlock);
        p->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    reportCounters (state, threadCpuSeconds() - start);
}

void tapeEchoBench (benchmark::State& state)
{
    auto te = std::make_unique<tw::TapeEcho>();
    te->setSettings (tw::Settings {});
    te->prepare ((float) kRate);

    const auto in = noiseBlock (3);
    std::vector<float> l (kBlock), r (kBlock);
    const double start = threadCpuSeconds();
    for (auto _ : state)
    {
        te->setSettings (tw::Settings {});
        te->process (in.data(), l.data(), r.data(), kBlock);
        benchmark::DoNotOptimize (l.data());
    }
    reportCounters (state, threadCpuSeconds() - start);
}

std::string typeLabel (int t)
{
    char number[8];
    std::snprintf (number, sizeof number, "%02d ", t);
    return number + std::string (tw::kReverbNames[(size_t) t]);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    constexpr int kAllHeadsAndReverb = 10;
    constexpr int kReverbOnly = 11;

    benchmark::RegisterBenchmark ("Processor/defaults", processorBench, -1, 0);
    for (int t = 0; t < tw::kNumReverbTypes; ++t)
        benchmark::RegisterBenchmark (("Processor/heard " + typeLabel (t)).c_str(), processorBench, kReverbOnly, t);
    for (int t = 0; t < tw::kNumReverbTypes; ++t)
        benchmark::RegisterBenchmark (("Processor/all heads " + typeLabel (t)).c_str(), processorBench,
                                      kAllHeadsAndReverb, t);
    benchmark::RegisterBenchmark ("TapeEcho/defaults", tapeEchoBench);

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
