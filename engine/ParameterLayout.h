#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The 16 automatable parameters in host order: IDs (version 1), names, ranges, defaults and the
    value texts hosts show. Allocates; message thread. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
