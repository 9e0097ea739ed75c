// Time to open the editor: constructing it lays the controls out and bakes the whole faceplate,
// on the message thread, before the window can show.
#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
void editorOpen (benchmark::State& state)
{
    TarnwellProcessor processor;
    for (auto _ : state)
    {
        TarnwellEditor editor (processor);
        benchmark::DoNotOptimize (&editor);
    }
}
} // namespace

BENCHMARK (editorOpen)->Name ("Editor/open")->Unit (benchmark::kMillisecond)->Iterations (5);
