/*
 * The plug-in's editor: it creates and binds every control, lays them out in faceplate units,
 * hands that layout to the shared faceplate cache and then shifts the controls right by one cheek.
 * paint only scales the baked image down onto the window. A 33 ms timer polls the processor for
 * the meter and peak levels, the power state and the current program, and repaints only what
 * changed. The program list is not bound to a parameter; it is kept in step with the processor by
 * hand, both from its own buttons and from the timer.
 */
#include "editor/PluginEditor.h"

#include "editor/FaceplateCache.h"
#include "engine/PluginProcessor.h"
#include "engine/ReverbNames.h"

#include <algorithm>
#include <cmath>

TarnwellEditor::TarnwellEditor (TarnwellProcessor& p)
    : juce::AudioProcessorEditor (p), processorRef (p)
{
    // Reset to nullptr in the destructor before the lookAndFeel member is destroyed.
    setLookAndFeel (&lookAndFeel);

    // The order of these calls is the order of layout.knobs handed to the bake.
    setupKnob (inputKnob, "input", "INPUT\nVOLUME", {}, {});
    setupKnob (tapeAgeKnob, "tapeAge", "TAPE\nAGE", "NEW", "WORN");
    setupKnob (outputKnob, "output", "OUTPUT\nVOLUME", {}, {});
    setupKnob (bassKnob, "bass", "BASS", {}, {});
    setupKnob (trebleKnob, "treble", "TREBLE", {}, {});
    setupKnob (reverbVolKnob, "reverbVol", "REVERB VOLUME", {}, {});
    setupKnob (rateKnob, "rate", "REPEAT RATE", "SLOW", "FAST");
    setupKnob (intensityKnob, "intensity", "INTENSITY", {}, {});
    setupKnob (echoVolKnob, "echoVol", "ECHO VOLUME", "STRAIGHT", "ECHO");

    // Twelve detents, 30 degrees apart, from 210 to 540 degrees.
    modeSelector.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    modeSelector.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    modeSelector.setRotaryParameters (3.6652f, 9.4248f, true);
    // A full sweep needs 220 pixels of drag, a little less than the knobs' 240.
    modeSelector.setMouseDragSensitivity (220);
    modeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        processorRef.apvts, "mode", modeSelector);
    addAndMakeVisible (modeSelector);

    auto& state = processorRef.apvts;
    powerSwitch = std::make_unique<BatToggle> (*state.getParameter ("power"));
    echoSendSwitch = std::make_unique<BatToggle> (*state.getParameter ("echoSend"));
    echoSendSwitch->horizontal = true;
    echoSendSwitch->onIsLeft = true;
    drySwitch = std::make_unique<BatToggle> (*state.getParameter ("dry"));
    drySwitch->horizontal = true;
    drySwitch->onIsLeft = true;
    outLevelSwitch = std::make_unique<SlideSwitch> (*state.getParameter ("outLevel"));
    cancelSwitch = std::make_unique<PushButtonSwitch> (*state.getParameter ("cancel"));

    addAndMakeVisible (*powerSwitch);
    addAndMakeVisible (*echoSendSwitch);
    addAndMakeVisible (*drySwitch);
    addAndMakeVisible (*outLevelSwitch);
    addAndMakeVisible (*cancelSwitch);
    addAndMakeVisible (peakLamp);
    addAndMakeVisible (powerLamp);
    addAndMakeVisible (vuMeter);

    // Items read like "01 NAME"; ids are index + 1 because a ComboBox id of 0 means nothing
    // selected.
    for (int i = 0; i < processorRef.getNumPrograms(); ++i)
        programBox.addChoice (juce::String (i + 1).paddedLeft ('0', 2) + " "
                                  + processorRef.getProgramName (i).toUpperCase(),
                              i + 1);
    showCurrentProgram();
    // Also called when the list's selected item is chosen again: the program is loaded again.
    programBox.onChange = [this]
    {
        // With nothing selected this passes -1, which the processor ignores.
        processorRef.selectProgram (programBox.getSelectedId() - 1);
        programBox.repaint();
    };
    addAndMakeVisible (programBox);

    programPrev.onClick = [this] { stepProgram (-1); };
    programNext.onClick = [this] { stepProgram (1); };
    addAndMakeVisible (programPrev);
    addAndMakeVisible (programNext);

    // Ids are again index + 1, matching stepReverbType's index arithmetic.
    for (int i = 0; i < tw::kNumReverbTypes; ++i)
        reverbBox.addItem (tw::kReverbNames[(size_t) i], i + 1);
    reverbBox.getProperties().set ("small", true);
    // Created after the items exist, so the box shows the current type at once.
    reverbAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
        processorRef.apvts, "revType", reverbBox);

    reverbPrev.onClick = [this] { stepReverbType (-1); };
    reverbNext.onClick = [this] { stepReverbType (1); };
    addAndMakeVisible (reverbBox);
    addAndMakeVisible (reverbPrev);
    addAndMakeVisible (reverbNext);

    setSize (kWidth, kHeight);
    // Minimum and maximum both at the one size the faceplate is painted for: hosts and window
    // managers learn that the editor cannot be resized, and a size forced on its window leaves the
    // editor as it is.
    setResizeLimits (kWidth, kHeight, kWidth, kHeight);
    // About 30 updates per second for the meter and lamps.
    startTimer (33);
}

TarnwellEditor::~TarnwellEditor()
{
    stopTimer();
    // JUCE requires the look and feel to be detached before it is destroyed; members go after this
    // body runs.
    setLookAndFeel (nullptr);
}

void TarnwellEditor::setupKnob (Knob& knob, const char* paramId, const juce::String& label,
                                const juce::String& leftLegend, const juce::String& rightLegend)
{
    knob.label = label;
    knob.leftLegend = leftLegend;
    knob.rightLegend = rightLegend;

    auto& s = knob.slider;
    s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // A 4.8 rad sweep, symmetric about straight up.
    s.setRotaryParameters (juce::MathConstants<float>::twoPi - 2.4f,
                           juce::MathConstants<float>::twoPi + 2.4f, true);
    s.setMouseDragSensitivity (240);
    // Shows the value bubble while dragging and on hover, with this editor as its parent, hiding
    // it 2000 ms after a hover.
    s.setPopupDisplayEnabled (true, true, this, 2000);

    knob.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        processorRef.apvts, paramId, s);
    addAndMakeVisible (s);
    // Keeps a pointer to a member of this editor, valid for the editor's lifetime.
    knobs.push_back (&knob);
}

// Each control here gets its bounds set afresh before the shift below, so every call to resized
// moves them by kCheek exactly once.
void TarnwellEditor::resized()
{
    // Faceplate coordinates: relative to the plate's left edge, inside the left cheek.
    peakLamp.setBounds (98, 170, 40, 40);
    vuMeter.setBounds (155, 142, 222, 120);
    inputKnob.slider.setBounds (69, 343, 98, 98);
    tapeAgeKnob.slider.setBounds (217, 343, 98, 98);
    outputKnob.slider.setBounds (365, 343, 98, 98);
    modeSelector.setBounds (545, 263, 110, 110);
    bassKnob.slider.setBounds (745, 193, 98, 98);
    trebleKnob.slider.setBounds (863, 193, 98, 98);
    reverbVolKnob.slider.setBounds (981, 193, 98, 98);
    rateKnob.slider.setBounds (745, 343, 98, 98);
    intensityKnob.slider.setBounds (863, 343, 98, 98);
    echoVolKnob.slider.setBounds (981, 343, 98, 98);
    powerLamp.setBounds (1106, 372, 40, 40);
    powerSwitch->setBounds (1164, 350, 60, 84);
    echoSendSwitch->setBounds (252, 502, 96, 56);
    drySwitch->setBounds (442, 502, 90, 56);
    programBox.setBounds (619, 513, 204, 34);
    reverbBox.setBounds (1103, 203, 128, 30);
    reverbPrev.setBounds (1130, 244, 30, 28);
    reverbNext.setBounds (1174, 244, 30, 28);
    programPrev.setBounds (579, 514, 32, 32);
    programNext.setBounds (831, 514, 32, 32);
    outLevelSwitch->setBounds (916, 524, 96, 30);
    cancelSwitch->setBounds (1122, 502, 56, 56);

    // The bake reads the knobs and the mode selector where the faceplate has them.
    bakeBackground();

    // Moves each child from faceplate units into window units.
    for (auto* child : getChildren())
        child->setBounds (child->getBounds().translated (kCheek, 0));
}

void TarnwellEditor::bakeBackground()
{
    // Built from the knobs' bounds before the shift, so it is in faceplate units.
    FaceplateLayout layout;
    for (auto* knob : knobs)
        layout.knobs.push_back ({ knob->slider.getBounds(), knob->label, knob->leftLegend, knob->rightLegend });
    layout.modeSelector = modeSelector.getBounds();
    layout.outLevelSwitch = outLevelSwitch->getBounds();

    // Baked by the first editor of the process; later ones share its image.
    background = FaceplateCache::faceplate (layout);
}

void TarnwellEditor::paint (juce::Graphics& g)
{
    // Without an image nothing is painted.
    if (! background.isValid())
        return;

    // Floating-point ratios: the image is larger than the window, so integer division gives 0.
    g.drawImageTransformed (background,
                            juce::AffineTransform::scale ((float) getWidth() / (float) background.getWidth(),
                                                          (float) getHeight() / (float) background.getHeight()));
}

void TarnwellEditor::timerCallback()
{
    const bool powerOn = processorRef.apvts.getRawParameterValue ("power")->load() > 0.5f;

    float db = -60.0f;
    // A level of 0.5 gives x about 0.707, about -3 dB, a reading of about 3 and a needle of about
    // 1.0, the end of the normal scale; 1.05 leaves room past it.
    const float x = processorRef.meterLevel.load() * 1.414f;
    // Power off or silence leaves -60 dB, which clamps the needle to 0.
    if (powerOn && x > 0.0f)
        db = std::max (20.0f * std::log10 (x), -60.0f);
    const float reading = db + 6.0f;
    const float needle = juce::jlimit (0.0f, 1.05f, (reading + 20.0f) / 23.0f);

    // Repaints only for a move larger than 0.002 of the scale.
    if (std::abs (needle - vuMeter.needle) > 0.002f)
    {
        vuMeter.needle = needle;
        vuMeter.repaint();
    }

    // The peak lamp is on or off only, lit while power is on and the peak level is above 0.7.
    const float peak = powerOn && processorRef.peakLevel.load() > 0.7f ? 1.0f : 0.0f;
    // As both values are 0 or 1, the 0.02 tolerance repaints only when the state flips.
    if (std::abs (peak - peakLamp.level) > 0.02f)
    {
        peakLamp.level = peak;
        peakLamp.repaint();
    }

    const float power = powerOn ? 1.0f : 0.0f;
    if (std::abs (power - powerLamp.level) > 0.02f)
    {
        powerLamp.level = power;
        powerLamp.repaint();
    }

    // Picks up program changes made by the host or by state loading.
    if (processorRef.getCurrentProgram() != shownProgram)
        showCurrentProgram();
}

int TarnwellEditor::programItemId()
{
    const int current = processorRef.getCurrentProgram();
    // An out-of-range index gives 0, which clears the box's selection.
    return current >= 0 && current < processorRef.getNumPrograms() ? current + 1 : 0;
}

void TarnwellEditor::showCurrentProgram()
{
    shownProgram = processorRef.getCurrentProgram();
    // No notification, so onChange does not select the program again.
    programBox.setSelectedId (programItemId(), juce::dontSendNotification);
    programBox.repaint();
}

void TarnwellEditor::stepProgram (int delta)
{
    const int n = processorRef.getNumPrograms();
    if (n <= 0)
        return;

    const int current = processorRef.getCurrentProgram();
    int target;
    if (current >= 0 && current < n)
        target = (n + current + delta) % n;
    else
        // A restored program index that is not in the list: start from the matching end.
        target = delta > 0 ? 0 : n - 1;

    processorRef.selectProgram (target);
    showCurrentProgram();
}

void TarnwellEditor::stepReverbType (int delta)
{
    auto* param = processorRef.apvts.getParameter ("revType");
    // Converts the normalised value to its type index.
    const int v = juce::roundToInt (param->convertFrom0to1 (param->getValue()));
    const int target = (v + tw::kNumReverbTypes + delta) % tw::kNumReverbTypes;

    // One begin, set and end gesture, so the host records a single change; the attachment then
    // moves the box to the new type.
    param->beginChangeGesture();
    param->setValueNotifyingHost (param->convertTo0to1 ((float) target));
    param->endChangeGesture();
}
