/*
 * Binds a switch to its parameter; the callback stores the rounded value and repaints.
 */
#include "editor/ParamControl.h"

ParamControl::ParamControl (juce::RangedAudioParameter& p)
    : param (p),
      attachment (p,
                  [this] (float newValue)
                  {
                      value = juce::roundToInt (newValue);
                      repaint();
                  },
                  nullptr)
{
    // Runs the callback once with the current value.
    attachment.sendInitialUpdate();
}

ParamControl::~ParamControl() = default;
