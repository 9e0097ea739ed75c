#include "editor/TarnwellFonts.h"

#include "BinaryData.h"

TarnwellFonts& TarnwellFonts::get()
{
    static TarnwellFonts instance;
    return instance;
}

TarnwellFonts::TarnwellFonts()
    // Byte counts come from the compiled resources themselves, so a replaced font file can never
    // be read with a stale length.
    : labelFace (loadFace (BinaryData::FrancoisOneRegular_ttf,
                           (size_t) BinaryData::FrancoisOneRegular_ttfSize)),
      heavyFace (loadFace (BinaryData::ArchivoBlackRegular_ttf,
                           (size_t) BinaryData::ArchivoBlackRegular_ttfSize)),
      wordmarkFace (loadFace (BinaryData::AudiowideRegular_ttf,
                              (size_t) BinaryData::AudiowideRegular_ttfSize)),
      blackletterFace (loadFace (BinaryData::UnifrakturCookBold_ttf,
                                 (size_t) BinaryData::UnifrakturCookBold_ttfSize))
{
}

juce::Typeface::Ptr TarnwellFonts::loadFace (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};

    return juce::Typeface::createSystemTypefaceFor (data, numBytes);
}

juce::Font TarnwellFonts::fontFrom (const juce::Typeface::Ptr& face, float height)
{
    // FontOptions built from a typeface reads its name and style, so a null face must not reach it.
    if (face == nullptr)
        return juce::Font (juce::FontOptions (height));

    return juce::Font (juce::FontOptions (face).withHeight (height));
}

juce::Font TarnwellFonts::label (float height) const
{
    auto font = fontFrom (labelFace, height);
    font.setExtraKerningFactor (0.06f);
    return font;
}

juce::Font TarnwellFonts::heavy (float height) const
{
    auto font = fontFrom (heavyFace, height);
    font.setHorizontalScale (1.08f);
    return font;
}

juce::Font TarnwellFonts::wordmark (float height) const
{
    auto font = fontFrom (wordmarkFace, height);
    font.setExtraKerningFactor (0.04f);
    return font;
}

juce::Font TarnwellFonts::blackletter (float height) const
{
    return fontFrom (blackletterFace, height);
}
