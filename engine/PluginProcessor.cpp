#include "engine/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "engine/ReverbNames.h"

#include <algorithm>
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

namespace
{
// A parameter value as the engine may use it: limited to its range, the default when a faulty
// host or saved state left it non-finite.
float usableValue (const juce::AudioProcessorValueTreeState& state, const char* id, float lo, float hi,
                   float fallback)
{
    const float v = state.getRawParameterValue (id)->load();
    if (! std::isfinite (v))
        return fallback;
    return std::min (std::max (v, lo), hi);
}

float powerTarget (const juce::AudioProcessorValueTreeState& state)
{
    return usableValue (state, "power", 0.0f, 1.0f, 1.0f) > 0.5f ? 1.0f : 0.0f;
}

// One bad input sample must not poison the tape, the filters and the reverb for good.
float finiteOrSilence (float v) { return std::isfinite (v) ? v : 0.0f; }

// Soft ceiling of the output: untouched up to 0.89, then bending towards +-1.
float outputClip (float v)
{
    const float a = std::abs (v);
    if (a <= 0.89f)
        return v;
    const float y = 0.89f + 0.11f * std::tanh ((a - 0.89f) / 0.11f);
    return v < 0.0f ? -y : y;
}
} // namespace

tw::Settings TarnwellProcessor::readSettings() const
{
    static constexpr float levels[3] = { 2.0f, 1.0f, 0.5f };

    tw::Settings s;
    const float input = usableValue (apvts, "input", 0.0f, 1.0f, 0.5f);
    s.input = input <= 0.5f ? 4.0f * input * input : std::pow (10.0f, 2.0f * (input - 0.5f));
    s.tapeAge = usableValue (apvts, "tapeAge", 0.0f, 1.0f, 0.3f);
    s.mode = static_cast<int> (usableValue (apvts, "mode", 0.0f, 11.0f, 3.0f));
    s.rate = usableValue (apvts, "rate", 0.0f, 1.0f, 0.5f);
    s.intensity = usableValue (apvts, "intensity", 0.0f, 1.0f, 0.4f);
    s.echoVol = usableValue (apvts, "echoVol", 0.0f, 1.0f, 0.6f);
    s.reverbVol = usableValue (apvts, "reverbVol", 0.0f, 1.0f, 0.3f);
    s.bass = usableValue (apvts, "bass", -1.0f, 1.0f, 0.0f);
    s.treble = usableValue (apvts, "treble", -1.0f, 1.0f, 0.0f);
    s.echoSend = usableValue (apvts, "echoSend", 0.0f, 1.0f, 1.0f) > 0.5f;
    s.dry = usableValue (apvts, "dry", 0.0f, 1.0f, 1.0f) > 0.5f;
    s.cancel = usableValue (apvts, "cancel", 0.0f, 1.0f, 0.0f) > 0.5f;
    s.revType = static_cast<int> (usableValue (apvts, "revType", 0.0f, 29.0f, 0.0f));
    const float db = usableValue (apvts, "output", -18.0f, 12.0f, 0.0f);
    const float gain = db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
    const int level = juce::jlimit (0, 2, static_cast<int> (usableValue (apvts, "outLevel", 0.0f, 2.0f, 1.0f)));
    s.output = gain * levels[level];
    return s;
}

void TarnwellProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    sampleRate = newSampleRate;
    tape.setSettings (readSettings());
    tape.prepare (static_cast<float> (newSampleRate));
    const auto n = static_cast<size_t> (juce::jmax (1, maximumExpectedSamplesPerBlock));
    monoBuffer.assign (n, 0.0f);
    outL.assign (n, 0.0f);
    outR.assign (n, 0.0f);
    meterState = 0.0f;
    peakState = 0.0f;
    powerGain = powerTarget (apvts);
}

void TarnwellProcessor::releaseResources() {}

void TarnwellProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    const int numIn = juce::jmin (getTotalNumInputChannels(), numChannels);
    const int numOut = juce::jmin (getTotalNumOutputChannels(), numChannels);
    for (int ch = juce::jmax (numIn, 0); ch < numOut; ++ch)
        buffer.clear (ch, 0, n);

    // An output channel without an input of its own takes its dry share from the last input.
    const int lastIn = juce::jmax (numIn, 1) - 1;

    if (monoBuffer.empty())
    {
        // Not prepared yet, so there is no tape to run: the input passes through.
        for (int i = 0; i < n; ++i)
        {
            const float uLast = numOut > 0 ? finiteOrSilence (buffer.getSample (lastIn, i)) : 0.0f;
            for (int ch = 0; ch < numOut; ++ch)
                buffer.setSample (ch, i, ch < numIn ? finiteOrSilence (buffer.getSample (ch, i)) : uLast);
        }
        return;
    }

    const tw::Settings s = readSettings();
    tape.setSettings (s);

    const float rate = static_cast<float> (sampleRate);
    const float meterCoef = 1.0f - std::exp (-1.0f / (0.3f * rate));
    const float target = powerTarget (apvts);
    const float step = 1.0f / (0.02f * rate);

    // A host block longer than prepared runs in pieces of the prepared size, which gives the same
    // output without allocating here.
    const int chunk = static_cast<int> (monoBuffer.size());
    for (int start = 0; start < n; start += chunk)
    {
        const int count = juce::jmin (chunk, n - start);

        for (int i = 0; i < count; ++i)
        {
            float sum = 0.0f;
            for (int ch = 0; ch < numIn; ++ch)
                sum += finiteOrSilence (buffer.getSample (ch, start + i));
            monoBuffer[(size_t) i] = numIn > 0 ? sum / static_cast<float> (numIn) : 0.0f;
        }

        tape.process (monoBuffer.data(), outL.data(), outR.data(), count);

        for (int i = 0; i < count; ++i)
        {
            const float v = std::abs (monoBuffer[(size_t) i] * s.input);
            meterState += (v - meterState) * meterCoef;
            peakState = peakState < v ? v : peakState * 0.99995f;
        }

        for (int i = 0; i < count; ++i)
        {
            powerGain += juce::jlimit (-step, step, target - powerGain);
            const float g = powerGain;
            if (numOut <= 0)
                continue;

            const int idx = start + i;
            const float L = outputClip (outL[(size_t) i]);
            const float R = outputClip (outR[(size_t) i]);
            const float u0 = finiteOrSilence (buffer.getSample (0, idx));
            const float uLast = finiteOrSilence (buffer.getSample (lastIn, idx));

            if (numOut == 1)
            {
                buffer.setSample (0, idx, g * (L + R) * 0.5f + (1.0f - g) * u0);
                continue;
            }
            buffer.setSample (0, idx, g * L + (1.0f - g) * u0);
            for (int ch = 1; ch < numOut; ++ch)
            {
                const float u = ch < numIn ? finiteOrSilence (buffer.getSample (ch, idx)) : uLast;
                buffer.setSample (ch, idx, g * R + (1.0f - g) * u);
            }
        }
    }

    meterLevel.exchange (meterState);
    peakLevel.exchange (peakState);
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
