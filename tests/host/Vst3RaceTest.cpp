// Audio runs on one thread while the host's own thread (a host without a run loop, as Ardour is
// while no editor is open) picks programs and restores states through the VST3 interfaces, and
// JUCE's message thread runs beside them. Built with ThreadSanitizer (scripts/tsan) this shows
// whether any of it races; in any build it checks that the last restore stands.
#include "Vst3TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

using namespace testhost;

TEST (Vst3Races, AudioRunsWhileAnotherThreadChangesProgramsAndRestores)
{
    Module module;
    ASSERT_NE (module.factory, nullptr);

    std::string failure;
    std::thread host ([&] {
        Instance instance (*module.factory);
        if (! instance.ready)
        {
            failure = "no instance";
            return;
        }
        std::vector<char> states[2];
        std::map<Vst::ParamID, double> values[2];
        for (int k = 0; k < 2; ++k)
        {
            instance.pickProgram (k == 0 ? 3 : 17);
            instance.setParameter (instance.parameterIds.at (1), k == 0 ? 0.9 : 0.1);
            instance.runBlock();
            states[k] = instance.save();
            values[k] = instance.hostValues;
        }

        std::atomic<bool> stop { false };
        std::thread audio ([&] {
            while (! stop.load())
                instance.processSilence();
        });
        size_t lastRestore = 0;
        for (int round = 0; round < 60; ++round)
        {
            instance.pickProgram ((round * 7) % 40);
            lastRestore = instance.events.size();
            instance.restore (states[round % 2]);
            instance.save();
        }
        stop.store (true);
        audio.join();

        // The plug-in asks the host to read the restored values once the host's call has returned,
        // from its message thread: the host reads them when that request arrives.
        const auto restartSince = [&instance] (size_t from) {
            return std::any_of (instance.events.begin() + std::ptrdiff_t (from), instance.events.end(),
                                [] (const HostEvent& e) { return e.kind == 'r' && (e.number & Vst::kParamValuesChanged) != 0; });
        };
        for (int wait = 0; wait < 200 && ! restartSince (lastRestore); ++wait)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
            instance.takeEvents();
        }
        if (! restartSince (lastRestore))
            failure += "the host was never asked to read the last restored values\n";

        for (int block = 0; block < 2; ++block)
            instance.runBlock();
        for (const auto& [id, value] : values[1])
            if (std::abs (instance.hostValues[id] - value) > 1.0e-6)
                failure += "parameter " + std::to_string (id) + ": host holds " + std::to_string (instance.hostValues[id])
                           + ", restored " + std::to_string (value) + "\n";
        if (effectText (instance.save()) != effectText (states[1]))
            failure += "the state saved after the last restore differs from it\n";
    });
    host.join();
    EXPECT_TRUE (failure.empty()) << failure;
}
