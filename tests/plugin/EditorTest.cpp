#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"
#include "engine/ReverbNames.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Child order of the editor (also its drawing order).
enum Child
{
    inputKnob, tapeAgeKnob, outputKnob, bassKnob, trebleKnob, reverbVolKnob, rateKnob, intensityKnob,
    echoVolKnob, modeSelector, powerSwitch, echoSendSwitch, drySwitch, outLevelSwitch, cancelSwitch,
    peakLamp, powerLamp, vuMeter, programBox, programPrev, programNext, reverbBox, reverbPrev,
    reverbNext, numChildren
};

juce::MouseEvent mouseAt (juce::Component& c, float x, float y)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y },
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, { x, y }, now, 1, false);
}

/** What a click on a step button does (the button's own mouse handling is its business). */
void click (juce::Component& c)
{
    auto* button = dynamic_cast<StepButton*> (&c);
    ASSERT_NE (button, nullptr);
    ASSERT_TRUE (button->onClick != nullptr);
    button->onClick();
}

/** Counts change gestures of one parameter. */
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& p) : param (p) { param.addListener (this); }
    ~GestureCounter() override { param.removeListener (this); }
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& param;
    int begins = 0, ends = 0, changes = 0;
};

/** A processor whose program index can be anything a saved state may hold, without applying
    programs, so the editor's handling of the index can be checked on its own. */
struct StoredProgramProcessor : TarnwellProcessor
{
    int getCurrentProgram() override { return stored; }
    void setCurrentProgram (int index) override
    {
        ++sets;
        if (index >= 0 && index < getNumPrograms())
            stored = index;
    }
    const juce::String getProgramName (int index) override { return "prog " + juce::String (index); }

    int stored = 0;
    int sets = 0;
};

/** Counts the processor's reports to its host that the current program changed. */
struct ProgramReports : juce::AudioProcessorListener
{
    explicit ProgramReports (juce::AudioProcessor& p) : proc (p) { proc.addListener (this); }
    ~ProgramReports() override { proc.removeListener (this); }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        count += details.programChanged ? 1 : 0;
    }

    juce::AudioProcessor& proc;
    int count = 0;
};

/** What JUCE's list does with the item the user chose in it: the item's custom callback first,
    then the item's ID handed to the box, which selects it; then the messages posted meanwhile
    are delivered. */
// Runs the message loop until every message posted before the call has been delivered (the queue
// is first in, first out), however long a loaded machine takes.
void deliverPostedMessages()
{
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    for (int i = 0; i < 1000 && ! *delivered; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_TRUE (*delivered);
}

void chooseFromList (juce::ComboBox& box, int itemId)
{
    bool found = false;
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
        if (it.getItem().itemID == itemId)
        {
            found = true;
            if (auto* callback = it.getItem().customCallback.get())
            {
                EXPECT_TRUE (callback->menuItemTriggered());
            }
        }
    ASSERT_TRUE (found) << itemId;
    box.setSelectedId (itemId);
    deliverPostedMessages();
}

std::vector<float> allValues (juce::AudioProcessor& p)
{
    std::vector<float> v;
    for (auto* parameter : p.getParameters())
        v.push_back (parameter->getValue());
    return v;
}

class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editorOwner.reset (processor.createEditor());
        editor = dynamic_cast<TarnwellEditor*> (editorOwner.get());
        ASSERT_NE (editor, nullptr);
        ASSERT_EQ (editor->getNumChildComponents(), numChildren);
    }

    template <typename T>
    T& child (Child c)
    {
        auto* t = dynamic_cast<T*> (editor->getChildComponent (c));
        EXPECT_NE (t, nullptr) << "child " << (int) c;
        return *t;
    }

    juce::RangedAudioParameter& param (const char* id) { return *processor.apvts.getParameter (id); }

    void setPlain (const char* id, float plain)
    {
        auto& p = param (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plain));
    }

    TarnwellProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editorOwner;
    TarnwellEditor* editor = nullptr;
};
} // namespace

TEST_F (EditorTest, FixedSizeNotResizableWithItsTimerRunning)
{
    EXPECT_EQ (editor->getWidth(), 1356);
    EXPECT_EQ (editor->getHeight(), 628);
    EXPECT_FALSE (editor->isResizable());
    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_EQ (editor->getTimerInterval(), 33);
    EXPECT_EQ (&editor->getLookAndFeel(), &child<juce::Slider> (inputKnob).getLookAndFeel());
    EXPECT_NE (dynamic_cast<TarnwellLookAndFeel*> (&editor->getLookAndFeel()), nullptr);
}

TEST_F (EditorTest, ChildrenInOrderOfTheirKindsAndVisible)
{
    for (int i = inputKnob; i <= modeSelector; ++i)
        EXPECT_NE (dynamic_cast<juce::Slider*> (editor->getChildComponent (i)), nullptr) << i;
    for (auto c : { powerSwitch, echoSendSwitch, drySwitch })
        EXPECT_NE (dynamic_cast<BatToggle*> (editor->getChildComponent (c)), nullptr) << c;
    EXPECT_NE (dynamic_cast<SlideSwitch*> (editor->getChildComponent (outLevelSwitch)), nullptr);
    EXPECT_NE (dynamic_cast<PushButtonSwitch*> (editor->getChildComponent (cancelSwitch)), nullptr);
    EXPECT_NE (dynamic_cast<PilotLamp*> (editor->getChildComponent (peakLamp)), nullptr);
    EXPECT_NE (dynamic_cast<PilotLamp*> (editor->getChildComponent (powerLamp)), nullptr);
    EXPECT_NE (dynamic_cast<VuMeter*> (editor->getChildComponent (vuMeter)), nullptr);
    for (auto c : { programBox, reverbBox })
        EXPECT_NE (dynamic_cast<juce::ComboBox*> (editor->getChildComponent (c)), nullptr) << c;
    for (auto c : { programPrev, programNext, reverbPrev, reverbNext })
        EXPECT_NE (dynamic_cast<StepButton*> (editor->getChildComponent (c)), nullptr) << c;
    for (auto* c : editor->getChildren())
        EXPECT_TRUE (c->isVisible());

    EXPECT_FALSE (child<BatToggle> (powerSwitch).horizontal);
    EXPECT_TRUE (child<BatToggle> (echoSendSwitch).horizontal);
    EXPECT_TRUE (child<BatToggle> (drySwitch).horizontal);
    for (auto c : { powerSwitch, echoSendSwitch, drySwitch })
        EXPECT_TRUE (child<BatToggle> (c).onIsLeft);
}

TEST_F (EditorTest, ControlsLieOneCheekRightOfTheirFaceplatePlaces)
{
    struct Row { Child c; juce::Rectangle<int> plate; };
    const Row rows[] = {
        { peakLamp, { 98, 170, 40, 40 } },         { vuMeter, { 155, 142, 222, 120 } },
        { inputKnob, { 69, 343, 98, 98 } },        { tapeAgeKnob, { 217, 343, 98, 98 } },
        { outputKnob, { 365, 343, 98, 98 } },      { modeSelector, { 545, 263, 110, 110 } },
        { bassKnob, { 745, 193, 98, 98 } },        { trebleKnob, { 863, 193, 98, 98 } },
        { reverbVolKnob, { 981, 193, 98, 98 } },   { rateKnob, { 745, 343, 98, 98 } },
        { intensityKnob, { 863, 343, 98, 98 } },   { echoVolKnob, { 981, 343, 98, 98 } },
        { powerLamp, { 1106, 372, 40, 40 } },      { powerSwitch, { 1164, 350, 60, 84 } },
        { echoSendSwitch, { 252, 502, 96, 56 } },  { drySwitch, { 442, 502, 90, 56 } },
        { programBox, { 619, 513, 204, 34 } },     { reverbBox, { 1103, 203, 128, 30 } },
        { reverbPrev, { 1130, 244, 30, 28 } },     { reverbNext, { 1174, 244, 30, 28 } },
        { programPrev, { 579, 514, 32, 32 } },     { programNext, { 831, 514, 32, 32 } },
        { outLevelSwitch, { 916, 524, 96, 30 } },  { cancelSwitch, { 1122, 502, 56, 56 } },
    };
    for (const auto& r : rows)
        EXPECT_EQ (editor->getChildComponent (r.c)->getBounds(), r.plate.translated (28, 0)) << (int) r.c;

    // A second layout gives the same places, not another shift.
    editor->resized();
    for (const auto& r : rows)
        EXPECT_EQ (editor->getChildComponent (r.c)->getBounds(), r.plate.translated (28, 0)) << (int) r.c;
}

TEST_F (EditorTest, KnobsAndModeSelectorFollowTheirParametersBothWays)
{
    const std::pair<Child, const char*> rows[] = {
        { inputKnob, "input" }, { tapeAgeKnob, "tapeAge" },     { outputKnob, "output" },
        { bassKnob, "bass" },   { trebleKnob, "treble" },       { reverbVolKnob, "reverbVol" },
        { rateKnob, "rate" },   { intensityKnob, "intensity" }, { echoVolKnob, "echoVol" },
        { modeSelector, "mode" },
    };
    for (const auto& [c, id] : rows)
    {
        auto& slider = child<juce::Slider> (c);
        auto& p = param (id);
        const auto range = p.getNormalisableRange();

        p.setValueNotifyingHost (c == modeSelector ? p.convertTo0to1 (7.0f) : 0.25f);
        EXPECT_NEAR (slider.getValue(), p.convertFrom0to1 (p.getValue()), 1e-4) << id;

        const double moved = c == modeSelector ? 10.0 : range.start + 0.8 * (range.end - range.start);
        slider.setValue (moved, juce::sendNotificationSync);
        EXPECT_NEAR (p.convertFrom0to1 (p.getValue()), moved, 1e-4) << id;

        EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag) << id;
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::NoTextBox) << id;
        EXPECT_EQ (slider.getMouseDragSensitivity(), c == modeSelector ? 220 : 240) << id;
        const auto rotary = slider.getRotaryParameters();
        EXPECT_TRUE (rotary.stopAtEnd);
        if (c == modeSelector)
        {
            EXPECT_FLOAT_EQ (rotary.startAngleRadians, 3.6652f);
            EXPECT_FLOAT_EQ (rotary.endAngleRadians, 9.4248f);
        }
        else
        {
            EXPECT_FLOAT_EQ (rotary.startAngleRadians, juce::MathConstants<float>::twoPi - 2.4f) << id;
            EXPECT_FLOAT_EQ (rotary.endAngleRadians, juce::MathConstants<float>::twoPi + 2.4f) << id;
        }
    }
}

TEST_F (EditorTest, SwitchesFollowTheirParametersAndClicksAreOneGesture)
{
    const std::pair<Child, const char*> rows[] = {
        { powerSwitch, "power" }, { echoSendSwitch, "echoSend" }, { drySwitch, "dry" },
        { outLevelSwitch, "outLevel" }, { cancelSwitch, "cancel" },
    };
    for (const auto& [c, id] : rows)
    {
        auto& control = child<ParamControl> (c);
        EXPECT_EQ (&control.param, &param (id)) << id;
        setPlain (id, 0.0f);
        EXPECT_EQ (control.value, 0) << id;
        setPlain (id, 1.0f);
        EXPECT_EQ (control.value, 1) << id;
    }

    // Pressing the power lever turns the unit off in one gesture.
    GestureCounter gestures (param ("power"));
    child<BatToggle> (powerSwitch).mouseDown (mouseAt (child<BatToggle> (powerSwitch), 30.0f, 40.0f));
    EXPECT_EQ (param ("power").getValue(), 0.0f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);

    // The right third of the slide switch selects "L".
    auto& slide = child<SlideSwitch> (outLevelSwitch);
    slide.mouseDown (mouseAt (slide, 90.0f, 15.0f));
    EXPECT_EQ (slide.value, 2);
    EXPECT_EQ (param ("outLevel").getCurrentValueAsText(), "L");
}

TEST_F (EditorTest, ProgramBoxListsEveryProgramNumberedAndUpperCase)
{
    auto& box = child<juce::ComboBox> (programBox);
    ASSERT_EQ (box.getNumItems(), processor.getNumPrograms());
    ASSERT_EQ (box.getNumItems(), 40);
    for (int i = 0; i < 40; ++i)
    {
        const auto number = juce::String (i + 1).paddedLeft ('0', 2);
        EXPECT_EQ (box.getItemId (i), i + 1);
        EXPECT_EQ (box.getItemText (i), number + " " + processor.getProgramName (i).toUpperCase());
    }
    EXPECT_TRUE (box.getItemText (0).startsWith ("01 "));
    EXPECT_TRUE (box.getItemText (8).startsWith ("09 "));
    EXPECT_TRUE (box.getItemText (39).startsWith ("40 "));
    EXPECT_EQ (box.getSelectedId(), processor.getCurrentProgram() + 1);
    EXPECT_EQ (box.getName(), juce::String());
}

TEST_F (EditorTest, ReverbBoxListsTheTypesAndFollowsTheParameterBothWays)
{
    auto& box = child<juce::ComboBox> (reverbBox);
    ASSERT_EQ (box.getNumItems(), 30);
    for (int i = 0; i < 30; ++i)
    {
        EXPECT_EQ (box.getItemId (i), i + 1);
        EXPECT_EQ (box.getItemText (i), juce::String (tw::kReverbNames[(size_t) i]));
    }
    EXPECT_TRUE ((bool) box.getProperties()["small"]);
    EXPECT_EQ (box.getSelectedId(), 1);

    setPlain ("revType", 12.0f);
    EXPECT_EQ (box.getText(), "CATHEDRAL");

    box.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (param ("revType").getCurrentValueAsText(), "Studio plate");
}

TEST_F (EditorTest, ReverbStepButtonsWrapAroundWithOneGestureEach)
{
    auto& p = param ("revType");
    auto typeNow = [&] { return juce::roundToInt (p.convertFrom0to1 (p.getValue())); };

    struct Row { float from; Child button; int to; };
    const Row rows[] = {
        { 0.0f, reverbPrev, 29 }, { 29.0f, reverbNext, 0 }, { 5.0f, reverbNext, 6 }, { 5.0f, reverbPrev, 4 },
    };
    for (const auto& r : rows)
    {
        setPlain ("revType", r.from);
        GestureCounter gestures (p);
        click (*editor->getChildComponent (r.button));
        EXPECT_EQ (typeNow(), r.to);
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
        EXPECT_EQ (gestures.changes, 1);
        EXPECT_EQ (child<juce::ComboBox> (reverbBox).getSelectedId(), r.to + 1);
    }
}

TEST_F (EditorTest, NeedleFollowsTheInputLevel)
{
    auto& meter = child<VuMeter> (vuMeter);
    auto levelForDb = [] (float db) { return std::pow (10.0f, db / 20.0f) / 1.414f; };

    struct Row { float level; float needle; };
    const Row rows[] = {
        { 0.0f, 0.0f },
        { levelForDb (-60.0f), 0.0f },                // reads -54: below the scale, at rest
        { levelForDb (-26.0f), 0.0f },                // reads -20: the left end
        { levelForDb (-6.0f), 20.0f / 23.0f },        // reads 0 VU
        { levelForDb (-3.0f), 1.0f },                 // reads +3: the right end
        { levelForDb (-1.85f), 1.05f },               // just past the end, where it stops
        { 1.0f, 1.05f },
    };
    for (const auto& r : rows)
    {
        processor.meterLevel = r.level;
        editor->timerCallback();
        EXPECT_NEAR (meter.needle, r.needle, 1e-4f) << r.level;
    }

    // Moves of 0.002 or less are not worth a repaint and leave the needle where it is.
    processor.meterLevel = levelForDb (-6.0f);
    editor->timerCallback();
    const float before = meter.needle;
    processor.meterLevel = levelForDb (-6.0f + 23.0f * 0.0015f);
    editor->timerCallback();
    EXPECT_EQ (meter.needle, before);
    processor.meterLevel = levelForDb (-6.0f + 23.0f * 0.003f);
    editor->timerCallback();
    EXPECT_NEAR (meter.needle, before + 0.003f, 1e-4f);

    // Power off: the needle drops to rest on the next tick.
    setPlain ("power", 0.0f);
    editor->timerCallback();
    EXPECT_EQ (meter.needle, 0.0f);
}

TEST_F (EditorTest, LampsFollowPeakAndPower)
{
    auto& peak = child<PilotLamp> (peakLamp);
    auto& power = child<PilotLamp> (powerLamp);
    EXPECT_EQ (peak.level, 0.0f);
    EXPECT_EQ (power.level, 0.0f);

    editor->timerCallback();
    EXPECT_EQ (power.level, 1.0f);
    EXPECT_EQ (peak.level, 0.0f);

    processor.peakLevel = 0.7f;
    editor->timerCallback();
    EXPECT_EQ (peak.level, 0.0f);

    processor.peakLevel = 0.7001f;
    editor->timerCallback();
    EXPECT_EQ (peak.level, 1.0f);

    setPlain ("power", 0.0f);
    editor->timerCallback();
    EXPECT_EQ (peak.level, 0.0f);
    EXPECT_EQ (power.level, 0.0f);

    setPlain ("power", 1.0f);
    editor->timerCallback();
    EXPECT_EQ (peak.level, 1.0f);
    EXPECT_EQ (power.level, 1.0f);
}

/** A processor that stores the program index it is given, and an editor opened on it. */
class EditorPrograms : public ::testing::Test
{
protected:
    /** Opens the editor on stored program `program`; returns its program box. */
    juce::ComboBox& open (int program = 0)
    {
        processor.stored = program;
        editor = std::make_unique<TarnwellEditor> (processor);
        return *dynamic_cast<juce::ComboBox*> (editor->getChildComponent (programBox));
    }

    juce::Component& child (Child c) { return *editor->getChildComponent (c); }

    StoredProgramProcessor processor;
    std::unique_ptr<TarnwellEditor> editor;
};

TEST_F (EditorPrograms, StepButtonsWrapAroundTheList)
{
    auto& box = open();
    auto& prev = child (programPrev);
    auto& next = child (programNext);

    EXPECT_EQ (box.getItemText (4), "05 PROG 4");

    // Each step loads the program once and tells the host once that the program changed.
    struct Row { int from; juce::Component* button; int to; };
    const Row rows[] = { { 0, &prev, 39 }, { 39, &next, 0 }, { 7, &next, 8 }, { 7, &prev, 6 } };
    for (const auto& r : rows)
    {
        processor.stored = r.from;
        processor.sets = 0;
        ProgramReports reports (processor);
        click (*r.button);
        EXPECT_EQ (processor.stored, r.to);
        EXPECT_EQ (processor.sets, 1);
        EXPECT_EQ (reports.count, 1);
        EXPECT_EQ (box.getSelectedId(), r.to + 1);
    }
}

TEST_F (EditorPrograms, AStoredProgramOutsideTheListStillStepsToAValidOne)
{
    auto& box = open();
    auto& prev = child (programPrev);
    auto& next = child (programNext);

    struct Row { int from; juce::Component* button; int to; };
    const Row rows[] = { { 57, &next, 0 }, { 57, &prev, 39 }, { -5, &next, 0 }, { -5, &prev, 39 },
                         { 40, &next, 0 }, { -1, &prev, 39 } };
    for (const auto& r : rows)
    {
        processor.stored = r.from;
        click (*r.button);
        EXPECT_EQ (processor.stored, r.to) << r.from;
        EXPECT_EQ (box.getSelectedId(), r.to + 1) << r.from;
    }
}

TEST_F (EditorPrograms, TimerShowsHostChangesAndSettlesOnAnUnknownProgram)
{
    auto& box = open();
    EXPECT_EQ (box.getSelectedId(), 1);

    // A host program change shows within one tick, without loading the program again or
    // reporting it back to the host.
    ProgramReports reports (processor);
    processor.stored = 12;
    processor.sets = 0;
    editor->timerCallback();
    EXPECT_EQ (box.getSelectedId(), 13);
    EXPECT_EQ (box.getText(), "13 PROG 12");
    EXPECT_EQ (processor.sets, 0);
    EXPECT_EQ (reports.count, 0);

    // An index that is not in the list shows an empty display, and the next ticks leave it so.
    processor.stored = 57;
    editor->timerCallback();
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (box.getText(), juce::String());

    struct ChangeCounter : juce::ComboBox::Listener
    {
        void comboBoxChanged (juce::ComboBox*) override { ++changes; }
        int changes = 0;
    } counter;
    box.addListener (&counter);
    const auto textBefore = box.getText();
    for (int i = 0; i < 3; ++i)
        editor->timerCallback();
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (box.getText(), textBefore);
    EXPECT_EQ (counter.changes, 0);
    EXPECT_EQ (processor.sets, 0);
    box.removeListener (&counter);
}

TEST_F (EditorPrograms, ChoosingAnItemLoadsThatProgram)
{
    auto& box = open();

    ProgramReports reports (processor);
    box.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (processor.stored, 4);
    EXPECT_EQ (processor.sets, 1);
    EXPECT_EQ (reports.count, 1);
    editor->timerCallback();
    EXPECT_EQ (box.getSelectedId(), 5);

    // Selecting the item already shown in code (not from the list) reports no change and loads
    // nothing.
    box.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (processor.sets, 1);
    EXPECT_EQ (reports.count, 1);
}

TEST_F (EditorPrograms, ChoosingTheShownItemFromTheListLoadsItAgain)
{
    auto& box = open (4);
    ASSERT_EQ (box.getSelectedId(), 5);

    // The shown item, then another: each choice loads its program once and reports it once.
    struct Row { int item, program, sets; };
    const Row rows[] = { { 5, 4, 1 }, { 5, 4, 2 }, { 9, 8, 3 }, { 9, 8, 4 } };
    ProgramReports reports (processor);
    for (const auto& r : rows)
    {
        chooseFromList (box, r.item);
        EXPECT_EQ (processor.stored, r.program) << r.item;
        EXPECT_EQ (processor.sets, r.sets) << r.item;
        EXPECT_EQ (reports.count, r.sets) << r.item;
        EXPECT_EQ (box.getSelectedId(), r.item);
    }
}

// The list reports a choice after it has closed; the display's timer may tick in between and
// must not put the old program back.
TEST_F (EditorPrograms, ATickBeforeAChoiceIsReportedKeepsTheChoice)
{
    auto& box = open (4);

    box.setSelectedId (9, juce::sendNotificationAsync);
    editor->timerCallback();
    EXPECT_EQ (box.getSelectedId(), 9);
    deliverPostedMessages();
    EXPECT_EQ (processor.stored, 8);
    EXPECT_EQ (processor.sets, 1);
    editor->timerCallback();
    EXPECT_EQ (box.getSelectedId(), 9);
}

// A fresh processor reports program 0 without having applied it; knobs moved after a program
// leave it the current one. Choosing the shown program from the list gives its values all the same.
TEST_F (EditorTest, TheShownProgramChosenFromTheListGivesItsValues)
{
    TarnwellProcessor program0, program6;
    program0.setCurrentProgram (0);
    program6.setCurrentProgram (6);
    auto& box = child<juce::ComboBox> (programBox);

    ASSERT_EQ (box.getSelectedId(), 1);
    ASSERT_NE (allValues (processor), allValues (program0));
    chooseFromList (box, 1);
    EXPECT_EQ (allValues (processor), allValues (program0));

    chooseFromList (box, 7);
    setPlain ("rate", 0.1f);
    setPlain ("tapeAge", 0.9f);
    ASSERT_NE (allValues (processor), allValues (program6));
    chooseFromList (box, 7);
    EXPECT_EQ (allValues (processor), allValues (program6));
    EXPECT_EQ (processor.getCurrentProgram(), 6);
}

TEST_F (EditorPrograms, OpensOnAStoredProgramOutsideTheListWithAnEmptyDisplay)
{
    auto& box = open (99);
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (processor.sets, 0);
}

namespace
{
juce::Image renderEditor (TarnwellEditor& editor)
{
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
}

using widgettest::samePixels;

bool isLitRed (juce::Colour c) { return c.getRed() > 200 && c.getRed() > c.getGreen() + 80; }
} // namespace

TEST_F (EditorTest, RendersTheFaceplateAndItsControlsIdentically)
{
    setPlain ("revType", 0.0f);
    editor->timerCallback();

    const auto image = renderEditor (*editor);
    ASSERT_EQ (image.getWidth(), 1356);
    ASSERT_EQ (image.getHeight(), 628);

    ASSERT_TRUE (widgettest::writePng (image, "editor.png"));

    // The baked faceplate is drawn at half scale over the whole window.
    EXPECT_EQ (image.getPixelAt (3, 3).getARGB(), 0xff0d0d0du);
    EXPECT_EQ (image.getPixelAt (1350, 620).getARGB(), 0xff0d0d0du);

    // "TANK 74" in the small reverb display: the T's top bar is lit, its bottom bar is a dim ghost.
    // The box's origin is at (1131, 203); the slant shifts the top row about 1.4 px to the right.
    EXPECT_TRUE (isLitRed (image.getPixelAt (1131 + 39, 203 + 9))) << image.getPixelAt (1170, 212).toString();
    const auto ghost = image.getPixelAt (1131 + 38, 203 + 21);
    EXPECT_LT (ghost.getRed(), 120) << ghost.toString();
    EXPECT_GT (ghost.getRed(), ghost.getGreen()) << ghost.toString();

    // The power lamp (centre 1154, 392) is lit red; the peak lamp (centre 146, 190) is dark.
    EXPECT_TRUE (isLitRed (image.getPixelAt (1154, 392))) << image.getPixelAt (1154, 392).toString();
    EXPECT_LT (image.getPixelAt (146, 190).getRed(), 150) << image.getPixelAt (146, 190).toString();

    EXPECT_TRUE (samePixels (image, renderEditor (*editor)));
}

TEST_F (EditorTest, TurningPowerOffDarkensThePowerLampOnScreen)
{
    editor->timerCallback();
    const auto lit = renderEditor (*editor).getPixelAt (1154, 392);
    setPlain ("power", 0.0f);
    editor->timerCallback();
    const auto dark = renderEditor (*editor).getPixelAt (1154, 392);
    EXPECT_TRUE (isLitRed (lit)) << lit.toString();
    EXPECT_LT (dark.getRed(), 150) << dark.toString();
}

// Hosts and windows that size the editor through its constrainer (the standalone window does,
// whatever size its window is forced to) find one size only: the faceplate and its controls stay
// where they were, pixel for pixel.
TEST_F (EditorTest, ASizeForcedThroughItsConstrainerLeavesItAsItWas)
{
    const auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 1356);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1356);
    EXPECT_EQ (constrainer->getMinimumHeight(), 628);
    EXPECT_EQ (constrainer->getMaximumHeight(), 628);

    editor->timerCallback();
    const auto image = renderEditor (*editor);
    std::vector<juce::Rectangle<int>> places;
    for (auto* c : editor->getChildren())
        places.push_back (c->getBounds());

    for (const auto forced : { juce::Rectangle<int> (0, 0, 1700, 950), juce::Rectangle<int> (0, 0, 900, 400),
                               juce::Rectangle<int> (0, 0, 1356, 950) })
    {
        editor->setBoundsConstrained (forced);
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1356, 628)) << forced.toString();
        for (int i = 0; i < editor->getNumChildComponents(); ++i)
            EXPECT_EQ (editor->getChildComponent (i)->getBounds(), places[(size_t) i]) << i;
        EXPECT_TRUE (samePixels (image, renderEditor (*editor))) << forced.toString();
    }
}
