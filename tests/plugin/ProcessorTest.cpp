/*
 * Checks fixed properties of TarnwellProcessor: its name, an 8 s tail, no MIDI, an editor, 40
 * programs and stereo main buses. It also checks the state of a fresh instance, which bus layouts
 * are accepted, and that renaming a program has no effect. The last test runs two instances side
 * by side to show that releaseResources between blocks leaves the audio output unchanged.
 */
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

TEST (Processor, Identity)
{
    TarnwellProcessor p;
    EXPECT_EQ (p.getName(), "Tarnwell 74");
    // Hosts keep processing for this many seconds after the input stops, so that echo and reverb
    // tails can ring out.
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 8.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 40);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
}

// A fresh instance reports program 0 but holds the parameter defaults rather than program 0's
// values. For example, program 0 has mode position 1 (mode 0), while the default mode is 3.
TEST (Processor, NewInstanceReportsProgramZeroButHoldsDefaults)
{
    TarnwellProcessor p;
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("mode")->load(), 3.0f);
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("revType")->load(), 0.0f);
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("input")->load(), 0.5f);
    // Both meters start at zero before any block has run.
    EXPECT_EQ (p.meterLevel.load(), 0.0f);
    EXPECT_EQ (p.peakLevel.load(), 0.0f);
}

// Mono or stereo is accepted on either side, in any combination. Disabled, surround and LRS sets
// are refused. canonicalChannelSet(2) is stereo and passes; discreteChannels(2) also has two
// channels but is refused, so the rule looks at the kind of set, not only the channel count.
TEST (Processor, BusLayoutRule)
{
    TarnwellProcessor p;
    using CS = juce::AudioChannelSet;
    struct Row { CS in, out; bool ok; };
    const Row rows[] = {
        { CS::stereo(), CS::stereo(), true },      { CS::mono(), CS::mono(), true },
        { CS::mono(), CS::stereo(), true },        { CS::stereo(), CS::mono(), true },
        { CS::disabled(), CS::stereo(), false },   { CS::stereo(), CS::disabled(), false },
        { CS::create5point1(), CS::stereo(), false }, { CS::stereo(), CS::create5point1(), false },
        { CS::createLRS(), CS::stereo(), false },  { CS::canonicalChannelSet (2), CS::stereo(), true },
        { CS::discreteChannels (2), CS::stereo(), false },
    };
    for (const auto& r : rows)
    {
        // One main bus on each side, as the processor declares.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (r.in);
        layout.outputBuses.add (r.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), r.ok)
            << r.in.getDescription() << " -> " << r.out.getDescription();
    }
}

// The name of program 2 stays the same after changeProgramName.
TEST (Processor, ChangeProgramNameChangesNothing)
{
    TarnwellProcessor p;
    const auto before = p.getProgramName (2);
    p.changeProgramName (2, "Mine");
    EXPECT_EQ (p.getProgramName (2), before);
}

TEST (Processor, ReleaseResourcesKeepsProcessingWithThePreparedBuffers)
{
    // Two instances run the same input; one releases its resources between the blocks and must
    // carry on exactly as the other, tape and reverb tails included.
    constexpr int n = 16384;
    TarnwellProcessor released, kept;
    juce::MidiBuffer midi;
    // outputs[0] belongs to the released instance and outputs[1] to the kept one. Each gets four
    // vectors in order: block 0 channel 0, block 0 channel 1, block 1 channel 0, block 1 channel
    // 1.
    std::vector<std::vector<float>> outputs[2];
    int which = 0;
    for (auto* p : { &released, &kept })
    {
        // One block covers the whole test length: 16384 samples, about 0.34 s at 48 kHz.
        p->prepareToPlay (48000.0, n);
        for (int block = 0; block < 2; ++block)
        {
            // Only the released instance drops its resources, just before the second block, and it
            // is not prepared again.
            if (block == 1 && p == &released)
                p->releaseResources();
            juce::AudioBuffer<float> buffer (2, n);
            buffer.clear();
            // A single impulse of 0.5 at the first sample of both channels in block 0; block 1
            // stays silent.
            if (block == 0)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, 0, 0.5f);
            p->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                outputs[which].emplace_back (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n);
        }
        ++which;
    }
    // Exact equality: both instances ran the same input, so any difference comes from
    // releaseResources.
    ASSERT_EQ (outputs[0], outputs[1]);
    // The second block's input is silent, so anything in it is the engine's tail.
    float tail = 0.0f;
    // outputs[0][2] is block 1, channel 0, of the released instance.
    for (float v : outputs[0][2])
        tail = std::max (tail, std::abs (v));
    // A tail above 1e-4 shows the second block is not silent, so the equality above is not just
    // two silences matching.
    EXPECT_GT (tail, 1.0e-4f);
}
