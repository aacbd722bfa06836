#include "platform/window_x11.h"

#include <SDL_syswm.h>

namespace {

int x11_of(SDL_Window* sdl, Display** display, Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdl || !SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    *display = info.info.x11.display;
    *window = info.info.x11.window;
    return *display && *window;
}

// The window named by a one-window property, or 0.
Window window_property(Display* display, Window window, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data)
        found = *reinterpret_cast<Window*>(data);
    if (data) XFree(data);
    return found;
}

int ignore_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

int window_x11_size(SDL_Window* sdl, int* width, int* height) {
    Display* display;
    Window window;
    if (!x11_of(sdl, &display, &window)) return 0;
    Window root;
    int x, y;
    unsigned w = 0, h = 0, border, depth;
    // One round trip a frame: the only way to learn a size the server did not
    // announce (SDL reports an unanswered full-screen request as granted).
    if (!XGetGeometry(display, window, &root, &x, &y, &w, &h, &border, &depth)) return 0;
    *width = (int)w;
    *height = (int)h;
    return 1;
}

int window_x11_unmanaged(SDL_Window* sdl) {
    Display* display;
    Window window;
    if (!x11_of(sdl, &display, &window)) return 0;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return 0;
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Window manager = window_property(display, attributes.root, check);
    if (!manager) return 1;
    // A window manager that has gone leaves the root's property behind; a
    // live one names its own window on that window too. The window may no
    // longer exist, which is an error that must not end the program.
    XSync(display, False);
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(ignore_error);
    Window self = window_property(display, manager, check);
    XSync(display, False);
    XSetErrorHandler(previous);
    return self != manager;
}

void window_x11_place(SDL_Window* sdl, int x, int y, int width, int height) {
    Display* display;
    Window window;
    if (!x11_of(sdl, &display, &window)) return;
    XMoveResizeWindow(display, window, x, y, (unsigned)width, (unsigned)height);
    XRaiseWindow(display, window);
    XSync(display, False);
}
