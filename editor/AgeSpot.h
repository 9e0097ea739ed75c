#pragma once

#include <juce_graphics/juce_graphics.h>

/** Where one knob-like control sits on the faceplate, so the ageing can rub the paint around it.
    Faceplate units. */
struct AgeSpot
{
    juce::Point<float> centre;
    float radius = 0.0f;
};
