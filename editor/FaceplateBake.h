#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** What the faceplate bake reads of the editor's layout: bounds in faceplate units (x measured
    from the plate's left edge, one cheek right of the window's), taken before the controls are
    moved past the cheek. */
struct FaceplateLayout
{
    /** A knob's bounds and the texts printed around it; either legend may be empty. */
    struct Knob
    {
        juce::Rectangle<int> bounds;
        juce::String label, leftLegend, rightLegend;
    };

    std::vector<Knob> knobs; // in the editor's setup order
    juce::Rectangle<int> modeSelector;
    juce::Rectangle<int> outLevelSwitch;
};

/** The baked image holds this many pixels per window unit. */
constexpr int kBakeScale = 2;

/** Paints the editor's whole static faceplate, rack handles, plate, panels, printed markings and
    ageing, into a new ARGB image of kBakeScale times the editor window's size. Fully
    deterministic: the same layout always gives the same pixels.

    Message thread (it uses the shared fonts); allocates. */
juce::Image bakeFaceplate (const FaceplateLayout& layout);

/** The plate's speck texture, one step of the bake: draws six values per speck from `random`, in
    order, and fills the specks inside `plateOutline` (g in faceplate units, without a clip) as if
    one after the other. Specks wholly under the panel recess, which the bake paints over in
    opaque black, are left out. Message thread; allocates. */
void plateTexture (juce::Graphics& g, juce::Random& random, const juce::Path& plateOutline);
