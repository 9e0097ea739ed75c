#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The VST3 host tests run on a thread with JUCE's message manager, as a host's UI thread would.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
