#pragma once

#include <juce_graphics/juce_graphics.h>

/** The faceplate's named colours (32-bit ARGB). Each constant has internal linkage, so every
    source file that includes this header holds its own copy with the same value. */
namespace Deck
{
const juce::Colour green { 0xff4f7a3a };   // panel green: inset panels, menu outline
const juce::Colour black { 0xff141414 };   // the deck's black, also the menus' background
const juce::Colour legend { 0xffe9e3d0 };  // cream legends, ticks and the value bubble's outline
const juce::Colour ledRed { 0xffff3322 };  // segment displays, lamp lenses, the foot switch's LED
} // namespace Deck

namespace
{
/** Aluminium of the faceplate's top and bottom strips. */
const juce::Colour kAlu { 0xffc4c5c3 };
} // namespace
