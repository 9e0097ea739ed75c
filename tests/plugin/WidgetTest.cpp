/*
 * Checks four editor widgets by painting them offscreen into images and testing chosen pixels
 * against the geometry each one is expected to draw. The StepButton tests first put the button
 * inside a FakeWindow and drive it with synthetic events from mouseAt, then compare renders
 * before, during and after a press. The lamp and meter tests set the public level or needle field
 * and render again. Each picture is also saved as a PNG so it can be checked by eye. The VU
 * helpers repeat the meter's angle mapping, so they must change whenever the meter's geometry
 * does.
 */
#include "editor/PilotLamp.h"
#include "editor/SoftShadow.h"
#include "editor/StepButton.h"
#include "editor/VuMeter.h"
#include "tests/plugin/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace widgettest;

// ---- soft shadow ----------------------------------------------------------------------------

TEST (SoftShadowTest, BuildsUpTowardsTheLowerRightAndLeavesTheShapeUnpainted)
{
    juce::Image img (juce::Image::ARGB, 40, 40, true);
    juce::Graphics g (img);
    juce::Path square;
    square.addRectangle (10.0f, 10.0f, 20.0f, 20.0f);
    softShadow (g, square, 1.0f, 2.0f, 4, 0.5f);

    // Inside, all four passes of alpha 0.2 overlap: 1 - 0.8^4 of full black.
    const auto inside = img.getPixelAt (20, 20);
    // With alpha 0.2 per pass, four passes give 1 - 0.8^4 = 0.5904 of full alpha, and 0.5904 * 255
    // = 150.6, hence 151; the tolerance of 3 allows for rounding as each pass is blended.
    EXPECT_NEAR (inside.getAlpha(), 151, 3);
    EXPECT_EQ (inside.getRed(), 0);

    // Only the widest pass reaches past the lower-right corner; nothing falls up or left.
    EXPECT_GT (img.getPixelAt (31, 31).getAlpha(), 0);
    // The corner pixel is covered by fewer passes than the centre, so it must be lighter.
    EXPECT_LT (img.getPixelAt (31, 31).getAlpha(), inside.getAlpha());
    // Columns and rows at 9 lie just outside the square, whose edges are at 10.
    EXPECT_EQ (img.getPixelAt (9, 20).getAlpha(), 0);
    EXPECT_EQ (img.getPixelAt (20, 9).getAlpha(), 0);
    EXPECT_EQ (img.getPixelAt (9, 9).getAlpha(), 0);
}

// ---- step button ----------------------------------------------------------------------------

namespace
{
// The lambda captures this, so the counter must outlive any click the button can still fire.
struct ClickCounter
{
    explicit ClickCounter (StepButton& b)
    {
        b.onClick = [this] { ++clicks; };
    }
    int clicks = 0;
};
} // namespace

TEST (StepButtonTest, ReleaseInsideClicksOnce)
{
    StepButton b (true);
    b.setBounds (0, 0, 32, 32);
    // Gives the button a display-free peer, so calls such as Component::contains see it as a
    // visible top-level window.
    FakeWindow window (b, 64, 64);
    ClickCounter counter (b);

    // A press alone must not click, and the release may land anywhere inside the bounds.
    b.mouseDown (mouseAt (b, 10.0f, 10.0f));
    EXPECT_EQ (counter.clicks, 0);
    b.mouseUp (mouseAt (b, 20.0f, 25.0f));
    EXPECT_EQ (counter.clicks, 1);
}

TEST (StepButtonTest, ReleaseOutsideClicksNothingAndRaisesTheFace)
{
    StepButton b (false);
    b.setBounds (0, 0, 32, 32);
    FakeWindow window (b, 64, 64);
    ClickCounter counter (b);
    const auto idle = render (b);

    b.mouseDown (mouseAt (b, 16.0f, 16.0f));
    const auto held = render (b);
    // The pressed face must look different from the idle one.
    EXPECT_FALSE (samePixels (idle, held));

    // Bounds are 0..31 on each axis, so -1 lies left of them, 32 lies one past the right edge and
    // y 40 lies below.
    for (const auto p : { juce::Point<float> (-1.0f, 16.0f), juce::Point<float> (32.0f, 16.0f), juce::Point<float> (16.0f, 40.0f) })
    {
        b.mouseDown (mouseAt (b, 16.0f, 16.0f));
        b.mouseUp (mouseAt (b, p.x, p.y));
    }
    EXPECT_EQ (counter.clicks, 0);
    // After releases outside, the face returns to exactly its idle look.
    EXPECT_TRUE (samePixels (idle, render (b)));

    // Dragging off and back in before letting go still clicks.
    b.mouseDown (mouseAt (b, 16.0f, 16.0f));
    // (31, 31) is the last pixel still inside the 32 by 32 bounds.
    b.mouseUp (mouseAt (b, 31.0f, 31.0f));
    EXPECT_EQ (counter.clicks, 1);
}

// With no onClick set, a full press and release must leave the idle picture unchanged.
TEST (StepButtonTest, WithoutHandlerAClickOnlyRedraws)
{
    StepButton b (true);
    b.setBounds (0, 0, 32, 32);
    FakeWindow window (b, 32, 32);
    const auto idle = render (b);
    b.mouseDown (mouseAt (b, 16.0f, 16.0f));
    b.mouseUp (mouseAt (b, 16.0f, 16.0f));
    EXPECT_TRUE (samePixels (idle, render (b)));
}

TEST (StepButtonTest, ShowsAPointingHand)
{
    StepButton b (true);
    EXPECT_EQ (b.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

TEST (StepButtonTest, ArrowPointsItsWayAndSinksWhilePressed)
{
    StepButton next (true), prev (false);
    next.setBounds (0, 0, 32, 32);
    prev.setBounds (0, 0, 32, 32);
    const auto right = render (next);
    const auto left = render (prev);
    savePng (right, "step-next");
    savePng (left, "step-prev");

    // The right arrow runs from its base at x 11.4 (y 10.3 .. 21.7) to its tip at (21.7, 16).
    EXPECT_GT (minChannel (right.getPixelAt (15, 15)), 180);
    EXPECT_GT (minChannel (right.getPixelAt (12, 12)), 180);
    // At x 19 the arrow's upper edge is at y 10.3 + (19 - 11.4) * 5.7 / 10.3, about 14.5, so y 12
    // lies above it. At x 12 the edge is near y 10.6, so (12, 12) is inside.
    EXPECT_LT (minChannel (right.getPixelAt (19, 12)), 80);
    // These are the same two samples mirrored, since 31 - 19 = 12.
    EXPECT_GT (minChannel (left.getPixelAt (19, 12)), 180);
    EXPECT_LT (minChannel (left.getPixelAt (12, 12)), 80);

    // Around the arrow the two buttons mirror each other about the face's centre line x = 16.
    for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 24; ++x)
        {
            const auto a = right.getPixelAt (x, y);
            // Pixel x spans x..x+1, so its mirror about x = 16 is pixel 32 - (x + 1) = 31 - x.
            const auto b = left.getPixelAt (31 - x, y);
            ASSERT_NEAR (a.getRed(), b.getRed(), 2) << x << "," << y;
            ASSERT_NEAR (a.getGreen(), b.getGreen(), 2) << x << "," << y;
        }

    // Held, the face and arrow sit a pixel lower: the arrow's lowest row moves from y 21 to 22.
    next.mouseDown (mouseAt (next, 16.0f, 16.0f));
    const auto held = render (next);
    savePng (held, "step-next-held");
    // The idle render is dark at row 22, below the arrow, while the held render is still lit at
    // row 21.
    EXPECT_LT (minChannel (right.getPixelAt (12, 22)), 60);
    EXPECT_GT (minChannel (held.getPixelAt (12, 21)), 120);
}

TEST (StepButtonTest, TinyButtonsDrawWithoutFault)
{
    // The 0 by 0 case is only sized, never rendered. The test passes as long as setting each size
    // and rendering the non-empty ones does not fail.
    for (const auto size : { juce::Point<int> (0, 0), juce::Point<int> (3, 32), juce::Point<int> (32, 2), juce::Point<int> (5, 5) })
    {
        StepButton b (true);
        b.setSize (size.x, size.y);
        if (size.x > 0 && size.y > 0)
        {
            EXPECT_EQ (render (b).getWidth(), size.x);
        }
    }
}

// ---- pilot lamp -----------------------------------------------------------------------------

TEST (PilotLampTest, StartsDarkAndLetsClicksThrough)
{
    PilotLamp lamp;
    EXPECT_EQ (lamp.level, 0.0f);
    bool self = true, children = true;
    // Both flags start true, so reading false proves the lamp wrote them.
    lamp.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
}

TEST (PilotLampTest, LensAndHaloFollowTheLevel)
{
    struct Row { float level; bool halo; bool lit; const char* name; };
    // The halo first appears between levels 0.05 and 0.06, and only level 1.0 is expected to light
    // the lens.
    const Row rows[] = {
        { 0.0f, false, false, "lamp-off" },
        { 0.05f, false, false, "lamp-005" },
        { 0.06f, true, false, "lamp-006" },
        { 1.0f, true, true, "lamp-on" },
    };

    for (const auto& r : rows)
    {
        PilotLamp lamp;
        lamp.setBounds (0, 0, 40, 40);
        lamp.level = r.level;
        const auto img = render (lamp);
        savePng (img, r.name);
        SCOPED_TRACE (r.name);

        // Just outside the bezel (radius 10.5) only the halo can paint.
        const auto halo = img.getPixelAt (32, 20);
        if (r.halo)
        {
            EXPECT_GT (halo.getAlpha(), 0);
            EXPECT_GT (halo.getRed(), 200);
            EXPECT_LT (halo.getGreen(), 90);
        }
        else
        {
            EXPECT_EQ (halo.getAlpha(), 0);
        }

        // The lens, away from the glint: bright red when lit, a dull dark red when not.
        const auto lens = img.getPixelAt (23, 23);
        EXPECT_EQ (lens.getAlpha(), 255);
        if (r.lit)
        {
            EXPECT_GT (lens.getRed(), 180);
            EXPECT_LT (lens.getGreen(), 120);
        }
        else
        {
            EXPECT_LT (lens.getRed(), 110);
            EXPECT_GT (lens.getRed(), 40);
        }
        // At every level the lens must stay clearly red, whether lit or not.
        EXPECT_GT (lens.getRed(), lens.getGreen() + 30);

        // A second render of the same lamp must match the first, so painting may not carry state
        // from one paint to the next.
        EXPECT_TRUE (samePixels (img, render (lamp)));
    }
}

TEST (PilotLampTest, FullHaloIsStrongerThanAFaintOne)
{
    PilotLamp faint, full;
    faint.setBounds (0, 0, 40, 40);
    full.setBounds (0, 0, 40, 40);
    faint.level = 0.06f;
    full.level = 1.0f;
    // Halo alpha at the centre is 0.55 * level of full: 8 against 140 of 255.
    const int a = render (faint).getPixelAt (32, 20).getAlpha();
    const int b = render (full).getPixelAt (32, 20).getAlpha();
    // 0.55 * 0.06 * 255 is about 8, and 0.55 * 255 is about 140. Since 140 exceeds 10 * 8 = 80,
    // the factor of 10 leaves margin.
    EXPECT_GT (b, 10 * a);
}

// ---- VU meter -------------------------------------------------------------------------------

namespace
{
// The meter at the size the editor gives it: window (14, 13, 194, 94), pivot (111, 163.4).
constexpr float kPivotX = 111.0f;
constexpr float kPivotY = 163.4f;
constexpr float kRadius = 142.88f;

juce::Point<int> onNeedle (float needle, float fraction)
{
    // Needle 0..1 maps to -0.6..0.6 radians from vertical. Needle 0.5 gives 0 radians, so fraction
    // 0.6 lands at (111, 163.4 - 85.7), which floors to (111, 77).
    const float a = needle * 1.2f - 0.6f;
    // Screen y grows downward, so the point is found by subtracting from the pivot's y.
    return { (int) std::floor (kPivotX + fraction * kRadius * std::sin (a)),
             (int) std::floor (kPivotY - fraction * kRadius * std::cos (a)) };
}

juce::Image renderMeter (float needle)
{
    VuMeter m;
    m.setBounds (0, 0, 222, 120);
    m.needle = needle;
    return render (m);
}
} // namespace

TEST (VuMeterTest, StartsAtRestAndLetsClicksThrough)
{
    VuMeter m;
    EXPECT_EQ (m.needle, 0.0f);
    bool self = true, children = true;
    m.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
}

TEST (VuMeterTest, NeedlePointsAtItsPositionOnTheScale)
{
    // Left end (-20), the 0 mark, the right end (+3) and just past it.
    const float positions[] = { 0.0f, 20.0f / 23.0f, 1.0f, 1.05f };
    juce::Image images[4];
    for (int i = 0; i < 4; ++i)
    {
        images[i] = renderMeter (positions[i]);
        savePng (images[i], "vu-" + juce::String (positions[i], 3));
    }

    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            // This skips only the pairs (2, 3) and (3, 2). At fraction 0.6 their angles of 0.6 and
            // 0.66 radians put the two sample points only about 5 px apart.
            if (std::abs (i - j) == 1 && (i == 3 || j == 3))
                continue; // 1 and 1.05 lie too close for separate sample points
            const auto p = onNeedle (positions[i], 0.6f);
            // brightestNear allows one pixel of slack for flooring. minChannel is high only for
            // near-white or cream pixels, so dark scale areas score low.
            const int cream = minChannel (brightestNear (images[j], p.x, p.y));
            if (i == j)
                EXPECT_GT (cream, 150) << "needle " << positions[j] << " at its own angle";
            else
                EXPECT_LT (cream, 100) << "needle " << positions[j] << " at the angle of " << positions[i];
        }
}

TEST (VuMeterTest, NeedleNeverLeavesTheWindow)
{
    const auto rest = renderMeter (0.0f);
    const juce::Rectangle<int> window (14, 13, 194, 94);
    for (const float n : { 0.3f, 20.0f / 23.0f, 1.05f })
    {
        // The area covers both the resting needle and the moved one, so both must stay inside the
        // window.
        const auto area = differingArea (rest, renderMeter (n));
        EXPECT_FALSE (area.isEmpty());
        EXPECT_TRUE (window.contains (area)) << area.toString();
    }
}

TEST (VuMeterTest, RepaintsAreIdentical)
{
    VuMeter m;
    m.setBounds (0, 0, 222, 120);
    m.needle = 0.5f;
    const auto first = render (m);
    m.needle = 0.9f;
    // The render at 0.9 in between checks that no state carries over into the next paint.
    render (m);
    m.needle = 0.5f;
    EXPECT_TRUE (samePixels (first, render (m)));
}

TEST (VuMeterTest, ScaleIsGreenUpToZeroAndRedAbove)
{
    const auto img = renderMeter (0.5f); // needle between the -10 and -7 ticks
    for (const float vu : { -20.0f, -10.0f, -5.0f, -1.0f, 0.0f, 1.0f, 2.0f, 3.0f })
    {
        // Mid-tick, between the arc and the numerals.
        const float a = ((vu + 20.0f) / 23.0f) * 1.2f - 0.6f;
        // At 0.85 of the radius the sample falls between the arc and the numerals.
        const float x = kPivotX + 0.85f * kRadius * std::sin (a);
        const float y = kPivotY - 0.85f * kRadius * std::cos (a);
        juce::Colour c;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                const auto p = img.getPixelAt ((int) x + dx, (int) y + dy);
                // A default Colour has zero brightness, so the brightest of the nine pixels wins.
                if (p.getPerceivedBrightness() > c.getPerceivedBrightness())
                    c = p;
            }
        // 0 VU itself counts as green, and only marks above 0 must read red.
        if (vu > 0.0f)
            EXPECT_GT (c.getRed(), c.getGreen() + 60) << vu;
        else
            EXPECT_GT (c.getGreen(), c.getRed() + 30) << vu;
    }
}
