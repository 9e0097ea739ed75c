#include "engine/PluginProcessor.h"
#include "tests/dsp/CaseRender.h"

#include <gtest/gtest.h>

// The reference renderings of the DSP tests stand for a fresh processor with RenderControls'
// defaults and mode index 3: exactly what a fresh processor hands the tape echo.
TEST (ReferenceRenderings, DefaultsAreWhatAFreshProcessorHandsTheTapeEcho)
{
    TarnwellProcessor p;
    const tw::Settings s = p.readSettings();
    const RenderControls c;
    EXPECT_EQ (s.input, c.input);
    EXPECT_EQ (s.tapeAge, c.tapeAge);
    EXPECT_EQ (s.mode, 3);
    EXPECT_EQ (s.rate, c.rate);
    EXPECT_EQ (s.intensity, c.intensity);
    EXPECT_EQ (s.echoVol, c.echoVol);
    EXPECT_EQ (s.reverbVol, c.reverbVol);
    EXPECT_EQ (s.bass, c.bass);
    EXPECT_EQ (s.treble, c.treble);
    EXPECT_EQ (s.echoSend, c.echoSend);
    EXPECT_EQ (s.cancel, c.cancel);
    EXPECT_EQ (s.dry, c.dry);
    EXPECT_EQ (s.output, c.output);
    EXPECT_EQ (s.revType, c.revType);
}
