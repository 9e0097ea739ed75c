#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The small arrow push button beside the program and reverb-type displays. It draws itself with
    graphics primitives (a chrome ring around a black face with a cream arrow), shows a pointing
    hand, brightens its arrow on hover, sinks its face while held and calls onClick when the mouse
    is released inside it. What a click does is left to the owner.

    Units: component pixels. Message thread only. */
class StepButton : public juce::Component
{
public:
    /** right: the arrow points right (next entry); false points left (previous entry). */
    explicit StepButton (bool right);
    ~StepButton() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** Called on a release inside the button; may be left empty. Assign once, before showing. */
    std::function<void()> onClick;

private:
    const bool right;
    bool pressed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepButton)
};
