// A program chosen in the plug-in's own editor reaches the host: the editor is shown in a window
// on the X display, and its "next program" arrow is clicked with xdotool, as a musician clicks it.
// Once through JUCE's VST3 hosting, once through the VST3 interfaces directly (a host with a run
// loop, as Ardour's window is). Skipped without an X display or xdotool.
#include "Vst3Host.h"
#include "Vst3TestHost.h"
#include "X11Window.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{
// The "next program" arrow, from the editor's top left corner.
constexpr int kNextX = 873;
constexpr int kNextY = 530;
constexpr int kEditorW = 1356;
constexpr int kEditorH = 628;
// Where the editor window goes on the screen.
constexpr int kWindowX = 180;
constexpr int kWindowY = 140;

/** Holds the X screen for one test's window and clicks: ctest runs tests side by side on one
    screen, and a window of another test on top would take the click. */
class ScreenLock
{
public:
    ScreenLock()
    {
        std::string name = std::getenv ("DISPLAY") != nullptr ? std::getenv ("DISPLAY") : "";
        std::replace (name.begin(), name.end(), '/', '_');
        fd = ::open (("/tmp/tarnwell-clicks-" + name + ".lock").c_str(), O_RDWR | O_CREAT, 0666);
        if (fd >= 0)
            ::flock (fd, LOCK_EX);
    }
    ~ScreenLock()
    {
        if (fd >= 0)
            ::close (fd);
    }
    ScreenLock (const ScreenLock&) = delete;
    ScreenLock& operator= (const ScreenLock&) = delete;

private:
    int fd = -1;
};

bool canClick()
{
    if (std::getenv ("DISPLAY") == nullptr || std::system ("command -v xdotool > /dev/null 2>&1") != 0)
        return false;
    X11Window::keepGoingOnErrors();
    return true;
}

bool clickAt (int x, int y)
{
    const auto command = "xdotool mousemove " + std::to_string (x) + " " + std::to_string (y) + " click 1";
    return std::system (command.c_str()) == 0;
}

// The host's view of the plug-in's program parameter and program list.
struct ProgramChangeLog : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        programChanges += details.programChanged ? 1 : 0;
    }
    int programChanges = 0;
};
} // namespace

TEST (Vst3EditorProgram, TheHostFollowsAProgramChosenInTheEditorThroughJuceHosting)
{
    if (! canClick())
        GTEST_SKIP() << "needs an X display and xdotool";
    const ScreenLock screen;
    auto p = Vst3Host::load();
    ASSERT_NE (p, nullptr);
    ASSERT_EQ (p->getCurrentProgram(), 0);
    ProgramChangeLog log;
    p->addListener (&log);

    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (kWindowX, kWindowY);
    editor->addToDesktop (0);
    editor->setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);

    const auto at = editor->getScreenPosition();
    ASSERT_TRUE (clickAt (at.x + kNextX, at.y + kNextY));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);

    // A fresh instance reports program 0 unapplied; the arrow steps to program 1.
    EXPECT_EQ (p->getCurrentProgram(), 1);
    EXPECT_GE (log.programChanges, 1);
    p->removeListener (&log);
    editor.reset();
}

TEST (Vst3EditorProgram, TheHostFollowsAProgramChosenInTheEditorThroughItsHandler)
{
    using namespace testhost;
    if (! canClick())
        GTEST_SKIP() << "needs an X display and xdotool";
    const ScreenLock screen;
    Module module;
    ASSERT_NE (module.factory, nullptr);
    RunLoopHost runLoop;

    // The host's window for the editor: hands the view the host's run loop.
    struct PlugFrame final : public IPlugFrame
    {
        explicit PlugFrame (RunLoopHost& l) : loop (l) {}
        tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
        {
            if (sameIid (iid, FUnknown_iid) || sameIid (iid, IPlugFrame_iid))
            {
                *obj = static_cast<IPlugFrame*> (this);
                return kResultOk;
            }
            return loop.queryInterface (iid, obj);
        }
        TW_TESTHOST_STATIC_REFCOUNT
        tresult PLUGIN_API resizeView (IPlugView*, ViewRect*) override { return kResultOk; }
        RunLoopHost& loop;
    };

    std::string failure;
    std::vector<HostEvent> events;
    double programValue = -1.0;
    Vst::ParamID programId = Vst::kNoParamId;
    Vst::ProgramListID listId = -1;
    std::map<Vst::ParamID, double> hostValues, controllerValues;
    std::thread host ([&] {
        if (! module.setHostContext (static_cast<Vst::IHostApplication*> (&runLoop)))
        {
            failure = "the factory takes no host context";
            return;
        }
        Instance instance (*module.factory);
        if (! instance.ready)
        {
            failure = "no instance";
            return;
        }
        Vst::IUnitInfo* units = nullptr;
        instance.controller->queryInterface (Vst::IUnitInfo_iid, reinterpret_cast<void**> (&units));
        if (units != nullptr)
        {
            Vst::ProgramListInfo info {};
            if (units->getProgramListInfo (0, info) == kResultOk)
                listId = info.id;
            units->release();
        }

        X11Window window (kWindowX, kWindowY, kEditorW, kEditorH);
        IPlugView* view = instance.controller->createView (Vst::ViewType::kEditor);
        if (! window.isOpen() || view == nullptr || view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
        {
            failure = "no editor view on this display";
            if (view != nullptr)
                view->release();
            return;
        }
        PlugFrame frame (runLoop);
        view->setFrame (&frame);
        view->attached (reinterpret_cast<void*> (window.id()), kPlatformTypeX11EmbedWindowID);
        runLoop.pump (1500);
        instance.takeEvents();
        instance.events.clear();

        int x = 0, y = 0;
        window.screenPosition (x, y);
        if (! clickAt (x + kNextX, y + kNextY))
            failure = "xdotool failed";
        runLoop.pump (1000);
        instance.takeEvents();

        events = instance.events;
        programId = instance.programId;
        programValue = instance.controller->getParamNormalized (instance.programId);
        hostValues = instance.hostValues;
        for (auto id : instance.parameterIds)
            controllerValues[id] = instance.controller->getParamNormalized (id);
        view->removed();
        view->setFrame (nullptr);
        view->release();
    });
    host.join();
    ASSERT_TRUE (failure.empty()) << failure;

    const auto count = [&events] (char kind) {
        return std::count_if (events.begin(), events.end(), [kind] (const auto& e) { return e.kind == kind; });
    };
    // The program's sixteen values arrive as complete gestures, the host's list follows them.
    ASSERT_GE (count ('v'), 16) << "the click did not reach the editor";
    EXPECT_EQ (count ('b'), count ('e'));
    EXPECT_EQ (hostValues, controllerValues);

    // Then the program parameter moves to program 1 (of 0..39), the host reads the values again,
    // and the host's unit handler hears that the current program of the program list changed.
    EXPECT_DOUBLE_EQ (programValue, 1.0 / 39.0);
    const auto programEdit = std::find_if (events.begin(), events.end(), [programId] (const auto& e) {
        return e.kind == 'v' && e.id == programId;
    });
    ASSERT_NE (programEdit, events.end());
    EXPECT_DOUBLE_EQ (programEdit->value, 1.0 / 39.0);
    EXPECT_TRUE (std::any_of (events.begin(), events.end(), [] (const auto& e) {
        return e.kind == 'r' && (e.number & Vst::kParamValuesChanged) != 0;
    }));
    const auto listChange = std::find_if (events.begin(), events.end(), [] (const auto& e) { return e.kind == 'l'; });
    ASSERT_NE (listChange, events.end());
    EXPECT_EQ (listChange->id, Vst::ParamID (listId));
    EXPECT_EQ (listChange->number, 1);
    EXPECT_EQ (count ('l'), 1);
    // Both once the program's values are in.
    for (auto e = programEdit; e != events.end(); ++e)
        EXPECT_FALSE (e->kind == 'v' && e->id != programId) << "a value after the program's report";
}
