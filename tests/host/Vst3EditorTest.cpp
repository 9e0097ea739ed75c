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
