/*
 * Loads the built bundle through JUCE's VST3 hosting and checks what a host sees: the description
 * from a scan, the instance's name, tail, buses and parameters, the bus layouts it accepts, finite
 * audio over many blocks of noise, and the delay of the first echo. Each test gets its own
 * instance from Vst3Host::load, already prepared to play.
 */
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (Vst3Module, DescribesTheEffectWithItsIdentity)
{
    ASSERT_TRUE (Vst3Host::bundle().isDirectory()) << Vst3Host::bundle().getFullPathName();
    auto types = Vst3Host::describe();
    // Exactly one description: the factory reports only one class as an audio plug-in.
    ASSERT_EQ (types.size(), 1);
    const auto& d = *types[0];
    EXPECT_EQ (d.name, "Tarnwell 74");
    EXPECT_EQ (d.manufacturerName, "Brackwood");
    EXPECT_EQ (d.version, "1.1.0");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_EQ (d.category, "Fx|Delay|Reverb");
    EXPECT_FALSE (d.isInstrument);
}

TEST (Vst3Module, HostSeesParametersBusesAndTail)
{
    auto p = Vst3Host::load();
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getName(), "Tarnwell 74");
    EXPECT_NEAR (p->getTailLengthSeconds(), 8.0, 1e-9);
    EXPECT_EQ (p->getLatencySamples(), 0);
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_EQ (p->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p->getMainBusNumOutputChannels(), 2);

    const char* names[] = { "Input Volume", "Tape Age", "Output Volume", "Mode Selector", "Repeat Rate",
                            "Intensity", "Echo Volume", "Bass", "Treble", "Reverb Volume", "Echo / Normal",
                            "Dry Signal", "Output Level", "Echo Cancel", "Power", "Reverb Type" };
    const auto& params = p->getParameters();
    // At least sixteen, since JUCE's wrapper adds a "Bypass" parameter after the effect's own; the
    // sixteen are matched by position, in host order.
    ASSERT_GE (params.size(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (params[i]->getName (128), names[i]) << i;
    EXPECT_NE (Vst3Host::parameterNamed (*p, "Bypass"), nullptr);

    auto* rate = Vst3Host::parameterNamed (*p, "Repeat Rate");
    ASSERT_NE (rate, nullptr);
    // The text shown at the bottom of the Repeat Rate range, normalised 0.
    EXPECT_EQ (rate->getText (0.0f, 64), "177 ms");
    auto* revType = Vst3Host::parameterNamed (*p, "Reverb Type");
    ASSERT_NE (revType, nullptr);
    // Thirty steps give the values 0 to 29, so one step is 1/29 in normalised terms.
    EXPECT_EQ (revType->getNumSteps(), 30);
}

TEST (Vst3Module, MonoAndStereoBusLayouts)
{
    auto p = Vst3Host::load();
    ASSERT_NE (p, nullptr);
    p->releaseResources(); // an active plug-in is not asked; hosts change layouts while stopped
    using CS = juce::AudioChannelSet;
    // Every pairing of mono and stereo, including different counts in and out.
    const std::pair<CS, CS> layouts[] = { { CS::mono(), CS::mono() }, { CS::mono(), CS::stereo() },
                                          { CS::stereo(), CS::mono() }, { CS::stereo(), CS::stereo() } };
    for (const auto& [in, out] : layouts)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        EXPECT_TRUE (p->setBusesLayout (layout)) << in.getDescription() << " -> " << out.getDescription();
    }
    juce::AudioProcessor::BusesLayout surround;
    surround.inputBuses.add (CS::create5point1());
    surround.outputBuses.add (CS::create5point1());
    // Only asks, without applying, so the stereo layout set last stays in place.
    EXPECT_FALSE (p->checkBusesLayoutSupported (surround));
}

TEST (Vst3Module, RendersFiniteAudio)
{
    auto p = Vst3Host::load (48000.0, 256);
    ASSERT_NE (p, nullptr);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // A fixed seed makes the noise the same on every run: 200 blocks of 256 samples, about 1.07 s
    // at 48 kHz, at up to half scale.
    juce::Random rng (7);
    for (int block = 0; block < 200; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (ch, i, (rng.nextFloat() * 2.0f - 1.0f) * 0.5f);
        p->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }
    p->releaseResources();
}

TEST (Vst3Module, EchoArrivesWhereTheFirstHeadPutsIt)
{
    // Mode "1" (head 1 only), no dry signal, no reverb, fresh tape: one impulse in, the first
    // repeat comes back 110.5 ms later at the middle repeat rate.
    constexpr double fs = 48000.0;
    // 480 samples is 10 ms at 48 kHz, so block boundaries fall on whole milliseconds.
    constexpr int block = 480;
    auto p = Vst3Host::load (fs, block);
    ASSERT_NE (p, nullptr);
    const std::pair<const char*, float> settings[] = {
        { "Mode Selector", 0.0f }, { "Tape Age", 0.0f }, { "Dry Signal", 0.0f }, { "Reverb Volume", 0.0f },
        { "Echo Volume", 1.0f },   { "Repeat Rate", 0.5f }, { "Intensity", 0.0f },
    };
    for (const auto& [name, normalised] : settings)
    {
        auto* prm = Vst3Host::parameterNamed (*p, name);
        ASSERT_NE (prm, nullptr) << name;
        prm->setValueNotifyingHost (normalised);
    }

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    int peakAt = -1;
    float peak = 0.0f;
    // Forty blocks cover 400 ms, well past the expected 110.5 ms.
    for (int b = 0; b < 40; ++b)
    {
        buffer.clear();
        // Block 0 runs silent first; the impulse goes into sample 0 of block 1, which makes (b -
        // 1) * block + i the distance in samples from the impulse.
        if (b == 1)
            buffer.setSample (0, 0, 0.5f), buffer.setSample (1, 0, 0.5f);
        p->processBlock (buffer, midi);
        for (int i = 0; i < block; ++i)
        {
            const float v = std::abs (buffer.getSample (0, i));
            ASSERT_TRUE (std::isfinite (v));
            // Strictly greater keeps the earliest of equal peaks; only channel 0 is measured.
            if (v > peak)
                peak = v, peakAt = (b - 1) * block + i;
        }
    }
    // Without some level the position of the peak would mean nothing.
    ASSERT_GT (peak, 0.01f);
    // Example: 110.5 ms is 5304 samples, block b = 12 at i = 24 (11 * 480 + 24); the tolerance is
    // 0.442 ms, about 21 samples either way.
    EXPECT_NEAR (peakAt / fs * 1000.0, 110.5, 110.5 * 0.004);
}
