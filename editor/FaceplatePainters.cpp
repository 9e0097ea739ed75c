/*
 * Paints the pieces of the faceplate bake: brushed metal, printed legends, jack nuts and several
 * kinds of ageing, each straight into the Graphics it is given. Every painter that takes a
 * generator draws a fixed number of values per item, whatever those values turn out to be, so one
 * seeded generator passed through the painters in the same sequence gives identical pixels. wear,
 * rubbedPaint, oxidise and dings save the graphics state and clip to their rectangle, so the
 * caller's clip comes back when they return. brushed and chippedEdges set no clip of their own.
 */
#include "editor/FaceplatePainters.h"

#include "editor/SoftShadow.h"
#include "editor/TarnwellFonts.h"

#include <algorithm>
#include <cmath>

// Every random value is taken into a named local before it is used: argument evaluation order is
// unspecified, and the order of the draws is what keeps the panel the same from bake to bake.

namespace
{
constexpr float kPi = juce::MathConstants<float>::pi;
constexpr float kTwoPi = juce::MathConstants<float>::twoPi;

// Taking juce::uint8 selects the 0 to 255 alpha overload rather than the 0 to 1 float one.
juce::Colour white (juce::uint8 alpha) { return juce::Colours::white.withAlpha (alpha); }
juce::Colour black (juce::uint8 alpha) { return juce::Colours::black.withAlpha (alpha); }

/** Fills an ellipse from a radial gradient between `inner` at (cx, cy) and `outer` at radius. */
void radialGradient (juce::Graphics& g, juce::Colour inner, float cx, float cy, juce::Colour outer,
                     float radius)
{
    // With isRadial true only the distance to the second point counts, so putting it `radius` to
    // the right makes `outer` reached at that radius in every direction.
    g.setGradientFill (juce::ColourGradient (inner, cx, cy, outer, cx + radius, cy, true));
}
} // namespace

void brushed (juce::Graphics& g, juce::Random& random, juce::Rectangle<float> r, juce::Colour base)
{
    const float right = r.getRight();
    const float bottom = r.getBottom();

    juce::ColourGradient fill (base.brighter (0.18f), r.getX(), r.getY(), base.darker (0.1f), r.getX(), bottom,
                               false);
    fill.addColour (0.45, base.brighter (0.05f));
    g.setGradientFill (fill);
    g.fillRect (r);

    // One streak per 1/14 unit of height: a 10-unit-high strip gets 140 streaks.
    const int streaks = (int) (r.getHeight() * 14.0f);
    for (int i = 0; i < streaks; ++i)
    {
        const int y = (int) (r.getY() + random.nextFloat() * r.getHeight());
        const float spread = random.nextFloat();
        // Squaring the draw favours short streaks: spread 0.5 gives 0.05 + 0.9 * 0.25 = 0.275 of
        // the width.
        const float len = r.getWidth() * (0.05f + 0.9f * (spread * spread));
        // The start may lie up to half a streak short of the right edge, so a streak can run past
        // it; the std::min below cuts it at the edge.
        const float x = r.getX() + random.nextFloat() * (r.getWidth() - 0.5f * len);
        // The draw is taken whichever tone wins, keeping five draws per streak.
        const auto tone = random.nextFloat() < 0.5f ? juce::Colours::white : juce::Colours::black;
        const float alpha = 0.02f + 0.06f * random.nextFloat();

        g.setColour (tone.withAlpha (alpha));
        g.drawHorizontalLine (y, x, std::min (x + len, right)); // draws nothing on an empty span
    }

    // Both ends are fully transparent, so the sheen only tints the middle stops and leaves the
    // edges of the gradient untouched.
    juce::ColourGradient sheen (juce::Colour (0x00ffffffu), r.getX(), 0.0f, juce::Colour (0x00ffffffu), right, 0.0f,
                                false);
    sheen.addColour (0.18, white (0x1a));
    sheen.addColour (0.42, black (0x0f));
    sheen.addColour (0.7, white (0x21));
    sheen.addColour (0.9, black (0x0a));
    g.setGradientFill (sheen);
    g.fillRect (r);

    g.setColour (white (0x8c));
    // A lit line along the top row and a shaded one along the last row inside the bottom edge.
    g.drawHorizontalLine ((int) r.getY(), r.getX(), right);
    g.setColour (black (0x59));
    g.drawHorizontalLine ((int) bottom - 1, r.getX(), right);
}

void legend (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float size,
             juce::Justification justification, juce::Colour colour)
{
    g.setFont (TarnwellFonts::get().label (size));
    g.setColour (colour);
    // Text that does not fit is cut off rather than ended with an ellipsis.
    g.drawText (text, area, justification, false);
}

void jackSocket (juce::Graphics& g, juce::Point<float> c)
{
    juce::Path hexagon;
    for (int j = 0; j < 6; ++j)
    {
        // Six vertices 60 degrees apart on a radius of 15, turned 0.3 rad clockwise from straight
        // up, since x uses sin and y uses minus cos.
        const float a = 0.3f + (float) j * kPi / 3.0f;
        const juce::Point<float> vertex (c.x + 15.0f * std::sin (a), c.y - 15.0f * std::cos (a));
        if (j == 0)
            hexagon.startNewSubPath (vertex);
        else
            hexagon.lineTo (vertex);
    }
    hexagon.closeSubPath();

    // The shadow is painted first so the nut filled next covers the part of it under the nut.
    softShadow (g, hexagon, 2.0f, 3.0f, 5, 0.5f);

    // The diagonal gradient runs light at the top left to dark at the bottom right of the nut's
    // bounding square.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffd8d6d0), c + juce::Point<float> (-15.0f, -15.0f),
                                             juce::Colour (0xff5a5854), c + juce::Point<float> (15.0f, 15.0f), false));
    g.fillPath (hexagon);
    g.setColour (black (0x80));
    g.strokePath (hexagon, juce::PathStrokeType (1.0f));

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff9a6a3a), c + juce::Point<float> (-9.0f, -9.0f),
                                             juce::Colour (0xff3a2210), c + juce::Point<float> (9.0f, 9.0f), false));
    // The barrel of radius 10 goes first, then the bore of radius 6.5 on top of it, leaving a
    // 3.5-unit brass rim that the final ring outlines.
    g.fillEllipse (c.x - 10.0f, c.y - 10.0f, 20.0f, 20.0f);

    g.setColour (juce::Colour (0xff080808));
    g.fillEllipse (c.x - 6.5f, c.y - 6.5f, 13.0f, 13.0f);

    g.setColour (white (0x40));
    g.drawEllipse (c.x - 10.0f, c.y - 10.0f, 20.0f, 20.0f, 0.8f);
}

void wear (juce::Graphics& g, juce::Random& random, juce::Rectangle<float> r, float amount)
{
    const juce::Graphics::ScopedSaveState state (g);
    // The clip keeps scratches, blots and the edge bands inside r, and the saved state restores
    // the caller's clip on return.
    g.reduceClipRegion (r.toNearestInt());

    // One scratch per 220 square units at amount 1: a 440 x 100 area gives 200 scratches, and half
    // as many at amount 0.5.
    const int scratches = (int) (r.getWidth() * r.getHeight() / 220.0f * amount);
    for (int i = 0; i < scratches; ++i)
    {
        const float px = r.getX() + random.nextFloat() * r.getWidth();
        const float py = r.getY() + random.nextFloat() * r.getHeight();
        const float angle = random.nextFloat() * kPi;
        const float l = random.nextFloat();
        // Cubing favours short scratches: l = 0.5 gives 2 + 40 * 0.125 = 7 units, and only l near
        // 1 reaches the 42-unit maximum.
        const float len = 2.0f + 40.0f * (l * l * l);
        // Six in ten scratches are light, the rest dark.
        const auto tone = random.nextFloat() < 0.6f ? juce::Colours::white : juce::Colours::black;
        const float alpha = 0.04f + 0.08f * random.nextFloat();
        const float thickness = 0.5f + 0.5f * random.nextFloat();

        g.setColour (tone.withAlpha (alpha));
        g.drawLine (px, py, px + len * std::cos (angle), py + len * std::sin (angle), thickness);
    }

    // Blots depend on amount only, not on the area: amount 0.5 gives 6 blots.
    const int blots = (int) (amount * 12.0f);
    for (int i = 0; i < blots; ++i)
    {
        const float cx = r.getX() + random.nextFloat() * r.getWidth();
        const float cy = r.getY() + random.nextFloat() * r.getHeight();
        const float rad = 15.0f + 50.0f * random.nextFloat();

        radialGradient (g, juce::Colour (0x126a6250), cx, cy, juce::Colour (0x006a6250), rad);
        g.fillEllipse (cx - rad, cy - rad, 2.0f * rad, 2.0f * rad);
    }

    // The clamp keeps the band alpha within 0 to 1 for amounts above about 8.3.
    g.setColour (juce::Colour (0xff2a2418).withAlpha (juce::jlimit (0.0f, 1.0f, 0.12f * amount)));
    // Dirty bands 8 units deep along the top and bottom of r, both in the same colour.
    g.fillRect (r.getX(), r.getY(), r.getWidth(), 8.0f);
    g.fillRect (r.getX(), r.getBottom() - 8.0f, r.getWidth(), 8.0f);
}

void rubbedPaint (juce::Graphics& g, juce::Random& random, juce::Rectangle<float> r,
                  const std::vector<AgeSpot>& spots, juce::Colour paint, juce::Colour metal)
{
    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (r.toNearestInt());

    for (const auto& spot : spots)
    {
        const float sx = spot.centre.x, sy = spot.centre.y, rho = spot.radius;

        // Nine rubbed patches per spot at three draws each make the 27 values per spot.
        for (int i = 0; i < 9; ++i)
        {
            const float angle = random.nextFloat() * kTwoPi;
            // Patches sit between 0.9 and 1.8 spot radii from the centre, so they ring the spot
            // rather than cover it.
            const float d = (0.9f + 0.9f * random.nextFloat()) * rho;
            const float size = 3.0f + 9.0f * random.nextFloat();

            // Clockwise from 12 o'clock, like the knobs' own angles.
            const float x = sx + std::sin (angle) * d;
            const float y = sy - std::cos (angle) * d;
            radialGradient (g, paint.withAlpha ((juce::uint8) 0x8c), x, y, paint.withAlpha ((juce::uint8) 0), size);
            // Each patch is flattened to 0.7 of its width, matching a gradient that reaches `size`
            // horizontally.
            g.fillEllipse (x - size, y - 0.7f * size, 2.0f * size, 1.4f * size);
        }

        juce::Path ring;
        // A stroke of 0.35 rho centred on 1.12 rho covers the band from about 0.945 rho to 1.295
        // rho.
        ring.addCentredArc (sx, sy, 1.12f * rho, 1.12f * rho, 0.0f, 0.0f, kTwoPi, true);
        g.setColour (metal.withAlpha ((juce::uint8) 0x1a));
        g.strokePath (ring, juce::PathStrokeType (0.35f * rho));

        g.setColour (juce::Colour (0x591a150c));
        // Offset 2 units down from the spot centre.
        g.drawEllipse (sx - 0.9f * rho, sy - 0.9f * rho + 2.0f, 1.8f * rho, 1.8f * rho, 2.5f);
    }
}

void chippedEdges (juce::Graphics& g, juce::Random& random, juce::Rectangle<float> r, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const int side = random.nextInt (4);
        // t is bent towards both ends: t = 0.25 maps to 0.5 * 0.5^2.2, about 0.11 along the side,
        // while t = 0.5 stays at the middle.
        const float t = random.nextFloat();
        // Chips gather towards the corners, where panels get knocked.
        const float along = t < 0.5f ? 0.5f * std::pow (2.0f * t, 2.2f)
                                     : 1.0f - 0.5f * std::pow (2.0f * (1.0f - t), 2.2f);
        const float s = random.nextFloat();
        // Squared, so most chips are small: sizes run from 0.8 to 4.8 units.
        const float size = 0.8f + 4.0f * (s * s);
        // Nine radii, one per vertex, give each chip an irregular outline.
        float radii[9];
        for (auto& rho : radii)
            rho = (0.35f + random.nextFloat()) * size;
        const float corrosion = random.nextFloat();

        // Sides 0 to 3 are top, bottom, left and right, each inset by 1 unit.
        float x0, y0;
        switch (side)
        {
            case 0:  x0 = r.getX() + along * r.getWidth(); y0 = r.getY() + 1.0f; break;
            case 1:  x0 = r.getX() + along * r.getWidth(); y0 = r.getBottom() - 1.0f; break;
            case 2:  x0 = r.getX() + 1.0f; y0 = r.getY() + along * r.getHeight(); break;
            default: x0 = r.getRight() - 1.0f; y0 = r.getY() + along * r.getHeight(); break;
        }

        juce::Path chip;
        for (int j = 0; j < 9; ++j)
        {
            const float a = (float) j * juce::degreesToRadians (40.0f);
            // Vertices 40 degrees apart, stretched 1.5 times horizontally, so chips are wider than
            // tall.
            const juce::Point<float> vertex (x0 + 1.5f * radii[j] * std::cos (a), y0 + radii[j] * std::sin (a));
            if (j == 0)
                chip.startNewSubPath (vertex);
            else
                chip.lineTo (vertex);
        }
        chip.closeSubPath();

        g.setColour (juce::Colour (0xe68e8b82)); // bare primer
        g.fillPath (chip);
        g.setColour (white (0x40));
        // The half-size copy is scaled about a point half a unit up and left of the chip centre,
        // so the highlight sits towards the top left.
        g.fillPath (chip, juce::AffineTransform::scale (0.5f, 0.5f, x0 - 0.5f, y0 - 0.5f));
        // About 35 percent of chips get the rust core; the corrosion value is drawn for every chip
        // so the draw count stays at 13.
        if (corrosion < 0.35f)
        {
            g.setColour (juce::Colour (0x997a4a22));
            g.fillPath (chip, juce::AffineTransform::scale (0.6f, 0.6f, x0, y0));
        }
        g.setColour (black (0x73));
        g.strokePath (chip, juce::PathStrokeType (0.6f));
    }
}

void oxidise (juce::Graphics& g, juce::Random& random, juce::Rectangle<float> r, int count)
{
    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (r.toNearestInt());

    // Each bloom takes 3 draws for itself and 26 specks at 6 draws, 159 in all.
    for (int i = 0; i < count; ++i)
    {
        const float cx = r.getX() + random.nextFloat() * r.getWidth();
        const float cy = r.getY() + random.nextFloat() * r.getHeight();
        const float size = 6.0f + 26.0f * random.nextFloat();

        radialGradient (g, juce::Colour (0x295d5a52), cx, cy, juce::Colour (0x005d5a52), 1.6f * size);
        // The haze is 3.2 sizes wide and 2 tall, matching the 1.6-size gradient reach
        // horizontally.
        g.fillEllipse (cx - 1.6f * size, cy - size, 3.2f * size, 2.0f * size);

        for (int k = 0; k < 26; ++k)
        {
            const float theta = random.nextFloat() * kTwoPi;
            // The power of 1.5 pulls specks towards the centre; the offsets are then spread 1.4
            // times horizontally and 0.8 times vertically.
            const float d = std::pow (random.nextFloat(), 1.5f) * size;
            const float sw = 0.6f + 1.8f * random.nextFloat();
            // Four in ten specks are dark. Only one side of the ternary below runs, and each side
            // draws exactly one value, so the count per speck does not change.
            const bool dark = random.nextFloat() >= 0.6f;
            const float alpha = dark ? 0.25f + 0.3f * random.nextFloat() : 0.18f + 0.25f * random.nextFloat();
            const float sh = (0.6f + 0.6f * random.nextFloat()) * sw;

            g.setColour (juce::Colour (dark ? 0xff2a2418 : 0xffe8e4d8).withAlpha (alpha));
            g.fillEllipse (cx + 1.4f * d * std::cos (theta), cy + 0.8f * d * std::sin (theta), sw, sh);
        }
    }
}

void dings (juce::Graphics& g, juce::Random& random, juce::Rectangle<float> r, int count)
{
    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (r.toNearestInt());

    for (int i = 0; i < count; ++i)
    {
        const float px = r.getX() + random.nextFloat() * r.getWidth();
        const float py = r.getY() + random.nextFloat() * r.getHeight();
        const float dw = 3.0f + 7.0f * random.nextFloat();
        // Dents are 3 to 10 units wide and between 0.4 and 0.8 of that tall.
        const float dh = (0.4f + 0.4f * random.nextFloat()) * dw;

        g.setColour (black (0x4c));
        g.fillEllipse (px, py, dw, dh);
        g.setColour (white (0x73));
        // The light rim is offset towards the bottom right of the dark fill, so the dent reads as
        // sunk into the plate.
        g.drawEllipse (px + 0.8f, py + 0.9f, dw, dh, 0.7f);

        const float a = 0.8f + random.nextFloat();
        const float b = random.nextFloat() - 0.5f;
        g.setColour (black (0x59));
        // The drag mark starts just left of the dent and reaches 0.8 to 1.8 dent widths further
        // left, ending up to 2 units above or below the dent's middle.
        g.drawLine (px - 0.3f * dw, py + 0.5f * dh, px - a * dw, py + 0.5f * dh + 4.0f * b, 0.6f);
    }
}
