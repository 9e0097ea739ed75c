#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/Settings.h"
#include "engine/TapeEcho.h"

#include <atomic>
#include <vector>

/** The effect: a three-head tape echo with a reverb section, wrapped for VST3 hosts and the
    standalone application. It owns the parameter state, the factory programs, the saved state and
    the whole signal path; the editor reads the two meter values and the parameter state.

    Threads: the message thread constructs, destroys, changes programs and saves/restores state;
    the audio thread calls processBlock only; prepareToPlay runs while audio is stopped. */
class TarnwellProcessor : public juce::AudioProcessor
{
public:
    TarnwellProcessor();
    ~TarnwellProcessor() override;

    const juce::String getName() const override;

    /** Allocates: sizes the scratch buffers and every delay line for this rate and block size. */
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    /** Real-time safe, except that the first block after a program change or a restore calls
        the parameters' listeners once, as a host's automation does (see announcePending). */
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    /** Program and state methods: message thread; they allocate (parameter gestures, strings,
        the XML of the saved state). */
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Builds the 16 parameters in host order. Allocates. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    /** The current parameter values as one engine snapshot; values outside their ranges are
        limited and non-finite ones replaced by the defaults. Real-time safe. */
    tw::Settings readSettings() const;

    juce::AudioProcessorValueTreeState apvts;
    /** Smoothed and peak input level after the input volume; written once per block. */
    std::atomic<float> meterLevel { 0.0f };
    std::atomic<float> peakLevel { 0.0f };

private:
    /** The parameters' raw values, looked up by ID once at construction so that the audio thread
        reads them without a string search. */
    struct RawValues
    {
        std::atomic<float>* input;
        std::atomic<float>* tapeAge;
        std::atomic<float>* mode;
        std::atomic<float>* rate;
        std::atomic<float>* intensity;
        std::atomic<float>* echoVol;
        std::atomic<float>* reverbVol;
        std::atomic<float>* bass;
        std::atomic<float>* treble;
        std::atomic<float>* echoSend;
        std::atomic<float>* dry;
        std::atomic<float>* cancel;
        std::atomic<float>* revType;
        std::atomic<float>* output;
        std::atomic<float>* outLevel;
        std::atomic<float>* power;
    };
    static RawValues lookUpRawValues (juce::AudioProcessorValueTreeState&);

    const RawValues raw;
    tw::TapeEcho tape;
    std::vector<float> monoBuffer;
    std::vector<float> outL;
    std::vector<float> outR;
    float meterState = 0.0f;
    float peakState = 0.0f;
    float powerGain = 1.0f;
    double sampleRate = 48000.0;
    int currentProgram = 0;
    /** Set by a program change or a restore, taken by the next block, which announces every
        parameter's value again. A host calling from a thread that is not JUCE's message thread
        (Ardour while no editor is open) gets the values a program wrote only with the next
        block, while a restore's announcements never reach it; without this, a program the host
        picked before restoring a project would come back with that block and overwrite the
        restored values. */
    std::atomic<bool> announcePending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnwellProcessor)
};
