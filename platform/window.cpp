/*
 * Puts the program's window on SDL2 and turns SDL's events into Win32-style messages. It starts
 * SDL video once, with OpenGL 3.3 core attributes, and creates PlatformWindow records that are
 * attached to their SDL windows as window data, so event window IDs lead back to them.
 * window_peek_message drains SDL events first and then reports a quit set by post_quit_message;
 * window_dispatch_message hands each message to the procedure given by window_set_procedure.
 * File-level statics hold the shared state: whether video started, headlessness, Escape, a pending
 * quit and the latest window.
 */
#include "platform/window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/window_sdl.h"
#include "platform/window_x11.h"

// Set only after a successful start; most calls below do nothing with SDL until it is set.
static int video_started;
static int headless_run;
// Set by post_quit_message and cleared when window_peek_message reports it, so one post gives one
// WM_QUIT.
static int quit_posted;
static int escape_down;
static int escape_hit;  // pressed since the last escape_pressed()
static int quit_code;
static HWND current_window;  // the latest window: where SDL's own quit request goes

int platform_video_init(int headless) {
    // Later calls return 1 without touching SDL, so a headless request after a visible start is
    // ignored.
    if (video_started) return 1;
    // Must precede SDL_InitSubSystem, which picks the driver; the 1 overrides any driver the user
    // chose.
    if (headless) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "platform: no video: %s\n", SDL_GetError());
        return 0;
    }
    // The device is OpenGL 3.3 core; attributes must be set before the window.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);  // every target is an FBO of our own
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    // Set only on success, so a failed start can be tried again.
    video_started = 1;
    headless_run = headless;
    return 1;
}

static int invisible_driver(const char* name) {
    return name && (strcmp(name, "offscreen") == 0 || strcmp(name, "dummy") == 0);
}

int platform_is_headless() {
    if (headless_run) return 1;
    // Once video runs, the driver SDL really chose decides; before that, the variable SDL will
    // read.
    if (SDL_WasInit(SDL_INIT_VIDEO)) return invisible_driver(SDL_GetCurrentVideoDriver());
    return invisible_driver(getenv("SDL_VIDEODRIVER"));
}

// With no window manager on an X server nobody acts on a full-screen request,
// yet SDL reports it granted: the window would stay as created while the
// picture is fitted to the desktop. There the program covers the screen
// itself, and gives the window its own size back when it leaves full screen.
static void place_unmanaged(PlatformWindow* window) {
    // Not X11, or a window manager is present: nothing to do.
    if (!window_x11_unmanaged(window->sdl)) return;
    SDL_Rect bounds;
    int display = SDL_GetWindowDisplayIndex(window->sdl);
    if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) return;
    // Windowed, the stored width x height goes to the display's top-left corner.
    if (window->fullscreen) window_x11_place(window->sdl, bounds.x, bounds.y, bounds.w, bounds.h);
    else window_x11_place(window->sdl, bounds.x, bounds.y, window->width, window->height);
}

void window_drawable_size(SDL_Window* sdl, int* width, int* height) {
    // The X server's geometry wins because SDL may report an unanswered full-screen request;
    // elsewhere SDL's drawable size, in pixels rather than screen points.
    if (!window_x11_size(sdl, width, height)) SDL_GL_GetDrawableSize(sdl, width, height);
}

HWND window_create(const char* title, int width, int height, int fullscreen) {
    if (!video_started && !platform_video_init(0)) return nullptr;
    // Resizable even when it starts full screen: it may become a window later.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE;
    // On a headless run the hidden flag wins, and full screen is applied after creation instead.
    int hidden = platform_is_headless();
    if (hidden) flags |= SDL_WINDOW_HIDDEN;
    else if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // At the top-left corner of the screen.
    SDL_Window* sdl = SDL_CreateWindow(title, 0, 0, width, height, flags);
    if (!sdl) {
        fprintf(stderr, "platform: no window: %s\n", SDL_GetError());
        return nullptr;
    }
    // A hidden window keeps its size and only notes the flag, so a headless
    // run reports the same full-screen state as a visible one.
    if (hidden && fullscreen) SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
    // calloc leaves procedure null, so dispatch answers 0 until window_set_procedure.
    auto* window = static_cast<PlatformWindow*>(calloc(1, sizeof(PlatformWindow)));
    if (!window) {
        SDL_DestroyWindow(sdl);
        return nullptr;
    }
    window->sdl = sdl;
    window->width = width;
    window->height = height;
    window->fullscreen = fullscreen;
    SDL_SetWindowData(sdl, "platform", window);
    // The newest window receives SDL_QUIT as WM_CLOSE.
    current_window = window;
    place_unmanaged(window);
    return window;
}

void window_destroy(HWND window) {
    if (!window) return;
    // Cleared so a later SDL_QUIT becomes WM_QUIT, not a message for freed memory.
    if (current_window == window) current_window = nullptr;
    SDL_DestroyWindow(window->sdl);
    free(window);
}

int window_screen_room(int fullscreen, int* width, int* height) {
    *width = *height = 0;
    if (platform_is_headless() || (!video_started && !platform_video_init(0))) return 0;
    SDL_Rect r;
    // Only display 0 is asked. A 1920x1080 desktop with a 40-pixel bottom panel gives 1920x1080
    // for full screen and 1920x1040 for a window.
    if ((fullscreen ? SDL_GetDisplayBounds(0, &r) : SDL_GetDisplayUsableBounds(0, &r)) != 0 || r.w <= 0 || r.h <= 0)
        return 0;
    *width = r.w;
    *height = r.h;
    return 1;
}

int window_set_fullscreen(HWND window, int on) {
    if (!window) return 0;
    if (SDL_SetWindowFullscreen(window->sdl, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        fprintf(stderr, "platform: cannot switch to %s: %s\n", on ? "full screen" : "a window", SDL_GetError());
        return 0;
    }
    // Stored only after SDL accepts, so place_unmanaged sees the new state.
    window->fullscreen = on;
    place_unmanaged(window);
    return 1;
}

void window_set_procedure(HWND window, WindowProcedure procedure) {
    if (window) window->procedure = procedure;
}

intptr_t window_default_procedure(HWND, unsigned, uintptr_t, intptr_t) { return 0; }

static HWND window_of(Uint32 sdl_id) {
    SDL_Window* sdl = SDL_GetWindowFromID(sdl_id);
    return sdl ? static_cast<HWND>(SDL_GetWindowData(sdl, "platform")) : nullptr;
}

static uintptr_t virtual_key(SDL_Keycode key) {
    switch (key) {
        case SDLK_ESCAPE:
            return VK_ESCAPE;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return VK_RETURN;
        case SDLK_F11:
            return VK_F11;
        case SDLK_TAB:
            return VK_TAB;
        case SDLK_SPACE:
            return VK_SPACE;
        case SDLK_PAGEUP:
            return VK_PRIOR;
        case SDLK_PAGEDOWN:
            return VK_NEXT;
        case SDLK_HOME:
            return VK_HOME;
        case SDLK_LEFT:
            return VK_LEFT;
        case SDLK_UP:
            return VK_UP;
        case SDLK_RIGHT:
            return VK_RIGHT;
        case SDLK_DOWN:
            return VK_DOWN;
        case SDLK_COMMA:
            return VK_OEM_COMMA;
        case SDLK_PERIOD:
            return VK_OEM_PERIOD;
        default:
            // SDL's '%' is 0x25, VK_LEFT's number; with the bit it becomes 0x80000025.
            return VK_UNNAMED | (uint32_t)key;
    }
}

int window_peek_message(WindowMessage* message) {
    *message = {};
    // Without an event subsystem only a posted quit can come out.
    if (video_started || SDL_WasInit(SDL_INIT_EVENTS)) {
        SDL_Event e;
        // Unlisted events are dropped inside the loop; each call returns at most one message.
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
                case SDL_QUIT: {
                    HWND w = current_window;
                    // With no window to ask, the request is the quit itself.
                    *message = {w, w ? WM_CLOSE : WM_QUIT, 0, 0};
                    return 1;
                }
                case SDL_WINDOWEVENT:
                    if (e.window.event != SDL_WINDOWEVENT_CLOSE) break;
                    *message = {window_of(e.window.windowID), WM_CLOSE, 0, 0};
                    return 1;
                case SDL_KEYDOWN:
                case SDL_KEYUP: {
                    int down = e.type == SDL_KEYDOWN;
                    uintptr_t key = virtual_key(e.key.keysym.sym);
                    // Escape state changes as the event is taken, whether or not the message is
                    // dispatched.
                    if (key == VK_ESCAPE) {
                        escape_down = down;
                        if (down) escape_hit = 1;
                    }
                    unsigned kind = (e.key.keysym.mod & KMOD_ALT) ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP)
                                                                  : (down ? WM_KEYDOWN : WM_KEYUP);
                    // A first press gives 0; an auto-repeat with Shift held gives KEY_WAS_DOWN |
                    // KEY_SHIFT_HELD.
                    intptr_t state = (!down || e.key.repeat) ? KEY_WAS_DOWN : 0;
                    if (e.key.keysym.mod & KMOD_SHIFT) state |= KEY_SHIFT_HELD;
                    *message = {window_of(e.key.windowID), kind, key, state};
                    return 1;
                }
                default:
                    break;  // nothing the shell listens to
            }
        }
    }
    // Reached only once SDL's queue is empty, so pending desktop events come out before the quit.
    if (quit_posted) {
        quit_posted = 0;
        *message = {nullptr, WM_QUIT, (uintptr_t)quit_code, 0};
        return 1;
    }
    return 0;
}

intptr_t window_dispatch_message(const WindowMessage* message) {
    HWND w = message->window;
    if (!w || !w->procedure) return 0;
    return w->procedure(w, message->message, message->wparam, message->lparam);
}

void post_quit_message(int exit_code) {
    quit_posted = 1;
    quit_code = exit_code;
}

int escape_pressed() {
    // Reading clears the latch: a press and release between two queries counts once, while a held
    // key keeps answering nonzero.
    int r = escape_down || escape_hit;
    escape_hit = 0;
    return r;
}

void window_show_cursor(int show) {
    // Before video starts the call is ignored.
    if (video_started) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void window_suppress_screen_saver(int on) {
    if (!video_started) return;
    if (on) SDL_DisableScreenSaver();
    else SDL_EnableScreenSaver();
}

void message_box(const char* text, const char* caption) {
    if (!text) text = "";
    // SDL_ShowSimpleMessageBox returns 0 once the box is closed; any failure falls through to
    // standard error.
    if (!platform_is_headless() &&
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption ? caption : "Error", text, nullptr) == 0)
        return;
    if (caption) fprintf(stderr, "%s: %s\n", caption, text);
    else fprintf(stderr, "%s\n", text);
    fflush(stderr);
}
