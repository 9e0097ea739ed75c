#pragma once

#include "editor/ParamControl.h"

/** A two-position chrome bat-lever toggle on a round brass mount, bound to an on/off parameter.
    Vertical, the lever points up for 1 and down otherwise; horizontal, it points to the side given
    by onIsLeft for 1 and to the other side otherwise. Any press toggles the parameter (non-zero
    to 0, 0 to 1) in one gesture; the lever moves when the parameter reports back.

    Units: component pixels; the mount's size follows the width (vertical) or height (horizontal).
    The brass specks come from a seed derived from the centre, so repaints give the same pixels.
    Message thread only. */
class BatToggle : public ParamControl
{
public:
    explicit BatToggle (juce::RangedAudioParameter& p);
    ~BatToggle() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;

    /** false: the lever swings up/down; true: left/right. */
    bool horizontal = false;
    /** Horizontal only: the lever points left when (value == 1) equals this flag. */
    bool onIsLeft = true;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BatToggle)
};
