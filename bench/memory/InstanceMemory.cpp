// Resident memory per instance of the plug-in, measured from outside as a host sees it: the built
// "Tarnwell 74.vst3" is loaded through JUCE's VST3 hosting, one instance is prepared and fed, then
// ten more; the growth of the process's resident set (VmRSS) divided by ten is what one instance
// keeps. The first instance carries the module's own one-off cost and is left out that way.
//
//   TarnwellInstanceMemory [sample rate in Hz, default 48000] [--types]
//
// Each instance runs two seconds of noise at the default settings; with --types the reverb is
// heard and every instance goes through all thirty reverb types, a quarter second each, so that
// any memory first touched by a change of type shows too. Run one rate per process.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int kBlock = 512;

/** The process's resident set in KiB, from /proc/self/status. */
long residentKiB()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stol (line.substr (6));
    return -1;
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& p, const juce::String& name)
{
    for (auto* prm : p.getParameters())
        if (prm->getName (128) == name)
            return prm;
    return nullptr;
}

/** seconds of noise through p, in blocks of kBlock. */
void feed (juce::AudioProcessor& p, double rate, double seconds, std::mt19937& gen)
{
    std::uniform_real_distribution<float> u (-0.3f, 0.3f);
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    for (int done = 0; done < (int) (seconds * rate); done += kBlock)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
                buffer.setSample (c, i, u (gen));
        p.processBlock (buffer, midi);
    }
}

void run (juce::AudioProcessor& p, double rate, bool allTypes, std::mt19937& gen)
{
    if (! allTypes)
    {
        feed (p, rate, 2.0, gen);
        return;
    }
    parameterNamed (p, "Mode Selector")->setValueNotifyingHost (1.0f); // "Reverb Only"
    parameterNamed (p, "Reverb Volume")->setValueNotifyingHost (0.5f);
    for (int t = 0; t < 30; ++t)
    {
        parameterNamed (p, "Reverb Type")->setValueNotifyingHost ((float) t / 29.0f);
        feed (p, rate, 0.25, gen);
    }
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    double rate = 48000.0;
    bool allTypes = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--types") == 0)
            allTypes = true;
        else
            rate = std::atof (argv[i]);
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, juce::File (TW_VST3_PATH).getFullPathName());
    if (types.isEmpty())
    {
        std::fprintf (stderr, "cannot load %s\n", TW_VST3_PATH);
        return 1;
    }

    std::mt19937 gen (1);
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    long one = 0;
    for (int n = 1; n <= 11; ++n)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], rate, kBlock, error);
        if (instance == nullptr)
        {
            std::fprintf (stderr, "cannot create an instance: %s\n", error.toRawUTF8());
            return 1;
        }
        instance->setPlayConfigDetails (2, 2, rate, kBlock);
        instance->prepareToPlay (rate, kBlock);
        run (*instance, rate, allTypes, gen);
        instances.push_back (std::move (instance));
        if (n == 1)
            one = residentKiB();
    }
    const long eleven = residentKiB();
    const double perInstance = (double) (eleven - one) / 10.0;
    std::printf ("%.0f Hz%s: one instance %ld KiB resident, eleven %ld KiB; per instance %.0f KiB (%.2f MiB)\n",
                 rate, allTypes ? " (all types heard)" : "", one, eleven, perInstance, perInstance / 1024.0);
    return 0;
}
