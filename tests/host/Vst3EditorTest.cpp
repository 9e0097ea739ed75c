#include "Vst3Host.h"

#include <gtest/gtest.h>

TEST (Vst3Editor, OpensAtItsFixedSize)
{
    auto p = Vst3Host::load();
    ASSERT_NE (p, nullptr);
    EXPECT_TRUE (p->hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1356);
    EXPECT_EQ (editor->getHeight(), 628);
    EXPECT_FALSE (editor->isResizable());

    // Closing and reopening gives the same window again.
    editor.reset();
    editor.reset (p->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getBounds().getWidth(), 1356);
    EXPECT_EQ (editor->getBounds().getHeight(), 628);
    editor.reset();
}

// A host that asks the view for another size is told the editor's own: the view cannot be resized
// and its size constraint gives back 1356 x 628 whatever is asked.
TEST (Vst3Editor, KeepsItsSizeWhenTheHostAsksForAnother)
{
    auto p = Vst3Host::load();
    ASSERT_NE (p, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    for (const auto forced : { juce::Rectangle<int> (0, 0, 1700, 950), juce::Rectangle<int> (0, 0, 800, 400) })
    {
        editor->setBoundsConstrained (forced);
        EXPECT_EQ (editor->getWidth(), 1356) << forced.toString();
        EXPECT_EQ (editor->getHeight(), 628) << forced.toString();
    }
    editor.reset();
}
