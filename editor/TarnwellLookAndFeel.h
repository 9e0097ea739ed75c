#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

/** The editor's look: dark pop-up menus with a green frame, a plain dark value bubble, combo boxes
    drawn as red fourteen-segment LED displays, and every rotary slider drawn as a spun-metal knob
    with a knurled body. Everything else is LookAndFeel_V4's.

    Holds no state: every drawing call depends only on its arguments, the widget and the palette.
    Message thread only. */
class TarnwellLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TarnwellLookAndFeel();
    ~TarnwellLookAndFeel() override;

    void drawBubble (juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                     const juce::Rectangle<float>& body) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    /** Draws the box as an LED display of its text in upper case ("--" when empty). A box with the
        component property "small" set gets narrower margins. No arrow is drawn. */
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX,
                       int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    /** Hides the box's own label: the LED display is the only rendering of the text. */
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;

    /** Lit segments of one display character (upper-cased first); 0 for characters it cannot show. */
    static std::uint32_t segmentMask (juce::juce_wchar c);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnwellLookAndFeel)
};
