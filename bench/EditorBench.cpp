// Time to open the editor, on the message thread, before the window can show: the first editor of
// a process lays the controls out and bakes the whole faceplate; every later one (reopened, or of
// another instance) lays out and reuses that bake.
#include "editor/FaceplateCache.h"
#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
void editorFirstOpen (benchmark::State& state)
{
    TarnwellProcessor processor;
    for (auto _ : state)
    {
        state.PauseTiming();
        FaceplateCache::deleteInstance(); // as in a fresh process
        state.ResumeTiming();
        TarnwellEditor editor (processor);
        benchmark::DoNotOptimize (&editor);
    }
}

void editorLaterOpen (benchmark::State& state)
{
    TarnwellProcessor processor;
    {
        TarnwellEditor first (processor);
    }
    for (auto _ : state)
    {
        TarnwellEditor editor (processor);
        benchmark::DoNotOptimize (&editor);
    }
}
} // namespace

BENCHMARK (editorFirstOpen)->Name ("Editor/open/first")->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (editorLaterOpen)->Name ("Editor/open/later")->Unit (benchmark::kMillisecond)->Iterations (50);
