#pragma once

// A small VST3 host that drives the module through its interfaces directly, modelled on Ardour 7:
// it keeps its own list of parameter values, learns the plug-in's edits through its component
// handler and its values through the blocks' output changes, and writes back what it learns.
// It can offer the plug-in a run loop (as a host with a window does), which makes the thread that
// creates the instances the plug-in's message thread; the host then services the plug-in's file
// descriptors on that thread (pump).

#include "Vst3Module.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <public.sdk/source/common/memorystream.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testhost
{
using namespace Steinberg;

inline bool sameIid (const TUID a, const TUID b) { return std::memcmp (a, b, sizeof (TUID)) == 0; }

/** Reference counting for objects the test owns on its stack. */
#define TW_TESTHOST_STATIC_REFCOUNT                        \
    uint32 PLUGIN_API addRef() override { return 1; }     \
    uint32 PLUGIN_API release() override { return 1; }

/** What the plug-in told the host, in order. */
struct HostEvent
{
    char kind = 0; // 'b' beginEdit, 'v' performEdit, 'e' endEdit, 'r' restartComponent, 'l' program list change
    Vst::ParamID id = 0;
    double value = 0.0;
    int32 number = 0; // restart flags, or the program index of a program list change
    bool duringRestore = false; // told while the host's restore call had not returned yet
};

/** The host's side of the edit controller and of the plug-in's units. Calls may come from the
    plug-in's message thread, whichever that is: they are logged under a lock, and the host
    acts on them on its own thread (Instance::takeEvents). */
struct ComponentHandler final : public Vst::IComponentHandler, public Vst::IUnitHandler
{
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (sameIid (iid, FUnknown_iid) || sameIid (iid, Vst::IComponentHandler_iid))
            *obj = static_cast<Vst::IComponentHandler*> (this);
        else if (sameIid (iid, Vst::IUnitHandler_iid))
            *obj = static_cast<Vst::IUnitHandler*> (this);
        else
        {
            *obj = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }
    TW_TESTHOST_STATIC_REFCOUNT

    tresult PLUGIN_API beginEdit (Vst::ParamID id) override { return log ({ 'b', id, 0.0, 0 }); }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override { return log ({ 'v', id, value, 0 }); }
    tresult PLUGIN_API endEdit (Vst::ParamID id) override { return log ({ 'e', id, 0.0, 0 }); }
    tresult PLUGIN_API restartComponent (int32 flags) override { return log ({ 'r', 0, 0.0, flags }); }
    tresult PLUGIN_API notifyUnitSelection (Vst::UnitID) override { return kResultOk; }
    tresult PLUGIN_API notifyProgramListChange (Vst::ProgramListID list, int32 program) override
    {
        return log ({ 'l', Vst::ParamID (list), 0.0, program });
    }

    std::vector<HostEvent> take()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (events, {});
    }

    /** Set by the host while it restores a state: a host may hold a lock of its own meanwhile
        that its handler takes too (Ardour 7 does). */
    std::atomic<bool> restoring { false };

private:
    tresult log (HostEvent e)
    {
        e.duringRestore = restoring.load();
        const std::lock_guard<std::mutex> lock (mutex);
        events.push_back (e);
        return kResultOk;
    }

    std::mutex mutex;
    std::vector<HostEvent> events;
};

/** One parameter's points in a block; a point at an offset already used replaces it. */
struct ValueQueue final : public Vst::IParamValueQueue
{
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (sameIid (iid, FUnknown_iid) || sameIid (iid, Vst::IParamValueQueue_iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    TW_TESTHOST_STATIC_REFCOUNT

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return int32 (points.size()); }
    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= int32 (points.size()))
            return kInvalidArgument;
        offset = points[size_t (index)].first;
        value = points[size_t (index)].second;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint (int32 offset, Vst::ParamValue value, int32& index) override
    {
        for (size_t i = 0; i < points.size(); ++i)
            if (points[i].first == offset)
            {
                points[i].second = value;
                index = int32 (i);
                return kResultOk;
            }
        points.emplace_back (offset, value);
        index = int32 (points.size() - 1);
        return kResultOk;
    }

    Vst::ParamID id = 0;
    std::vector<std::pair<int32, Vst::ParamValue>> points;
};

struct ParameterChanges final : public Vst::IParameterChanges
{
    ParameterChanges() { queues.reserve (64); }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (sameIid (iid, FUnknown_iid) || sameIid (iid, Vst::IParameterChanges_iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    TW_TESTHOST_STATIC_REFCOUNT

    int32 PLUGIN_API getParameterCount() override { return int32 (queues.size()); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < int32 (queues.size()) ? &queues[size_t (index)] : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (size_t i = 0; i < queues.size(); ++i)
            if (queues[i].id == id)
            {
                index = int32 (i);
                return &queues[i];
            }
        if (queues.size() == queues.capacity())
            return nullptr;
        queues.emplace_back();
        queues.back().id = id;
        index = int32 (queues.size() - 1);
        return &queues.back();
    }

    void add (Vst::ParamID id, double value)
    {
        int32 index = 0;
        if (auto* queue = addParameterData (id, index))
            queue->addPoint (0, value, index);
    }

    std::vector<ValueQueue> queues;
};

/** The host application the factory is given, offering a run loop: the plug-in registers its file
    descriptors and timers, and pump() services them on the calling thread. */
struct RunLoopHost final : public Vst::IHostApplication, public Linux::IRunLoop
{
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (sameIid (iid, FUnknown_iid) || sameIid (iid, Vst::IHostApplication_iid))
            *obj = static_cast<Vst::IHostApplication*> (this);
        else if (sameIid (iid, Linux::IRunLoop_iid))
            *obj = static_cast<Linux::IRunLoop*> (this);
        else
        {
            *obj = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }
    TW_TESTHOST_STATIC_REFCOUNT

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char16_t text[] = u"Tarnwell test host";
        std::memcpy (name, text, sizeof (text));
        return kResultOk;
    }
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        handlers.emplace_back (handler, fd);
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (const auto& h) { return h.first == handler; }),
                        handlers.end());
        return kResultOk;
    }
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval ms) override
    {
        timers.push_back ({ handler, std::chrono::milliseconds (ms), std::chrono::steady_clock::now() });
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const auto& t) { return t.handler == handler; }),
                      timers.end());
        return kResultOk;
    }

    /** Services the plug-in's descriptors and timers for about `ms` milliseconds. */
    void pump (int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
        do
        {
            std::vector<pollfd> fds;
            for (const auto& h : handlers)
                fds.push_back ({ h.second, POLLIN, 0 });
            ::poll (fds.data(), nfds_t (fds.size()), 5);
            for (size_t i = 0; i < fds.size(); ++i)
                if ((fds[i].revents & POLLIN) != 0)
                    for (const auto& h : std::vector (handlers))
                        if (h.second == fds[i].fd)
                            h.first->onFDIsSet (h.second);
            const auto now = std::chrono::steady_clock::now();
            for (auto& t : std::vector (timers))
                if (now - t.last >= t.interval)
                {
                    t.handler->onTimer();
                    for (auto& kept : timers)
                        if (kept.handler == t.handler)
                            kept.last = now;
                }
        } while (std::chrono::steady_clock::now() < end);
    }

private:
    struct Timer
    {
        Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        std::chrono::steady_clock::time_point last;
    };
    std::vector<std::pair<Linux::IEventHandler*, Linux::FileDescriptor>> handlers;
    std::vector<Timer> timers;
};

/** The module with its factory taken once, as a host holds it. */
struct Module
{
    Module() : factory (module.getFactory != nullptr ? module.getFactory() : nullptr) {}
    ~Module()
    {
        if (factory != nullptr)
            factory->release();
    }

    /** Gives the factory the host's context (IPluginFactory3), as hosts do before creating instances. */
    bool setHostContext (FUnknown* context)
    {
        IPluginFactory3* factory3 = nullptr;
        if (factory == nullptr || factory->queryInterface (IPluginFactory3_iid, reinterpret_cast<void**> (&factory3)) != kResultOk)
            return false;
        const bool ok = factory3->setHostContext (context) == kResultOk;
        factory3->release();
        return ok;
    }

    Vst3Module module;
    IPluginFactory* factory = nullptr;
};

/** One instance as the host holds it: component and controller connected, the controller
    reporting to the host's handler, processing at 48 kHz in blocks of 512 samples.
    The host acts on what the plug-in tells it as Ardour 7 does: an edit sets the value in its
    list and is handed to the plug-in with the next block (after the host's own writes); a restart
    with changed values makes it read every value from the controller and hand the changed ones to
    the plug-in; the changes a block reports are taken into its list and written back through the
    controller. */
class Instance
{
public:
    explicit Instance (IPluginFactory& factory)
    {
        PClassInfo info {};
        if (factory.getClassInfo (0, &info) != kResultOk
            || factory.createInstance (info.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&component)) != kResultOk)
            return;
        component->initialize (nullptr);
        TUID controllerId {};
        if (component->getControllerClassId (controllerId) != kResultOk
            || factory.createInstance (reinterpret_cast<const char*> (controllerId), Vst::IEditController_iid,
                                       reinterpret_cast<void**> (&controller))
                   != kResultOk)
            return;
        controller->initialize (nullptr);
        controller->setComponentHandler (&handler);
        component->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&componentPoint));
        controller->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&controllerPoint));
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }
        component->queryInterface (Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&processor));
        if (processor == nullptr)
            return;

        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo p {};
            controller->getParameterInfo (i, p);
            if ((p.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
            {
                programId = p.id;
                programSteps = p.stepCount;
            }
            else if ((p.flags & Vst::ParameterInfo::kCanAutomate) != 0 && (p.flags & Vst::ParameterInfo::kIsBypass) == 0)
                parameterIds.push_back (p.id);
        }
        for (auto id : parameterIds)
            hostValues[id] = controller->getParamNormalized (id);

        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 512, 48000.0 };
        processor->setupProcessing (setup);
        component->setActive (true);
        processor->setProcessing (true);
        takeEvents();
        events.clear();
        ready = true;
    }

    ~Instance()
    {
        if (processor != nullptr)
        {
            processor->setProcessing (false);
            component->setActive (false);
            processor->release();
        }
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        if (componentPoint != nullptr)
            componentPoint->release();
        if (controllerPoint != nullptr)
            controllerPoint->release();
        if (controller != nullptr)
        {
            controller->setComponentHandler (nullptr);
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    /** Picks a factory program through the controller's program parameter. */
    void pickProgram (int program)
    {
        controller->setParamNormalized (programId, double (program) / double (programSteps));
        takeEvents();
    }

    /** A host's write: queued for the next block and set on the controller. */
    void setParameter (Vst::ParamID id, double value)
    {
        input.add (id, value);
        controller->setParamNormalized (id, value);
        hostValues[id] = value;
    }

    /** The component's state, then the controller brought in step with it. */
    void restore (const std::vector<char>& state)
    {
        std::vector<char> copy (state);
        MemoryStream stream (copy.data(), TSize (copy.size()));
        handler.restoring = true;
        component->setState (&stream);
        int64 at = 0;
        stream.seek (0, IBStream::kIBSeekSet, &at);
        controller->setComponentState (&stream);
        handler.restoring = false;
        takeEvents();
    }

    std::vector<char> save()
    {
        MemoryStream stream;
        component->getState (&stream);
        const auto* data = stream.getData();
        return { data, data + stream.getSize() };
    }

    void runBlock()
    {
        takeEvents();
        for (const auto& [id, value] : pendingEdits)
            input.add (id, value);
        pendingEdits.clear();

        std::vector<float> l (512, 0.0f), r (512, 0.0f), outL (512), outR (512);
        float* ins[] = { l.data(), r.data() };
        float* outs[] = { outL.data(), outR.data() };
        ParameterChanges output;
        process (ins, outs, input, output);
        input.queues.clear();

        for (auto& queue : output.queues)
            if (! queue.points.empty() && hostValues.count (queue.id) != 0
                && hostValues[queue.id] != queue.points.back().second)
            {
                hostValues[queue.id] = queue.points.back().second;
                controller->setParamNormalized (queue.id, queue.points.back().second);
            }
        takeEvents();
    }

    /** One block of silence and nothing else: no parameter changes in, the changes out dropped,
        the host's list untouched; for an audio thread of its own while the host's thread works. */
    void processSilence()
    {
        float silence[2][512] {};
        float* channels[] = { silence[0], silence[1] };
        ParameterChanges noInput, output;
        process (channels, channels, noInput, output);
    }

    /** One block of 512 stereo samples through the processor, with these parameter changes in
        and out. */
    void process (float** ins, float** outs, ParameterChanges& changesIn, ParameterChanges& changesOut)
    {
        Vst::AudioBusBuffers in {}, out {};
        in.numChannels = out.numChannels = 2;
        in.channelBuffers32 = ins;
        out.channelBuffers32 = outs;
        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = 512;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.inputParameterChanges = &changesIn;
        data.outputParameterChanges = &changesOut;
        processor->process (data);
    }

    /** Acts on what the plug-in told the host since the last call and keeps it in `events`. */
    void takeEvents()
    {
        for (const auto& e : handler.take())
        {
            events.push_back (e);
            if (e.kind == 'v' && hostValues.count (e.id) != 0)
            {
                hostValues[e.id] = e.value;
                pendingEdits.emplace_back (e.id, e.value);
            }
            if (e.kind == 'r' && (e.number & Vst::kParamValuesChanged) != 0)
                for (auto id : parameterIds)
                {
                    const double v = controller->getParamNormalized (id);
                    if (v != hostValues[id])
                    {
                        hostValues[id] = v;
                        input.add (id, v);
                    }
                }
        }
    }

    bool ready = false;
    std::vector<Vst::ParamID> parameterIds;
    Vst::ParamID programId = Vst::kNoParamId;
    int32 programSteps = 1; ///< the program parameter's steps: programs - 1
    std::map<Vst::ParamID, double> hostValues;
    std::vector<HostEvent> events;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;

private:
    ComponentHandler handler;
    ParameterChanges input;
    std::vector<std::pair<Vst::ParamID, double>> pendingEdits;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
};

/** The effect's own text inside the component state: magic, length, then the XML. */
inline std::string effectText (const std::vector<char>& state)
{
    if (state.size() < 9)
        return {};
    uint32 length = 0;
    std::memcpy (&length, state.data() + 4, 4);
    return std::string (state.data() + 8, std::min<size_t> (length, state.size() - 8));
}
} // namespace testhost
