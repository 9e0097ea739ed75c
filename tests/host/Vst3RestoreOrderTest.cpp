// Drives the module through its VST3 interfaces directly, in the order in which Ardour restores a
// session, from a thread that is not the plug-in's message thread. JUCE's own hosting cannot show
// this: it offers the plug-in a run loop, which makes the host's thread the plug-in's message
// thread, and then the wrapper reports parameter edits to the host at once. A host that offers no
// run loop (Ardour while no editor is open) calls from a thread of its own, and the wrapper keeps
// the edits made there until the next audio block, when it hands them to the host as the
// plug-in's own changes.
#include "Vst3Module.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <public.sdk/source/common/memorystream.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Steinberg;

bool sameIid (const TUID a, const TUID b) { return std::memcmp (a, b, sizeof (TUID)) == 0; }

// The host's side of the edit controller: remembers the last value the plug-in reported for each
// parameter, as a host's own parameter list does.
struct ComponentHandler final : public Vst::IComponentHandler
{
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (sameIid (iid, FUnknown_iid) || sameIid (iid, Vst::IComponentHandler_iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override
    {
        edits.emplace_back (id, value);
        return kResultOk;
    }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }

    std::vector<std::pair<Vst::ParamID, Vst::ParamValue>> edits;
};

// One parameter's points in a block; a point at an offset already used replaces it.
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
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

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
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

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

    std::vector<ValueQueue> queues;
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

    Vst3Module module;
    IPluginFactory* factory = nullptr;
};

// One instance as a host without a run loop holds it: component and controller connected, the
// controller reporting to the host's handler, processing at 48 kHz in blocks of 512 samples.
// Values the plug-in reports with a block are taken into the host's list and written back through
// the controller, as Ardour does with the plug-in's output parameter changes.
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
                programId = p.id;
            else if ((p.flags & Vst::ParameterInfo::kCanAutomate) != 0 && (p.flags & Vst::ParameterInfo::kIsBypass) == 0)
                parameterIds.push_back (p.id);
        }
        for (auto id : parameterIds)
            hostValues[id] = controller->getParamNormalized (id);

        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 512, 48000.0 };
        processor->setupProcessing (setup);
        component->setActive (true);
        processor->setProcessing (true);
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

    /** Picks a factory program through the controller's program parameter. */
    void pickProgram (int program)
    {
        controller->setParamNormalized (programId, double (program) / 39.0);
        takeEdits();
    }

    /** A host's write: queued for the next block and set on the controller. */
    void setParameter (Vst::ParamID id, double value)
    {
        int32 index = 0;
        if (auto* queue = input.addParameterData (id, index))
            queue->addPoint (0, value, index);
        controller->setParamNormalized (id, value);
        hostValues[id] = value;
    }

    /** The component's state, then the controller synchronised from it. */
    void restore (const std::vector<char>& state)
    {
        std::vector<char> copy (state);
        MemoryStream stream (copy.data(), TSize (copy.size()));
        component->setState (&stream);
        int64 at = 0;
        stream.seek (0, IBStream::kIBSeekSet, &at);
        controller->setComponentState (&stream);
        for (auto id : parameterIds)
            hostValues[id] = controller->getParamNormalized (id);
        takeEdits();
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
        std::vector<float> l (512, 0.0f), r (512, 0.0f), outL (512), outR (512);
        float* ins[] = { l.data(), r.data() };
        float* outs[] = { outL.data(), outR.data() };
        Vst::AudioBusBuffers in {}, out {};
        in.numChannels = 2;
        in.channelBuffers32 = ins;
        out.numChannels = 2;
        out.channelBuffers32 = outs;
        ParameterChanges output;
        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = 512;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.inputParameterChanges = &input;
        data.outputParameterChanges = &output;
        processor->process (data);
        input.queues.clear();

        for (auto& queue : output.queues)
            if (! queue.points.empty() && hostValues.count (queue.id) != 0
                && hostValues[queue.id] != queue.points.back().second)
            {
                hostValues[queue.id] = queue.points.back().second;
                controller->setParamNormalized (queue.id, queue.points.back().second);
            }
    }

    bool ready = false;
    std::vector<Vst::ParamID> parameterIds;
    std::map<Vst::ParamID, double> hostValues;

private:
    void takeEdits()
    {
        for (const auto& [id, value] : handler.edits)
            if (hostValues.count (id) != 0)
                hostValues[id] = value;
        handler.edits.clear();
    }

    ComponentHandler handler;
    ParameterChanges input;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    Vst::ParamID programId = Vst::kNoParamId;
};

// The effect's own text inside the component state: magic, length, then the XML.
std::string effectText (const std::vector<char>& state)
{
    if (state.size() < 9)
        return {};
    uint32 length = 0;
    std::memcpy (&length, state.data() + 4, 4);
    return std::string (state.data() + 8, std::min<size_t> (length, state.size() - 8));
}
} // namespace

// Pick the session's program on a fresh instance, set every saved parameter, load the saved state,
// then run audio: the saved values stand, in the plug-in and in the host's list.
TEST (Vst3RestoreOrder, SavedValuesStandAfterTheProgramTheHostPickedFirst)
{
    Module module;
    ASSERT_NE (module.factory, nullptr);

    std::string failure;
    std::thread host ([&] {
        const auto fail = [&failure] (const std::string& what) { failure += what + "\n"; };
        std::map<Vst::ParamID, double> savedValues;
        std::vector<char> savedState;
        {
            Instance a (*module.factory);
            if (! a.ready)
                return fail ("no instance");
            a.pickProgram (39);
            a.runBlock();
            // Mode, repeat rate, intensity, reverb volume, reverb type, echo cancel.
            const std::pair<size_t, double> edits[] = { { 3, 5.0 / 11.0 }, { 4, 0.5 }, { 5, 0.55 },
                                                        { 9, 0.45 },       { 15, 7.0 / 29.0 }, { 13, 1.0 } };
            for (const auto& [index, value] : edits)
                a.setParameter (a.parameterIds.at (index), value);
            a.runBlock();
            savedValues = a.hostValues;
            savedState = a.save();
        }
        if (effectText (savedState).find ("program=\"39\"") == std::string::npos)
            return fail ("saved state: " + effectText (savedState));

        Instance b (*module.factory);
        if (! b.ready)
            return fail ("no second instance");
        b.pickProgram (39);
        for (const auto& [id, value] : savedValues)
            b.setParameter (id, value);
        b.restore (savedState);
        for (int block = 0; block < 4; ++block)
            b.runBlock();

        for (const auto& [id, value] : savedValues)
            if (std::abs (b.hostValues[id] - value) > 1.0e-6)
                fail ("parameter " + std::to_string (id) + ": host holds " + std::to_string (b.hostValues[id])
                      + ", saved " + std::to_string (value));
        const auto again = effectText (b.save());
        if (again != effectText (savedState))
            fail ("state saved again:\n" + again + "\nsaved:\n" + effectText (savedState));
    });
    host.join();
    EXPECT_TRUE (failure.empty()) << failure;
}
