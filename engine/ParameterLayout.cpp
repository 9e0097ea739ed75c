/*
 * Builds the parameter layout through helpers that add float, choice and bool parameters, each
 * with a version-1 ID. Float ranges are linear, and most get a text function here for what hosts
 * show. The input text follows the same gain curve the processor applies, and bass and treble read
 * ±1 as ±15 dB. The order of the add calls is the order hosts list the parameters.
 */
#include "engine/ParameterLayout.h"
#include "engine/ReverbNames.h"

#include <cmath>
#include <memory>

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// Rounds to nearest with halves going to the even neighbour (the default floating-point mode).
int roundHalfEven (float v) { return static_cast<int> (std::nearbyint (v)); }

juce::String percentText (float v, int)
{
    // 0.125 shows as "12%", because 12.5 rounds to the even 12.
    return juce::String (roundHalfEven (v * 100.0f)) + "%";
}

juce::String shelfDbText (float v, int)
{
    // Only positive values get a sign, so 0.5 reads "+7.5 dB" and 0 reads "0.0 dB".
    return juce::String (v > 0.0f ? "+" : "") + juce::String (v * 15.0f, 1) + " dB";
}

juce::String inputGainText (float v, int)
{
    // The curve is quadratic up to the midpoint, then 20 dB per half range: 0.25 gives -12.0 dB,
    // 0.5 gives 0.0 dB and 1.0 gives +20.0 dB. Below about 0.0158 the gain drops under 0.001 and
    // the text is "-inf".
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
    // The time falls exponentially from 177 ms at 0 to 69 ms at 1; 0.5 gives about 110.5 ms, shown
    // as "111 ms".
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

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    Layout layout;
    addFloat (layout, "input", "Input Volume", 0.0f, 1.0f, 0.5f, inputGainText);
    addFloat (layout, "tapeAge", "Tape Age", 0.0f, 1.0f, 0.3f, percentText);
    // Output is the only float built inline: it is stored directly in dB from -18 to +12 and
    // carries a unit label instead of a text function.
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { "output", 1 }, "Output Volume", juce::NormalisableRange<float> (-18.0f, 12.0f), 0.0f,
        juce::AudioParameterFloatAttributes().withLabel ("dB")));
    // Default index 3 is position "4", which in kModes plays heads 2 and 3 without reverb.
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
    // The default is "M"; the processor reads indices 0, 1 and 2 as output factors 2, 1 and 0.5.
    addChoice (layout, "outLevel", "Output Level", { "H", "M", "L" }, 1);
    addBool (layout, "cancel", "Echo Cancel", false);
    addBool (layout, "power", "Power", true);
    addChoice (layout, "revType", "Reverb Type", reverbTypeChoices(), 0);
    return layout;
}
