#include "editor/BatToggle.h"

#include "editor/SoftShadow.h"

#include <cmath>

namespace
{
using Point = juce::Point<float>;

/** The round brass mount of radius about 1.05 r around c, with its collar and the lever's hole. */
void batBase (juce::Graphics& g, Point c, float r)
{
    const float R = 1.05f * r;
    juce::Path mount;
    mount.addEllipse (c.x - R, c.y - R, 2.0f * R, 2.0f * R);

    softShadow (g, mount, 0.18f * r, 0.28f * r, 6, 0.6f);

    juce::ColourGradient brass (juce::Colour (0xffb98a52), c.x - 0.7f * R, c.y - 0.8f * R,
                                juce::Colour (0xff3e2512), c.x + 0.8f * R, c.y + 0.9f * R, false);
    brass.addColour (0.35, juce::Colour (0xff8a5a2c));
    brass.addColour (0.7, juce::Colour (0xff5a3518));
    g.setGradientFill (brass);
    g.fillPath (mount);

    // Worn, speckled brass. The generator is seeded from the geometry inside every paint, so the
    // specks stay put between repaints; each value is drawn in its own statement to keep the order.
    juce::Random rng ((juce::int64) (c.x * 13.0f + c.y));
    for (int i = 0; i < 60; ++i)
    {
        const float angle = rng.nextFloat() * juce::MathConstants<float>::twoPi;
        const float distance = (0.55f + 0.42f * rng.nextFloat()) * R;
        const float size = 0.6f + 1.4f * rng.nextFloat();
        const int tone = rng.nextInt (10);
        g.setColour (juce::Colour (tone < 6 ? 0x732a1608u : (tone < 9 ? 0x59d0a070u : 0x806e7a5eu)));
        g.fillEllipse (c.x + std::cos (angle) * distance - size / 2.0f,
                       c.y + std::sin (angle) * distance - size / 2.0f, size, size);
    }

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x40));
    g.drawEllipse (c.x - R + 0.8f, c.y - R + 0.8f, 2.0f * R - 1.6f, 2.0f * R - 1.6f, 0.8f);

    g.setColour (juce::Colour (0xff1c1008));
    g.strokePath (mount, juce::PathStrokeType (0.9f));

    const float r2 = 0.62f * R;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a2210), c.x - r2, c.y - r2,
                                             juce::Colour (0xffa87a46), c.x + r2, c.y + r2, false));
    g.fillEllipse (c.x - r2, c.y - r2, 2.0f * r2, 2.0f * r2);

    const float r3 = 0.42f * R;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff050403), c.x - 0.3f * r3, c.y - 0.3f * r3,
                                             juce::Colour (0xff2a2016), c.x + r3, c.y + r3, true));
    g.fillEllipse (c.x - r3, c.y - r3, 2.0f * r3, 2.0f * r3);
}

/** The chrome bat lever from base to tip: a thin shaft widening into a rounded paddle. */
void batLever (juce::Graphics& g, Point base, Point tip, float width)
{
    const Point d = tip - base;
    const float L = std::hypot (d.x, d.y);
    if (! (L > 0.0f))
        return; // no direction to draw along

    const Point u = d / L;
    const Point n (-u.y, u.x);
    const float a = std::atan2 (-u.y, -u.x);
    constexpr float pi = juce::MathConstants<float>::pi;

    const float rt = 0.56f * width;
    const Point tipCentre = tip - u * rt;
    const Point joint = base + u * (0.38f * L);

    // A rod with round ends along the axis; the first arc runs from +n through +u to -n.
    const auto stadium = [&] (Point from, Point to, float rho)
    {
        juce::Path p;
        const Point side = n * rho;
        p.startNewSubPath (from + side);
        p.lineTo (to + side);
        p.addCentredArc (to.x, to.y, rho, rho, 0.0f, a, a - pi, false);
        p.lineTo (from - side);
        p.addCentredArc (from.x, from.y, rho, rho, 0.0f, a - pi, a - 2.0f * pi, false);
        p.closeSubPath();
        return p;
    };

    // Shading across the lever's axis gives the round chrome look; the darker edge always faces
    // the lower right, where the light is not.
    const auto leverGradient = [&] (juce::Colour hi, juce::Colour mid, juce::Colour edge, float w)
    {
        auto c0 = edge;
        auto c1 = edge.darker (0.3f);
        if (n.x + n.y < 0.0f)
            std::swap (c0, c1);
        const Point p0 = base - n * w;
        const Point p1 = base + n * w;
        juce::ColourGradient grad (c0, p0.x, p0.y, c1, p1.x, p1.y, false);
        grad.addColour (0.3, mid);
        grad.addColour (0.55, hi);
        grad.addColour (0.75, mid);
        return grad;
    };

    softShadow (g, stadium (base, tipCentre, rt), 0.8f * width, 1.2f * width, 7, 0.55f);

    const auto shaft = stadium (base, joint, 0.26f * width);
    g.setGradientFill (leverGradient (juce::Colour (0xfff4f4f2), juce::Colour (0xffa8a8a4), juce::Colour (0xff3a3a38), 0.26f * width));
    g.fillPath (shaft);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
    g.strokePath (shaft, juce::PathStrokeType (0.6f));

    const auto paddle = stadium (joint, tipCentre, rt);
    g.setGradientFill (leverGradient (juce::Colour (0xfffdf8ea), juce::Colour (0xffe6dcc4), juce::Colour (0xff8e846c), rt));
    g.fillPath (paddle);

    const Point glint = tipCentre - u * (0.2f * rt);
    const Point glintEdge = tipCentre + u * rt;
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x80), glint.x, glint.y,
                                             juce::Colours::white.withAlpha ((juce::uint8) 0), glintEdge.x, glintEdge.y, true));
    g.fillEllipse (tipCentre.x - rt, tipCentre.y - rt, 2.0f * rt, 2.0f * rt);

    const Point g0 = joint + n * (0.95f * rt);
    const Point g1 = joint - n * (0.95f * rt);
    g.setColour (juce::Colour (0xcc6a6250));
    g.drawLine (g0.x, g0.y, g1.x, g1.y, 0.9f);

    g.setColour (juce::Colour (0xbf4a4232));
    g.strokePath (paddle, juce::PathStrokeType (0.8f));
}
} // namespace

BatToggle::BatToggle (juce::RangedAudioParameter& p)
    : ParamControl (p)
{
}

BatToggle::~BatToggle() = default;

void BatToggle::mouseDown (const juce::MouseEvent&)
{
    attachment.setValueAsCompleteGesture (value != 0 ? 0.0f : 1.0f);
}

void BatToggle::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    const float H = (float) getHeight();
    const Point c (W / 2.0f, H / 2.0f);
    const float r = horizontal ? 0.27f * H : 0.22f * W;

    batBase (g, c, r);

    Point tip;
    if (! horizontal)
        tip = c + Point (0.25f * r, value == 1 ? -2.2f * r : 2.2f * r);
    else
        tip = c + Point ((value == 1) == onIsLeft ? -1.85f * r : 1.85f * r, 1.25f * r);

    batLever (g, c, tip, 0.72f * r);
}
