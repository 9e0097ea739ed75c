#pragma once

#include <juce_graphics/juce_graphics.h>

/** The four typefaces compiled into the program, shared by every editor in the process.

    One instance exists, created on the first call of get() (thread-safe) and released at program
    exit or module unload. Each accessor returns a font of the given JUCE height with the face's
    fixed settings. A face whose data cannot be loaded is held as null, and its accessor then
    returns JUCE's default font at that height, so text still draws. Message thread only. */
class TarnwellFonts
{
public:
    static TarnwellFonts& get();

    /** Francois One, extra kerning 0.06: menus, value bubbles, meter face, legends. */
    juce::Font label (float height) const;
    /** Archivo Black, horizontal scale 1.08: headings, mode numbers, dial lettering. */
    juce::Font heavy (float height) const;
    /** Audiowide, extra kerning 0.04: the wordmark and model name. */
    juce::Font wordmark (float height) const;
    /** UnifrakturCook Bold: the badge initial. */
    juce::Font blackletter (float height) const;

    /** Creates a typeface from font-file bytes; null when the bytes are missing or unreadable. */
    static juce::Typeface::Ptr loadFace (const void* data, size_t numBytes);
    /** A font of the given height from the face, or JUCE's default font when the face is null. */
    static juce::Font fontFrom (const juce::Typeface::Ptr& face, float height);

    juce::Typeface::Ptr labelFace;
    juce::Typeface::Ptr heavyFace;
    juce::Typeface::Ptr wordmarkFace;
    juce::Typeface::Ptr blackletterFace;

private:
    TarnwellFonts();

    JUCE_DECLARE_NON_COPYABLE (TarnwellFonts)
};
