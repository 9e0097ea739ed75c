/*
 * Wraps one Xlib display connection and one simple window in a private State, so that Xlib's
 * headers are included only here. The constructor opens and maps the window, the destructor closes
 * whatever was opened, and the queries check the handles before touching the server.
 */
#include "X11Window.h"

#include <X11/Xlib.h>

struct X11Window::State
{
    Display* display = nullptr;
    Window window = 0;
};

X11Window::X11Window (int x, int y, int width, int height) : state (std::make_unique<State>())
{
    state->display = XOpenDisplay (nullptr);
    if (state->display == nullptr)
        return;
    const int screen = DefaultScreen (state->display);
    state->window = XCreateSimpleWindow (state->display, RootWindow (state->display, screen), x, y,
                                         unsigned (width), unsigned (height), 0, BlackPixel (state->display, screen),
                                         BlackPixel (state->display, screen));
    XMapRaised (state->display, state->window);
    // Waits until the server has handled the map request, so the window exists before its id is
    // given to a view.
    XSync (state->display, False);
}

X11Window::~X11Window()
{
    if (state->display == nullptr)
        return;
    if (state->window != 0)
        XDestroyWindow (state->display, state->window);
    XCloseDisplay (state->display);
}

bool X11Window::isOpen() const { return state->display != nullptr && state->window != 0; }

unsigned long X11Window::id() const { return state->window; }

void X11Window::screenPosition (int& x, int& y) const
{
    x = y = 0;
    if (! isOpen())
        return;
    Window child = 0;
    // Flushes and waits first, so the translation sees the window as the server now has it.
    XSync (state->display, False);
    XTranslateCoordinates (state->display, state->window, DefaultRootWindow (state->display), 0, 0, &x, &y, &child);
}

void X11Window::keepGoingOnErrors()
{
    // Returning 0 lets Xlib carry on instead of exiting.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}
