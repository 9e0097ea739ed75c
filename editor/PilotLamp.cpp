/*
 * Draws a jewel lamp around the component's centre: an optional red halo scaled by level, a chrome
 * bezel of radius 10.5, a lens of radius 7 whose colour follows level, and a fixed specular
 * highlight.
 */
#include "editor/PilotLamp.h"

#include "editor/Deck.h"

PilotLamp::PilotLamp()
{
    setInterceptsMouseClicks (false, false);
}

void PilotLamp::paint (juce::Graphics& g)
{
    const float cx = (float) getWidth() / 2.0f;
    const float cy = (float) getHeight() / 2.0f;

    // A barely lit lamp casts no visible halo; skip it rather than fill with an invisible colour.
    if (level > 0.05f)
    {
        // The halo fades from 0.55 times level opacity at the centre to transparent at radius
        // 22.4, so a fully lit lamp's centre is 55 percent opaque.
        g.setGradientFill (juce::ColourGradient (Deck::ledRed.withAlpha (juce::jlimit (0.0f, 1.0f, 0.55f * level)), cx, cy,
                                                 Deck::ledRed.withAlpha (0.0f), cx + 22.4f, cy, true));
        g.fillEllipse (cx - 22.4f, cy - 22.4f, 44.8f, 44.8f);
    }

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe0deda), cx - 11.0f, cy - 11.0f,
                                             juce::Colour (0xff4c4a46), cx + 11.0f, cy + 11.0f, false));
    g.fillEllipse (cx - 10.5f, cy - 10.5f, 21.0f, 21.0f);

    // At level 0 the lens is the dark red base, at 1 it is LED red; the bright stop is brightened
    // by 0.3 up to 1.0 as level rises.
    const auto base = juce::Colour (0xff4a0c08).interpolatedWith (Deck::ledRed, level);
    const auto bright = base.brighter (0.3f + 0.7f * level);
    const auto dark = base.darker (0.5f);
    // The gradient's centre sits up and left of the lens centre, so the lens looks lit from the
    // top left.
    g.setGradientFill (juce::ColourGradient (bright, cx - 2.1f, cy - 2.8f, dark, cx + 7.0f, cy + 7.0f, true));
    g.fillEllipse (cx - 7.0f, cy - 7.0f, 14.0f, 14.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
    // A small fixed highlight up and left of centre, drawn at every level.
    g.fillEllipse (cx - 3.85f, cy - 4.55f, 4.2f, 3.15f);
}
