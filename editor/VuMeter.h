#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The needle meter: a screwed metal case around a warmly backlit black window with a green and
    red scale from -20 to +3 VU, and a cream needle behind dusty, scratched glass. The owner writes
    `needle` and repaints; the meter only draws and lets mouse clicks pass through.

    Units: `needle` is the position along the scale, 0 at -20, 20/23 at 0 VU, 1 at +3 (up to 1.05
    just past the end); the reading at position p is 23p - 20. Geometry follows the component's
    size (made for 222 x 120). The glass dust and scratches come from a fixed seed, so every paint
    of the same needle position gives the same pixels. Message thread only; nothing is cached. */
class VuMeter : public juce::Component
{
public:
    VuMeter();

    void paint (juce::Graphics& g) override;

    float needle = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VuMeter)
};
