#pragma once

#include <memory>

/** A plain X11 window for a plug-in view to attach to, on the display named by DISPLAY, as a host's
    editor window is. Kept apart from JUCE and the VST3 SDK, whose names Xlib's macros clash with. */
class X11Window
{
public:
    /** Opens the display and maps a window of the given size at (x, y); isOpen() tells whether it worked. */
    X11Window (int x, int y, int width, int height);
    ~X11Window();

    bool isOpen() const;
    /** The window's id, as a VST3 view takes it ("X11EmbedWindowID"). */
    unsigned long id() const;
    /** Where the window's top left corner is on the screen. */
    void screenPosition (int& x, int& y) const;

    /** Makes X errors non-fatal for the whole process, as a host application's toolkit does: JUCE
        leaves Xlib's handler, which exits, in place outside a standalone application, and asks
        for window manager properties that a bare X server does not know. */
    static void keepGoingOnErrors();

private:
    struct State;
    std::unique_ptr<State> state;
};
