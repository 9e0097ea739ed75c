/*
 * Compares the factory program table tw::kPresets and the processor's program handling with the
 * hand-written rows of kReferencePrograms. allValues reads all sixteen plain values in host order
 * (kIds), and expectedValues builds the matching vector from a reference row, so the two compare
 * element by element. HostLog is a listener that records each notification a host would receive,
 * together with the program number current at that moment. The tests cover names, applying each
 * program, the exact begin/value/end order of notifications, the one extra report when the plug-in
 * chooses a program itself, and indices outside the list.
 */
#include "ReferencePrograms.h"
#include "engine/PluginProcessor.h"
#include "engine/Presets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace
{
// Host order: kIds[k] is the parameter at getParameters()[k].
constexpr const char* kIds[] = { "input",    "tapeAge", "output", "mode",     "rate",   "intensity",
                                 "echoVol",  "bass",    "treble", "reverbVol", "echoSend", "dry",
                                 "outLevel", "cancel",  "power",  "revType" };

// Reads the plain value, not the normalised one.
float raw (TarnwellProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

// What each parameter must hold after a program is chosen, in host order.
std::vector<float> expectedValues (const ReferenceProgram& r)
{
    // The mode position (1 to 12) becomes the mode index by subtracting one; for example, "Dub
    // Siren Feed" at position 4 gives mode 3. Cancel is always 0 and power always 1, because each
    // program must switch echo cancel off and power on. The integer item columns become floats.
    return { r.input,     r.tapeAge, r.output, float (r.modePosition - 1), r.rate, r.intensity, r.echoVol, r.bass,
             r.treble,    r.reverbVol, float (r.echoSend), float (r.dry), float (r.outLevel), 0.0f, 1.0f,
             float (r.reverbType) };
}

// Reads in kIds order so the result lines up with expectedValues.
std::vector<float> allValues (TarnwellProcessor& p)
{
    std::vector<float> v;
    for (const char* id : kIds)
        v.push_back (raw (p, id));
    return v;
}

// Records what a host hears from the processor, one entry per notification.
struct HostLog : juce::AudioProcessorListener
{
    struct Event
    {
        char kind; // 'b' gesture begin, 'v' value, 'e' gesture end, 'p' the program changed
        int index;
        // What getCurrentProgram() returned when the notification arrived. It shows whether the
        // program number was already set before the values reached the host.
        int programSeen;
    };

    // Registers on construction and unregisters on destruction, so the object's scope bounds what
    // it records.
    explicit HostLog (TarnwellProcessor& p) : proc (p) { proc.addListener (this); }
    ~HostLog() override { proc.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        events.push_back ({ 'v', index, proc.getCurrentProgram() });
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ 'b', index, proc.getCurrentProgram() });
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ 'e', index, proc.getCurrentProgram() });
    }
    // Only program changes are logged; any other change is ignored.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.programChanged)
            events.push_back ({ 'p', -1, proc.getCurrentProgram() });
    }

    TarnwellProcessor& proc;
    std::vector<Event> events;
};
} // namespace

// Row i of the factory table must match row i of the reference table, and both tables must have
// the same length.
TEST (FactoryPrograms, TableHoldsEveryReferenceValue)
{
    ASSERT_EQ (std::size (kReferencePrograms), tw::kPresets.size());
    for (size_t i = 0; i < tw::kPresets.size(); ++i)
    {
        const auto& row = tw::kPresets[i];
        const auto& ref = kReferencePrograms[i];
        SCOPED_TRACE (ref.name);
        // Checked first so that EXPECT_STREQ never gets a null name.
        ASSERT_NE (row.name, nullptr);
        EXPECT_STREQ (row.name, ref.name);
        // The same decimal literals, so the floats must be identical, not merely close.
        EXPECT_EQ (row.input, ref.input);
        EXPECT_EQ (row.tapeAge, ref.tapeAge);
        EXPECT_EQ (row.output, ref.output);
        // The factory row stores the 1-based selector position, just as the reference does, not
        // the mode index.
        EXPECT_EQ (row.mode, ref.modePosition);
        EXPECT_EQ (row.rate, ref.rate);
        EXPECT_EQ (row.intensity, ref.intensity);
        EXPECT_EQ (row.echoVol, ref.echoVol);
        EXPECT_EQ (row.bass, ref.bass);
        EXPECT_EQ (row.treble, ref.treble);
        EXPECT_EQ (row.reverbVol, ref.reverbVol);
        EXPECT_EQ (row.echoSend, ref.echoSend);
        EXPECT_EQ (row.dry, ref.dry);
        EXPECT_EQ (row.outLevel, ref.outLevel);
        // The factory row has no reverb-type column; the type comes from the program's name
        // through reverbTypeFor.
        EXPECT_EQ (tw::reverbTypeFor (row.name), ref.reverbType);
    }
}

// The lookup is by exact name. "Tarnwell" gives 6, matching the last reference row. Changes in
// case, a trailing space, an empty string or null all give 0. A known name such as "Spring Room"
// also gives 0, because that is its reverb type.
TEST (FactoryPrograms, ReverbTypeIsLookedUpByExactName)
{
    EXPECT_EQ (tw::reverbTypeFor ("Tarnwell"), 6);
    EXPECT_EQ (tw::reverbTypeFor ("Spring Room"), 0);
    EXPECT_EQ (tw::reverbTypeFor ("tarnwell"), 0);
    EXPECT_EQ (tw::reverbTypeFor ("Tarnwell "), 0);
    EXPECT_EQ (tw::reverbTypeFor (""), 0);
    EXPECT_EQ (tw::reverbTypeFor (nullptr), 0);
}

// Indices from 0 to 39 return the reference names. Any other index, INT_MIN included, returns an
// empty string. Renaming has no effect, so program 3 keeps "Dub Siren Feed".
TEST (FactoryPrograms, NamesForHosts)
{
    TarnwellProcessor p;
    ASSERT_EQ (p.getNumPrograms(), 40);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ (p.getProgramName (i), juce::String (kReferencePrograms[i].name)) << i;
    EXPECT_EQ (p.getProgramName (40), juce::String());
    EXPECT_EQ (p.getProgramName (-1), juce::String());
    EXPECT_EQ (p.getProgramName (INT_MIN), juce::String());
    p.changeProgramName (3, "Mine");
    EXPECT_EQ (p.getProgramName (3), "Dub Siren Feed");
}

TEST (FactoryPrograms, EachProgramSetsEveryParameter)
{
    TarnwellProcessor p;
    for (int i = 0; i < 40; ++i)
    {
        SCOPED_TRACE (kReferencePrograms[i].name);
        // Leave the unit switched off with the echo cancelled: a program must undo both.
        p.getParameters()[13]->setValueNotifyingHost (1.0f);
        p.getParameters()[14]->setValueNotifyingHost (0.0f);
        // Confirms the power really is off, so the check below shows the program switching it back
        // on.
        ASSERT_EQ (raw (p, "power"), 0.0f);

        p.setCurrentProgram (i);
        EXPECT_EQ (p.getCurrentProgram(), i);
        const auto expected = expectedValues (kReferencePrograms[i]);
        const auto actual = allValues (p);
        // Compared with a tolerance rather than exactly, since these values reach the parameters
        // through the processor, while the table test compares the literals themselves.
        for (size_t k = 0; k < expected.size(); ++k)
            EXPECT_NEAR (actual[k], expected[k], 1.0e-5f) << kIds[k];
    }
}

TEST (FactoryPrograms, ChoicesLandOnTheNamedItems)
{
    TarnwellProcessor p;
    auto choice = [&p] (const char* id) { return p.apvts.getParameter (id)->getCurrentValueAsText(); };

    // Program 6, "Spring Room", has position 12, which is mode 11 ("Reverb Only"), and reverb type
    // 0 ("Tank 74").
    p.setCurrentProgram (6);
    EXPECT_EQ (choice ("mode"), "Reverb Only");
    EXPECT_EQ (choice ("revType"), "Tank 74");
    // Program 36, "Quiet Room", has output level item 2 ("L") and reverb type 9 ("Small room").
    p.setCurrentProgram (36);
    EXPECT_EQ (choice ("outLevel"), "L");
    EXPECT_EQ (choice ("revType"), "Small room");
    // Program 37, "Loud Stage", has output level item 0 ("H").
    p.setCurrentProgram (37);
    EXPECT_EQ (choice ("outLevel"), "H");
    // Program 29, "Wet Only Send", turns dry off (item 0); program 30 has echo/normal item 0
    // ("Normal").
    p.setCurrentProgram (29);
    EXPECT_EQ (choice ("dry"), "Off");
    p.setCurrentProgram (30);
    EXPECT_EQ (choice ("echoSend"), "Normal");
    // Program 39, "Tarnwell", has reverb type 6 ("Concert").
    p.setCurrentProgram (39);
    EXPECT_EQ (choice ("revType"), "Concert");
}

// Sixteen parameters times begin, value and end gives 48 events, in index order. Every event
// already sees the new program number, so the number is set before the first value goes out.
TEST (FactoryPrograms, EveryWriteIsACompleteGestureInHostOrder)
{
    TarnwellProcessor p;
    for (int program : { 12, 12 }) // the second time nothing changes, yet every parameter is sent
    {
        // A new log for each round, so the second round is counted from zero.
        HostLog log (p);
        p.setCurrentProgram (program);
        // ASSERT, so the indexing below never runs past a shorter list.
        ASSERT_EQ (log.events.size(), 48u);
        for (int k = 0; k < 16; ++k)
        {
            const char kinds[] = { 'b', 'v', 'e' };
            for (int j = 0; j < 3; ++j)
            {
                const auto& e = log.events[size_t (3 * k + j)];
                EXPECT_EQ (e.kind, kinds[j]) << kIds[k];
                EXPECT_EQ (e.index, k) << kIds[k];
                EXPECT_EQ (e.programSeen, program) << kIds[k];
            }
        }
    }
}

// A program the plug-in chooses itself (its editor) is applied as the host's choice is, then the
// host is told once that the current program changed, after the program's values. The host's own
// choice is not reported back to it (the test above counts every event of it).
TEST (FactoryPrograms, AProgramChosenInThePlugInIsReportedToTheHostAfterItsValues)
{
    // p is set through selectProgram, hostChosen through setCurrentProgram; after each round both
    // must hold the same values.
    TarnwellProcessor p, hostChosen;
    for (int program : { 12, 12, 0 })
    {
        hostChosen.setCurrentProgram (program);
        HostLog log (p);
        p.selectProgram (program);
        // 48 parameter events plus one 'p' event, which comes last and already sees the new
        // program number.
        ASSERT_EQ (log.events.size(), 49u) << program;
        EXPECT_EQ (std::count_if (log.events.begin(), log.events.end(), [] (const auto& e) { return e.kind == 'p'; }), 1);
        EXPECT_EQ (log.events.back().kind, 'p') << program;
        EXPECT_EQ (log.events.back().programSeen, program);
        EXPECT_EQ (allValues (p), allValues (hostChosen)) << program;
    }
    // The last valid choice above was 0. Invalid indices produce no events and leave it at 0.
    for (int index : { -1, 40, INT_MIN, INT_MAX })
    {
        HostLog log (p);
        p.selectProgram (index);
        EXPECT_TRUE (log.events.empty()) << index;
        EXPECT_EQ (p.getCurrentProgram(), 0) << index;
    }
}

TEST (FactoryPrograms, IndicesOutsideTheListChangeNothing)
{
    TarnwellProcessor p;
    p.setCurrentProgram (5);
    // Input is moved away from program 5's value, so re-applying program 5 would show up in the
    // values.
    p.getParameters()[0]->setValueNotifyingHost (0.9f);
    const auto before = allValues (p);

    // The list includes 41 and both int extremes; each must leave the program at 5 and every value
    // as it was.
    for (int index : { -1, 40, 41, INT_MIN, INT_MAX })
    {
        HostLog log (p);
        p.setCurrentProgram (index);
        EXPECT_TRUE (log.events.empty()) << index;
        EXPECT_EQ (p.getCurrentProgram(), 5) << index;
        EXPECT_EQ (allValues (p), before) << index;
    }
}

TEST (FactoryPrograms, MovingAControlKeepsTheProgramNumber)
{
    TarnwellProcessor p;
    p.setCurrentProgram (17);
    // Index 4 is rate. Moving a single control leaves the reported program at 17.
    p.getParameters()[4]->setValueNotifyingHost (0.1f);
    EXPECT_EQ (p.getCurrentProgram(), 17);
}
