/*
 * Checks the editor's switch widgets against a TarnwellProcessor's parameters. Each widget must
 * read its parameter when it is built, follow later parameter and program changes, and turn a
 * mouse press into one begin, set, end gesture that a host listener can see. HostLog records those
 * host-side events in order. Small helpers fetch parameters, set plain values and build levers.
 * Rendering tests draw widgets to images, save them as PNGs and check pixels or mean brightness at
 * points worked out from the lever and slot geometry.
 */
#include "editor/BatToggle.h"
#include "editor/PushButtonSwitch.h"
#include "editor/SlideSwitch.h"
#include "engine/PluginProcessor.h"
#include "tests/plugin/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace widgettest;

namespace
{
/** What a host hears of parameter edits: gestures and value changes, in order. */
struct HostLog final : juce::AudioProcessorListener
{
    // The log adds itself as a listener here and removes itself in the destructor, so it must be
    // declared after the processor it watches and sees only events that happen after it is built.
    explicit HostLog (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostLog() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override
    {
        // Three decimals make the text fixed, so whole event lists compare as strings; a
        // normalised 1 is written as "1.000".
        events.push_back ("set " + std::to_string (index) + " " + juce::String (v, 3).toStdString());
    }
    // Only gestures and value changes matter to these tests, so processor-wide changes are
    // ignored.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ("begin " + std::to_string (index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ("end " + std::to_string (index));
    }

    /** The events of one complete gesture that sets parameter p to the normalised value v. */
    static std::vector<std::string> gesture (const juce::RangedAudioParameter& p, float v)
    {
        // Uses the parameter's own index, so the expected strings match exactly what the listener
        // callbacks record.
        const auto i = std::to_string (p.getParameterIndex());
        return { "begin " + i, "set " + i + " " + juce::String (v, 3).toStdString(), "end " + i };
    }

    juce::AudioProcessor& processor;
    std::vector<std::string> events;
};

// Looks the id up in the processor's tree; if it is missing, the non-fatal expectation reports the
// id in the failure.
juce::RangedAudioParameter& parameter (TarnwellProcessor& p, const char* id)
{
    auto* param = p.apvts.getParameter (id);
    EXPECT_NE (param, nullptr) << id;
    return *param;
}

// Converts a plain value such as outLevel position 2 to the normalised range before notifying, so
// widgets and HostLog both hear it like any other edit.
void setPlain (juce::RangedAudioParameter& p, float value)
{
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

std::unique_ptr<BatToggle> makeBat (juce::RangedAudioParameter& p, bool horizontal, int w, int h)
{
    auto bat = std::make_unique<BatToggle> (p);
    bat->horizontal = horizontal;
    bat->setBounds (0, 0, w, h);
    return bat;
}

/** Sample point on the lever's axis, 0.65 of the way from the mount's centre to the tip. */
juce::Point<int> onLever (float cx, float cy, float tx, float ty)
{
    // Truncates to whole pixels; for mount (30, 42) and tip (33.3, 12.96) this gives (32, 23), and
    // with tip y 71.04 it gives (32, 60).
    return { (int) (cx + 0.65f * (tx - cx)), (int) (cy + 0.65f * (ty - cy)) };
}

bool chromeAt (const juce::Image& img, juce::Point<int> p)
{
    const auto c = img.getPixelAt (p.x, p.y);
    // A pixel counts as chrome only if it is fully opaque and its minChannel value is above 150.
    return c.getAlpha() == 255 && minChannel (c) > 150;
}
} // namespace

TEST (SwitchTest, TakeTheParameterValueBeforeTheFirstPaint)
{
    TarnwellProcessor proc;
    BatToggle power (parameter (proc, "power"));
    BatToggle echo (parameter (proc, "echoSend"));
    BatToggle dry (parameter (proc, "dry"));
    SlideSwitch level (parameter (proc, "outLevel"));
    PushButtonSwitch cancel (parameter (proc, "cancel"));

    // Power, echoSend and dry start on, the slide starts in its middle position and cancel starts
    // unlatched; a new lever is vertical with on on the left.
    EXPECT_EQ (power.value, 1);
    EXPECT_EQ (echo.value, 1);
    EXPECT_EQ (dry.value, 1);
    EXPECT_EQ (level.value, 1);
    EXPECT_EQ (cancel.value, 0);
    EXPECT_FALSE (power.horizontal);
    EXPECT_TRUE (power.onIsLeft);
}

TEST (SwitchTest, EachPressTogglesInOneCompleteGesture)
{
    using Make = std::function<std::unique_ptr<ParamControl> (juce::RangedAudioParameter&)>;
    // Each row gives a parameter id, a factory for its widget and the value the widget should show
    // at start.
    struct Row { const char* id; Make make; int start; };
    const Row rows[] = {
        { "power", [] (auto& p) { return std::make_unique<BatToggle> (p); }, 1 },
        { "echoSend", [] (auto& p) { return std::make_unique<BatToggle> (p); }, 1 },
        { "dry", [] (auto& p) { return std::make_unique<BatToggle> (p); }, 1 },
        { "cancel", [] (auto& p) { return std::make_unique<PushButtonSwitch> (p); }, 0 },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.id);
        TarnwellProcessor proc;
        auto& p = parameter (proc, r.id);
        auto widget = r.make (p);
        widget->setBounds (0, 0, 60, 60);
        HostLog log (proc);

        ASSERT_EQ (widget->value, r.start);
        // Two presses flip the value and then restore the starting value; for a start of 1, the
        // expected values are 0 and then 1.
        for (const int expected : { 1 - r.start, r.start })
        {
            log.events.clear();
            widget->mouseDown (mouseAt (*widget, 5.0f, 50.0f));
            EXPECT_EQ (log.events, HostLog::gesture (p, (float) expected));
            // Rounds the stored parameter back to plain units, so the parameter itself is checked
            // and not only the widget's copy.
            EXPECT_EQ (juce::roundToInt (p.convertFrom0to1 (p.getValue())), expected);
            EXPECT_EQ (widget->value, expected);
        }
    }
}

TEST (SwitchTest, SlideSwitchPressSelectsTheThirdUnderTheMouse)
{
    TarnwellProcessor proc;
    auto& p = parameter (proc, "outLevel");
    SlideSwitch slide (p);
    slide.setBounds (0, 0, 96, 30);
    HostLog log (proc);

    struct Row { int x; int position; };
    // A width of 96 splits into thirds of 32: x 0 to 31 selects 0, 32 to 63 selects 1 and 64 to 95
    // selects 2; presses outside the bounds, at -4 or 130, clamp to the nearest end.
    const Row rows[] = { { 0, 0 }, { 31, 0 }, { 32, 1 }, { 63, 1 }, { 64, 2 }, { 95, 2 }, { -4, 0 }, { 130, 2 } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.x);
        // Starts one step away so the first press must change something; for position 2 the
        // parameter starts at 0.
        setPlain (p, (float) ((r.position + 1) % 3));
        log.events.clear();

        slide.mouseDown (mouseAt (slide, (float) r.x, 15.0f));
        EXPECT_EQ (log.events, HostLog::gesture (p, p.convertTo0to1 ((float) r.position)));
        EXPECT_EQ (slide.value, r.position);

        // Pressing the position already selected tells the host nothing.
        log.events.clear();
        slide.mouseDown (mouseAt (slide, (float) r.x, 15.0f));
        EXPECT_TRUE (log.events.empty());
        EXPECT_EQ (slide.value, r.position);
    }
}

TEST (SwitchTest, ParameterChangesMoveTheWidgets)
{
    TarnwellProcessor proc;
    auto& power = parameter (proc, "power");
    auto& level = parameter (proc, "outLevel");
    auto& cancel = parameter (proc, "cancel");
    BatToggle bat (power);
    SlideSwitch slide (level);
    PushButtonSwitch foot (cancel);

    setPlain (power, 0.0f);
    setPlain (level, 2.0f);
    setPlain (cancel, 1.0f);
    // Setting a parameter directly moves each widget without any mouse input.
    EXPECT_EQ (bat.value, 0);
    EXPECT_EQ (slide.value, 2);
    EXPECT_EQ (foot.value, 1);

    // A program change reaches the switches the same way.
    proc.setCurrentProgram (0);
    // Program 0's values are not fixed here, so each widget is compared with its parameter's
    // current plain value.
    EXPECT_EQ (bat.value, juce::roundToInt (power.convertFrom0to1 (power.getValue())));
    EXPECT_EQ (slide.value, juce::roundToInt (level.convertFrom0to1 (level.getValue())));
    EXPECT_EQ (foot.value, juce::roundToInt (cancel.convertFrom0to1 (cancel.getValue())));
}

TEST (SwitchTest, DestroyedWidgetNoLongerListens)
{
    TarnwellProcessor proc;
    auto& p = parameter (proc, "power");
    {
        BatToggle bat (p);
        EXPECT_EQ (bat.value, 1);
    }
    // Edits after the widget is destroyed must reach no listener that belongs to it; the parameter
    // still stores the last value.
    setPlain (p, 0.0f);
    setPlain (p, 1.0f);
    EXPECT_EQ (p.getValue(), 1.0f);
}

TEST (SwitchTest, PowerLeverPointsUpWhenOn)
{
    TarnwellProcessor proc;
    auto& p = parameter (proc, "power");
    auto bat = makeBat (p, false, 60, 84);

    // Mount centre (30, 42); tip (33.3, 12.96) when on, (33.3, 71.04) when off.
    const auto up = onLever (30.0f, 42.0f, 33.3f, 12.96f);
    const auto down = onLever (30.0f, 42.0f, 33.3f, 71.04f);

    const auto on = render (*bat);
    savePng (on, "power-on");
    // When on, the sample point on the raised lever is chrome and the lowered one is not.
    EXPECT_TRUE (chromeAt (on, up));
    EXPECT_FALSE (chromeAt (on, down));
    // Rendering again without a change must give identical pixels, so drawing keeps no hidden
    // state.
    EXPECT_TRUE (samePixels (on, render (*bat)));

    setPlain (p, 0.0f);
    const auto off = render (*bat);
    savePng (off, "power-off");
    EXPECT_FALSE (chromeAt (off, up));
    EXPECT_TRUE (chromeAt (off, down));

    setPlain (p, 1.0f);
    // Returning to on must reproduce the first image exactly.
    EXPECT_TRUE (samePixels (on, render (*bat)));
}

TEST (SwitchTest, HorizontalLeverPointsToTheSideOfItsValue)
{
    // Mount centre (48, 28); tip (48 -/+ 27.972, 46.9).
    const auto left = onLever (48.0f, 28.0f, 20.028f, 46.9f);
    // With a factor of 0.65, the sample points are (29, 40) on the left and (66, 40) on the right.
    const auto right = onLever (48.0f, 28.0f, 75.972f, 46.9f);

    struct Row { float value; bool onIsLeft; bool pointsLeft; const char* name; };
    // The lever points left when the value matches onIsLeft: on and onIsLeft, or off and not
    // onIsLeft. Otherwise it points right.
    const Row rows[] = {
        { 1.0f, true, true, "echo-echo" },
        { 0.0f, true, false, "echo-normal" },
        { 1.0f, false, false, "echo-on-right" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        TarnwellProcessor proc;
        auto& p = parameter (proc, "echoSend");
        setPlain (p, r.value);
        auto bat = makeBat (p, true, 96, 56);
        // Changes onIsLeft after building, before the only render, so the drawing must read the
        // flag at paint time.
        bat->onIsLeft = r.onIsLeft;
        const auto img = render (*bat);
        savePng (img, r.name);
        EXPECT_EQ (chromeAt (img, left), r.pointsLeft);
        EXPECT_EQ (chromeAt (img, right), ! r.pointsLeft);
    }
}

TEST (SwitchTest, SlideThumbSitsInItsThird)
{
    TarnwellProcessor proc;
    auto& p = parameter (proc, "outLevel");
    SlideSwitch slide (p);
    slide.setBounds (0, 0, 96, 30);
    const char* names[] = { "slide-h", "slide-m", "slide-l" };

    for (int position = 0; position < 3; ++position)
    {
        SCOPED_TRACE (position);
        setPlain (p, (float) position);
        const auto img = render (slide);
        savePng (img, names[position]);
        EXPECT_TRUE (samePixels (img, render (slide)));

        // The thumb is lighter than the empty slot around it.
        float mean[3];
        for (int third = 0; third < 3; ++third)
            mean[third] = meanBrightness (img, { 2 + third * 31 + 8, 8, 14, 14 });
        for (int third = 0; third < 3; ++third)
        {
            if (third != position)
            {
                // The selected third must be more than 15 brightness units brighter than each
                // empty third.
                EXPECT_GT (mean[position], mean[third] + 15.0f) << "third " << third;
            }
        }
    }
}

TEST (SwitchTest, FootSwitchLedLightsWhenLatched)
{
    TarnwellProcessor proc;
    auto& p = parameter (proc, "cancel");
    PushButtonSwitch foot (p);
    foot.setBounds (0, 0, 56, 56);

    const auto off = render (foot);
    savePng (off, "cancel-off");
    // A press at the centre latches cancel to 1; the assertion stops the test if it did not.
    foot.mouseDown (mouseAt (foot, 28.0f, 28.0f));
    ASSERT_EQ (foot.value, 1);
    const auto on = render (foot);
    savePng (on, "cancel-on");
    EXPECT_TRUE (samePixels (on, render (foot)));

    // The lens, a little below the centre; the glow reaches past the bezel (radius 18.56).
    const auto lensOff = off.getPixelAt (28, 29);
    const auto lensOn = on.getPixelAt (28, 29);
    // Unlit, the lens is dark; lit, it is bright red, with red exceeding green by more than 60.
    EXPECT_LT (lensOff.getRed(), 120);
    EXPECT_GT (lensOn.getRed(), 200);
    EXPECT_GT (lensOn.getRed(), lensOn.getGreen() + 60);
    // (3, 28) lies 25 pixels left of centre, outside the 18.56 bezel radius, so only the glow can
    // colour it. It is transparent when off and reddish when on.
    EXPECT_EQ (off.getPixelAt (3, 28).getAlpha(), 0);
    EXPECT_GT (on.getPixelAt (3, 28).getAlpha(), 0);
    EXPECT_GT (on.getPixelAt (3, 28).getRed(), on.getPixelAt (3, 28).getGreen());
}
