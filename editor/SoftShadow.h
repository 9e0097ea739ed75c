#pragma once

#include <juce_graphics/juce_graphics.h>

/** Draws a soft drop shadow under a shape by filling it several times in translucent black, each
    pass shifted a little less towards the lower right than the one before, so the passes build up
    into a blurred edge without an image blur. The shape itself is not drawn.

    dx, dy: the extra offset of the widest pass in pixels (every pass also moves by 0.5, 0.8);
    passes: how many fills; opacity: spread over the passes (each pass has opacity / passes × 1.6).
    Message thread only (painting). */
void softShadow (juce::Graphics& g, const juce::Path& path, float dx, float dy, int passes, float opacity);
