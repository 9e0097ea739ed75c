// Drives the module through its VST3 interfaces directly, as Ardour 7's preset box does: a factory
// program is chosen through the program parameter, a user preset is loaded as a state (the
// component's, then the controller brought in step with it).
#include "Vst3TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

using namespace testhost;

namespace
{
// Runs the host's part on a thread of its own, so that the thread is not the plug-in's message
// thread unless the host offers the plug-in a run loop.
std::string onHostThread (const std::function<std::string()>& host)
{
    std::string failure;
    std::thread thread ([&] { failure = host(); });
    thread.join();
    return failure;
}

// A user preset saved from one instance, loaded into a fresh one; then the host waits for the
// plug-in's restart request (servicing its run loop, when it offers one) and reads every value.
std::string loadPresetAndWaitForTheRestart (IPluginFactory& factory, RunLoopHost* runLoop)
{
    Instance source (factory), target (factory);
    if (! source.ready || ! target.ready)
        return "no instances";
    source.setParameter (source.parameterIds.at (1), 0.75);
    source.setParameter (source.parameterIds.at (15), 7.0 / 29.0);
    source.runBlock();
    const auto preset = source.save();

    target.restore (preset);
    const auto isRestart = [] (const HostEvent& e) { return e.kind == 'r' && (e.number & Vst::kParamValuesChanged) != 0; };
    for (int wait = 0; wait < 200 && std::none_of (target.events.begin(), target.events.end(), isRestart); ++wait)
    {
        if (runLoop != nullptr)
            runLoop->pump (10);
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        target.takeEvents();
    }

    std::string failure;
    if (std::none_of (target.events.begin(), target.events.end(), isRestart))
        failure += "the host was never asked to read the restored values\n";
    for (const auto& e : target.events)
        if (e.kind == 'r' && e.duringRestore)
            failure += "a restart was asked for inside the host's restore call\n";
    for (const auto id : source.parameterIds)
        if (std::abs (target.hostValues[id] - source.hostValues[id]) > 1.0e-6)
            failure += "parameter " + std::to_string (id) + ": the host holds " + std::to_string (target.hostValues[id])
                       + ", the preset " + std::to_string (source.hostValues[id]) + "\n";
    if (effectText (target.save()) != effectText (preset))
        failure += "the plug-in holds:\n" + effectText (target.save()) + "\nthe preset:\n" + effectText (preset) + "\n";
    return failure;
}
} // namespace

// Ardour 7 holds a lock of its own while it loads a preset that its handler's restart takes too:
// a restart asked for inside the call never returns.
TEST (Vst3Presets, ALoadedStateAsksTheHostToRestartOnlyAfterItsCallReturned)
{
    Module module;
    ASSERT_NE (module.factory, nullptr);
    const auto failure = onHostThread ([&] { return loadPresetAndWaitForTheRestart (*module.factory, nullptr); });
    EXPECT_TRUE (failure.empty()) << failure;
}

// The same in a host with a window, whose thread is the plug-in's message thread.
TEST (Vst3Presets, ALoadedStateAsksTheHostToRestartOnlyAfterItsCallReturnedInAHostWithARunLoop)
{
    Module module;
    ASSERT_NE (module.factory, nullptr);
    RunLoopHost runLoop;
    const auto failure = onHostThread ([&]() -> std::string {
        if (! module.setHostContext (static_cast<Vst::IHostApplication*> (&runLoop)))
            return "the factory takes no host context";
        return loadPresetAndWaitForTheRestart (*module.factory, &runLoop);
    });
    EXPECT_TRUE (failure.empty()) << failure;
}

// A fresh instance reports program 0 without having applied it, and knobs moved after a program
// leave it the current one: the host's choice of that program loads it all the same.
TEST (Vst3Presets, AProgramTheHostChoosesLoadsAlsoWhenItIsTheCurrentOne)
{
    Module module;
    ASSERT_NE (module.factory, nullptr);
    const auto failure = onHostThread ([&]() -> std::string {
        Instance stepped (*module.factory), fresh (*module.factory), moved (*module.factory);
        if (! stepped.ready || ! fresh.ready || ! moved.ready)
            return "no instances";
        stepped.pickProgram (1);
        stepped.pickProgram (0);
        const auto program = effectText (stepped.save());

        std::string failure;
        fresh.pickProgram (0);
        if (effectText (fresh.save()) != program)
            failure += "program 0 chosen on a fresh instance:\n" + effectText (fresh.save()) + "\n";

        moved.pickProgram (7);
        // Audio runs before a knob is turned, so the program's values have reached the host.
        moved.runBlock();
        moved.setParameter (moved.parameterIds.at (1), 0.9);
        moved.setParameter (moved.parameterIds.at (4), 0.1);
        moved.runBlock();
        const auto knobsMoved = effectText (moved.save());
        moved.pickProgram (7);
        stepped.pickProgram (7);
        if (knobsMoved == effectText (stepped.save()))
            failure += "the knobs did not move\n";
        if (effectText (moved.save()) != effectText (stepped.save()))
            failure += "program 7 chosen again after knobs moved:\n" + effectText (moved.save()) + "\n";
        return failure;
    });
    EXPECT_TRUE (failure.empty()) << failure;
}
