// Drives the module through its VST3 interfaces directly, in the order in which Ardour 7 restores
// a session or a pasted copy: its own controls, the program it remembers, the values it remembers,
// then the state. JUCE's own hosting cannot show what goes wrong there, as it sets no program
// before a restore.
#include "Vst3TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace testhost;

namespace
{
// The session's plug-in: the program the host picked (from its own preset list), then six
// controls changed, the values as the host holds them and the saved state.
struct Session
{
    std::map<Vst::ParamID, double> values;
    std::vector<char> state;
};

Session makeSession (IPluginFactory& factory, int program, const std::function<void (Instance&)>& settle)
{
    Session session;
    Instance a (factory);
    if (! a.ready)
        return session;
    a.pickProgram (program);
    settle (a);
    // Mode, repeat rate, intensity, reverb volume, reverb type, echo cancel.
    const std::pair<size_t, double> edits[] = { { 3, 5.0 / 11.0 }, { 4, 0.5 }, { 5, 0.55 },
                                                { 9, 0.45 },       { 15, 7.0 / 29.0 }, { 13, 1.0 } };
    for (const auto& [index, value] : edits)
        a.setParameter (a.parameterIds.at (index), value);
    settle (a);
    session.values = a.hostValues;
    session.state = a.save();
    return session;
}

// Restores the session into a new instance in Ardour's order: the host's own controls, the program
// it remembers, the values it remembers, the state; then runs audio and compares.
std::string restoreAndCompare (IPluginFactory& factory, const Session& session, int program,
                               const std::function<void (Instance&)>& settle)
{
    std::string failure;
    const auto fail = [&failure] (const std::string& what) { failure += what + "\n"; };
    Instance b (factory);
    if (! b.ready)
        return "no second instance";
    for (const auto& [id, value] : session.values)
        b.setParameter (id, value);
    b.pickProgram (program);
    for (const auto& [id, value] : session.values)
        b.setParameter (id, value);
    b.restore (session.state);
    for (int block = 0; block < 4; ++block)
    {
        b.runBlock();
        settle (b);
    }

    for (const auto& [id, value] : session.values)
        if (std::abs (b.hostValues[id] - value) > 1.0e-6)
            fail ("parameter " + std::to_string (id) + ": host holds " + std::to_string (b.hostValues[id])
                  + ", saved " + std::to_string (value));
    const auto again = effectText (b.save());
    if (again != effectText (session.state))
        fail ("state saved again:\n" + again + "\nsaved:\n" + effectText (session.state));
    return failure;
}
} // namespace

// A host that offers no run loop (Ardour while no editor is open) calls from a thread of its own,
// and the wrapper keeps the edits made there until the next audio block, when it hands them to the
// host as the plug-in's own changes: the program's values reach the host after the restore.
TEST (Vst3RestoreOrder, SavedValuesStandAfterTheProgramTheHostPickedFirst)
{
    Module module;
    ASSERT_NE (module.factory, nullptr);

    std::string failure;
    std::thread host ([&] {
        const auto settle = [] (Instance& i) { i.runBlock(); };
        const auto session = makeSession (*module.factory, 39, settle);
        if (effectText (session.state).find ("program=\"39\"") == std::string::npos)
        {
            failure = "saved state: " + effectText (session.state);
            return;
        }
        failure = restoreAndCompare (*module.factory, session, 39, settle);
    });
    host.join();
    EXPECT_TRUE (failure.empty()) << failure;
}

// A host with a window offers the plug-in a run loop, which makes the host's thread the plug-in's
// message thread (Ardour once an editor has been open): the wrapper reports the program's values
// to the host at once, as edits, and the host hands them to the plug-in with its next block, after
// the restore. A copy pasted in Ardour's mixer is restored so, with the program Ardour remembers.
TEST (Vst3RestoreOrder, SavedValuesStandAfterTheProgramTheHostPickedFirstInAHostWithARunLoop)
{
    Module module;
    ASSERT_NE (module.factory, nullptr);
    RunLoopHost runLoop;

    std::string failure;
    std::thread host ([&] {
        if (! module.setHostContext (static_cast<Vst::IHostApplication*> (&runLoop)))
        {
            failure = "the factory takes no host context";
            return;
        }
        const auto settle = [&runLoop] (Instance& i) {
            i.runBlock();
            runLoop.pump (20);
            i.takeEvents();
        };
        const auto session = makeSession (*module.factory, 5, settle);
        if (effectText (session.state).find ("program=\"5\"") == std::string::npos)
        {
            failure = "saved state: " + effectText (session.state);
            return;
        }
        {
            Instance probe (*module.factory);
            probe.pickProgram (5);
            const auto edits = std::count_if (probe.events.begin(), probe.events.end(), [] (const auto& e) { return e.kind == 'v'; });
            if (edits != 16)
            {
                failure = "the program's values reached the host as " + std::to_string (edits) + " edits at once, not 16";
                return;
            }
        }
        failure = restoreAndCompare (*module.factory, session, 5, settle);
    });
    host.join();
    EXPECT_TRUE (failure.empty()) << failure;
}
