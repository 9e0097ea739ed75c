#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The program display's list box. Choosing from its list the item that is already selected
    calls onChange as choosing another item does (a plain juce::ComboBox stays silent then), so
    that the program is loaded again; a selection made in code (setSelectedId) notifies as JUCE's
    box does. The extra call comes as the box's own notification does: after the list has closed.

    Message thread only. */
class ProgramBox : public juce::ComboBox
{
public:
    /** Adds an item as addItem does, whose choice from the list is reported also when it is the
        selected one. Allocates. */
    void addChoice (const juce::String& text, int itemId);
};
