#pragma once

#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>

#include <string>

/** The built module opened as a host's scanner opens it, without JUCE in between: dlopen, then
    its entry point, and the exit point and dlclose when it goes. */
struct Vst3Module
{
    using GetFactoryProc = Steinberg::IPluginFactory* (PLUGIN_API*) ();

    Vst3Module()
    {
        const std::string so = std::string (TW_VST3_PATH) + "/Contents/x86_64-linux/Tarnwell 74.so";
        handle = dlopen (so.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        using InitProc = bool (*) ();
        if (auto init = reinterpret_cast<InitProc> (dlsym (handle, "ModuleEntry")))
            initialised = init();
        getFactory = reinterpret_cast<GetFactoryProc> (dlsym (handle, "GetPluginFactory"));
    }

    ~Vst3Module()
    {
        if (handle == nullptr)
            return;
        using ExitProc = bool (*) ();
        if (auto exit = reinterpret_cast<ExitProc> (dlsym (handle, "ModuleExit")))
            exit();
        dlclose (handle);
    }

    Vst3Module (const Vst3Module&) = delete;
    Vst3Module& operator= (const Vst3Module&) = delete;

    void* handle = nullptr;
    bool initialised = false;
    GetFactoryProc getFactory = nullptr;
};
