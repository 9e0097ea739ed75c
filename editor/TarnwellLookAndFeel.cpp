/*
 * Gives the editor's widgets their hardware look: popup menus and value bubbles in dark colours
 * with the label font, combo boxes as a red fourteen-segment LED window, and rotary sliders as a
 * spun-metal knob with skirt, knurled body and cap. drawComboBox upper-cases the box text, turns
 * each character into a mask through segmentMask and the shared mask table, and strokes all
 * fourteen segments of every cell, lit or faint. positionComboBoxText hides the box's own label so
 * only the segments show. The knob is rebuilt from the slider position on every paint, with its
 * shading tied to a fixed light.
 */
#include "editor/TarnwellLookAndFeel.h"

#include "editor/Deck.h"
#include "editor/SegmentMasks.h"
#include "editor/TarnwellFonts.h"

#include <algorithm>
#include <cmath>

namespace
{
using juce::Colour;
using juce::Point;

/** Fills a ring (or a disc when innerRadius is 0) about (cx, cy) in 144 thin sectors whose grey
    follows a power of the cosine of their angle, the way a lathe-turned surface catches light.
    The sheen is fixed to the light, so it stands still while the knob turns. */
void spunMetalCap (juce::Graphics& g, float cx, float cy, float outerRadius, float innerRadius,
                   float lo, float hi, float exponent, float phase)
{
    // The sheen comes from the absolute cosine, which gives two opposite bright lobes per turn, as
    // on a turned surface.
    constexpr int sectors = 144;
    const auto twoPi = juce::MathConstants<float>::twoPi;
    // addPieSegment takes the hole as a proportion of the outer radius: 0 fills a full disc, 0.66
    // leaves the inner 66 % open.
    const float inner = innerRadius / outerRadius;

    for (int i = 0; i < sectors; ++i)
    {
        const float a = twoPi * (float) i / (float) sectors;
        juce::Path sector;
        // Each sector overlaps the next a little so no hairline gaps show between them.
        sector.addPieSegment (cx - outerRadius, cy - outerRadius, 2.0f * outerRadius, 2.0f * outerRadius,
                              a, a + twoPi / (float) sectors + 0.01f, inner);

        // With lo 0.18, hi 1 and exponent 3 (the skirt), a sector at |cos| = 0.5 gets 0.18 + 0.82
        // × 0.125 ≈ 0.28; phase turns the lobes.
        const float level = lo + (hi - lo) * std::pow (std::abs (std::cos (a + 0.75f + phase)), exponent);
        // Clamped so a lo or hi outside 0..1 cannot wrap when cast to a byte.
        const auto grey = (juce::uint8) juce::roundToInt (juce::jlimit (0.0f, 1.0f, level) * 255.0f);
        g.setColour (Colour (grey, grey, grey));
        g.fillPath (sector);
    }
}

void outlineCircle (juce::Graphics& g, float cx, float cy, float radius, float thickness)
{
    g.drawEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius, thickness);
}

void fillCircle (juce::Graphics& g, float cx, float cy, float radius)
{
    g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
}
} // namespace

// These colours apply to every popup menu drawn with this look, including the combo boxes' lists.
TarnwellLookAndFeel::TarnwellLookAndFeel()
{
    setColour (juce::PopupMenu::backgroundColourId, Colour (0xff141414));
    setColour (juce::PopupMenu::textColourId, Colour (0xffff4a36));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Colour (0xff3b5a2c));
    setColour (juce::PopupMenu::highlightedTextColourId, Colour (0xffffffff));
}

TarnwellLookAndFeel::~TarnwellLookAndFeel() = default;

void TarnwellLookAndFeel::drawBubble (juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>&,
                                      const juce::Rectangle<float>& body)
{
    g.setColour (Colour (0xff111111));
    g.fillRoundedRectangle (body, 3.0f);

    // The edge rectangle is inset half a pixel so the 1 px stroke lies inside the body instead of
    // half outside it.
    const juce::Rectangle<float> edge (body.getX() + 0.5f, body.getY() + 0.5f,
                                       std::max (0.0f, body.getWidth() - 1.0f),
                                       std::max (0.0f, body.getHeight() - 1.0f));
    g.setColour (Deck::legend.withAlpha ((juce::uint8) 0x99));
    g.drawRoundedRectangle (edge, 3.0f, 1.0f);
}

void TarnwellLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (Colour (0xff141414));
    g.setColour (Deck::green);
    g.drawRect (0, 0, width, height, 1);
}

juce::Font TarnwellLookAndFeel::getPopupMenuFont()
{
    return TarnwellFonts::get().label (16.0f);
}

// Lower-case letters share the upper-case shapes. The index is computed as int64, so codes below
// '&' come out negative and, like codes past 'Z', give 0: a dark cell.
std::uint32_t TarnwellLookAndFeel::segmentMask (juce::juce_wchar c)
{
    const auto index = (juce::int64) juce::CharacterFunctions::toUpperCase (c) - kFirstSegmentChar;
    if (index < 0 || index >= (juce::int64) kSegmentMasks.size())
        return 0;
    return kSegmentMasks[(size_t) index];
}

void TarnwellLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                        juce::ComboBox& box)
{
    const float w = (float) width;
    const float h = (float) height;

    // Bezel and the dark red window behind the segments.
    g.setColour (Colour (0xff0b0b0b));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);

    const float w8 = std::max (0.0f, w - 8.0f);
    const float h8 = std::max (0.0f, h - 8.0f);
    g.setGradientFill (juce::ColourGradient (Colour (0xff230504), 4.0f, 4.0f,
                                             Colour (0xff0b0101), 4.0f, 4.0f + h8, false));
    g.fillRoundedRectangle (4.0f, 4.0f, w8, h8, 2.0f);

    // An empty box shows two dashes, each lighting both halves of the middle bar.
    auto text = box.getText().toUpperCase();
    if (text.isEmpty())
        text = "--";

    // The "small" property picks tighter padding; a box without it gets the larger one.
    const bool small = (bool) box.getProperties().getWithDefault ("small", false);
    const float px = small ? 4.0f : 6.0f;
    const float py = small ? 4.0f : 5.0f;

    const float ox = 4.0f + px;
    const float oy = 4.0f + py;
    const float wi = std::max (0.0f, w8 - 2.0f * px);
    const float hi = std::max (0.0f, h8 - 2.0f * py);

    // The text is never cut: more characters make narrower cells, and tall boxes cap the width.
    const int n = std::max (1, text.length());
    // cw is the cell width: the inner width shared by n characters, capped at 0.62 × inner height.
    // For example wi = 120, hi = 30, n = 4 gives min(30, 18.6) = 18.6, and x0 centres the 74.4 px
    // row.
    const float cw = std::min (wi / (float) n, 0.62f * hi);
    const float x0 = ox + (wi - (float) n * cw) / 2.0f;

    // s is the stroke width, 13 % of the cell but at least 1.4 px (2.4 for the cell above); gap
    // shortens each segment end so neighbours don't touch.
    const float s = std::max (0.13f * cw, 1.4f);
    const float gap = 0.55f * s;

    // Top and bottom are inset by 0.6 s so the rounded caps stay inside the inner area.
    const float top = oy + 0.6f * s;
    const float bottom = oy + hi - 0.6f * s;
    const float mid = (top + bottom) / 2.0f;

    // Characters lean forward, the shear anchored at the bottom edge of the inner area.
    const juce::AffineTransform slant (1.0f, -0.11f, 0.11f * (oy + hi), 0.0f, 1.0f, 0.0f);
    const juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved;
    const juce::PathStrokeType::EndCapStyle cap = juce::PathStrokeType::rounded;

    // Lit segments use a wide faint glow, the red body and a pale narrow core; unlit ones get a
    // very faint ghost so every cell's full shape shows dimly.
    const Colour glow = Deck::ledRed.withAlpha ((juce::uint8) 0x29);
    const Colour body = Deck::ledRed;
    const Colour core (0x8cffd2c0);
    const Colour ghost = Deck::ledRed.withAlpha ((juce::uint8) 0x13);

    for (int i = 0; i < n; ++i)
    {
        const float x = x0 + (float) i * cw;
        // l and r are the cell's outer columns, 8 % in from each side plus room for the caps; c is
        // the centre column.
        const float l = x + 0.08f * cw + 0.6f * s;
        const float r = x + 0.92f * cw - 0.6f * s;
        const float c = (l + r) / 2.0f;

        // Rows follow the bit order of the mask table, 0 the top bar through 13 the lower-right
        // diagonal, each as start and end point.
        const Point<float> ends[14][2] = {
            { { l + gap, top }, { r - gap, top } },
            { { r, top + gap }, { r, mid - gap } },
            { { r, mid + gap }, { r, bottom - gap } },
            { { l + gap, bottom }, { r - gap, bottom } },
            { { l, mid + gap }, { l, bottom - gap } },
            { { l, top + gap }, { l, mid - gap } },
            { { l + gap, mid }, { c - 0.6f * gap, mid } },
            { { c + 0.6f * gap, mid }, { r - gap, mid } },
            { { l + 1.3f * gap, top + 1.3f * gap }, { c - 0.8f * gap, mid - 1.1f * gap } },
            { { c, top + gap }, { c, mid - gap } },
            { { r - 1.3f * gap, top + 1.3f * gap }, { c + 0.8f * gap, mid - 1.1f * gap } },
            { { c - 0.8f * gap, mid + 1.1f * gap }, { l + 1.3f * gap, bottom - 1.3f * gap } },
            { { c, mid + gap }, { c, bottom - gap } },
            { { c + 0.8f * gap, mid + 1.1f * gap }, { r - 1.3f * gap, bottom - 1.3f * gap } },
        };

        const auto mask = segmentMask (text[i]);

        for (int bit = 0; bit < 14; ++bit)
        {
            juce::Path segment;
            segment.startNewSubPath (ends[bit][0]);
            segment.lineTo (ends[bit][1]);

            // Three strokes, widest first, so the core lies on the body and the glow shows only
            // around it.
            if ((mask >> bit) & 1u)
            {
                g.setColour (glow);
                g.strokePath (segment, juce::PathStrokeType (2.8f * s, joint, cap), slant);
                g.setColour (body);
                g.strokePath (segment, juce::PathStrokeType (s, joint, cap), slant);
                g.setColour (core);
                g.strokePath (segment, juce::PathStrokeType (0.35f * s, joint, cap), slant);
            }
            else
            {
                g.setColour (ghost);
                g.strokePath (segment, juce::PathStrokeType (s, joint, cap), slant);
            }
        }
    }

    // Scanlines over the window, then a faint reflection on its upper half.
    if (4.0f + h8 > 5.0f)
    {
        // One dark 1 px line every 2 px from y = 5 to the window's bottom, each snapped to a whole
        // pixel so it stays sharp.
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x2e));
        for (float y = 5.0f; y < 4.0f + h8; y += 2.0f)
            g.fillRect (juce::Rectangle<float> (4.0f, (float) (int) y, w8, 1.0f));
    }

    // The reflection fades diagonally from the top-left corner and covers only the window's upper
    // half.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x1a), 4.0f, 4.0f,
                                             juce::Colours::white.withAlpha ((juce::uint8) 0),
                                             4.0f + 0.4f * w8, 4.0f + h8, false));
    g.fillRect (juce::Rectangle<float> (4.0f, 4.0f, w8, std::max (0.0f, 0.5f * h8)));
}

void TarnwellLookAndFeel::positionComboBoxText (juce::ComboBox&, juce::Label& label)
{
    // Zero bounds hide the box's own text label, so the text appears only as drawComboBox's
    // segments.
    label.setBounds (0, 0, 0, 0);
}

void TarnwellLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                            float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                                            juce::Slider&)
{
    const float cx = (float) x + (float) width / 2.0f;
    const float cy = (float) y + (float) height / 2.0f;
    // The 14 px margin leaves room for the shadow and seat ring: an 80 px slider gives radius 26,
    // body rc ≈ 17.2 and cap ≈ 13.4. dir turns clockwise from 12 o'clock as theta grows.
    const float radius = (float) std::min (width, height) / 2.0f - 14.0f;
    const float theta = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const Point<float> centre (cx, cy);
    const Point<float> dir (std::sin (theta), -std::cos (theta));
    const float rc = 0.66f * radius;
    const float rcap = 0.78f * rc;
    const auto black = juce::Colours::black;
    const auto white = juce::Colours::white;

    // Soft drop shadow to the lower right, widest offset first.
    {
        juce::Path disc;
        disc.addEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
        g.setColour (black.withAlpha ((juce::uint8) 0x1b));
        // Twelve passes at one alpha stack up darkest next to the knob, offsets growing to 0.06 r
        // sideways and 0.12 r down.
        for (int k = 12; k >= 1; --k)
        {
            const float t = (float) k / 12.0f;
            g.fillPath (disc, juce::AffineTransform::translation (0.5f + 0.06f * radius * t,
                                                                  0.8f + 0.12f * radius * t));
        }
    }

    // Seat ring where the skirt meets the panel.
    g.setColour (black.withAlpha ((juce::uint8) 0xb2));
    g.drawEllipse (cx - radius - 1.0f, cy - radius - 0.2f, 2.0f * radius + 2.0f, 2.0f * radius + 2.0f, 2.0f);

    // Skirt.
    spunMetalCap (g, cx, cy, radius, 0.66f * radius, 0.18f, 1.0f, 3.0f, 0.0f);
    g.setColour (black.withAlpha ((juce::uint8) 0x40));
    outlineCircle (g, cx, cy, 0.83f * radius, 0.6f);
    g.setColour (black);
    outlineCircle (g, cx, cy, radius, 1.0f);

    // Skirt pointer, with a light edge below and right of it.
    {
        const Point<float> across (std::cos (theta), std::sin (theta));
        // The pointer's tip is at 0.97 r and its 0.22 r wide base at 0.72 r, just outside the
        // body's 0.66 r edge.
        const auto q = centre + dir * (0.72f * radius);
        juce::Path pointer;
        pointer.addTriangle (centre + dir * (0.97f * radius), q + across * (0.11f * radius),
                             q - across * (0.11f * radius));
        g.setColour (Colour (0xff0b0b0b));
        g.fillPath (pointer);
        g.setColour (white.withAlpha ((juce::uint8) 0x4c));
        g.strokePath (pointer, juce::PathStrokeType (0.6f, juce::PathStrokeType::mitered,
                                                     juce::PathStrokeType::butt),
                      juce::AffineTransform::translation (0.4f, 0.6f));
    }

    // Knurled body with its shadow.
    g.setColour (black.withAlpha ((juce::uint8) 0x99));
    g.fillEllipse (cx - rc - 1.0f, cy - rc + 0.5f, 2.0f * rc + 2.0f, 2.0f * rc + 2.0f);

    g.setGradientFill (juce::ColourGradient (Colour (0xff3c3c3a), cx - 0.6f * rc, cy - 0.7f * rc,
                                             Colour (0xff050505), cx + rc, cy + rc, true));
    fillCircle (g, cx, cy, rc);

    // Ridges turn with the knob while their brightness stays tied to the light.
    for (int i = 0; i < 56; ++i)
    {
        // Ridge alpha runs from 0.04 on the shaded side to 0.24 facing the light.
        const float phi = theta + juce::MathConstants<float>::twoPi * (float) i / 56.0f;
        const float shade = 0.5f + 0.5f * std::cos (phi + 0.75f);
        const Point<float> ray (std::sin (phi), -std::cos (phi));
        g.setColour (white.withAlpha (0.04f + 0.2f * shade * shade));
        g.drawLine (juce::Line<float> (centre + ray * (0.8f * rc), centre + ray * (0.98f * rc)), 1.0f);
    }

    g.setColour (black);
    outlineCircle (g, cx, cy, rc, 0.8f);

    // Cap with its turning rings, sheen and pointer line.
    spunMetalCap (g, cx, cy, rcap, 0.0f, 0.55f, 0.97f, 5.0f, 0.15f);

    // Turning rings every 1.2 px from 8 % of the cap radius outwards; int(2.7 r) % 3 makes roughly
    // one ring in three dark, all at alpha 0x0f, for a faint uneven groove pattern.
    for (float r = 0.08f * rcap; r < rcap; r += 1.2f)
    {
        const bool dark = ((int) (2.7f * r)) % 3 == 0;
        g.setColour ((dark ? black : white).withAlpha ((juce::uint8) 0x0f));
        outlineCircle (g, cx, cy, r, 0.6f);
    }

    g.setGradientFill (juce::ColourGradient (white.withAlpha ((juce::uint8) 0x59), cx - 0.5f * rcap,
                                             cy - 0.55f * rcap, white.withAlpha ((juce::uint8) 0),
                                             cx + 0.2f * rcap, cy + 0.2f * rcap, true));
    fillCircle (g, cx, cy, rcap);

    g.setColour (black.withAlpha ((juce::uint8) 0x80));
    outlineCircle (g, cx, cy, rcap, 0.8f);

    g.setColour (Colour (0xff111111));
    // The line runs along dir from 10 % to 92 % of the cap radius, so it shows the same angle as
    // the skirt pointer.
    g.drawLine (juce::Line<float> (centre + dir * (0.1f * rcap), centre + dir * (0.92f * rcap)), 2.2f);
}

juce::Font TarnwellLookAndFeel::getSliderPopupFont (juce::Slider&)
{
    // Value bubbles use the label face at 15, one size below the menus' 16.
    return TarnwellFonts::get().label (15.0f);
}
