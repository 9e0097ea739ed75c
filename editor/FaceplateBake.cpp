#include "editor/FaceplateBake.h"

#include "editor/Deck.h"
#include "editor/FaceplatePainters.h"
#include "editor/PluginEditor.h"
#include "editor/TarnwellFonts.h"

#include <algorithm>
#include <cmath>

// Every random value is taken into a named local before it is used (argument evaluation order is
// unspecified), and the steps run in a fixed order: the sequence of draws is what keeps the plate
// the same from bake to bake.

namespace
{
using Rect = juce::Rectangle<float>;

constexpr float kTwoPiF = juce::MathConstants<float>::twoPi;
constexpr int kCheek = TarnwellEditor::kCheek;
constexpr int kWindowWidth = TarnwellEditor::kWidth;
constexpr int kWindowHeight = TarnwellEditor::kHeight;

// Faceplate regions, in faceplate units (the plate's left edge is x 0).
const Rect kPlate { 0.0f, 0.0f, 1300.0f, 628.0f };
const Rect kTopStrip { 50.0f, 44.0f, 1200.0f, 76.0f };
const Rect kMainPanel { 50.0f, 120.0f, 1200.0f, 350.0f };
const Rect kBottomStrip { 50.0f, 470.0f, 1200.0f, 114.0f };
const Rect kLeftGreen { 488.0f, 134.0f, 224.0f, 324.0f };
const Rect kRightGreen { 724.0f, 134.0f, 516.0f, 324.0f };
const Rect kDarkInset { 736.0f, 144.0f, 352.0f, 164.0f };
/** The black recess the panels sit in, and its corner size. */
const Rect kRecess { 47.0f, 41.0f, 1206.0f, 546.0f };
constexpr float kRecessCorner = 6.0f;

const juce::Colour kPrint { 0xff1a1a1a };  // black print on the aluminium strips
const juce::Colour kInk { 0xff111111 };    // wordmark, badge and the strips' dark bands

void linearFill (juce::Graphics& g, juce::Colour c1, float x1, float y1, juce::Colour c2, float x2, float y2)
{
    g.setGradientFill (juce::ColourGradient (c1, x1, y1, c2, x2, y2, false));
}

void radialFill (juce::Graphics& g, juce::Colour inner, float cx, float cy, juce::Colour outer, float x2, float y2)
{
    g.setGradientFill (juce::ColourGradient (inner, cx, cy, outer, x2, y2, true));
}

/** One rack handle on a side cheek (window units): mounting bar, black loop with grip grooves
    and a dusting of specks from its own generator, so the handles never shift the plate's wear. */
void rackHandle (juce::Graphics& g, bool left, float cx, float cy)
{
    const float s = left ? -1.0f : 1.0f;
    const float xi = left ? 24.0f : 1332.0f;  // inner edge, against the plate
    const float xb = left ? 24.0f : 1328.0f;  // mounting bar
    const float xo = cx + 25.0f * s;          // outer edge

    const Rect bar (xb, cy - 39.0f, 4.0f, 78.0f);
    linearFill (g, juce::Colour (0xffb8b6b0), xb, cy - 39.0f, juce::Colour (0xff4a4844), xb, cy + 39.0f);
    g.fillRoundedRectangle (bar, 1.0f);
    g.setColour (juce::Colour (0x99000000));
    g.drawRoundedRectangle (bar, 1.0f, 0.8f);

    juce::Path loop;
    loop.startNewSubPath (xi, cy - 32.0f);
    loop.lineTo (xo - 4.0f * s, cy - 28.0f);
    loop.quadraticTo (xo + s, cy - 28.0f, xo + s, cy - 23.0f);
    loop.lineTo (xo + s, cy + 23.0f);
    loop.quadraticTo (xo + s, cy + 28.0f, xo - 4.0f * s, cy + 28.0f);
    loop.lineTo (xi, cy + 32.0f);
    loop.closeSubPath();

    g.setColour (juce::Colour (0x80000000));
    g.fillPath (loop, juce::AffineTransform::translation (0.0f, 3.0f));
    linearFill (g, juce::Colour (0xff3a3938), 0.0f, cy - 32.0f, juce::Colour (0xff070707), 0.0f, cy + 32.0f);
    g.fillPath (loop);

    {
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (loop);
        const float minX = std::min (xi, xo);

        linearFill (g, juce::Colour (0x2effffff), 0.0f, cy - 32.0f, juce::Colour (0x00ffffff), 0.0f, cy - 20.0f);
        g.fillRect (minX - 2.0f, cy - 32.0f, 31.0f, 12.0f);

        for (int n = 1; n <= 3; ++n)
        {
            const float xn = xi + s * 23.0f * (float) n / 4.5f;
            g.setColour (juce::Colour (0x8c000000));
            g.drawLine (xn, cy - 32.0f, xn, cy + 32.0f, 1.1f);
            g.setColour (juce::Colour (0x14ffffff));
            g.drawLine (xn + 1.0f, cy - 32.0f, xn + 1.0f, cy + 32.0f, 0.8f);
        }

        linearFill (g, juce::Colour (0x00ffffff), xo - 6.0f * s, cy, juce::Colour (0x1affffff), xo, cy);
        g.fillRect (std::min (xo, xo - 6.0f * s), cy - 32.0f, 6.0f, 64.0f);

        juce::Random specks ((juce::int64) (int) (cy * 7.0f + cx));
        for (int i = 0; i < 40; ++i)
        {
            const float a = specks.nextFloat();
            const float u = specks.nextFloat();
            const float v = specks.nextFloat();
            g.setColour (juce::Colour (0xff8a8478).withAlpha (0.1f + 0.12f * a));
            g.fillEllipse (minX + 25.0f * u, cy - 32.0f + 64.0f * v, 0.9f, 0.9f);
        }
    }

    g.setColour (juce::Colour (0xd9000000));
    g.strokePath (loop, juce::PathStrokeType (0.9f));
}

} // namespace

/** The plate's fine texture: (int) (1300 x 628 / 7) light and dark specks, six values each.

    Each fill under a clip costs in proportion to the clip's height, so 116 628 specks under the
    whole plate's outline would take seconds. Instead the values are drawn first, in order, and the
    specks are filled band by band, each band clipped to its own rows of the outline. A pixel lies
    in one band only and sees its specks in the same order, so the result is the same as filling
    them one after the other over the whole plate. Specks that the recess will paint over are not
    filled at all. g draws in faceplate units without a clip. */
void plateTexture (juce::Graphics& g, juce::Random& random, const juce::Path& plateOutline)
{
    struct Speck
    {
        Rect area;
        juce::Colour colour;
    };

    const int count = (int) (kPlate.getWidth() * kPlate.getHeight() / 7.0f);
    std::vector<Speck> specks;
    specks.reserve ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        const float x = 1300.0f * random.nextFloat();
        const float y = 628.0f * random.nextFloat();
        const float w = 1.2f + 2.4f * random.nextFloat();
        const float tone = random.nextFloat();
        const float a = random.nextFloat();
        const float aspect = random.nextFloat();
        specks.push_back ({ { x, y, w, w * (0.7f + 0.6f * aspect) },
                            tone < 0.45f ? juce::Colours::white.withAlpha (0.05f + 0.05f * a)
                                         : juce::Colours::black.withAlpha (0.1f + 0.12f * a) });
    }

    // Bands of whole units, so whole pixel rows, as wide as the window.
    constexpr int bandHeight = 16;
    constexpr int numBands = (628 + bandHeight - 1) / bandHeight;
    std::vector<std::vector<int>> bands ((size_t) numBands);
    for (int i = 0; i < count; ++i)
    {
        // The panel recess later covers most of the plate in opaque black, on whole pixels: specks
        // inside its straight-edged part would be painted over completely and are left out.
        const auto& r = specks[(size_t) i].area;
        if (kRecess.reduced (kRecessCorner, 0.0f).contains (r) || kRecess.reduced (0.0f, kRecessCorner).contains (r))
            continue;

        // One unit of margin either way: a speck listed in a band it misses draws nothing there.
        const int first = juce::jlimit (0, numBands - 1, (int) std::floor (r.getY() - 1.0f) / bandHeight);
        const int last = juce::jlimit (0, numBands - 1, (int) std::floor (r.getBottom() + 1.0f) / bandHeight);
        for (int b = first; b <= last; ++b)
            bands[(size_t) b].push_back (i);
    }

    for (int b = 0; b < numBands; ++b)
    {
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion ({ -kCheek, b * bandHeight, kWindowWidth, bandHeight });
        g.reduceClipRegion (plateOutline);
        for (const int i : bands[(size_t) b])
        {
            g.setColour (specks[(size_t) i].colour);
            g.fillEllipse (specks[(size_t) i].area);
        }
    }
}

namespace
{
/** Takes out of the clip the pixels that a later opaque fill of r, a rounded rectangle with this
    corner size on whole units, will replace completely: its straight-edged part. Work beneath it is
    then skipped, while every other pixel is painted exactly as before. */
void skipCoveredBy (juce::Graphics& g, Rect r, float corner)
{
    g.excludeClipRegion (r.reduced (corner, 0.0f).toNearestInt());
    g.excludeClipRegion (r.reduced (0.0f, corner).toNearestInt());
}

constexpr float kGreenCorner = 8.0f;
constexpr float kInsetCorner = 4.0f;

/** A green inset panel: soft shadow, brushed green paint darkening towards the lower right, and a
    faint lit edge. `coveredLater`, when not empty, is a panel to be painted over this one next. */
void greenPanel (juce::Graphics& g, juce::Random& random, Rect rect, Rect coveredLater = {})
{
    juce::Path panel;
    panel.addRoundedRectangle (rect, kGreenCorner);

    {
        const juce::Graphics::ScopedSaveState state (g);
        skipCoveredBy (g, rect, kGreenCorner); // the paint is opaque
        g.setColour (juce::Colour (0x29000000));
        for (float d : { 2.8f, 2.3f, 1.8f, 1.3f })
            g.fillPath (panel, juce::AffineTransform::translation (0.5f, d));
    }

    {
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (panel);
        if (! coveredLater.isEmpty())
            skipCoveredBy (g, coveredLater, kInsetCorner);
        brushed (g, random, rect, Deck::green);
        linearFill (g, juce::Colour (0x00000000), rect.getX(), rect.getY(), juce::Colour (0x40000000),
                    rect.getRight(), rect.getBottom());
        g.fillRect (rect);
    }

    g.setColour (juce::Colour (0x26ffffff));
    g.drawRoundedRectangle (rect.reduced (1.0f), kGreenCorner - 1.0f, 1.0f);
}

/** Sets a text on the top strip's baseline as filled and outlined glyphs (a heavier print than
    plain text); returns the text's width. */
float wordmarkText (juce::Graphics& g, const juce::String& text, const juce::Font& font, float x)
{
    juce::GlyphArrangement glyphs;
    glyphs.addCurtailedLineOfText (font, text, x, 90.0f, 1.0e10f, false);
    juce::Path path;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        glyphs.getGlyph (i).createPath (path);

    g.setColour (kInk);
    g.fillPath (path);
    g.strokePath (path, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    return juce::GlyphArrangement::getStringBounds (font, text).getWidth();
}

/** The mode selector's printed dial, measured from the selector's bounds. */
struct Dial
{
    explicit Dial (juce::Rectangle<int> bounds)
        : c (bounds.toFloat().getCentre()),
          r0 ((float) std::min (bounds.getWidth(), bounds.getHeight()) / 2.0f - 14.0f)
    {
    }

    /** The point at angle a (0 up, clockwise) and radius r. */
    juce::Point<float> at (float a, float r) const { return { c.x + r * std::sin (a), c.y - r * std::cos (a) }; }

    /** A bracket arc outside the numbers, from one angle to another, with a tick at each end. */
    void arc (juce::Graphics& g, float from, float to) const
    {
        juce::Path path;
        path.addCentredArc (c.x, c.y, r0 + 41.0f, r0 + 41.0f, 0.0f, from, to, true);
        g.strokePath (path, juce::PathStrokeType (1.6f));
        for (float e : { from, to })
            g.drawLine ({ at (e, r0 + 41.0f), at (e, r0 + 36.5f) }, 1.6f);
    }

    /** Letters set one by one along a circle, centred on an angle, upright towards the outside. */
    void arcText (juce::Graphics& g, const juce::String& text, float centreAngle, float radius) const
    {
        const auto font = TarnwellFonts::get().heavy (10.5f);
        g.setFont (font);
        g.setColour (Deck::legend);

        const float width = juce::GlyphArrangement::getStringWidth (font, text);
        float a = centreAngle - (1.12f * width / radius) / 2.0f;
        for (auto it = text.getCharPointer(); ! it.isEmpty(); ++it)
        {
            const juce::String character = juce::String::charToString (*it);
            const float da = 1.12f * juce::GlyphArrangement::getStringWidth (font, character) / radius;
            const float mid = a + da / 2.0f;
            const auto p = at (mid, radius);

            const juce::Graphics::ScopedSaveState state (g);
            g.addTransform (juce::AffineTransform::rotation (mid, p.x, p.y));
            g.drawText (character, Rect (p.x - 8.0f, p.y - 8.0f, 16.0f, 16.0f), juce::Justification::centred, true);
            a += da;
        }
    }

    juce::Point<float> c;
    float r0;
};

/** A printed frame around one section of the bottom strip with its title in the top left. */
Rect sectionFrame (juce::Graphics& g, float x1, float x2, const juce::String& title)
{
    const Rect frame (x1, kBottomStrip.getY() + 12.0f, x2 - x1, kBottomStrip.getHeight() - 32.0f);
    g.setColour (kPrint);
    g.drawRoundedRectangle (frame, 3.0f, 1.6f);
    g.setFont (TarnwellFonts::get().label (13.0f));
    g.drawText (title, Rect (x1 + 10.0f, 485.0f, x2 - x1 - 20.0f, 14.0f), juce::Justification::centredLeft, true);
    return frame;
}

/** One cross-head screw with its shadow; the slot angle varies a little with x. */
void screwHead (juce::Graphics& g, juce::Point<float> p)
{
    g.setColour (juce::Colour (0x80000000));
    g.fillEllipse (p.x - 8.0f, p.y - 6.7f, 16.0f, 16.0f);

    const Rect head (p.x - 7.5f, p.y - 7.5f, 15.0f, 15.0f);
    linearFill (g, juce::Colour (0xffd6d3cb), p.x - 7.5f, p.y - 7.5f, juce::Colour (0xff5e5a52), p.x + 7.5f,
                p.y + 7.5f);
    g.fillEllipse (head);
    radialFill (g, juce::Colour (0x33704a20), p.x + 2.25f, p.y + 2.25f, juce::Colour (0x00704a20), p.x + 7.5f,
                p.y + 7.5f);
    g.fillEllipse (head);

    g.setColour (juce::Colour (0xd91c1a16));
    const float q = 0.35f + 0.001f * p.x;
    const juce::Point<float> v (5.4f * std::cos (q), 5.4f * std::sin (q));
    g.drawLine ({ p - v, p + v }, 1.8f);
    g.drawLine (p.x + 5.4f * std::sin (q), p.y - 5.4f * std::cos (q), p.x - 5.4f * std::sin (q),
                p.y + 5.4f * std::cos (q), 1.8f);

    g.setColour (juce::Colour (0x80000000));
    g.drawEllipse (head, 0.7f);
}

/** A coffee-cup ring on the top strip, from its own generator so it sits the same whatever the
    panel drew before it. */
void cupStain (juce::Graphics& g)
{
    radialFill (g, juce::Colour (0x006b4a22), 890.0f, 88.0f, juce::Colour (0x0f6b4a22), 917.0f, 88.0f);
    g.fillEllipse (863.0f, 62.35f, 54.0f, 51.3f);

    juce::Random stain (1977);
    const std::pair<float, float> rings[] = { { 27.0f, 25.65f }, { 26.325f, 25.00875f }, { 25.65f, 24.3675f } };
    for (const auto& [rx, ry] : rings)
    {
        const float offset = stain.nextFloat() * 6.2831855f;
        for (int i = 0; i < 48; ++i)
        {
            const float a = 6.2831855f * (float) i / 48.0f + offset;
            const float t = 0.5f * std::sin (a - 0.8f) + 0.5f;
            const float u = stain.nextFloat();
            const float j = stain.nextFloat() - 0.5f;

            juce::Path segment;
            segment.addCentredArc (890.0f, 88.0f, rx + 0.8f * j, ry, 0.0f, a, a + 6.2831855f / 48.0f + 0.01f, true);
            const float gap = u < 0.15f ? 0.2f : 1.0f; // the dried rim breaks up in places
            g.setColour (juce::Colour (0xff5a3a16).withAlpha ((0.03f + 0.1f * t) * gap));
            g.strokePath (segment, juce::PathStrokeType (1.0f + 1.6f * t));
        }
    }

    g.setColour (juce::Colour (0x0d5a3a16));
    g.drawEllipse (872.0f, 67.35f, 54.0f, 51.3f, 1.2f);
}

/** Dust settled under the strips' top edges, grime towards the corners and a yellowed tint over the
    green panels. */
void haze (juce::Graphics& g)
{
    const juce::Colour dust (0x388a8270), clear (0x008a8270);
    linearFill (g, dust, 0.0f, 44.0f, clear, 0.0f, 49.0f);
    g.fillRect (50.0f, 44.0f, 1200.0f, 5.0f);
    linearFill (g, dust, 0.0f, 120.0f, clear, 0.0f, 126.0f);
    g.fillRect (50.0f, 120.0f, 1200.0f, 6.0f);
    linearFill (g, dust, 0.0f, 470.0f, clear, 0.0f, 476.0f);
    g.fillRect (50.0f, 470.0f, 1200.0f, 6.0f);

    const std::pair<juce::Point<float>, Rect> vignettes[] = {
        { { 650.0f, 82.0f }, kTopStrip }, { { 650.0f, 295.0f }, kMainPanel }, { { 650.0f, 527.0f }, kBottomStrip }
    };
    for (const auto& [centre, rect] : vignettes)
    {
        radialFill (g, juce::Colour (0x00403418), centre.x, centre.y, juce::Colour (0x30403418), rect.getX(),
                    rect.getY());
        g.fillRect (rect);
    }

    g.setColour (juce::Colour (0x0e8a6a30));
    g.fillRect (488.0f, 134.0f, 752.0f, 324.0f);
}

/** The painted plate inside its rounded outline: base colour, texture, dust along the edges, edge
    shading (also over the rounded corners) and the plate's own wear. */
void plate (juce::Graphics& g, juce::Random& random)
{
    auto f = [&random] { return random.nextFloat(); };

    juce::Path plateOutline;
    plateOutline.addRoundedRectangle (0.0f, 0.0f, 1300.0f, 628.0f, 18.0f, 18.0f);

    {
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (plateOutline);
        skipCoveredBy (g, kRecess, kRecessCorner);
        linearFill (g, juce::Colour (0xff292827), 0.0f, 0.0f, juce::Colour (0xff141413), 0.0f, 628.0f);
        g.fillRect (kPlate);
    }

    plateTexture (g, random, plateOutline);

    {
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (plateOutline);
        for (int i = 0; i < 700; ++i)
        {
            const int side = random.nextInt (4);
            const float d = f();
            const float depth = 26.0f * (d * d * d);
            const float t = f();
            const float a = f();
            const float w = f();
            const float h = f();

            float x, y;
            switch (side)
            {
                case 0:  x = 1300.0f * t; y = depth; break;
                case 1:  x = 1300.0f * t; y = 628.0f - depth; break;
                case 2:  x = depth; y = 628.0f * t; break;
                default: x = 1300.0f - depth; y = 628.0f * t; break;
            }
            g.setColour (juce::Colour (0xff8a8580).withAlpha (0.05f + 0.1f * a));
            g.fillEllipse (x, y, 1.0f + 4.0f * w, 1.0f + 2.5f * h);
        }
    }

    // Edge shading, over the rounded corners as well.
    linearFill (g, juce::Colour (0x24ffffff), 0.0f, 0.0f, juce::Colour (0x00ffffff), 0.0f, 16.0f);
    g.fillRect (0.0f, 0.0f, 1300.0f, 16.0f);
    linearFill (g, juce::Colour (0x00000000), 0.0f, 608.0f, juce::Colour (0x73000000), 0.0f, 628.0f);
    g.fillRect (0.0f, 608.0f, 1300.0f, 20.0f);
    linearFill (g, juce::Colour (0x59000000), 0.0f, 0.0f, juce::Colour (0x00000000), 14.0f, 0.0f);
    g.fillRect (0.0f, 0.0f, 14.0f, 628.0f);
    linearFill (g, juce::Colour (0x00000000), 1286.0f, 0.0f, juce::Colour (0x59000000), 1300.0f, 0.0f);
    g.fillRect (1286.0f, 0.0f, 14.0f, 628.0f);

    // Worn corners, chipped edges, smudges, paint flakes and grime along the bottom.
    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (plateOutline);
    for (const auto corner : { juce::Point<float> (0.0f, 0.0f), juce::Point<float> (1300.0f, 0.0f),
                               juce::Point<float> (0.0f, 628.0f), juce::Point<float> (1300.0f, 628.0f) })
    {
        const float r = 34.0f + 22.0f * f();
        radialFill (g, juce::Colour (0x8c86817a), corner.x, corner.y, juce::Colour (0x0086817a), corner.x + r,
                    corner.y);
        g.fillEllipse (corner.x - r, corner.y - r, 2.0f * r, 2.0f * r);
    }

    for (int i = 0; i < 44; ++i)
    {
        const int side = random.nextInt (4);
        const float len = 30.0f + 160.0f * f();
        const float dep = 2.0f + 6.0f * f();
        Rect chip;
        if (side < 2)
        {
            const float x = (1300.0f - len) * f();
            const float y = side == 0 ? 3.0f * f() : (628.0f - dep) - 3.0f * f();
            chip = { x, y, len, dep };
        }
        else
        {
            const float x = side == 2 ? 3.0f * f() : (1300.0f - dep) - 3.0f * f();
            const float y = (628.0f - len) * f();
            chip = { x, y, dep, len };
        }
        const float a = f();
        g.setColour (juce::Colour (0xff807a72).withAlpha (0.14f + 0.22f * a));
        g.fillRoundedRectangle (chip, dep * 0.5f);
    }

    for (int i = 0; i < 32; ++i)
    {
        const float x = 1300.0f * f();
        const float y = 628.0f * f();
        const float s = 6.0f + 18.0f * f();
        radialFill (g, juce::Colour (0x66625d57), x, y, juce::Colour (0x0057534e), x + s, y);
        g.fillEllipse (x - 1.6f * s, y - s, 3.2f * s, 2.0f * s);

        const float slope = std::sin (0.5f * f() - 0.25f);
        for (int k = 0; k < 4; ++k)
        {
            const float o = f() - 0.5f;
            const float a = f();
            g.setColour (juce::Colour (0xff8a857e).withAlpha (0.12f + 0.12f * a));
            g.drawLine (x - 1.3f * s, y + o * s, x + 1.3f * s, y + o * s + slope * s, 0.6f);
        }
    }

    for (int i = 0; i < 9; ++i)
    {
        const float chance = f();
        float x = 1300.0f * f();
        float y = 628.0f * f();
        if (chance < 0.7f)
        {
            // Most flakes come off at the plate's edges.
            const bool b1 = random.nextBool();
            const bool b2 = random.nextBool();
            const float u = f();
            if (! b1)
                x = b2 ? 2.0f + 4.0f * u : 1296.0f - 4.0f * u;
            else
                y = b2 ? 2.0f + 4.0f * u : 624.0f - 4.0f * u;
        }
        const float w = 2.5f + 6.0f * f();
        const float h = 1.5f + 3.5f * f();

        juce::Path flake;
        flake.startNewSubPath (x, y);
        flake.quadraticTo (x + 0.5f * w, y - h, x + w, y + 0.2f * h);
        flake.quadraticTo (x + 0.4f * w, y + 0.9f * h, x, y);
        flake.closeSubPath();
        g.setColour (juce::Colour (0xbf9c9180));
        g.fillPath (flake);
        g.setColour (juce::Colour (0x99000000));
        g.strokePath (flake, juce::PathStrokeType (0.6f));
    }

    linearFill (g, juce::Colour (0x00201a10), 0.0f, 568.0f, juce::Colour (0x30201a10), 0.0f, 628.0f);
    g.fillRect (0.0f, 568.0f, 1300.0f, 60.0f);
}

/** The black recess the panels sit in, with a faint lit rim. */
void recess (juce::Graphics& g)
{
    juce::Path recess;
    recess.addRoundedRectangle (kRecess.getX(), kRecess.getY(), kRecess.getWidth(), kRecess.getHeight(),
                                kRecessCorner, kRecessCorner);
    g.setColour (juce::Colours::black);
    g.fillPath (recess);
    g.setColour (juce::Colour (0x1fffffff));
    g.drawRoundedRectangle (Rect (46.0f, 41.5f, 1208.0f, 548.0f), 7.0f, 1.0f);
}

/** Top strip: aluminium with the wordmark and the maker's badge. */
void topStrip (juce::Graphics& g, juce::Random& random)
{
    const auto& fonts = TarnwellFonts::get();
    brushed (g, random, kTopStrip, kAlu);
    g.setColour (kInk);
    g.fillRect (50.0f, 110.0f, 1200.0f, 3.0f);
    g.fillRect (50.0f, 116.0f, 1200.0f, 4.0f);

    const float wordWidth = wordmarkText (g, "TARNWELL", fonts.wordmark (36.0f), 114.0f);
    wordmarkText (g, "TW-74", fonts.wordmark (24.0f), 114.0f + wordWidth + 22.0f);

    // The badge sits left of the maker's name, so the name always ends at the same place.
    const auto makerFont = fonts.label (26.0f);
    const float makerWidth = juce::GlyphArrangement::getStringBounds (makerFont, "Brackwood").getWidth();
    const float bx = 1186.0f - (makerWidth + 56.0f);
    g.setColour (kInk);
    g.drawRoundedRectangle (Rect (bx, 55.0f, 44.0f, 44.0f), 8.0f, 3.0f);
    {
        juce::GlyphArrangement glyphs;
        glyphs.addCurtailedLineOfText (fonts.blackletter (40.0f), "B", 0.0f, 0.0f, 1.0e10f, false);
        juce::Path initial;
        glyphs.createPath (initial);
        const auto b = initial.getBounds();
        if (b.getHeight() > 0.0f)
        {
            initial.applyTransform (juce::AffineTransform::translation (-b.getCentreX(), -b.getCentreY())
                                        .scaled (31.0f / b.getHeight())
                                        .translated (bx + 22.0f, 77.5f));
            g.fillPath (initial);
        }
    }
    g.setFont (makerFont);
    g.drawText ("Brackwood", Rect (bx + 56.0f, 61.0f, makerWidth + 4.0f, 32.0f), juce::Justification::centredLeft,
                true);
}

/** Main panel: dark brushed metal with the meter's legends. */
void mainPanel (juce::Graphics& g, juce::Random& random)
{
    {
        const juce::Graphics::ScopedSaveState state (g);
        skipCoveredBy (g, kLeftGreen, kGreenCorner);
        skipCoveredBy (g, kRightGreen, kGreenCorner);
        brushed (g, random, kMainPanel, juce::Colour (0xff2b2b2a));
    }
    legend (g, "PEAK", { 83.0f, 216.0f, 70.0f, 16.0f }, 14.0f, juce::Justification::centred, Deck::legend);
    legend (g, "LEVEL", { 83.0f, 232.0f, 70.0f, 16.0f }, 14.0f, juce::Justification::centred, Deck::legend);
    g.setColour (Deck::legend.withAlpha ((juce::uint8) 0x8c));
    g.drawLine (340.0f, 300.0f, 340.0f, 456.0f, 1.2f);
}

/** The two green panels with the mode selector's title between them, and the dark inset. */
void greenPanels (juce::Graphics& g, juce::Random& random)
{
    const auto& fonts = TarnwellFonts::get();
    greenPanel (g, random, kLeftGreen);
    g.setFont (fonts.heavy (17.0f));
    g.setColour (Deck::legend);
    g.drawFittedText ("MODE SELECTOR", { 500, 146, 200, 28 }, juce::Justification::centred, 1, 1.0f);
    greenPanel (g, random, kRightGreen, kDarkInset);

    {
        juce::Path inset;
        inset.addRoundedRectangle (kDarkInset, kInsetCorner);
        {
            const juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (inset);
            brushed (g, random, kDarkInset, juce::Colour (0xff1a1a19));
        }
        g.setColour (juce::Colours::black);
        g.drawRoundedRectangle (kDarkInset, kInsetCorner, 1.2f);
    }
}

/** Mode dial: ticks and numbered windows for positions 1 to 11, the long tick of position 12, and
    the bracket arcs with their lettering. */
void modeDial (juce::Graphics& g, const FaceplateLayout& layout)
{
    const auto& fonts = TarnwellFonts::get();
    const Dial dial (layout.modeSelector);
    {
        const auto numberFont = fonts.heavy (15.5f);
        for (int i = 0; i <= 10; ++i)
        {
            const float a = 3.6652f + 0.5236f * (float) i;
            g.setColour (Deck::legend);
            g.drawLine ({ dial.at (a, dial.r0 + 5.0f), dial.at (a, dial.r0 + 13.0f) }, 2.0f);

            const float outer = dial.r0 + 35.0f;
            juce::Path window;
            window.addPieSegment (dial.c.x - outer, dial.c.y - outer, 2.0f * outer, 2.0f * outer, a - 0.240856f,
                                  a + 0.240856f, (dial.r0 + 17.0f) / outer);
            g.fillPath (window);

            const auto p = dial.at (a, dial.r0 + 26.0f);
            const juce::Graphics::ScopedSaveState state (g);
            g.addTransform (juce::AffineTransform::rotation (a, p.x, p.y));
            g.setFont (numberFont);
            g.setColour (Deck::green.darker (0.35f));
            g.drawText (juce::String (i + 1), Rect (p.x - 15.0f, p.y - 9.0f, 30.0f, 18.0f),
                        juce::Justification::centred, true);
        }

        const float a12 = 3.6652f + 11.0f * 0.5236f;
        g.setColour (Deck::legend);
        g.drawLine ({ dial.at (a12, dial.r0 + 5.0f), dial.at (a12, dial.r0 + 35.0f) }, 2.4f);

        g.setFont (fonts.heavy (13.0f));
        g.drawFittedText ("REVERB\nONLY",
                          { juce::roundToInt (dial.c.x - 55.0f),
                            juce::roundToInt (dial.c.y + dial.r0 + 35.0f + 22.0f - 17.0f), 110, 34 },
                          juce::Justification::centred, 2);

        dial.arc (g, 3.45576f, 5.44544f);
        dial.arc (g, 5.55016f, 9.11064f);
        dial.arcText (g, "REPEAT", 4.4506f, dial.r0 + 50.0f);
        dial.arcText (g, "REVERB ECHO", 7.64456f, dial.r0 + 50.0f);
    }
}

/** Knob scales, captions and end-stop legends. */
void knobMarkings (juce::Graphics& g, const FaceplateLayout& layout)
{
    const auto& fonts = TarnwellFonts::get();
    for (const auto& knob : layout.knobs)
    {
        const auto bounds = knob.bounds;
        const auto kc = bounds.toFloat().getCentre();
        const float r = (float) std::min (bounds.getWidth(), bounds.getHeight()) / 2.0f - 7.0f;
        auto dir = [] (float a) { return juce::Point<float> (std::sin (a), -std::cos (a)); };

        g.setColour (Deck::legend);
        for (int j = 0; j <= 10; ++j)
        {
            const float a = 4.8f * (float) j / 10.0f - 2.4f;
            const float length = j == 0 || j == 5 || j == 10 ? 8.0f : 5.0f;
            const float thickness = j % 5 == 0 ? 1.8f : 1.3f;
            g.drawLine ({ kc + dir (a) * r, kc + dir (a) * (r + length) }, thickness);
        }

        g.setFont (fonts.label (15.0f));
        const bool twoLines = knob.label.contains ("\n");
        const float height = twoLines ? 36.0f : 18.0f;
        const float gap = twoLines ? 28.0f : 20.0f;
        g.drawFittedText (knob.label,
                          { juce::roundToInt (kc.x - 70.0f), juce::roundToInt (kc.y - r - gap - height / 2.0f), 140,
                            juce::roundToInt (height) },
                          juce::Justification::centred, 2);

        // The end stops point 2.4 rad either side of straight up.
        const float r2 = r + 14.0f;
        const float legendY = kc.y + 0.7373938f * r2 - 2.0f - 7.0f;
        if (knob.leftLegend.isNotEmpty())
            legend (g, knob.leftLegend, { kc.x - 0.6754631f * r2 - 14.0f - 35.0f, legendY, 70.0f, 14.0f }, 11.5f,
                    juce::Justification::centred, Deck::legend);
        if (knob.rightLegend.isNotEmpty())
            legend (g, knob.rightLegend, { kc.x + 0.6754631f * r2 + 14.0f - 35.0f, legendY, 70.0f, 14.0f }, 11.5f,
                    juce::Justification::centred, Deck::legend);
    }
}

/** Legends of the reverb display and the power switch. */
void rightLegends (juce::Graphics& g)
{
    legend (g, "REVERB", { 1107.0f, 171.0f, 120.0f, 18.0f }, 15.0f, juce::Justification::centred, Deck::legend);
    legend (g, "POWER", { 1154.0f, 325.0f, 80.0f, 18.0f }, 15.0f, juce::Justification::centred, Deck::legend);
    legend (g, "ON", { 1145.0f, 355.0f, 30.0f, 14.0f }, 12.5f, juce::Justification::centredRight, Deck::legend);
    legend (g, "OFF", { 1145.0f, 417.0f, 30.0f, 14.0f }, 12.5f, juce::Justification::centredRight, Deck::legend);
}

/** Bottom strip: aluminium with the printed section frames, legends and the two jack sockets. */
void bottomStrip (juce::Graphics& g, juce::Random& random, const FaceplateLayout& layout)
{
    const auto& fonts = TarnwellFonts::get();
    brushed (g, random, kBottomStrip, kAlu);
    g.setColour (kInk);
    g.fillRect (50.0f, 470.0f, 1200.0f, 3.0f);

    const auto centred = juce::Justification::centred;
    const auto instrument = sectionFrame (g, 64.0f, 400.0f, "INSTRUMENT");
    jackSocket (g, { instrument.getX() + 58.0f, 530.0f });
    g.setColour (juce::Colour (0xb21a1a1a));
    for (float x = instrument.getX() + 90.0f; x < 214.0f; x += 4.0f)
        g.drawLine (x, 528.0f, x, 532.0f, 0.8f);
    legend (g, "ECHO", { 213.0f, 523.0f, 50.0f, 14.0f }, 13.0f, centred, kPrint);
    legend (g, "NORMAL", { 334.0f, 523.0f, 60.0f, 14.0f }, 13.0f, centred, kPrint);

    sectionFrame (g, 410.0f, 562.0f, "DRY SIGNAL");
    legend (g, "ON", { 421.0f, 523.0f, 30.0f, 14.0f }, 13.0f, centred, kPrint);
    legend (g, "OFF", { 523.0f, 523.0f, 30.0f, 14.0f }, 13.0f, centred, kPrint);

    sectionFrame (g, 572.0f, 870.0f, "PROGRAM");
    sectionFrame (g, 880.0f, 1090.0f, "OUTPUT");

    {
        const auto sw = layout.outLevelSwitch.toFloat();
        const float seg = sw.getWidth() - 4.0f > 0.0f ? (sw.getWidth() - 4.0f) / 3.0f : 0.0f;
        const std::pair<const char*, float> marks[] = { { "H", 0.5f }, { "M", 1.5f }, { "L", 2.5f } };
        for (const auto& [text, t] : marks)
        {
            const float tx = sw.getX() + 2.0f + seg * t;
            legend (g, text, { tx - 8.0f, sw.getY() - 18.0f, 16.0f, 14.0f }, 14.0f, centred, kPrint);
            g.setColour (kPrint);
            g.fillEllipse (tx - 1.6f, sw.getY() + 4.0f - 7.5f, 3.2f, 3.2f);
        }
    }

    jackSocket (g, { 1046.0f, 530.0f });

    sectionFrame (g, 1100.0f, 1236.0f, "FOOT SWITCH");
    g.setFont (fonts.label (13.0f));
    g.setColour (kPrint);
    g.drawFittedText ("ECHO\nCANCEL", { 1175, 514, 70, 32 }, juce::Justification::centredLeft, 2);
}

/** Ageing over the finished print: wear, paint rubbed off around the controls, chips, oxidation and
    dents, then a cup stain, haze, ring marks, scuffs around the knobs and the screws. */
void ageing (juce::Graphics& g, juce::Random& random, const FaceplateLayout& layout)
{
    auto f = [&random] { return random.nextFloat(); };
    wear (g, random, kTopStrip, 1.0f);
    wear (g, random, kMainPanel, 0.8f);
    wear (g, random, kBottomStrip, 1.2f);

    std::vector<AgeSpot> ageSpots;
    auto spotOf = [] (juce::Rectangle<int> b)
    {
        return AgeSpot { b.toFloat().getCentre(), (float) std::min (b.getWidth(), b.getHeight()) / 2.0f - 14.0f };
    };
    for (const auto& knob : layout.knobs)
        ageSpots.push_back (spotOf (knob.bounds));
    ageSpots.push_back (spotOf (layout.modeSelector));

    const auto greenWorn = Deck::green.brighter (0.15f);
    rubbedPaint (g, random, { 50.0f, 120.0f, 438.0f, 350.0f }, ageSpots, juce::Colour (0xff3a3936),
                 juce::Colour (0xffc8c6c0));
    rubbedPaint (g, random, kLeftGreen, ageSpots, greenWorn, juce::Colour (0xffd8e0c8));
    {
        // The inset has paint of its own, rubbed separately below.
        const juce::Graphics::ScopedSaveState state (g);
        g.excludeClipRegion (kDarkInset.toNearestInt());
        rubbedPaint (g, random, kRightGreen, ageSpots, greenWorn, juce::Colour (0xffd8e0c8));
    }
    rubbedPaint (g, random, kDarkInset, ageSpots, juce::Colour (0xff35352f), juce::Colour (0xffc8c6c0));
    chippedEdges (g, random, kLeftGreen, 8);
    chippedEdges (g, random, kRightGreen, 11);
    oxidise (g, random, kTopStrip, 9);
    oxidise (g, random, kBottomStrip, 12);
    dings (g, random, kTopStrip, 7);
    dings (g, random, kBottomStrip, 9);

    cupStain (g);
    haze (g);

    for (int i = 0; i < 10; ++i)
    {
        const Rect& strip = random.nextBool() ? kTopStrip : kBottomStrip;
        const float x = strip.getX() + strip.getWidth() * f();
        const float y = strip.getY() + strip.getHeight() * f();
        f(); // drawn and unused; kept so every later mark stays where it is

        g.setColour (juce::Colour (0x0d000000));
        for (int n = 0; n < 6; ++n)
        {
            const float hx = 1.6f + 1.04f * (float) n;
            const float hy = 2.0f + 1.3f * (float) n;
            g.drawEllipse (x - hx, y - hy, 2.0f * hx, 2.0f * hy, 0.6f);
        }
    }

    for (const auto& knob : layout.knobs)
    {
        const auto bounds = knob.bounds;
        const auto kc = bounds.toFloat().getCentre();
        const float base = (float) std::min (bounds.getWidth(), bounds.getHeight()) / 2.0f - 12.0f;
        for (int i = 0; i < 14; ++i)
        {
            const float radius = base + 6.0f * f();
            const float start = kTwoPiF * f();
            const float end = start + 0.4f + 1.2f * f();
            const float alpha = 0.03f + 0.04f * f();

            juce::Path scuff;
            scuff.addCentredArc (kc.x, kc.y, radius, radius, 0.0f, start, end, true);
            g.setColour (juce::Colours::white.withAlpha (alpha));
            g.strokePath (scuff, juce::PathStrokeType (0.6f));
        }
    }

    for (const auto p : { juce::Point<float> (65.0f, 59.0f), juce::Point<float> (1235.0f, 59.0f),
                          juce::Point<float> (65.0f, 574.0f), juce::Point<float> (1235.0f, 574.0f) })
        screwHead (g, p);
}
} // namespace

juce::Image bakeFaceplate (const FaceplateLayout& layout)
{
    // Everything is drawn in window units at kBakeScale pixels per unit.
    juce::Image image (juce::Image::ARGB, kBakeScale * kWindowWidth, kBakeScale * kWindowHeight, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) kBakeScale));
    // One generator for the whole plate: every mark takes its values in a fixed order, so each bake
    // gives the same pixels. Reordering the steps or adding a draw changes everything after it.
    juce::Random random (201);
    g.fillAll (juce::Colour (0xff0d0d0d));

    // The handles hang on the cheeks, in window units; their specks have generators of their own.
    rackHandle (g, true, 28.0f, 96.0f);
    rackHandle (g, true, 28.0f, 532.0f);
    rackHandle (g, false, 1328.0f, 96.0f);
    rackHandle (g, false, 1328.0f, 532.0f);

    // From here on: faceplate units.
    g.saveState();
    g.addTransform (juce::AffineTransform::translation ((float) kCheek, 0.0f));

    plate (g, random);
    recess (g);
    topStrip (g, random);
    mainPanel (g, random);
    greenPanels (g, random);
    modeDial (g, layout);
    knobMarkings (g, layout);
    rightLegends (g);
    bottomStrip (g, random, layout);
    ageing (g, random, layout);

    g.restoreState();
    return image;
}
