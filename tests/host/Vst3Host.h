#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Loads the built "Tarnwell 74.vst3" bundle through JUCE's VST3 hosting, the way a host does. */
struct Vst3Host
{
    static juce::File bundle() { return juce::File (TW_VST3_PATH); }

    /** Every class description the module's factory reports as an audio plug-in. */
    static juce::OwnedArray<juce::PluginDescription> describe()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle().getFullPathName());
        return types;
    }

    /** A new instance, prepared for the given rate and block size; null when loading fails. */
    static std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512)
    {
        auto types = describe();
        if (types.isEmpty())
            return {};
        juce::VST3PluginFormat format;
        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
        if (instance != nullptr)
            instance->prepareToPlay (sampleRate, blockSize);
        return instance;
    }

    /** The parameter whose host-visible name is `name`, or null (the wrapper's "Bypass" included). */
    static juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& p, const juce::String& name)
    {
        for (auto* prm : p.getParameters())
            if (prm->getName (128) == name)
                return prm;
        return nullptr;
    }
};
