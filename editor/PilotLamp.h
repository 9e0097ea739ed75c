#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A small red jewel lamp: a chrome bezel around a glass lens that glows from dark red to LED red
    as its level rises, with a red halo around it when lit. The owner writes `level` and repaints;
    the lamp only draws and lets mouse clicks pass through.

    Units: component pixels; drawn around the centre of the bounds (made for 40 x 40).
    Message thread only. */
class PilotLamp : public juce::Component
{
public:
    PilotLamp();

    void paint (juce::Graphics& g) override;

    /** Brightness 0 (dark) .. 1 (fully lit). */
    float level = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PilotLamp)
};
