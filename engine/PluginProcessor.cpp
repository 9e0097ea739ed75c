#include "engine/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "engine/ReverbNames.h"

#include <cmath>

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// Rounds to nearest with halves going to the even neighbour (the default floating-point mode).
int roundHalfEven (float v) { return static_cast<int> (std::nearbyint (v)); }

juce::String percentText (float v, int)
{
    return juce::String (roundHalfEven (v * 100.0f)) + "%";
}

juce::String shelfDbText (float v, int)
{
    return juce::String (v > 0.0f ? "+" : "") + juce::String (v * 15.0f, 1) + " dB";
}

juce::String inputGainText (float v, int)
{
    const float g = v <= 0.5f ? 4.0f * v * v : std::pow (10.0f, 2.0f * (v - 0.5f));
    if (g < 0.001f)
        return "-inf";
    float d = 20.0f * std::log10 (g);
    if (d < -100.0f)
        d = -100.0f;
    return juce::String (d, 1) + " dB";
}

juce::String repeatRateText (float v, int)
{
    const float c = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    const float t = std::pow (0.3898305f, c) * 0.177f * 1000.0f;
    return juce::String (roundHalfEven (t)) + " ms";
}

juce::StringArray reverbTypeChoices()
{
    juce::StringArray list;
    for (const char* name : tw::kReverbNames)
        list.add (juce::String (name).toLowerCase().replace ("plt", "plate").replace ("sprng", "spring"));
    for (auto& text : list)
        text = text.substring (0, 1).toUpperCase() + text.substring (1);
    return list;
}

void addFloat (Layout& layout, const char* id, const char* name, float start, float end, float def,
               juce::String (*toText) (float, int))
{
    juce::AudioParameterFloatAttributes attributes;
    if (toText != nullptr)
        attributes = attributes.withStringFromValueFunction (toText);
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                             juce::NormalisableRange<float> (start, end),
                                                             def, attributes));
}

void addChoice (Layout& layout, const char* id, const char* name, const juce::StringArray& choices, int def)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices, def));
}

void addBool (Layout& layout, const char* id, const char* name, bool def)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, def));
}
} // namespace

TarnwellProcessor::TarnwellProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Tarnwell74", createLayout())
{
}

TarnwellProcessor::~TarnwellProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout TarnwellProcessor::createLayout()
{
    Layout layout;
    addFloat (layout, "input", "Input Volume", 0.0f, 1.0f, 0.5f, inputGainText);
    addFloat (layout, "tapeAge", "Tape Age", 0.0f, 1.0f, 0.3f, percentText);
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { "output", 1 }, "Output Volume", juce::NormalisableRange<float> (-18.0f, 12.0f), 0.0f,
        juce::AudioParameterFloatAttributes().withLabel ("dB")));
    addChoice (layout, "mode", "Mode Selector",
               { "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "Reverb Only" }, 3);
    addFloat (layout, "rate", "Repeat Rate", 0.0f, 1.0f, 0.5f, repeatRateText);
    addFloat (layout, "intensity", "Intensity", 0.0f, 1.0f, 0.4f, percentText);
    addFloat (layout, "echoVol", "Echo Volume", 0.0f, 1.0f, 0.6f, percentText);
    addFloat (layout, "bass", "Bass", -1.0f, 1.0f, 0.0f, shelfDbText);
    addFloat (layout, "treble", "Treble", -1.0f, 1.0f, 0.0f, shelfDbText);
    addFloat (layout, "reverbVol", "Reverb Volume", 0.0f, 1.0f, 0.3f, percentText);
    addChoice (layout, "echoSend", "Echo / Normal", { "Normal", "Echo" }, 1);
    addChoice (layout, "dry", "Dry Signal", { "Off", "On" }, 1);
    addChoice (layout, "outLevel", "Output Level", { "H", "M", "L" }, 1);
    addBool (layout, "cancel", "Echo Cancel", false);
    addBool (layout, "power", "Power", true);
    addChoice (layout, "revType", "Reverb Type", reverbTypeChoices(), 0);
    return layout;
}

const juce::String TarnwellProcessor::getName() const { return "Tarnwell 74"; }

void TarnwellProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    sampleRate = newSampleRate;
    const auto n = static_cast<size_t> (juce::jmax (1, maximumExpectedSamplesPerBlock));
    monoBuffer.assign (n, 0.0f);
    outL.assign (n, 0.0f);
    outR.assign (n, 0.0f);
}

void TarnwellProcessor::releaseResources() {}

void TarnwellProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    // The signal path is not wired in yet: audio passes through unchanged.
    juce::ignoreUnused (buffer);
}

double TarnwellProcessor::getTailLengthSeconds() const { return 8.0; }
bool TarnwellProcessor::acceptsMidi() const { return false; }
bool TarnwellProcessor::producesMidi() const { return false; }
bool TarnwellProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* TarnwellProcessor::createEditor()
{
    return new TarnwellEditor (*this);
}

bool TarnwellProcessor::hasEditor() const { return true; }

int TarnwellProcessor::getNumPrograms() { return 40; }
int TarnwellProcessor::getCurrentProgram() { return currentProgram; }

void TarnwellProcessor::setCurrentProgram (int index)
{
    juce::ignoreUnused (index);
}

const juce::String TarnwellProcessor::getProgramName (int index)
{
    juce::ignoreUnused (index);
    return {};
}

void TarnwellProcessor::changeProgramName (int, const juce::String&) {}

void TarnwellProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ignoreUnused (destData);
}

void TarnwellProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    juce::ignoreUnused (data, sizeInBytes);
}

bool TarnwellProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::stereo() && out != juce::AudioChannelSet::mono())
        return false;
    const auto& in = layouts.getMainInputChannelSet();
    return in == juce::AudioChannelSet::stereo() || in == juce::AudioChannelSet::mono();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TarnwellProcessor();
}
