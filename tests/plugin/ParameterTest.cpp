/*
 * Checks the sixteen parameters a host sees on TarnwellProcessor: their order, IDs, names, ranges
 * and defaults, and the text each value shows. Every check goes through the apvts and the
 * parameter objects, the same path a host takes. The two helpers look up a parameter by ID and
 * turn a plain value into its display text by way of the normalised 0..1 value. The last test
 * shows that normalised values just outside 0..1 give the same text as the nearest end of the
 * range.
 */
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Looks a parameter up by ID. EXPECT_NE records the failure with the ID streamed into the message
// but does not stop the test.
juce::RangedAudioParameter& param (TarnwellProcessor& p, const char* id)
{
    auto* prm = p.apvts.getParameter (id);
    EXPECT_NE (prm, nullptr) << id;
    return *prm;
}

juce::String textFor (TarnwellProcessor& p, const char* id, float plain)
{
    auto& prm = param (p, id);
    return prm.getText (prm.convertTo0to1 (plain), 1024);
}
} // namespace

// Host order is the order of getParameters(), so params[i] must match expected[i] in both ID and
// display name.
TEST (Parameters, HostSeesSixteenInOrderWithIdsAndNames)
{
    TarnwellProcessor p;
    const std::vector<std::pair<const char*, const char*>> expected {
        { "input", "Input Volume" },   { "tapeAge", "Tape Age" },        { "output", "Output Volume" },
        { "mode", "Mode Selector" },   { "rate", "Repeat Rate" },        { "intensity", "Intensity" },
        { "echoVol", "Echo Volume" },  { "bass", "Bass" },               { "treble", "Treble" },
        { "reverbVol", "Reverb Volume" }, { "echoSend", "Echo / Normal" }, { "dry", "Dry Signal" },
        { "outLevel", "Output Level" }, { "cancel", "Echo Cancel" },    { "power", "Power" },
        { "revType", "Reverb Type" }
    };
    const auto& params = p.getParameters();
    // ASSERT rather than EXPECT, so a short list stops the test before the loop indexes past its
    // end.
    ASSERT_EQ (params.size(), 16);
    for (int i = 0; i < 16; ++i)
    {
        // getParameters() returns base-class pointers. The ID and the version hint exist only on
        // AudioProcessorParameterWithID, hence the cast.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), expected[(size_t) i].first);
        EXPECT_EQ (withId->getVersionHint(), 1);
        // The limit of 100 characters is longer than any expected name, so a mismatch means a
        // wrong name, not a cut one.
        EXPECT_EQ (withId->getName (100), expected[(size_t) i].second);
        EXPECT_TRUE (withId->isAutomatable());
        EXPECT_FALSE (withId->isMetaParameter());
    }
}

// Ranges and defaults are compared in plain units. For example, output runs from -18 to 12 with a
// default of 0 dB, which is normalised 18/30 = 0.6.
TEST (Parameters, DefaultsAndRanges)
{
    TarnwellProcessor p;
    struct Row { const char* id; float start, end, def; };
    const Row rows[] = {
        { "input", 0, 1, 0.5f },    { "tapeAge", 0, 1, 0.3f },  { "output", -18, 12, 0 },
        { "mode", 0, 11, 3 },       { "rate", 0, 1, 0.5f },     { "intensity", 0, 1, 0.4f },
        { "echoVol", 0, 1, 0.6f },  { "bass", -1, 1, 0 },       { "treble", -1, 1, 0 },
        { "reverbVol", 0, 1, 0.3f }, { "echoSend", 0, 1, 1 },   { "dry", 0, 1, 1 },
        { "outLevel", 0, 2, 1 },    { "cancel", 0, 1, 0 },      { "power", 0, 1, 1 },
        { "revType", 0, 29, 0 },
    };
    for (const auto& r : rows)
    {
        auto& prm = param (p, r.id);
        const auto& range = prm.getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, r.start) << r.id;
        EXPECT_FLOAT_EQ (range.end, r.end) << r.id;
        // getDefaultValue() is normalised, so convertFrom0to1 brings it back to plain units for
        // comparison with the table.
        EXPECT_FLOAT_EQ (prm.convertFrom0to1 (prm.getDefaultValue()), r.def) << r.id;
        // The raw atomic value also holds plain units, so a fresh instance must already hold each
        // default there.
        EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue (r.id)->load(), r.def) << r.id;
        // Only "output" carries a label ("dB"); every other parameter must have an empty label.
        EXPECT_EQ (prm.getLabel(), juce::String (std::strcmp (r.id, "output") == 0 ? "dB" : "")) << r.id;
        EXPECT_FALSE (prm.isOrientationInverted()) << r.id;
        // Choice and bool parameters skip the linearity checks; only float parameters are tested
        // for a continuous, unskewed range.
        if (dynamic_cast<juce::AudioParameterFloat*> (&prm) != nullptr)
        {
            // Continuous and linear: the normalised value is (value - start) / (end - start).
            EXPECT_EQ (range.interval, 0.0f) << r.id;
            EXPECT_EQ (range.skew, 1.0f) << r.id;
            EXPECT_FALSE (range.symmetricSkew) << r.id;
            // Worked case for output: -18 + 0.25 × 30 = -10.5 dB must map back to normalised 0.25.
            EXPECT_FLOAT_EQ (prm.convertTo0to1 (r.start + 0.25f * (r.end - r.start)), 0.25f) << r.id;
        }
    }
    // Every parameter sits at the top level of the tree, with no subgroups.
    EXPECT_TRUE (p.getParameterTree().getSubgroups (false).isEmpty());
}

// The rows pin exact texts: percentages as whole numbers, bass and treble as ±15 dB at the ends
// with a sign on positive values, and input in dB, showing "-inf" just below 0.016. Rate shows
// milliseconds falling from 177 to 69. Mode shows item 3 as "4". Choice parameters show the names
// of their items.
TEST (Parameters, ValueTexts)
{
    TarnwellProcessor p;
    struct Row { const char* id; float value; const char* text; };
    const Row rows[] = {
        { "tapeAge", 0.0f, "0%" },     { "tapeAge", 0.3f, "30%" },    { "intensity", 0.125f, "12%" },
        { "echoVol", 0.375f, "38%" },  { "reverbVol", 1.0f, "100%" },
        { "bass", -1.0f, "-15.0 dB" }, { "bass", -0.5f, "-7.5 dB" },  { "treble", 0.0f, "0.0 dB" },
        { "treble", 0.5f, "+7.5 dB" }, { "bass", 1.0f, "+15.0 dB" },  { "bass", 0.003f, "+0.0 dB" },
        { "input", 0.0f, "-inf" },     { "input", 0.0158f, "-inf" },  { "input", 0.016f, "-59.8 dB" },
        { "input", 0.25f, "-12.0 dB" }, { "input", 0.5f, "0.0 dB" },  { "input", 0.75f, "10.0 dB" },
        { "input", 1.0f, "20.0 dB" },
        { "rate", 0.0f, "177 ms" },    { "rate", 0.25f, "140 ms" },   { "rate", 0.5f, "111 ms" },
        { "rate", 0.75f, "87 ms" },    { "rate", 1.0f, "69 ms" },
        { "mode", 3.0f, "4" },         { "mode", 11.0f, "Reverb Only" },
        { "echoSend", 0.0f, "Normal" }, { "echoSend", 1.0f, "Echo" }, { "dry", 1.0f, "On" },
        { "outLevel", 0.0f, "H" },     { "outLevel", 1.0f, "M" },     { "outLevel", 2.0f, "L" },
        { "revType", 0.0f, "Tank 74" }, { "revType", 1.0f, "Surf spring" }, { "revType", 3.0f, "Studio plate" },
        { "revType", 5.0f, "Dark plate" }, { "revType", 17.0f, "Fifth shim" }, { "revType", 29.0f, "Stardust" },
    };
    // Each failure names the parameter ID and the plain value that produced the wrong text.
    for (const auto& r : rows)
        EXPECT_EQ (textFor (p, r.id, r.value), juce::String (r.text)) << r.id << " = " << r.value;
}

TEST (Parameters, TextForNormalisedValuesOutsideTheRangeIsLimited)
{
    // Some hosts ask for texts of normalised values slightly outside 0..1.
    TarnwellProcessor p;
    // Taken as the base AudioProcessorParameter, so getText receives the normalised value
    // directly, with no clamping by convertTo0to1 in between.
    juce::AudioProcessorParameter& rate = param (p, "rate");
    // -0.5 gives the text of 0 and 1.5 the text of 1, and a length limit of 0 still returns the
    // whole text.
    EXPECT_EQ (rate.getText (-0.5f, 0), "177 ms");
    EXPECT_EQ (rate.getText (1.5f, 0), "69 ms");
}
