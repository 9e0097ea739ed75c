#pragma once

#include "editor/BatToggle.h"
#include "editor/PilotLamp.h"
#include "editor/ProgramBox.h"
#include "editor/PushButtonSwitch.h"
#include "editor/SlideSwitch.h"
#include "editor/StepButton.h"
#include "editor/TarnwellLookAndFeel.h"
#include "editor/VuMeter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class TarnwellProcessor;

/** The faceplate window: a fixed 1356 x 628 component holding every panel control, each bound to
    its parameter by ID (knobs, mode selector, switches, reverb type) or to the processor's program
    functions (program box and its step buttons). The static faceplate is baked once per process
    into an image of twice the window's size, shared by every editor, and painted scaled down; the
    controls draw on top of it. The size is fixed: the resize limits allow this one size only.
    A 33 ms timer moves the VU needle, lights the peak and power lamps and keeps the program box in
    step with the processor, repainting a widget only when its value really moved.

    Message thread only. Construction allocates (controls, attachments; the baked image in the
    process's first editor). */
class TarnwellEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit TarnwellEditor (TarnwellProcessor&);
    ~TarnwellEditor() override;

    void paint (juce::Graphics&) override;
    /** Lays the controls out, takes the baked faceplate (baking it in the process's first editor)
        and shifts the controls past the left cheek. */
    void resized() override;
    /** Polls the meters, the power switch and the current program. */
    void timerCallback() override;

    static constexpr int kWidth = 1356;
    static constexpr int kHeight = 628;
    /** Width of each side cheek; the faceplate starts this far from the left edge. */
    static constexpr int kCheek = 28;

private:
    /** One rotary knob with the texts printed around it on the faceplate. */
    struct Knob
    {
        juce::Slider slider;
        juce::String label, leftLegend, rightLegend;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    void setupKnob (Knob& knob, const char* paramId, const juce::String& label,
                    const juce::String& leftLegend, const juce::String& rightLegend);
    /** Points `background` at the static faceplate at twice the window's size, baked from this
        layout unless an earlier editor already has. */
    void bakeBackground();

    /** The program box's item ID for the processor's current program; 0 (nothing) when the stored
        program is not one of the list. */
    int programItemId();
    /** Shows the processor's current program in the box and remembers it as shown. */
    void showCurrentProgram();
    void stepProgram (int delta);
    void stepReverbType (int delta);

    TarnwellProcessor& processorRef;
    TarnwellLookAndFeel lookAndFeel;
    // The processor's program when the box last showed it. The timer follows only changes of the
    // processor's program, never the box's own selection: a choice from the list is reported to
    // onChange asynchronously, and a tick in between must not put the old program back.
    int shownProgram = -1;

    Knob inputKnob, tapeAgeKnob, outputKnob, bassKnob, trebleKnob, reverbVolKnob, rateKnob,
        intensityKnob, echoVolKnob;

    juce::Slider modeSelector;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> modeAttachment;

    std::unique_ptr<BatToggle> powerSwitch, echoSendSwitch, drySwitch;
    std::unique_ptr<SlideSwitch> outLevelSwitch;
    std::unique_ptr<PushButtonSwitch> cancelSwitch;

    PilotLamp peakLamp, powerLamp;
    VuMeter vuMeter;

    ProgramBox programBox;
    StepButton programPrev { false }, programNext { true };

    juce::ComboBox reverbBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> reverbAttachment;
    StepButton reverbPrev { false }, reverbNext { true };

    std::vector<Knob*> knobs;
    juce::Image background;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnwellEditor)
};
