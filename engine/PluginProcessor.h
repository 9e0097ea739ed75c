#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/Settings.h"
#include "engine/TapeEcho.h"
#include "plugin/Vst3HostLink.h"

#include <atomic>
#include <thread>
#include <vector>

/** The effect: a three-head tape echo with a reverb section, wrapped for VST3 hosts and the
    standalone application. It owns the parameter state, the factory programs, the saved state and
    the whole signal path; the editor reads the two meter values and the parameter state.

    Threads: the message thread constructs, destroys, changes programs and saves/restores state;
    the audio thread calls processBlock only; prepareToPlay runs while audio is stopped. Hosts
    that give the plug-in no run loop (Ardour while no editor is open) change programs and
    restore from a thread of their own instead, while JUCE's message thread runs the editor. */
class TarnwellProcessor : public juce::AudioProcessor
{
public:
    TarnwellProcessor();
    ~TarnwellProcessor() override;

    const juce::String getName() const override;

    /** Allocates: sizes the scratch buffers and every delay line for this rate and block size. */
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    /** Real-time safe. */
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    /** Program and state methods: message thread or the host's own thread; they allocate
        (parameter gestures, strings, the XML of the saved state). */
    int getNumPrograms() override;
    /** Also announces every value once when this thread restored a state after a program was
        applied (see announceOn). */
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    /** A program chosen by the plug-in itself (its editor): applied as the host's choice is, then
        the host is told that the current program changed. Message thread. */
    void selectProgram (int index);
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::VST3ClientExtensions* getVST3ClientExtensions() override;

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
    /** Announces every parameter's value, without gestures, when announceOn is this thread. */
    void announceIfRestoredHere();
    /** At the end of a restore: when a program was applied before it, has the restored values
        announced on this thread once the restore has returned (programApplied, announceOn). */
    void armAnnouncement();

    const RawValues raw;
    tw::TapeEcho tape;
    std::vector<float> monoBuffer;
    std::vector<float> outL;
    std::vector<float> outR;
    float meterState = 0.0f;
    float peakState = 0.0f;
    float powerGain = 1.0f;
    double sampleRate = 48000.0;
    /** Written by the host's thread, read by the editor's timer on the message thread. */
    std::atomic<int> currentProgram { 0 };
    /** Set when a program writes its values; the next restore takes it and arms announceOn. */
    std::atomic<bool> programApplied { false };
    /** The thread that restored a state after a program had written its values, until it next
        asks for the current program; no thread otherwise. Ardour restores a session or a pasted
        copy by picking the program it remembers, setting the values it remembers, then restoring
        the state, and the program's values reach it after the restore while the restore's own
        announcements never do (JUCE's wrapper drops them while it restores): with a run loop
        (Ardour's window) it queues the program's edits for its next block, without one it gets
        them with the next block. Either would overwrite the restored values. JUCE's wrapper asks
        for the current program when the host brings its controller in step with the restored
        component, on the host's thread, once the restore has returned; announcing every value
        there puts the restored values after the program's, and on the thread that restores, so
        no announcement runs while a restore is in progress. */
    std::atomic<std::thread::id> announceOn {};
    Vst3HostLink hostLink;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnwellProcessor)
};
