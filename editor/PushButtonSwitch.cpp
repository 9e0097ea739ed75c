/*
 * Draws and drives the latching foot switch: a press writes the opposite of the cached parameter
 * value as one gesture, and paint reads that value to pick the lit or dark look. The cap, LED and
 * highlight shift by one press amount while the bezel stays put.
 */
#include "editor/PushButtonSwitch.h"

#include "editor/Deck.h"
#include "editor/SoftShadow.h"

#include <cmath>

PushButtonSwitch::PushButtonSwitch (juce::RangedAudioParameter& p)
    : ParamControl (p)
{
}

PushButtonSwitch::~PushButtonSwitch() = default;

void PushButtonSwitch::mouseDown (const juce::MouseEvent&)
{
    // Nonzero counts as on, so the press writes 0 then and 1 otherwise; nothing is repainted here,
    // because the change arrives back through the attachment.
    attachment.setValueAsCompleteGesture (value != 0 ? 0.0f : 1.0f);
}

void PushButtonSwitch::paint (juce::Graphics& g)
{
    const juce::Point<float> c ((float) getWidth() / 2.0f, (float) getHeight() / 2.0f);
    // Cap radius is 0.26 of the smaller side and the bezel adds 4 px: a 50 px square gives r = 13
    // and a 34 px wide bezel.
    const float r = 0.26f * (float) juce::jmin (getWidth(), getHeight());
    const bool on = (value == 1);
    // A latched switch sits lower in its bezel.
    const float press = on ? 1.5f : 0.0f;

    const float rb = r + 4.0f;
    juce::Path bezel;
    bezel.addEllipse (c.x - rb, c.y - rb, 2.0f * rb, 2.0f * rb);
    softShadow (g, bezel, 1.5f, 2.5f, 6, 0.6f);

    // Knurling: narrow ring segments whose grey follows a light from the upper left.
    for (int i = 0; i < 72; ++i)
    {
        // Steps are 2π/72 ≈ 0.087 rad but each segment spans 0.1 rad, so neighbours overlap and no
        // gaps show; the grey runs from 0.3 to 0.98.
        const float a = (float) i * juce::MathConstants<float>::twoPi / 72.0f;
        const float v = 0.5f + 0.5f * std::cos (a + 0.75f);
        juce::Path segment;
        segment.addPieSegment (c.x - r - 4.0f, c.y - r - 4.0f, 2.0f * rb, 2.0f * rb, a, a + 0.1f, r / rb);
        g.setColour (juce::Colour::greyLevel (0.3f + 0.68f * v));
        g.fillPath (segment);
    }

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff5a5a58), c.x - 0.5f * r, c.y - 0.6f * r + press,
                                             juce::Colour (0xff070707), c.x + r, c.y + r, true));
    g.fillEllipse (c.x - r, c.y - r + 0.4f * press, 2.0f * r, 2.0f * r);

    const auto lamp = juce::Colour (0xff3a0806).interpolatedWith (Deck::ledRed, on ? 1.0f : 0.0f);

    if (on)
    {
        g.setGradientFill (juce::ColourGradient (Deck::ledRed.withAlpha ((juce::uint8) 0x80), c.x, c.y,
                                                 Deck::ledRed.withAlpha ((juce::uint8) 0), c.x + 2.0f * r, c.y, true));
        g.fillEllipse (c.x - 2.0f * r, c.y - 2.0f * r, 4.0f * r, 4.0f * r);
    }

    const float r2 = 0.38f * r;
    g.setGradientFill (juce::ColourGradient (lamp.brighter (on ? 0.9f : 0.2f), c.x - 0.3f * r2, c.y - 0.4f * r2 + press,
                                             lamp.darker (0.4f), c.x + r2, c.y + r2, true));
    g.fillEllipse (c.x - r2, c.y - r2 + 0.4f * press, 2.0f * r2, 2.0f * r2);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x59));
    g.fillEllipse (c.x - 0.55f * r, c.y - 0.7f * r + 0.4f * press, 0.55f * r, 0.3f * r);
}
