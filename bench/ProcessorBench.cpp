// Cost of the signal path: the whole processor at 48 kHz stereo in 512-sample blocks with a noise
// input, for
//   Processor/defaults             the default settings (mode 4: heads 2 and 3, reverb neither fed
//                                  nor heard),
//   Processor/heard NN NAME        each reverb type heard alone ("Reverb Only", reverb volume 0.5),
//   Processor/all heads NN NAME    each reverb type with all three heads and the reverb heard
//                                  (mode 11, reverb volume 0.5),
//   Processor/type changes         all three heads and the reverb heard, the reverb type changed
//                                  every 0.5 s through kTour (see typeChangeBench),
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

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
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

/** Sets both counters from the CPU time spent on that many samples, as plain numbers so that
    they print without unit suffixes. */
void reportCounters (benchmark::State& state, double cpuSeconds, double samples)
{
    if (samples <= 0.0 || cpuSeconds <= 0.0)
        return;
    state.counters["rtf"] = (samples / kRate) / cpuSeconds;
    state.counters["ns/sample"] = cpuSeconds * 1e9 / samples;
}

/** The same for a timed loop of one block per iteration. */
void reportCounters (benchmark::State& state, double cpuSeconds)
{
    reportCounters (state, cpuSeconds, (double) state.iterations() * kBlock);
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

double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    const size_t h = v.size() / 2;
    return v.size() % 2 != 0 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

int typeNamed (const char* name)
{
    for (int t = 0; t < tw::kNumReverbTypes; ++t)
        if (std::strcmp (tw::kReverbNames[(size_t) t], name) == 0)
            return t;
    return 0;
}

/** The types Processor/type changes plays in turn, each for kTourSeconds, then round again. */
constexpr std::array<const char*, 8> kTour { "CATHEDRAL", "SHIMMER", "STUDIO PLT", "GRAINS",
                                             "TANK 74",   "ABYSS",   "SURF SPRNG", "CLOUD" };
constexpr double kTourSeconds = 0.5;
/** Cycles timed; each block position's time is the median over them. */
constexpr int kTourCycles = 7;
/** The reverb section's fade between two types, 60 ms. */
constexpr int kFadeSamples = (int) (0.06 * kRate);

/** The costliest blocks of the processor: those in which the reverb section fades from one type to
    the next. Mode `mode` (all heads and the reverb heard), reverb volume 0.5, noise input; the type
    changes every kTourSeconds through kTour, and a cycle through all of them is timed block by
    block kTourCycles times after one cycle to warm up. Each block position's time is the median
    over the cycles. A fade's first block is the one that starts with the change (it also resets
    the incoming type); its fade blocks are those after it that lie wholly inside the fade; steady
    blocks have no fade in them. Counters (microseconds per 512-sample block, and ratios):
      steady_us      median of the steady blocks;
      heaviest_us    the median steady block of the costliest type;
      fade_us        median of the fade blocks;
      fade_ratio     median over the fade blocks of the block's time over what its two types cost
                     together in steady blocks (their steady medians added);
      fade_ratio_max the largest of those;
      first_us       median over the fades of their first block;
      first_ratio    median over the fades of the first block's time over their two types';
      worst_us       the costliest block;
      worst_ratio    the costliest block over heaviest_us;
    and rtf / ns/sample over all blocks. Each fade's figures are printed to stderr as well. */
void typeChangeBench (benchmark::State& state, int mode)
{
    auto p = std::make_unique<TarnwellProcessor>();
    setPlain (*p, "mode", (float) mode);
    setPlain (*p, "revType", (float) typeNamed (kTour[0]));
    setPlain (*p, "reverbVol", 0.5f);
    p->prepareToPlay (kRate, kBlock);

    const int numTypes = (int) kTour.size();
    const int cycleBlocks = (int) (kTourSeconds * kRate * numTypes) / kBlock;
    // The block each type starts at: the first whose start is not before the type's time.
    std::vector<int> segmentOf ((size_t) cycleBlocks), startOf ((size_t) numTypes + 1);
    for (int k = 0; k <= numTypes; ++k)
        startOf[(size_t) k] = (int) ((k * kTourSeconds * kRate + kBlock - 1) / kBlock);
    for (int b = 0, k = 0; b < cycleBlocks; ++b)
    {
        while (b >= startOf[(size_t) k + 1])
            ++k;
        segmentOf[(size_t) b] = k;
    }

    const auto left = noiseBlock (1), right = noiseBlock (2);
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    std::vector<std::vector<double>> times ((size_t) cycleBlocks);
    auto runCycle = [&] (bool timed) {
        for (int b = 0; b < cycleBlocks; ++b)
        {
            const int k = segmentOf[(size_t) b];
            if (b == startOf[(size_t) k])
                setPlain (*p, "revType", (float) typeNamed (kTour[(size_t) k]));
            buffer.copyFrom (0, 0, left.data(), kBlock);
            buffer.copyFrom (1, 0, right.data(), kBlock);
            const double start = threadCpuSeconds();
            p->processBlock (buffer, midi);
            const double spent = threadCpuSeconds() - start;
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            if (timed)
                times[(size_t) b].push_back (spent * 1e6);
        }
    };

    runCycle (false);
    double total = 0.0;
    int cycles = 0;
    for (auto _ : state)
    {
        const double start = threadCpuSeconds();
        runCycle (true);
        total += threadCpuSeconds() - start;
        ++cycles;
    }
    if (cycles == 0)
        return;

    std::vector<double> at ((size_t) cycleBlocks);
    for (int b = 0; b < cycleBlocks; ++b)
        at[(size_t) b] = median (times[(size_t) b]);

    // From a type's start on: the first block, then the fade blocks, then at most one more
    // block that some fade sample reaches.
    const int fadeBlocks = kFadeSamples / kBlock - 1;
    const int fadingBlocks = (kFadeSamples + kBlock - 1) / kBlock;
    std::vector<double> steady, fades;
    std::vector<std::vector<double>> steadyOf ((size_t) numTypes);
    for (int b = 0; b < cycleBlocks; ++b)
    {
        const int k = segmentOf[(size_t) b];
        const int intoFade = b - startOf[(size_t) k];
        if (intoFade >= fadingBlocks)
        {
            steady.push_back (at[(size_t) b]);
            steadyOf[(size_t) k].push_back (at[(size_t) b]);
        }
        else if (intoFade >= 1 && intoFade <= fadeBlocks)
        {
            fades.push_back (at[(size_t) b]);
        }
    }
    std::vector<double> typeCost ((size_t) numTypes);
    for (int k = 0; k < numTypes; ++k)
        typeCost[(size_t) k] = median (steadyOf[(size_t) k]);

    std::vector<double> ratios, firsts, firstRatios;
    std::fprintf (stderr, "%-24s %9s %9s %9s %9s %9s %9s\n", "fade", "out us", "in us", "fade us",
                  "ratio", "first us", "ratio");
    for (int k = 0; k < numTypes; ++k)
    {
        const int previous = (k + numTypes - 1) % numTypes;
        const double pair = typeCost[(size_t) k] + typeCost[(size_t) previous];
        std::vector<double> these;
        for (int b = startOf[(size_t) k] + 1; b <= startOf[(size_t) k] + fadeBlocks; ++b)
        {
            these.push_back (at[(size_t) b]);
            ratios.push_back (at[(size_t) b] / pair);
        }
        const double first = at[(size_t) startOf[(size_t) k]];
        firsts.push_back (first);
        firstRatios.push_back (first / pair);
        const std::string name = std::string (kTour[(size_t) previous]) + " > " + kTour[(size_t) k];
        std::fprintf (stderr, "%-24s %9.1f %9.1f %9.1f %9.2f %9.1f %9.2f\n", name.c_str(),
                      typeCost[(size_t) previous], typeCost[(size_t) k], median (these),
                      median (these) / pair, first, first / pair);
    }

    const double heaviest = *std::max_element (typeCost.begin(), typeCost.end());
    const double worst = *std::max_element (at.begin(), at.end());
    state.counters["steady_us"] = median (steady);
    state.counters["heaviest_us"] = heaviest;
    state.counters["fade_us"] = median (fades);
    state.counters["fade_ratio"] = median (ratios);
    state.counters["fade_ratio_max"] = *std::max_element (ratios.begin(), ratios.end());
    state.counters["first_us"] = median (firsts);
    state.counters["first_ratio"] = median (firstRatios);
    state.counters["worst_us"] = worst;
    state.counters["worst_ratio"] = worst / heaviest;
    reportCounters (state, total, (double) cycles * cycleBlocks * kBlock);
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
    benchmark::RegisterBenchmark ("Processor/type changes", typeChangeBench, kAllHeadsAndReverb)
        ->Iterations (kTourCycles);
    benchmark::RegisterBenchmark ("TapeEcho/defaults", tapeEchoBench);

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
