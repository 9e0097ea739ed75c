#include "editor/ProgramBox.h"

namespace
{
// The list calls this when its item is chosen, before the box takes the item's ID, so the box
// still shows the selection the choice was made on.
class ChosenAgain final : public juce::PopupMenu::CustomCallback
{
public:
    ChosenAgain (ProgramBox& owner, int id) : box (&owner), itemId (id) {}

    bool menuItemTriggered() override
    {
        // Another item changes the selection, which notifies by itself.
        if (box != nullptr && box->getSelectedId() == itemId)
            juce::MessageManager::callAsync ([safe = box] {
                if (safe != nullptr && safe->onChange != nullptr)
                    safe->onChange();
            });
        return true;
    }

private:
    juce::Component::SafePointer<ProgramBox> box;
    const int itemId;
};
} // namespace

void ProgramBox::addChoice (const juce::String& text, int itemId)
{
    addItem (text, itemId);
    for (juce::PopupMenu::MenuItemIterator it (*getRootMenu()); it.next();)
        if (it.getItem().itemID == itemId)
            it.getItem().customCallback = new ChosenAgain (*this, itemId);
}
