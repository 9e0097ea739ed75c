/*
 * Paints the whole meter on every call from the component's size and the public needle value, in a
 * fixed order. The case comes first, with its shadow, bezel and four screws. Then come the backlit
 * window, the two-colour arc, the ticks and numerals from kVuScale, and the fixed lettering. Then,
 * clipped to the window, it draws the needle, the pivot cap and the glass effects, and last the
 * window outline over everything. scaleAngle places the marks, and the needle uses the same
 * mapping in position units, so a needle at (vu + 20) / 23 points at that mark.
 */
#include "editor/VuMeter.h"

#include "editor/SoftShadow.h"
#include "editor/TarnwellFonts.h"
#include "editor/VuScale.h"

#include <cmath>

namespace
{
const juce::Colour kScaleGreen { 0xff6eb18c };
const juce::Colour kScaleRed { 0xffcf5236 };

/** Scale reading in VU to the needle angle: radians clockwise from straight up. */
float scaleAngle (float vu)
{
    // -20 VU maps to -0.6 rad and +3 VU to +0.6 rad, so the scale spans 1.2 rad; 0 VU lands 20/23
    // of the way along, about 0.44 rad right of vertical.
    return ((vu + 20.0f) / 23.0f) * 1.2f - 0.6f;
}

/** The point at distance k from the pivot along angle a. */
juce::Point<float> along (float px, float py, float k, float a)
{
    // Screen y grows downwards, hence the negated cosine: angle 0 gives the point k straight above
    // the pivot, and positive angles lean right.
    return { px + k * std::sin (a), py + k * -std::cos (a) };
}
} // namespace

VuMeter::VuMeter()
{
    setInterceptsMouseClicks (false, false);
}

void VuMeter::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    // Every size is floored at zero, so a component smaller than the margins paints empty shapes
    // rather than negative ones; at 222 x 120 this gives W 218, H 116, FW 212, FH 110, Ww 194, Wh
    // 94.
    const float W = juce::jmax (0.0f, w - 4.0f);
    const float H = juce::jmax (0.0f, h - 4.0f);
    const float FW = juce::jmax (0.0f, W - 6.0f);
    const float FH = juce::jmax (0.0f, H - 6.0f);
    const float Ww = juce::jmax (0.0f, W - 24.0f);
    const float Wh = juce::jmax (0.0f, H - 22.0f);
    const juce::Rectangle<float> window (14.0f, 13.0f, Ww, Wh);

    // The pivot sits below the window so that only the upper part of the needle's swing shows.
    const float px = 14.0f + Ww / 2.0f;
    // At 222 x 120 the pivot is at (111, 163.4), about 56 px below the window's bottom edge at
    // 107, and rN is about 142.9, so an upright needle's tip at 0.95 rN reaches y 27.7.
    const float py = 13.0f + 1.6f * Wh;
    const float rN = 1.52f * Wh;

    // ---- case ----
    juce::Path casePath;
    // The case path is built once because both the shadow and the gradient fill use it.
    casePath.addRoundedRectangle (2.0f, 2.0f, W, H, 7.0f);

    // Eight passes of black at alpha 36/255.
    softShadow (g, casePath, 3.0f, 5.0f, 8, 0.706f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe4e1d9), 2.0f, 2.0f,
                                             juce::Colour (0xff36342f), W + 2.0f, H + 2.0f, false));
    g.fillPath (casePath);

    {
        // The bezel sits 3 px inside the case on every side: the case starts at 2, the bezel at 5,
        // and FW = W - 6 takes the same margin off the far side.
        juce::ColourGradient bezel (juce::Colour (0xff9c9c99), 5.0f, 5.0f,
                                    juce::Colour (0xffe4e4e1), 5.0f + FW, 5.0f + FH, false);
        bezel.addColour (0.5, juce::Colour (0xffcfcfcc));
        g.setGradientFill (bezel);
        g.fillRoundedRectangle (5.0f, 5.0f, FW, FH, 5.0f);
    }

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xb2));
    g.drawRoundedRectangle (2.0f, 2.0f, W, H, 7.0f, 1.0f);

    // The screws are placed from FW and FH, so they follow the component's size; each one is a
    // disc lit from its top-left with a dark slot line across it.
    const juce::Point<float> screws[] = { { 11.0f, 11.0f }, { FW - 1.0f, 11.0f }, { 11.0f, FH - 1.0f }, { FW - 1.0f, FH - 1.0f } };
    for (const auto& sc : screws)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colours::white, sc.x - 2.0f, sc.y - 2.0f,
                                                 juce::Colour (0xff555553), sc.x + 2.0f, sc.y + 2.0f, false));
        g.fillEllipse (sc.x - 2.6f, sc.y - 2.6f, 5.2f, 5.2f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
        g.drawLine (sc.x - 1.8f, sc.y, sc.x + 1.8f, sc.y, 0.8f);
    }

    // ---- window and scale ----
    g.setColour (juce::Colour (0xff070707));
    // A darker frame 2 px wider on each side than the window, which starts at (14, 13).
    g.fillRoundedRectangle (12.0f, 11.0f, Ww + 4.0f, Wh + 4.0f, 3.0f);

    g.setColour (juce::Colour (0xff0a0a0a));
    g.fillRoundedRectangle (window, 2.0f);

    // A radial glow (last argument true) centred 4 px below the window's bottom edge fades out at
    // 0.15 Wh from the top, so the window looks lit from below.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x40ffc77a), px, 13.0f + Wh + 4.0f,
                                             juce::Colours::transparentBlack, px, 13.0f + 0.15f * Wh, true));
    g.fillRoundedRectangle (window, 2.0f);

    {
        const float arcRadius = 0.8f * rN;
        const juce::PathStrokeType arcStroke (2.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

        juce::Path green;
        // Both arcs lie at 0.8 rN, where the ticks begin; green runs from -20 to 0 VU, and red
        // runs from 0 to +3 with a heavier stroke. Butt caps make the two meet end to end at 0 VU.
        green.addCentredArc (px, py, arcRadius, arcRadius, 0.0f, scaleAngle (-20.0f), scaleAngle (0.0f), true);
        g.setColour (kScaleGreen);
        g.strokePath (green, arcStroke);

        juce::Path red;
        red.addCentredArc (px, py, arcRadius, arcRadius, 0.0f, scaleAngle (0.0f), scaleAngle (3.0f), true);
        g.setColour (kScaleRed);
        g.strokePath (red, juce::PathStrokeType (5.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    const auto& fonts = TarnwellFonts::get();
    g.setFont (fonts.label (10.5f));
    for (const auto& mark : kVuScale)
    {
        const float a = scaleAngle (mark.vu);
        // The 0 VU mark stays green; only marks strictly above 0 are red.
        g.setColour (mark.vu > 0.0f ? kScaleRed : kScaleGreen);
        const auto inner = along (px, py, 0.8f * rN, a);
        const auto outer = along (px, py, 0.9f * rN, a);
        g.drawLine (inner.x, inner.y, outer.x, outer.y, 1.3f);

        // An empty label is a tick-only mark (-2, -1, +1, +2); numerals are centred at 0.99 rN,
        // just beyond the tick ends at 0.9 rN.
        if (mark.label[0] != 0)
            g.drawText (mark.label, juce::Rectangle<float> (22.0f, 12.0f).withCentre (along (px, py, 0.99f * rN, a)),
                        juce::Justification::centred, true);
    }

    g.setColour (kScaleGreen);
    g.setFont (fonts.label (19.0f));
    g.drawText ("VU", juce::Rectangle<float> (60.0f, 22.0f).withCentre ({ px, 13.0f + 0.5f * Wh }),
                juce::Justification::centred, false);

    g.setColour (kScaleRed);
    g.setFont (fonts.label (10.0f));
    g.drawText ("Brackwood", juce::Rectangle<float> (90.0f, 12.0f).withCentre ({ px, 13.0f + 0.69f * Wh }),
                juce::Justification::centred, false);

    g.setColour (juce::Colour (0xd9cf5236));
    g.fillRect (20.0f, 19.0f, 14.0f, 6.0f);

    // ---- behind the glass: nothing here may leave the window ----
    {
        // The saved state restores the clip when this block ends, so the outline after it is drawn
        // unclipped; the clip takes whole pixels, hence the rounding of the window.
        juce::Graphics::ScopedSaveState clipState (g);
        g.reduceClipRegion (window.toNearestInt());

        // The mapping of scaleAngle in position units: 20/23 gives the 0 VU angle, and 1.05 swings
        // to 0.66 rad, just past the +3 mark.
        const float n = needle * 1.2f - 0.6f;
        const auto tip = along (px, py, 0.95f * rN, n);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x8c));
        // The shadow is drawn first, offset 4 px right and 2 to 3 px down, so the needle lies over
        // it.
        g.drawLine (px + 4.0f, py + 2.0f, tip.x + 4.0f, tip.y + 3.0f, 1.8f);
        g.setColour (juce::Colour (0xfff4ecd8));
        g.drawLine (px, py, tip.x, tip.y, 1.3f);

        // The cap is centred on px with its middle on the window's bottom edge, so the clip leaves
        // only its upper half visible.
        const juce::Rectangle<float> pivot (px - 0.208f * Wh, 13.0f + Wh - 0.13f * Wh, 0.416f * Wh, 0.26f * Wh);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2c2c2a), px, 13.0f + Wh - 0.13f * Wh,
                                                 juce::Colour (0xff050505), px, 13.0f + Wh, false));
        g.fillEllipse (pivot);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1f));
        g.drawEllipse (pivot, 0.8f);

        // Inner shadows darken only the top 12 px and the left 10 px of the glass.
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 0xbf), 14.0f, 13.0f,
                                                 juce::Colours::transparentBlack, 14.0f, 25.0f, false));
        g.fillRect (14.0f, 13.0f, Ww, 12.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 0x8c), 14.0f, 13.0f,
                                                 juce::Colours::transparentBlack, 24.0f, 13.0f, false));
        g.fillRect (14.0f, 13.0f, 10.0f, Wh);

        // A thin crescent of glare between 0.1 Wh and 0.22 Wh at the sides, with both edges bowed
        // upwards by quadratic curves through px.
        juce::Path glare;
        glare.startNewSubPath (14.0f, 13.0f + 0.1f * Wh);
        glare.quadraticTo (px, 13.0f - 0.05f * Wh, 14.0f + Ww, 13.0f + 0.1f * Wh);
        glare.lineTo (14.0f + Ww, 13.0f + 0.22f * Wh);
        glare.quadraticTo (px, 13.0f + 0.08f * Wh, 14.0f, 13.0f + 0.22f * Wh);
        glare.closeSubPath();
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
        g.fillPath (glare);

        g.setColour (juce::Colour (0x1cc89a40));
        g.fillRect (window);

        // A fresh generator on every paint keeps the dust and scratches in place between repaints.
        // Each value is drawn in its own statement: the order of the draws fixes the pattern.
        juce::Random rng (74);
        // The loop draws 90 specks with diameters from 0.5 to 1.9 px and alpha from 0.06 to 0.18.
        // The scratches continue the same random stream, so changing this count or the draws per
        // speck moves every scratch too.
        for (int i = 0; i < 90; ++i)
        {
            const float u1 = rng.nextFloat();
            const float u2 = rng.nextFloat();
            const float u3 = rng.nextFloat();
            const float u4 = rng.nextFloat();
            const float x = 14.0f + u1 * Ww;
            const float y = 13.0f + u2 * Wh;
            const float d = 0.5f + 1.4f * u3;
            g.setColour (juce::Colours::white.withAlpha (0.06f + 0.12f * u4));
            g.fillEllipse (x, y, d, d);
        }

        // The loop draws 14 scratches of 6 to 36 px, angled from 0 to π, so they run right,
        // downwards or left from their start. Any part that leaves the window is cut by the clip.
        for (int i = 0; i < 14; ++i)
        {
            const float u1 = rng.nextFloat();
            const float u2 = rng.nextFloat();
            const float u3 = rng.nextFloat();
            const float u4 = rng.nextFloat();
            const float u5 = rng.nextFloat();
            const float x = 14.0f + u1 * Ww;
            const float y = 13.0f + u2 * Wh;
            const float theta = 3.14159f * u3;
            const float len = 6.0f + 30.0f * u4;
            g.setColour (juce::Colours::white.withAlpha (0.05f + 0.07f * u5));
            g.drawLine (x, y, x + len * std::cos (theta), y + len * std::sin (theta), 0.5f);
        }

        juce::Path band;
        // A slanted sheet of reflection 0.18 Ww wide, running from 0.62 to 0.8 of the width at the
        // top and from 0.34 to 0.52 at the bottom.
        band.startNewSubPath (14.0f + 0.62f * Ww, 13.0f);
        band.lineTo (14.0f + 0.8f * Ww, 13.0f);
        band.lineTo (14.0f + 0.52f * Ww, 13.0f + Wh);
        band.lineTo (14.0f + 0.34f * Ww, 13.0f + Wh);
        band.closeSubPath();
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x17), 14.0f, 13.0f,
                                                 juce::Colours::white.withAlpha ((juce::uint8) 0x03), 14.0f, 13.0f + Wh, false));
        g.fillPath (band);
    }

    // The outline is drawn after the clip is restored, so its full stroke width straddles the
    // window edge.
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (window, 2.0f, 1.5f);
}
