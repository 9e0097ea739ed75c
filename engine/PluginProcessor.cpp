#include "engine/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "engine/ParameterLayout.h"
#include "engine/StateReader.h"
#include "engine/Presets.h"
#include "plugin/JackMessages.h"
#include "reverbs/Maths.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

TarnwellProcessor::TarnwellProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Tarnwell74", createLayout()),
      raw (lookUpRawValues (apvts))
{
}

TarnwellProcessor::RawValues TarnwellProcessor::lookUpRawValues (juce::AudioProcessorValueTreeState& state)
{
    auto find = [&state] (const char* id) {
        auto* value = state.getRawParameterValue (id);
        jassert (value != nullptr);
        return value;
    };
    return { find ("input"),     find ("tapeAge"), find ("mode"),     find ("rate"),
             find ("intensity"), find ("echoVol"), find ("reverbVol"), find ("bass"),
             find ("treble"),    find ("echoSend"), find ("dry"),     find ("cancel"),
             find ("revType"),   find ("output"),  find ("outLevel"), find ("power") };
}

TarnwellProcessor::~TarnwellProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout TarnwellProcessor::createLayout()
{
    return createParameterLayout();
}

const juce::String TarnwellProcessor::getName() const { return "Tarnwell 74"; }

namespace
{
// A parameter value as the engine may use it: limited to its range, the default when a faulty
// host or saved state left it non-finite.
float usableValue (const std::atomic<float>* value, float lo, float hi, float fallback)
{
    const float v = value->load();
    if (! std::isfinite (v))
        return fallback;
    return std::min (std::max (v, lo), hi);
}

float powerTarget (const std::atomic<float>* power)
{
    return usableValue (power, 0.0f, 1.0f, 1.0f) > 0.5f ? 1.0f : 0.0f;
}

// One bad input sample must not poison the tape, the filters and the reverb for good.
float finiteOrSilence (float v) { return std::isfinite (v) ? v : 0.0f; }

// Soft ceiling of the output: untouched up to 0.89, then bending towards +-1.
float outputClip (float v)
{
    const float a = std::abs (v);
    if (a <= 0.89f)
        return v;
    const float y = 0.89f + 0.11f * qv::maths::tanh ((a - 0.89f) / 0.11f);
    return v < 0.0f ? -y : y;
}
} // namespace

tw::Settings TarnwellProcessor::readSettings() const
{
    static constexpr float levels[3] = { 2.0f, 1.0f, 0.5f };

    tw::Settings s;
    const float input = usableValue (raw.input, 0.0f, 1.0f, 0.5f);
    s.input = input <= 0.5f ? 4.0f * input * input : std::pow (10.0f, 2.0f * (input - 0.5f));
    s.tapeAge = usableValue (raw.tapeAge, 0.0f, 1.0f, 0.3f);
    s.mode = static_cast<int> (usableValue (raw.mode, 0.0f, 11.0f, 3.0f));
    s.rate = usableValue (raw.rate, 0.0f, 1.0f, 0.5f);
    s.intensity = usableValue (raw.intensity, 0.0f, 1.0f, 0.4f);
    s.echoVol = usableValue (raw.echoVol, 0.0f, 1.0f, 0.6f);
    s.reverbVol = usableValue (raw.reverbVol, 0.0f, 1.0f, 0.3f);
    s.bass = usableValue (raw.bass, -1.0f, 1.0f, 0.0f);
    s.treble = usableValue (raw.treble, -1.0f, 1.0f, 0.0f);
    s.echoSend = usableValue (raw.echoSend, 0.0f, 1.0f, 1.0f) > 0.5f;
    s.dry = usableValue (raw.dry, 0.0f, 1.0f, 1.0f) > 0.5f;
    s.cancel = usableValue (raw.cancel, 0.0f, 1.0f, 0.0f) > 0.5f;
    s.revType = static_cast<int> (usableValue (raw.revType, 0.0f, 29.0f, 0.0f));
    const float db = usableValue (raw.output, -18.0f, 12.0f, 0.0f);
    const float gain = db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
    const int level = juce::jlimit (0, 2, static_cast<int> (usableValue (raw.outLevel, 0.0f, 2.0f, 1.0f)));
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
    powerGain = powerTarget (raw.power);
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
    const float target = powerTarget (raw.power);
    const float step = 1.0f / (0.02f * rate);

    // A host block longer than prepared runs in pieces of the prepared size, which gives the same
    // output without allocating here.
    const int chunk = static_cast<int> (monoBuffer.size());
    for (int start = 0; start < n; start += chunk)
    {
        const int count = juce::jmin (chunk, n - start);

        // Raw pointers, so that the compiler need not reload the buffer's channels after each
        // store. Channel by channel, so that each loop vectorises: every sample still sums its
        // channels in order, from 0.
        const float* const* in = buffer.getArrayOfReadPointers();
        float* const mono = monoBuffer.data();
        std::fill (mono, mono + count, 0.0f);
        for (int ch = 0; ch < numIn; ++ch)
        {
            const float* const inCh = in[ch] + start;
            for (int i = 0; i < count; ++i)
                mono[i] = mono[i] + finiteOrSilence (inCh[i]);
        }
        if (numIn > 0)
        {
            const float channels = static_cast<float> (numIn);
            for (int i = 0; i < count; ++i)
                mono[i] = mono[i] / channels;
        }

        tape.process (mono, outL.data(), outR.data(), count);

        float meter = meterState, peak = peakState;
        for (int i = 0; i < count; ++i)
        {
            const float v = std::abs (mono[i] * s.input);
            meter += (v - meter) * meterCoef;
            peak = peak < v ? v : peak * 0.99995f;
        }
        meterState = meter;
        peakState = peak;

        if (numOut <= 0 || count <= 0)
        {
            for (int i = 0; i < count; ++i)
                powerGain += juce::jlimit (-step, step, target - powerGain);
            continue;
        }

        float* const* io = buffer.getArrayOfWritePointers();
        float* const wetL = outL.data();
        float* const wetR = outR.data();

        // Once a step leaves the power gain as it is (on or off, not fading), every step of this
        // block does, and the channels can be mixed one after another.
        const float nextGain = powerGain + juce::jlimit (-step, step, target - powerGain);
        if (std::bit_cast<std::uint32_t> (nextGain) == std::bit_cast<std::uint32_t> (powerGain))
        {
            // The soft ceiling, computed only in a block where some sample reaches it.
            int loud = 0;
            for (int i = 0; i < count; ++i)
                loud |= (int (std::abs (wetL[i]) <= 0.89f) & int (std::abs (wetR[i]) <= 0.89f)) ? 0 : 1;
            if (loud != 0)
                for (int i = 0; i < count; ++i)
                {
                    wetL[i] = outputClip (wetL[i]);
                    wetR[i] = outputClip (wetR[i]);
                }

            const float g = powerGain;
            const float rest = 1.0f - g;
            float* const out0 = io[0] + start;
            if (numOut == 1)
            {
                for (int i = 0; i < count; ++i)
                    out0[i] = g * (wetL[i] + wetR[i]) * 0.5f + rest * finiteOrSilence (out0[i]);
                continue;
            }
            // From the last channel down: a channel without an input of its own reads the last
            // input's channel before that is written.
            for (int ch = numOut - 1; ch >= 1; --ch)
            {
                const float* const from = io[ch < numIn ? ch : lastIn] + start;
                float* const to = io[ch] + start;
                for (int i = 0; i < count; ++i)
                    to[i] = g * wetR[i] + rest * finiteOrSilence (from[i]);
            }
            for (int i = 0; i < count; ++i)
                out0[i] = g * wetL[i] + rest * finiteOrSilence (out0[i]);
            continue;
        }

        // Each sample reads a channel's input before writing that channel, as the host's buffer
        // is both.
        for (int i = 0; i < count; ++i)
        {
            powerGain += juce::jlimit (-step, step, target - powerGain);
            const float g = powerGain;

            const int idx = start + i;
            const float L = outputClip (wetL[i]);
            const float R = outputClip (wetR[i]);
            const float u0 = finiteOrSilence (io[0][idx]);
            const float uLast = finiteOrSilence (io[lastIn][idx]);

            if (numOut == 1)
            {
                io[0][idx] = g * (L + R) * 0.5f + (1.0f - g) * u0;
                continue;
            }
            io[0][idx] = g * L + (1.0f - g) * u0;
            for (int ch = 1; ch < numOut; ++ch)
            {
                const float u = ch < numIn ? finiteOrSilence (io[ch][idx]) : uLast;
                io[ch][idx] = g * R + (1.0f - g) * u;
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

namespace
{
bool isProgramIndex (int index, int numPrograms)
{
    // Compared unsigned so that negative indices fail too.
    return static_cast<unsigned int> (index) < static_cast<unsigned int> (numPrograms)
           && static_cast<unsigned int> (index) < static_cast<unsigned int> (tw::kNumPresets);
}

// A program's write is one complete gesture per parameter, so hosts record it like a user's move.
void writeAsGesture (juce::AudioProcessorValueTreeState& state, const char* id, float value)
{
    auto* parameter = state.getParameter (id);
    if (parameter == nullptr)
        return;
    parameter->beginChangeGesture();
    const float normalised = parameter->convertTo0to1 (value);
    parameter->setValue (normalised);
    parameter->sendValueChangedMessageToListeners (normalised);
    parameter->endChangeGesture();
}
} // namespace

int TarnwellProcessor::getNumPrograms() { return tw::kNumPresets; }

int TarnwellProcessor::getCurrentProgram()
{
    announceIfRestoredHere();
    return currentProgram.load();
}

void TarnwellProcessor::announceIfRestoredHere()
try
{
    // A default thread id stands for no thread, so this is false unless this thread restored.
    if (announceOn.load() != std::this_thread::get_id())
        return;
    announceOn.store (std::thread::id());
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}
catch (...)
{
}

// The host and program calls below catch everything: they run on the host's stack, and an
// exception through it (a failed allocation, say) ends the host.
void TarnwellProcessor::setCurrentProgram (int index)
try
{
    if (! isProgramIndex (index, getNumPrograms()))
        return;

    // Stored first: listeners that ask while the values arrive already see the new program.
    currentProgram.store (index);
    programApplied.store (true);
    const auto& row = tw::kPresets[static_cast<size_t> (index)];
    writeAsGesture (apvts, "input", row.input);
    writeAsGesture (apvts, "tapeAge", row.tapeAge);
    writeAsGesture (apvts, "output", row.output);
    writeAsGesture (apvts, "mode", static_cast<float> (row.mode - 1));
    writeAsGesture (apvts, "rate", row.rate);
    writeAsGesture (apvts, "intensity", row.intensity);
    writeAsGesture (apvts, "echoVol", row.echoVol);
    writeAsGesture (apvts, "bass", row.bass);
    writeAsGesture (apvts, "treble", row.treble);
    writeAsGesture (apvts, "reverbVol", row.reverbVol);
    writeAsGesture (apvts, "echoSend", static_cast<float> (row.echoSend));
    writeAsGesture (apvts, "dry", static_cast<float> (row.dry));
    writeAsGesture (apvts, "outLevel", static_cast<float> (row.outLevel));
    writeAsGesture (apvts, "cancel", 0.0f);
    writeAsGesture (apvts, "power", 1.0f);
    writeAsGesture (apvts, "revType", static_cast<float> (tw::reverbTypeFor (row.name)));
}
catch (...)
{
}

void TarnwellProcessor::selectProgram (int index)
try
{
    if (! isProgramIndex (index, getNumPrograms()))
        return;
    setCurrentProgram (index);
    // JUCE's wrapper moves its program parameter to the new program and tells the host through
    // it and a restart with changed values; hosts that follow the program list instead (Ardour)
    // learn it from the unit handler.
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
    hostLink.programChanged (index);
}
catch (...)
{
}

const juce::String TarnwellProcessor::getProgramName (int index)
try
{
    if (! isProgramIndex (index, getNumPrograms()))
        return {};
    const char* name = tw::kPresets[static_cast<size_t> (index)].name;
    return name != nullptr ? juce::String (name) : juce::String();
}
catch (...)
{
    return {};
}

void TarnwellProcessor::changeProgramName (int, const juce::String&) {}

void TarnwellProcessor::getStateInformation (juce::MemoryBlock& destData)
try
{
    auto state = apvts.copyState();

    // The tree may still carry a value as it was read (text, or a number the parameter has since
    // limited): every parameter writes what it holds now.
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto value = static_cast<double> (ranged->convertFrom0to1 (ranged->getValue()));
            for (auto element : state)
                if (StateReader::hasId (element, ranged->paramID))
                    element.setProperty (StateReader::valueName(), value, nullptr);
        }

    state.setProperty (StateReader::programName(), currentProgram.load(), nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}
catch (...)
{
    destData.reset();
}

void TarnwellProcessor::setStateInformation (const void* data, int sizeInBytes)
try
{
    const auto xml = StateReader::parse (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (StateReader::kType))
        return;

    auto restored = juce::ValueTree::fromXml (*xml);
    if (! restored.isValid())
        return;
    if (restored.getType() != juce::Identifier (StateReader::kType))
    {
        // Accepted in any case, but saved again under our own spelling.
        juce::ValueTree renamed (StateReader::kType);
        renamed.copyPropertiesAndChildrenFrom (restored, nullptr);
        restored = renamed;
    }

    StateReader::keepFirstOfEachProperty (restored);

    // "nan" and "inf" read as numbers that no range limit catches; treat them like any other
    // unreadable value, which reads as 0 and is then limited to the range.
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto& range = ranged->getNormalisableRange();
            const auto unreadable = static_cast<double> (juce::jlimit (range.start, range.end, 0.0f));
            for (auto element : restored)
                if (StateReader::hasId (element, ranged->paramID) && element.hasProperty (StateReader::valueName())
                    && ! std::isfinite (static_cast<float> (element.getProperty (StateReader::valueName()))))
                    element.setProperty (StateReader::valueName(), unreadable, nullptr);
        }

    // A parameter the block does not mention keeps its value: left to itself the parameter state
    // would append an empty element for it and so reset it to its default.
    std::vector<juce::RangedAudioParameter*> missing;
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (! StateReader::elementFor (restored, ranged->paramID).isValid())
                missing.push_back (ranged);
    std::sort (missing.begin(), missing.end(),
               [] (const auto* a, const auto* b) { return a->paramID.compare (b->paramID) < 0; });
    for (auto* ranged : missing)
    {
        juce::ValueTree element ("PARAM");
        element.setProperty (StateReader::idName(), ranged->paramID, nullptr);
        element.setProperty (StateReader::valueName(), static_cast<double> (ranged->convertFrom0to1 (ranged->getValue())), nullptr);
        restored.appendChild (element, nullptr);
    }

    // A program number that is no program is kept in range but not applied: the wrappers would
    // otherwise "correct" it by loading a program over the parameters restored here.
    const auto program = static_cast<juce::int64> (restored.getProperty (StateReader::programName(), 0));
    currentProgram.store (static_cast<int> (juce::jlimit<juce::int64> (0, juce::jmax (0, getNumPrograms() - 1), program)));

    apvts.replaceState (restored);

    // Announce every stored value again, changed or not, so hosts and the editor are in step.
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto element = StateReader::elementFor (apvts.state, ranged->paramID);
            if (element.isValid() && element.hasProperty (StateReader::valueName()))
            {
                const float normalised = ranged->convertTo0to1 (static_cast<float> (element.getProperty (StateReader::valueName())));
                ranged->setValue (normalised);
                ranged->sendValueChangedMessageToListeners (normalised);
            }
        }
    armAnnouncement();
}
catch (...)
{
    // What fails on a foreign block fails while it is read, before anything changes; anything
    // that did change is announced as after a complete restore.
    armAnnouncement();
}

void TarnwellProcessor::armAnnouncement()
{
    if (programApplied.exchange (false))
        announceOn.store (std::this_thread::get_id());
}

juce::VST3ClientExtensions* TarnwellProcessor::getVST3ClientExtensions() { return &hostLink; }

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
    quietJackServerProbes();
    return new TarnwellProcessor();
}
