#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace Steinberg::Vst
{
class IUnitHandler;
}

/** What the plug-in tells a VST3 host beyond its parameters: that the plug-in chose another of
    its programs. JUCE's VST3 wrapper hands over the host's component handler here; the host
    learns the change through the handler's unit interface (IUnitHandler), which hosts that keep
    their own program memory follow (Ardour's preset box). Outside a VST3 host it does nothing.

    setIComponentHandler: the wrapper's thread, when the host connects the plug-in's controller to
    its component; allocates nothing. programChanged: message thread. */
class Vst3HostLink : public juce::VST3ClientExtensions
{
public:
    Vst3HostLink() = default;
    ~Vst3HostLink() override;

    void setIComponentHandler (Steinberg::FUnknown* handler) override;

    /** Tells the host that the current program is now `index`. */
    void programChanged (int index);

private:
    std::atomic<Steinberg::Vst::IUnitHandler*> units { nullptr };

    JUCE_DECLARE_NON_COPYABLE (Vst3HostLink)
};
