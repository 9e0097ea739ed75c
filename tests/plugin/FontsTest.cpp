/*
 * Checks the shared font holder: its four faces load and report the family names the test expects,
 * repeated get() calls return one object holding the same face pointers, each accessor sets
 * height, kerning and horizontal scale, loadFace rejects null or unreadable data, and fontFrom
 * then falls back to the default font. The palette colours are pinned to exact ARGB values.
 */
#include "editor/Deck.h"
#include "editor/TarnwellFonts.h"

#include <gtest/gtest.h>

TEST (Fonts, FourCompiledFacesLoadWithTheirFamilies)
{
    const auto& f = TarnwellFonts::get();
    ASSERT_NE (f.labelFace, nullptr);
    ASSERT_NE (f.heavyFace, nullptr);
    ASSERT_NE (f.wordmarkFace, nullptr);
    ASSERT_NE (f.blackletterFace, nullptr);
    EXPECT_EQ (f.labelFace->getName(), "Francois One");
    EXPECT_EQ (f.heavyFace->getName(), "Archivo Black");
    EXPECT_EQ (f.wordmarkFace->getName(), "Audiowide");
    EXPECT_EQ (f.blackletterFace->getName(), "UnifrakturCook");
    EXPECT_EQ (f.blackletterFace->getStyle(), "Bold");
}

TEST (Fonts, OneSharedInstanceHoldsEachFaceOnce)
{
    auto& a = TarnwellFonts::get();
    // The raw pointer is taken before the second get(), so the later comparison shows the face was
    // shared rather than loaded again.
    auto* face = a.labelFace.get();
    auto& b = TarnwellFonts::get();
    EXPECT_EQ (&a, &b);
    EXPECT_EQ (b.labelFace.get(), face);
}

TEST (Fonts, AccessorsApplyTheirSettings)
{
    const auto& f = TarnwellFonts::get();

    const auto label = f.label (15.0f);
    EXPECT_FLOAT_EQ (label.getHeight(), 15.0f);
    EXPECT_FLOAT_EQ (label.getExtraKerningFactor(), 0.06f);
    EXPECT_FLOAT_EQ (label.getHorizontalScale(), 1.0f);
    EXPECT_EQ (label.getTypefacePtr().get(), f.labelFace.get());

    const auto heavy = f.heavy (17.0f);
    EXPECT_FLOAT_EQ (heavy.getHeight(), 17.0f);
    EXPECT_FLOAT_EQ (heavy.getHorizontalScale(), 1.08f);
    EXPECT_FLOAT_EQ (heavy.getExtraKerningFactor(), 0.0f);

    const auto wordmark = f.wordmark (20.0f);
    EXPECT_FLOAT_EQ (wordmark.getExtraKerningFactor(), 0.04f);
    EXPECT_EQ (wordmark.getTypefaceName(), "Audiowide");

    const auto black = f.blackletter (40.0f);
    EXPECT_FLOAT_EQ (black.getHeight(), 40.0f);
    EXPECT_FLOAT_EQ (black.getHorizontalScale(), 1.0f);
    EXPECT_FLOAT_EQ (black.getExtraKerningFactor(), 0.0f);
    EXPECT_EQ (black.getTypefaceName(), "UnifrakturCook");
}

TEST (Fonts, UnreadableFaceFallsBackToDefaultFont)
{
    // A null pointer with a nonzero size must give no face instead of being read from.
    EXPECT_EQ (TarnwellFonts::loadFace (nullptr, 1000), nullptr);

    // Sixty-four bytes with only the first eight set, which no font parser accepts.
    const char junk[64] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    const auto damaged = TarnwellFonts::loadFace (junk, sizeof (junk));
    EXPECT_EQ (damaged, nullptr);

    // With no face, fontFrom must still honour the requested height and use the default typeface,
    // matched against a plain font of the same height. A positive string width shows that text
    // drawn with it is still visible.
    const auto font = TarnwellFonts::fontFrom (damaged, 16.0f);
    EXPECT_FLOAT_EQ (font.getHeight(), 16.0f);
    EXPECT_EQ (font.getTypefaceName(), juce::Font (juce::FontOptions (16.0f)).getTypefaceName());
    EXPECT_GT (juce::GlyphArrangement::getStringWidth (font, "TARNWELL"), 0.0f);
}

TEST (Fonts, PaletteValues)
{
    EXPECT_EQ (Deck::green.getARGB(), 0xff4f7a3au);
    EXPECT_EQ (Deck::black.getARGB(), 0xff141414u);
    EXPECT_EQ (Deck::legend.getARGB(), 0xffe9e3d0u);
    EXPECT_EQ (Deck::ledRed.getARGB(), 0xffff3322u);
    EXPECT_EQ (kAlu.getARGB(), 0xffc4c5c3u);
}
