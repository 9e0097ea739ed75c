#include "engine/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "engine/Presets.h"
#include "engine/ReverbNames.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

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

namespace
{
constexpr const char* kStateType = "Tarnwell74";
constexpr juce::uint32 kStateMagic = 0x21324356;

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

// The text up to the first zero byte with every malformed UTF-8 sequence (a character cut off,
// a stray continuation byte, an overlong form, a surrogate, a code point past U+10FFFF) replaced
// by U+FFFD. JUCE's XML reader steps over a character by the length its first byte announces, so
// one malformed sequence would carry it past the end of the text.
std::string wellFormedUtf8 (const char* bytes, size_t count)
{
    const auto* s = reinterpret_cast<const unsigned char*> (bytes);
    std::string out;
    out.reserve (count);
    size_t i = 0;
    while (i < count && s[i] != 0)
    {
        const unsigned char lead = s[i];
        if (lead < 0x80)
        {
            out += static_cast<char> (lead);
            ++i;
            continue;
        }

        // Continuation bytes expected, and the range of the first one, which also rules out
        // overlong forms, surrogates and values past U+10FFFF.
        size_t extra = 0;
        unsigned char lo = 0x80, hi = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
            extra = 2;
        else if (lead >= 0xf0 && lead <= 0xf4)
            extra = 3;
        if (lead == 0xe0) lo = 0xa0;
        if (lead == 0xed) hi = 0x9f;
        if (lead == 0xf0) lo = 0x90;
        if (lead == 0xf4) hi = 0x8f;

        size_t good = 0; // continuation bytes that fit
        while (good < extra && i + 1 + good < count)
        {
            const unsigned char c = s[i + 1 + good];
            if (c < (good == 0 ? lo : 0x80) || c > (good == 0 ? hi : 0xbf))
                break;
            ++good;
        }

        if (extra > 0 && good == extra)
            out.append (bytes + i, extra + 1);
        else
            out += "\xef\xbf\xbd";
        i += 1 + good;
    }
    return out;
}

// Whether every hexadecimal character reference ("&#x" or "&#X") is complete: at most eight hex
// digits and a ';'. JUCE's reader steps over whatever character ends the digits, so one cut off
// at the end of the text carries it past the end.
bool charReferencesComplete (const std::string& text)
{
    for (auto at = text.find ("&#"); at != std::string::npos; at = text.find ("&#", at + 2))
    {
        if (at + 2 >= text.size() || (text[at + 2] != 'x' && text[at + 2] != 'X'))
            continue;
        size_t i = at + 3, digits = 0;
        while (i < text.size() && digits <= 8 && std::isxdigit (static_cast<unsigned char> (text[i])) != 0)
        {
            ++i;
            ++digits;
        }
        if (digits > 8 || i >= text.size() || text[i] != ';')
            return false;
    }
    return true;
}

// Our blocks hold a declaration and one level of plain elements inside the root. Text that could
// lead JUCE's XML reader astray is refused before it is read:
// - a processing instruction other than the leading declaration (followed by text inside an
//   element, the reader loops for ever);
// - a document type (its entities are expanded without limit);
// - "&<" (the reader parses an unknown entity's name as markup, reading past the name's end);
// - an incomplete hexadecimal character reference (see charReferencesComplete);
// - more tags than any state holds (the reader recurses once per level of nesting, and every
//   level needs a '<' of its own, so their count bounds the depth).
bool isSafeToParse (const std::string& text)
{
    constexpr std::ptrdiff_t maxTags = 512;
    size_t from = 0;
    const auto first = text.find_first_not_of (" \t\r\n");
    if (first != std::string::npos && text.compare (first, 5, "<?xml") == 0)
    {
        const auto end = text.find ("?>", first);
        if (end == std::string::npos)
            return false;
        from = end + 2;
    }
    return text.find ("<?", from) == std::string::npos && text.find ("<!DOCTYPE") == std::string::npos
           && text.find ("&<") == std::string::npos && charReferencesComplete (text)
           && std::count (text.begin(), text.end(), '<') <= maxTags;
}

// The XML document of a saved block, or null when the block is not one of ours.
std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return {};
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != kStateMagic)
        return {};
    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length <= 0)
        return {};

    // The host's bytes need not end in a zero nor on a character boundary: the text is read into
    // a terminated, well-formed copy before anything decodes it.
    const auto count = static_cast<size_t> (juce::jmin (sizeInBytes - 8, length));
    const auto text = wellFormedUtf8 (bytes + 8, count);
    if (! isSafeToParse (text))
        return {};
    return juce::parseXML (juce::String (juce::CharPointer_UTF8 (text.c_str())));
}

bool hasId (const juce::ValueTree& element, const juce::String& id)
{
    return element.getProperty ("id").toString() == id;
}

// JUCE's reader keeps an attribute given twice in one tag; the tree reads the first of them but
// writes them all, the last one winning in the text. Only the first is kept, so that what a state
// reads is what it saves again.
void keepFirstOfEachProperty (juce::ValueTree tree)
{
    juce::NamedValueSet first;
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        if (! first.contains (name))
            first.set (name, tree.getProperty (name));
    }
    if (first.size() != tree.getNumProperties())
    {
        tree.removeAllProperties (nullptr);
        for (const auto& property : first)
            tree.setProperty (property.name, property.value, nullptr);
    }
    for (auto child : tree)
        keepFirstOfEachProperty (child);
}

// The element a parameter reads its value from: the first child carrying its ID.
juce::ValueTree elementFor (const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& element : tree)
        if (hasId (element, id))
            return element;
    return {};
}
} // namespace

int TarnwellProcessor::getNumPrograms() { return tw::kNumPresets; }
int TarnwellProcessor::getCurrentProgram() { return currentProgram; }

void TarnwellProcessor::setCurrentProgram (int index)
{
    if (! isProgramIndex (index, getNumPrograms()))
        return;

    // Stored first: listeners that ask while the values arrive already see the new program.
    currentProgram = index;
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

const juce::String TarnwellProcessor::getProgramName (int index)
{
    if (! isProgramIndex (index, getNumPrograms()))
        return {};
    const char* name = tw::kPresets[static_cast<size_t> (index)].name;
    return name != nullptr ? juce::String (name) : juce::String();
}

void TarnwellProcessor::changeProgramName (int, const juce::String&) {}

void TarnwellProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();

    // The tree may still carry a value as it was read (text, or a number the parameter has since
    // limited): every parameter writes what it holds now.
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto value = static_cast<double> (ranged->convertFrom0to1 (ranged->getValue()));
            for (auto element : state)
                if (hasId (element, ranged->paramID))
                    element.setProperty ("value", value, nullptr);
        }

    state.setProperty ("program", currentProgram, nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void TarnwellProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = parseStateBlock (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (kStateType))
        return;

    auto restored = juce::ValueTree::fromXml (*xml);
    if (! restored.isValid())
        return;
    if (restored.getType() != juce::Identifier (kStateType))
    {
        // Accepted in any case, but saved again under our own spelling.
        juce::ValueTree renamed (kStateType);
        renamed.copyPropertiesAndChildrenFrom (restored, nullptr);
        restored = renamed;
    }

    keepFirstOfEachProperty (restored);

    // "nan" and "inf" read as numbers that no range limit catches; treat them like any other
    // unreadable value, which reads as 0 and is then limited to the range.
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto& range = ranged->getNormalisableRange();
            const auto unreadable = static_cast<double> (juce::jlimit (range.start, range.end, 0.0f));
            for (auto element : restored)
                if (hasId (element, ranged->paramID) && element.hasProperty ("value")
                    && ! std::isfinite (static_cast<float> (element.getProperty ("value"))))
                    element.setProperty ("value", unreadable, nullptr);
        }

    // A parameter the block does not mention keeps its value: left to itself the parameter state
    // would append an empty element for it and so reset it to its default.
    std::vector<juce::RangedAudioParameter*> missing;
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (! elementFor (restored, ranged->paramID).isValid())
                missing.push_back (ranged);
    std::sort (missing.begin(), missing.end(),
               [] (const auto* a, const auto* b) { return a->paramID.compare (b->paramID) < 0; });
    for (auto* ranged : missing)
    {
        juce::ValueTree element ("PARAM");
        element.setProperty ("id", ranged->paramID, nullptr);
        element.setProperty ("value", static_cast<double> (ranged->convertFrom0to1 (ranged->getValue())), nullptr);
        restored.appendChild (element, nullptr);
    }

    // A program number that is no program is kept in range but not applied: the wrappers would
    // otherwise "correct" it by loading a program over the parameters restored here.
    const auto program = static_cast<juce::int64> (restored.getProperty ("program", 0));
    currentProgram = static_cast<int> (juce::jlimit<juce::int64> (0, juce::jmax (0, getNumPrograms() - 1), program));

    apvts.replaceState (restored);

    // Announce every stored value again, changed or not, so hosts and the editor are in step.
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto element = elementFor (apvts.state, ranged->paramID);
            if (element.isValid() && element.hasProperty ("value"))
            {
                const float normalised = ranged->convertTo0to1 (static_cast<float> (element.getProperty ("value")));
                ranged->setValue (normalised);
                ranged->sendValueChangedMessageToListeners (normalised);
            }
        }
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
