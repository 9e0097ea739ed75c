#include "editor/FaceplateBake.h"
#include "editor/FaceplateCache.h"
#include "editor/FaceplatePainters.h"
#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace
{
/** The baked faceplate at its own resolution: the editor's paint on a graphics scaled by two
    draws the image one to one, without the child controls. */
juce::Image bakedFaceplate (TarnwellEditor& editor)
{
    juce::Image image (juce::Image::ARGB, 2 * editor.getWidth(), 2 * editor.getHeight(), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (2.0f));
    editor.paint (g);
    return image;
}

using widgettest::samePixels;

constexpr int kCheek = TarnwellEditor::kCheek;

/** The baked pixel at a faceplate point (faceplate units; the plate starts one cheek right of the
    window's edge, and the image has two pixels per unit). */
juce::Colour platePixel (const juce::Image& image, float x, float y)
{
    return image.getPixelAt (juce::roundToInt (2.0f * (x + (float) kCheek)), juce::roundToInt (2.0f * y));
}

float brightness (juce::Colour c) { return ((float) c.getRed() + (float) c.getGreen() + (float) c.getBlue()) / 3.0f; }
bool isCream (juce::Colour c) { return c.getRed() > 170 && c.getGreen() > 160 && c.getBlue() > 130; }
bool isInk (juce::Colour c) { return brightness (c) < 70.0f; }

/** The mean colour over a faceplate rectangle. */
juce::Colour meanIn (const juce::Image& image, juce::Rectangle<float> plateArea)
{
    const auto area = ((plateArea + juce::Point<float> ((float) kCheek, 0.0f)) * 2.0f).toNearestInt();
    double r = 0, g = 0, b = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
        }
    const double n = (double) area.getWidth() * area.getHeight();
    return juce::Colour ((juce::uint8) juce::roundToInt (r / n), (juce::uint8) juce::roundToInt (g / n),
                         (juce::uint8) juce::roundToInt (b / n));
}

/** How many pixels of a faceplate rectangle satisfy a test. */
int countIn (const juce::Image& image, juce::Rectangle<float> plateArea, const std::function<bool (juce::Colour)>& test)
{
    const auto area = (plateArea + juce::Point<float> ((float) kCheek, 0.0f)) * 2.0f;
    int n = 0;
    for (int y = (int) area.getY(); y < (int) area.getBottom(); ++y)
        for (int x = (int) area.getX(); x < (int) area.getRight(); ++x)
            n += test (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}

class FaceplateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editor = std::make_unique<TarnwellEditor> (processor);
        image = bakedFaceplate (*editor);
    }

    TarnwellProcessor processor;
    std::unique_ptr<TarnwellEditor> editor;
    juce::Image image;
};
} // namespace

TEST_F (FaceplateTest, EveryBakeGivesTheSamePixels)
{
    ASSERT_EQ (image.getWidth(), 2712);
    ASSERT_EQ (image.getHeight(), 1256);
    EXPECT_TRUE (widgettest::writePng (image, "faceplate.png"));

    // Editors share the process's bake: drop it, so that the next editor bakes again.
    FaceplateCache::deleteInstance();
    TarnwellProcessor otherProcessor;
    TarnwellEditor other (otherProcessor);
    EXPECT_TRUE (samePixels (image, bakedFaceplate (other)));

    // A second layout bakes again, from the same places.
    FaceplateCache::deleteInstance();
    const int bakes = FaceplateCache::bakes();
    editor->resized();
    EXPECT_EQ (FaceplateCache::bakes(), bakes + 1);
    EXPECT_TRUE (samePixels (image, bakedFaceplate (*editor)));
}

// The faceplate is baked once per process: a second editor, of another instance or reopened
// after every editor has closed, shows the same pixels without baking.
TEST (FaceplateCache, EditorsAfterTheFirstShareItsBake)
{
    FaceplateCache::deleteInstance();
    const int before = FaceplateCache::bakes();

    TarnwellProcessor processor;
    juce::Image first;
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        EXPECT_EQ (FaceplateCache::bakes(), before + 1);
        first = bakedFaceplate (dynamic_cast<TarnwellEditor&> (*editor));

        TarnwellProcessor otherProcessor;
        std::unique_ptr<juce::AudioProcessorEditor> second (otherProcessor.createEditor());
        EXPECT_EQ (FaceplateCache::bakes(), before + 1) << "a second instance's editor baked";
        EXPECT_TRUE (samePixels (first, bakedFaceplate (dynamic_cast<TarnwellEditor&> (*second))));
        EXPECT_TRUE (samePixels (editor->createComponentSnapshot (editor->getLocalBounds()),
                                 second->createComponentSnapshot (second->getLocalBounds())));
    }

    std::unique_ptr<juce::AudioProcessorEditor> reopened (processor.createEditor());
    EXPECT_EQ (FaceplateCache::bakes(), before + 1) << "a reopened editor baked";
    EXPECT_TRUE (samePixels (first, bakedFaceplate (dynamic_cast<TarnwellEditor&> (*reopened))));
}

// The cache hands out what it baked only for the layout it baked it from.
TEST (FaceplateCache, AnotherLayoutIsBakedAnew)
{
    FaceplateLayout layout;
    layout.knobs.push_back ({ { 69, 343, 98, 98 }, "INPUT\nVOLUME", {}, {} });
    layout.modeSelector = { 545, 263, 110, 110 };
    layout.outLevelSwitch = { 916, 524, 96, 30 };

    const int before = FaceplateCache::bakes();
    const juce::Image a = FaceplateCache::faceplate (layout);
    const juce::Image again = FaceplateCache::faceplate (layout);
    EXPECT_EQ (FaceplateCache::bakes(), before + 1);
    EXPECT_TRUE (samePixels (a, again));

    layout.knobs[0].bounds.translate (100, 0);
    const juce::Image moved = FaceplateCache::faceplate (layout);
    EXPECT_EQ (FaceplateCache::bakes(), before + 2);
    EXPECT_FALSE (samePixels (a, moved));
    EXPECT_TRUE (samePixels (moved, bakeFaceplate (layout)));
}

TEST_F (FaceplateTest, CoversTheWholeImageAndLeavesTheCheeksBareOutsideTheHandles)
{
    const juce::Colour cheek (0xff0d0d0d);
    const float handleCentres[] = { 96.0f, 532.0f };
    auto nearHandle = [&] (int row)
    {
        for (float cy : handleCentres)
            if (std::abs ((float) row / 2.0f - cy) <= 40.0f)
                return true;
        return false;
    };

    int opaque = 0, bareCheek = 0, cheekPixels = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            opaque += c.getAlpha() == 255 ? 1 : 0;
            const bool inCheek = x < 2 * kCheek || x >= 2 * (kCheek + 1300);
            if (inCheek && ! nearHandle (y))
            {
                ++cheekPixels;
                bareCheek += c == cheek ? 1 : 0;
            }
        }
    EXPECT_EQ (opaque, image.getWidth() * image.getHeight());
    EXPECT_EQ (bareCheek, cheekPixels);

    // The plate begins right at the cheek's edge, between the handles too.
    for (float y : { 20.0f, 314.0f, 610.0f })
    {
        EXPECT_EQ (platePixel (image, -0.5f, y), cheek) << y;
        EXPECT_NE (platePixel (image, 0.5f, y), cheek) << y;
        EXPECT_NE (platePixel (image, 1299.5f, y), cheek) << y;
        EXPECT_EQ (platePixel (image, 1300.5f, y), cheek) << y;
    }
}

TEST_F (FaceplateTest, RackHandlesHangOnBothCheeks)
{
    // Window coordinates, the handles being on the cheeks.
    auto at = [this] (float x, float y) { return platePixel (image, x - (float) kCheek, y); };
    for (float cy : { 96.0f, 532.0f })
    {
        for (float barX : { 26.0f, 1330.0f })
        {
            const auto bar = at (barX, cy);
            EXPECT_GT (brightness (bar), 90.0f) << barX << " " << cy << " " << bar.toString();
        }
        for (float loopX : { 11.0f, 1345.0f })
        {
            const auto loop = at (loopX, cy);
            EXPECT_NE (loop, juce::Colour (0xff0d0d0d)) << loopX << " " << cy;
            EXPECT_LT (brightness (loop), 70.0f) << loopX << " " << cy << " " << loop.toString();
        }
    }
}

TEST_F (FaceplateTest, PanelsHaveTheirFinish)
{
    struct Row
    {
        const char* what;
        juce::Rectangle<float> area;
        std::function<bool (juce::Colour)> test;
    };
    auto isAluminium = [] (juce::Colour c)
    {
        return brightness (c) > 150.0f && std::abs (c.getRed() - c.getBlue()) < 20;
    };
    auto isDark = [] (juce::Colour c) { return brightness (c) < 100.0f; };
    auto isGreen = [] (juce::Colour c)
    {
        return c.getGreen() > c.getRed() + 15 && c.getGreen() > c.getBlue() + 25 && brightness (c) > 50.0f;
    };
    auto isPlate = [] (juce::Colour c) { return brightness (c) > 15.0f && brightness (c) < 60.0f; };

    const Row rows[] = {
        { "top strip", { 560.0f, 50.0f, 80.0f, 40.0f }, isAluminium },
        { "bottom strip", { 650.0f, 495.0f, 120.0f, 12.0f }, isAluminium },
        { "main panel", { 400.0f, 130.0f, 80.0f, 30.0f }, isDark },
        { "left green panel", { 500.0f, 420.0f, 40.0f, 30.0f }, isGreen },
        { "right green panel", { 1100.0f, 300.0f, 40.0f, 30.0f }, isGreen },
        { "dark inset", { 750.0f, 150.0f, 30.0f, 15.0f }, isDark },
        { "plate border", { 3.0f, 200.0f, 20.0f, 200.0f }, isPlate },
        { "recess", { 47.5f, 300.0f, 2.0f, 100.0f }, isDark },
    };
    for (const auto& r : rows)
    {
        const auto mean = meanIn (image, r.area);
        EXPECT_TRUE (r.test (mean)) << r.what << ": " << mean.toString();
    }
}

TEST_F (FaceplateTest, LegendsArePrintedWhereTheControlsAre)
{
    struct Row
    {
        const char* text;
        juce::Rectangle<float> printed, blank;
        bool cream;
    };
    const Row rows[] = {
        { "PEAK", { 83.0f, 216.0f, 70.0f, 16.0f }, { 83.0f, 262.0f, 70.0f, 16.0f }, true },
        { "LEVEL", { 83.0f, 232.0f, 70.0f, 16.0f }, { 83.0f, 278.0f, 70.0f, 16.0f }, true },
        { "REVERB", { 1107.0f, 171.0f, 120.0f, 18.0f }, { 1107.0f, 140.0f, 120.0f, 18.0f }, true },
        { "MODE SELECTOR", { 500.0f, 146.0f, 200.0f, 28.0f }, { 500.0f, 190.0f, 200.0f, 28.0f }, true },
        { "ECHO", { 213.0f, 523.0f, 50.0f, 14.0f }, { 213.0f, 541.0f, 50.0f, 14.0f }, false },
        { "FOOT SWITCH", { 1110.0f, 485.0f, 116.0f, 14.0f }, { 1110.0f, 540.0f, 116.0f, 14.0f }, false },
        { "TARNWELL", { 114.0f, 62.0f, 190.0f, 28.0f }, { 450.0f, 62.0f, 190.0f, 28.0f }, false },
        { "Brackwood", { 1100.0f, 64.0f, 90.0f, 26.0f }, { 960.0f, 64.0f, 60.0f, 26.0f }, false },
    };
    for (const auto& r : rows)
    {
        const std::function<bool (juce::Colour)> print = r.cream ? isCream : isInk;
        EXPECT_GT (countIn (image, r.printed, print), 60) << r.text;
        EXPECT_LE (countIn (image, r.blank, print), 4) << r.text;
    }
}

TEST_F (FaceplateTest, KnobScalesAndDialLineUpWithTheControls)
{
    // The straight-up tick of each knob's scale, 42 to 50 units above its centre, in the
    // faceplate's own coordinates: the bake reads the bounds before the controls move right.
    int creamTicks = 0, creamBesideTicks = 0;
    for (int i = 0; i < 9; ++i)
    {
        const auto centre = editor->getChildComponent (i)->getBounds().toFloat().getCentre()
                            - juce::Point<float> ((float) kCheek, 0.0f);
        creamTicks += isCream (platePixel (image, centre.x, centre.y - 46.0f)) ? 1 : 0;
        creamBesideTicks += isCream (platePixel (image, centre.x + 4.0f, centre.y - 46.0f)) ? 1 : 0;
    }
    EXPECT_GE (creamTicks, 8);
    EXPECT_EQ (creamBesideTicks, 0);

    // Mode dial around (600, 318): cream windows for positions 1 to 11 between radii 58 and 76,
    // nothing printed at position 12 except its long tick.
    int creamWindows = 0;
    for (int i = 0; i <= 10; ++i)
    {
        const float a = 3.6652f + 0.5236f * (float) i + 0.15f; // beside the number
        const auto p = platePixel (image, 600.0f + 72.0f * std::sin (a), 318.0f - 72.0f * std::cos (a));
        creamWindows += isCream (p) ? 1 : 0;
    }
    EXPECT_GE (creamWindows, 10);
    EXPECT_TRUE (isCream (platePixel (image, 600.0f, 318.0f + 60.0f)));
    EXPECT_FALSE (isCream (platePixel (image, 600.0f + 8.0f, 318.0f + 65.0f)));
}

TEST_F (FaceplateTest, BottomStripHasItsFramesSocketsAndScrews)
{
    // Section frames: their vertical sides are printed lines 1.6 units wide.
    for (float x : { 64.0f, 400.0f, 410.0f, 562.0f, 572.0f, 870.0f, 880.0f, 1090.0f, 1100.0f, 1236.0f })
    {
        int ink = 0;
        for (float y = 500.0f; y < 550.0f; y += 1.0f)
            ink += isInk (platePixel (image, x, y)) ? 1 : 0;
        EXPECT_GE (ink, 45) << x;
        EXPECT_LE (countIn (image, { x + 3.0f, 500.0f, 1.0f, 50.0f }, isInk), 4) << x;
    }

    // Jack sockets: a black bore inside a brass barrel.
    for (auto c : { juce::Point<float> (122.0f, 530.0f), juce::Point<float> (1046.0f, 530.0f) })
    {
        EXPECT_LT (brightness (platePixel (image, c.x, c.y)), 30.0f);
        const auto barrel = platePixel (image, c.x, c.y - 8.0f);
        EXPECT_GT (barrel.getRed(), barrel.getBlue() + 25) << barrel.toString();
    }

    // Screws in the four corners of the panels: a light head with a dark slot through the centre.
    for (auto p : { juce::Point<float> (65.0f, 59.0f), juce::Point<float> (1235.0f, 59.0f),
                    juce::Point<float> (65.0f, 574.0f), juce::Point<float> (1235.0f, 574.0f) })
    {
        EXPECT_GT (brightness (platePixel (image, p.x - 4.0f, p.y - 3.0f)), 120.0f);
        EXPECT_LT (brightness (platePixel (image, p.x, p.y)), 90.0f);
    }
}

TEST (FaceplateTexture, BandedSpecksMatchSpecksFilledOneAfterAnother)
{
    juce::Path outline, recess;
    outline.addRoundedRectangle (0.0f, 0.0f, 1300.0f, 628.0f, 18.0f, 18.0f);
    recess.addRoundedRectangle (47.0f, 41.0f, 1206.0f, 546.0f, 6.0f, 6.0f);

    // The top of the plate: rounded corners, the recess's edge and corners, several band seams.
    // (Filling one speck after another under the whole outline is slow, so the plain sequence is
    // clipped to these rows.)
    const juce::Rectangle<int> rows (-kCheek, 0, TarnwellEditor::kWidth, 130);

    auto paint = [&] (juce::Random& random, bool banded)
    {
        juce::Image canvas (juce::Image::ARGB, 2 * TarnwellEditor::kWidth, 2 * TarnwellEditor::kHeight, true);
        juce::Graphics g (canvas);
        g.fillAll (juce::Colour (0xff201f1e));
        g.addTransform (juce::AffineTransform::scale (2.0f));
        g.addTransform (juce::AffineTransform::translation ((float) kCheek, 0.0f));
        if (banded)
        {
            plateTexture (g, random, outline);
        }
        else
        {
            const juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (rows);
            g.reduceClipRegion (outline);
            for (int i = 0; i < 116628; ++i)
            {
                const float x = 1300.0f * random.nextFloat();
                const float y = 628.0f * random.nextFloat();
                const float w = 1.2f + 2.4f * random.nextFloat();
                const float tone = random.nextFloat();
                const float a = random.nextFloat();
                const float aspect = random.nextFloat();
                g.setColour (tone < 0.45f ? juce::Colours::white.withAlpha (0.05f + 0.05f * a)
                                          : juce::Colours::black.withAlpha (0.1f + 0.12f * a));
                g.fillEllipse (x, y, w, w * (0.7f + 0.6f * aspect));
            }
        }
        g.setColour (juce::Colours::black); // the recess, painted over the texture later in the bake
        g.fillPath (recess);
        return canvas.getClippedImage ({ 0, 0, canvas.getWidth(), 2 * rows.getHeight() }).createCopy();
    };

    juce::Random bandedRandom (201), plainRandom (201);
    const auto banded = paint (bandedRandom, true);
    const auto plain = paint (plainRandom, false);
    EXPECT_TRUE (samePixels (banded, plain));
    EXPECT_EQ (bandedRandom.getSeed(), plainRandom.getSeed()); // six values per speck, no more
}

namespace
{
/** Runs a painter on a fresh canvas, with a generator seeded 5, and reports how many values it
    drew and the canvas it left. */
struct PainterRun
{
    int draws = 0;
    juce::Image canvas;
};

PainterRun runPainter (const std::function<void (juce::Graphics&, juce::Random&)>& painter)
{
    PainterRun run;
    run.canvas = juce::Image (juce::Image::ARGB, 400, 300, true);
    juce::Random random (5);
    {
        juce::Graphics g (run.canvas);
        painter (g, random);
    }

    // Every draw (nextFloat, nextInt (n), nextBool) advances the generator by one step.
    juce::Random reference (5);
    while (reference.getSeed() != random.getSeed() && run.draws < 10000000)
    {
        reference.nextInt();
        ++run.draws;
    }
    return run;
}

/** Pixels the painter touched outside a rectangle, or inside another. */
int touchedOutside (const juce::Image& canvas, juce::Rectangle<int> allowed, juce::Rectangle<int> forbidden = {})
{
    int n = 0;
    for (int y = 0; y < canvas.getHeight(); ++y)
        for (int x = 0; x < canvas.getWidth(); ++x)
            if (canvas.getPixelAt (x, y).getAlpha() != 0
                && (! allowed.contains (x, y) || forbidden.contains (x, y)))
                ++n;
    return n;
}

std::vector<AgeSpot> tenSpots()
{
    std::vector<AgeSpot> spots;
    for (int i = 0; i < 10; ++i)
        spots.push_back ({ { 40.0f + 35.0f * (float) i, 150.0f }, 20.0f });
    return spots;
}
} // namespace

TEST (FaceplatePainters, DrawAFixedNumberOfValuesSetByTheirArguments)
{
    const juce::Rectangle<float> strip (10.0f, 20.0f, 380.0f, 76.0f);
    const juce::Rectangle<float> wide (0.0f, 0.0f, 1200.0f, 114.0f);
    const auto spots = tenSpots();

    struct Row
    {
        const char* what;
        std::function<void (juce::Graphics&, juce::Random&)> painter;
        int draws;
    };
    const Row rows[] = {
        { "brushed, 76 high", [&] (auto& g, auto& r) { brushed (g, r, strip, juce::Colours::grey); }, 5 * 1064 },
        { "brushed, too thin for a streak",
          [&] (auto& g, auto& r) { brushed (g, r, { 10.0f, 20.0f, 380.0f, 0.05f }, juce::Colours::grey); }, 0 },
        // (int) (1200 x 114 / 220 x 1.2) = 746 scratches, (int) (1.2 x 12) = 14 blots.
        { "wear", [&] (auto& g, auto& r) { wear (g, r, wide, 1.2f); }, 7 * 746 + 3 * 14 },
        { "rubbedPaint, ten spots",
          [&] (auto& g, auto& r) { rubbedPaint (g, r, strip, spots, juce::Colours::grey, juce::Colours::white); },
          270 },
        { "rubbedPaint, no spots",
          [&] (auto& g, auto& r) { rubbedPaint (g, r, strip, {}, juce::Colours::grey, juce::Colours::white); }, 0 },
        { "chippedEdges", [&] (auto& g, auto& r) { chippedEdges (g, r, strip, 8); }, 13 * 8 },
        { "oxidise", [&] (auto& g, auto& r) { oxidise (g, r, strip, 9); }, 159 * 9 },
        { "dings", [&] (auto& g, auto& r) { dings (g, r, strip, 7); }, 6 * 7 },
        { "no count", [&] (auto& g, auto& r) { dings (g, r, strip, 0); }, 0 },
    };
    for (const auto& row : rows)
        EXPECT_EQ (runPainter (row.painter).draws, row.draws) << row.what;
}

TEST (FaceplatePainters, PaintOnlyInsideTheirRectangle)
{
    // Rectangles on whole pixels, with wear and spots reaching well past their edges.
    const juce::Rectangle<int> area (60, 50, 240, 150);
    const auto r = area.toFloat();
    const auto spots = tenSpots();

    struct Row
    {
        const char* what;
        std::function<void (juce::Graphics&, juce::Random&)> painter;
    };
    const Row rows[] = {
        { "brushed", [&] (auto& g, auto& rnd) { brushed (g, rnd, r, juce::Colours::grey); } },
        { "wear", [&] (auto& g, auto& rnd) { wear (g, rnd, r, 1.5f); } },
        { "rubbedPaint",
          [&] (auto& g, auto& rnd) { rubbedPaint (g, rnd, r, spots, juce::Colours::grey, juce::Colours::white); } },
        { "oxidise", [&] (auto& g, auto& rnd) { oxidise (g, rnd, r, 30); } },
        { "dings", [&] (auto& g, auto& rnd) { dings (g, rnd, r, 40); } },
    };
    for (const auto& row : rows)
    {
        const auto run = runPainter (row.painter);
        EXPECT_EQ (touchedOutside (run.canvas, area), 0) << row.what;
        EXPECT_GT (touchedOutside (run.canvas, {}), 0) << row.what << " drew nothing";
    }
}

TEST (FaceplatePainters, ChipsSitAlongTheEdges)
{
    const juce::Rectangle<int> area (60, 50, 240, 150);
    const auto run = runPainter ([&] (auto& g, auto& rnd) { chippedEdges (g, rnd, area.toFloat(), 60); });

    // A chip is centred one unit inside an edge and reaches at most about ten units from it.
    EXPECT_EQ (touchedOutside (run.canvas, area.expanded (12), area.reduced (12)), 0);
    for (auto edge : { area.withHeight (12), area.withTrimmedTop (area.getHeight() - 12), area.withWidth (12),
                       area.withTrimmedLeft (area.getWidth() - 12) })
        EXPECT_GT (touchedOutside (run.canvas, area.expanded (12), edge), 0);
}

TEST (FaceplatePainters, JackSocketHasADarkBoreInABrassBarrel)
{
    juce::Image canvas (juce::Image::ARGB, 60, 60, true);
    {
        juce::Graphics g (canvas);
        jackSocket (g, { 30.0f, 30.0f });
    }
    EXPECT_EQ (canvas.getPixelAt (30, 30).getARGB(), 0xff080808u);
    const auto barrel = canvas.getPixelAt (30, 22);
    EXPECT_GT (barrel.getRed(), barrel.getBlue() + 25) << barrel.toString();
    const auto nut = canvas.getPixelAt (30, 17);
    EXPECT_EQ (nut.getAlpha(), 255);
    EXPECT_GT (brightness (nut), 100.0f) << nut.toString();
    EXPECT_EQ (canvas.getPixelAt (30, 12).getAlpha(), 0); // beyond the nut's top flat, above its shadow
}
