#pragma once

#include "editor/AgeSpot.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The painters the faceplate bake is made of: metal texture, printed legends, jack sockets and
    the kinds of wear an old panel collects. Each paints in the coordinates of the Graphics it is
    given (faceplate units; the caller sets the scale and translation).

    Those taking a juce::Random consume a number of values that depends only on their arguments,
    never on what was drawn, always in the same order, so a generator seeded alike gives the same
    panel on every bake:
        brushed        5 per streak, (int) (r.height * 14) streaks
        wear           7 per scratch, (int) (r.w * r.h / 220 * amount) scratches;
                       3 per blot, (int) (amount * 12) blots
        rubbedPaint    27 per spot
        chippedEdges   13 per chip
        oxidise        159 per bloom
        dings          6 per dent
    Stateless; message thread only (painting). */

/** Brushed metal of colour `base` filling r: a soft vertical gradient, fine horizontal streaks, a
    sheen across the width and lit / shaded edges. */
void brushed (juce::Graphics& g, juce::Random& random, juce::Rectangle<float> r, juce::Colour base);

/** One printed text in the label face at the given height. */
void legend (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float size,
             juce::Justification justification, juce::Colour colour);

/** A jack socket centred at c: hexagonal nut with its shadow, brass barrel and bore. */
void jackSocket (juce::Graphics& g, juce::Point<float> c);

/** Scratches, grime blots and dirty top and bottom edges inside r; `amount` scales all three. */
void wear (juce::Graphics& g, juce::Random& random, juce::Rectangle<float> r, float amount);

/** Paint worn through by fingers around each spot, a polished ring where the knob skirt turns and
    the dark contact ring under it; clipped to r. */
void rubbedPaint (juce::Graphics& g, juce::Random& random, juce::Rectangle<float> r,
                  const std::vector<AgeSpot>& spots, juce::Colour paint, juce::Colour metal);

/** `count` paint chips along the edges of r, more of them near the corners, some rusted. */
void chippedEdges (juce::Graphics& g, juce::Random& random, juce::Rectangle<float> r, int count);

/** `count` oxidation blooms with their specks, clipped to r. */
void oxidise (juce::Graphics& g, juce::Random& random, juce::Rectangle<float> r, int count);

/** `count` small dents with a drag mark, clipped to r. */
void dings (juce::Graphics& g, juce::Random& random, juce::Rectangle<float> r, int count);
