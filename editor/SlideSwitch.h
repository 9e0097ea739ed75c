#pragma once

#include "editor/ParamControl.h"

/** A three-position slide switch bound to a three-choice parameter: a ridged thumb in a dark slot,
    left, middle or right for values 0, 1 and 2. A press in the left, middle or right third of the
    switch selects that position directly, as one gesture (none when it is already selected).

    Units: component pixels. Message thread only. */
class SlideSwitch : public ParamControl
{
public:
    explicit SlideSwitch (juce::RangedAudioParameter& p);
    ~SlideSwitch() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlideSwitch)
};
