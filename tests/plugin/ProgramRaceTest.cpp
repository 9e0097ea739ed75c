// Audio runs on one thread while another (the host's own thread, as Ardour's is while no editor is
// open) changes programs and restores states, and the editor's timer shows the current program on
// the message thread. Built with ThreadSanitizer (scripts/tsan) this shows whether any of it
// races; in any build it checks that the last restore stands.
#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

TEST (ProgramRaces, AudioRunsWhileAnotherThreadChangesProgramsAndRestores)
{
    TarnwellProcessor p;
    p.prepareToPlay (48000.0, 256);
    juce::MemoryBlock states[2];
    std::vector<float> values[2];
    for (int k = 0; k < 2; ++k)
    {
        p.setCurrentProgram (k == 0 ? 3 : 17);
        p.getParameters()[1]->setValueNotifyingHost (k == 0 ? 0.9f : 0.1f);
        p.getStateInformation (states[k]);
        for (auto* parameter : p.getParameters())
            values[k].push_back (parameter->getValue());
    }
    std::unique_ptr<juce::AudioProcessorEditor> owner (p.createEditor());
    auto* editor = dynamic_cast<TarnwellEditor*> (owner.get());
    ASSERT_NE (editor, nullptr);

    std::atomic<bool> stop { false }, hostDone { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            buffer.clear();
            p.processBlock (buffer, midi);
        }
    });
    std::thread host ([&] {
        for (int round = 0; round < 60; ++round)
        {
            p.setCurrentProgram ((round * 7) % 40);
            p.setStateInformation (states[round % 2].getData(), int (states[round % 2].getSize()));
            p.getCurrentProgram();
            juce::MemoryBlock saved;
            p.getStateInformation (saved);
        }
        hostDone.store (true);
    });
    while (! hostDone.load())
        editor->timerCallback();
    host.join();
    stop.store (true);
    audio.join();

    EXPECT_EQ (p.getCurrentProgram(), 17);
    std::vector<float> now;
    for (auto* parameter : p.getParameters())
        now.push_back (parameter->getValue());
    EXPECT_EQ (now, values[1]);
    owner.reset();
}
