#include "plugin/JackMessages.h"

#include <juce_audio_processors/juce_audio_processors.h>

#if JUCE_LINUX
#include <dlfcn.h>
#endif

void quietJackServerProbes()
{
#if JUCE_LINUX
    if (juce::PluginHostType::getPluginLoadedAs() != juce::AudioProcessor::wrapperType_Standalone)
        return;

    // JUCE opens libjack with dlopen and asks it, with JackNoStartServer, whether a server runs;
    // libjack reports each failed connection through its error function, which prints to stderr
    // unless replaced. JUCE sets its own only once it has opened the application's client, so
    // libjack's errors before that (without a server, those of the look) are dropped here. The
    // library stays loaded, so that JUCE's dlopen gets this same copy with this function set;
    // nothing else about JACK changes.
    void* jack = dlopen ("libjack.so.0", RTLD_LAZY);
    if (jack == nullptr)
        return;
    using SetErrorFunction = void (*) (void (*) (const char*));
    if (auto* setErrorFunction = reinterpret_cast<SetErrorFunction> (dlsym (jack, "jack_set_error_function")))
        setErrorFunction ([] (const char*) {});
#endif
}
