/*
 * Draws and drives the three-position slide switch: a press maps its x to a third of the width and
 * writes that position, and paint places the thumb over the matching third of the slot from the
 * cached value. Both split the width into thirds, so the thumb is drawn where a press selects it.
 */
#include "editor/SlideSwitch.h"

#include "editor/SoftShadow.h"

SlideSwitch::SlideSwitch (juce::RangedAudioParameter& p)
    : ParamControl (p)
{
}

SlideSwitch::~SlideSwitch() = default;

void SlideSwitch::mouseDown (const juce::MouseEvent& e)
{
    // A zero width would divide by zero below, so the press is ignored.
    if (getWidth() <= 0)
        return;

    // Each third of the switch selects its position directly.
    const int position = juce::jlimit (0, 2, (int) ((float) e.x / (float) getWidth() * 3.0f));
    // The position is x / width × 3 clamped to 0..2 and written as the denormalised choice index:
    // on a 90 px switch a press at x = 50 gives 1.67, truncated to 1, the middle.
    attachment.setValueAsCompleteGesture ((float) position);
}

void SlideSwitch::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    const float H = (float) getHeight();
    const float sw = juce::jmax (0.0f, W - 4.0f);
    const float sh = juce::jmax (0.0f, H - 8.0f);
    const juce::Rectangle<float> slot (2.0f, 4.0f, sw, sh);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
    g.drawRoundedRectangle (slot.translated (0.0f, 1.2f), 2.0f, 1.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff000000), 2.0f, 4.0f,
                                             juce::Colour (0xff1e1d1b), 2.0f, 4.0f + sh, false));
    g.fillRoundedRectangle (slot, 2.0f);

    const float tw = sw / 3.0f;
    // The thumb is a third of the slot wide and moves one third per step; it is grown 2 px
    // sideways and 3 px up and down so it overhangs the slot.
    const auto thumb = juce::Rectangle<float> (2.0f + (float) value * tw, 4.0f, tw, sh).expanded (2.0f, 3.0f);
    juce::Path thumbPath;
    thumbPath.addRoundedRectangle (thumb, 2.5f);

    softShadow (g, thumbPath, 1.5f, 2.0f, 4, 0.7f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff6f6c66), thumb.getX(), thumb.getY(),
                                             juce::Colour (0xff2a2826), thumb.getRight(), thumb.getBottom(), false));
    g.fillPath (thumbPath);

    const float ridgeBottom = thumb.getBottom() - 2.0f;
    for (float x = thumb.getX() + 3.0f; x < thumb.getRight() - 2.0f; x += 2.6f)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x38));
        g.drawLine (x, 3.0f, x, ridgeBottom, 0.8f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x73));
        g.drawLine (x + 1.1f, 3.0f, x + 1.1f, ridgeBottom, 0.8f);
    }

    const float left = thumb.getX() + 2.0f;
    const float right = thumb.getRight() - 2.0f;
    if (left < right)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x40));
        g.drawHorizontalLine (2, left, right);
    }

    g.setColour (juce::Colours::black);
    g.strokePath (thumbPath, juce::PathStrokeType (0.9f));
}
