/*
 * Draws the arrow step button and turns a press followed by a release inside it into one onClick
 * call. Press, release, enter and exit each repaint, so paint's hover brightness and sunken face
 * follow the mouse; the arrow's direction is fixed at construction.
 */
#include "editor/StepButton.h"

#include "editor/SoftShadow.h"

StepButton::StepButton (bool pointsRight)
    : right (pointsRight)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

StepButton::~StepButton() = default;

void StepButton::mouseEnter (const juce::MouseEvent&) { repaint(); }

void StepButton::mouseExit (const juce::MouseEvent&) { repaint(); }

void StepButton::mouseDown (const juce::MouseEvent&)
{
    pressed = true;
    repaint();
}

void StepButton::mouseUp (const juce::MouseEvent& e)
{
    // pressed is cleared before onClick runs, so the face is drawn raised again whatever the
    // callback does.
    pressed = false;
    repaint();

    // Dragging off the button before letting go cancels the click.
    if (contains (juce::Point<float> ((float) e.x, (float) e.y)) && onClick)
        onClick();
}

void StepButton::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    const juce::Rectangle<float> ring (2.0f, 2.0f, juce::jmax (w - 4.0f, 0.0f), juce::jmax (h - 4.0f, 0.0f));
    juce::Path ringPath;
    ringPath.addRoundedRectangle (ring, 4.0f);

    softShadow (g, ringPath, 1.0f, 2.0f, 4, 0.5f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe8e8e4), 2.0f, 2.0f,
                                             juce::Colour (0xff7a7a76), 2.0f, 2.0f + ring.getHeight(), false));
    g.fillPath (ringPath);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
    g.strokePath (ringPath, juce::PathStrokeType (0.8f));

    // While held, the face drops 1 px and its top darkens; the arrow is centred from face.getY(),
    // so it sinks with the face.
    const juce::Rectangle<float> face (5.0f, pressed ? 6.0f : 5.0f,
                                       juce::jmax (ring.getWidth() - 6.0f, 0.0f),
                                       juce::jmax (ring.getHeight() - 6.0f, 0.0f));
    g.setGradientFill (juce::ColourGradient (juce::Colour (pressed ? 0xff151515 : 0xff3a3a3a), 5.0f, face.getY(),
                                             juce::Colour (0xff050505), 5.0f, face.getY() + face.getHeight(), false));
    g.fillRoundedRectangle (face, 3.0f);

    // The arrow scales with the face: on a 30 px high button the ring is 26 px and the face 20 px,
    // so s = 5.2, with the tip 5.2 px ahead of centre and the base 4.16 px behind.
    const float s = 0.26f * face.getHeight();
    const float cx = 5.0f + 0.5f * face.getWidth();
    const float cy = face.getY() + 0.5f * face.getHeight();
    const float d = right ? s : -s;

    juce::Path arrow;
    arrow.addTriangle (cx + d, cy, cx - 0.8f * d, cy - s, cx - 0.8f * d, cy + s);
    g.setColour (juce::Colour (0xfff4f3ee).withAlpha (isMouseOver() ? 1.0f : 0.85f));
    g.fillPath (arrow);
}
