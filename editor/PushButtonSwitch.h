#pragma once

#include "editor/ParamControl.h"

/** A latching round foot switch bound to an on/off parameter: a knurled bezel around a black cap
    with a red LED that lights (and the cap sits lower) while the value is 1. Any press toggles the
    parameter in one gesture; the switch redraws when the parameter reports back.

    Units: component pixels; sized from the smaller side. Message thread only. */
class PushButtonSwitch : public ParamControl
{
public:
    explicit PushButtonSwitch (juce::RangedAudioParameter& p);
    ~PushButtonSwitch() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PushButtonSwitch)
};
