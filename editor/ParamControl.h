#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** Base of the panel's discrete switches: binds the component to one parameter and mirrors the
    parameter's value as an integer in its own units (choice index, or 0/1 for an on/off switch).

    A subclass draws from `value` only and changes the parameter through `attachment` as one
    complete gesture; the new value comes back through the attachment and repaints, so host
    automation, program changes and state loading move the switch the same way a click does.
    Message thread only. */
class ParamControl : public juce::Component
{
public:
    /** Binds to p and takes its current value at once, so the first paint is already right. */
    explicit ParamControl (juce::RangedAudioParameter& p);
    ~ParamControl() override;

    juce::RangedAudioParameter& param;
    /** The parameter's value, rounded to the nearest integer. */
    int value = 0;
    /** Declared last so it is destroyed first and no callback reaches a half-destroyed control. */
    juce::ParameterAttachment attachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamControl)
};
