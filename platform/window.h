// The program's one window on SDL2, and the small pieces of the desktop the
// shell needs: the message queue with the quit request, Escape, message
// boxes, the cursor and the screen saver.
#pragma once

#include <cstdint>

#include "platform/d3d9.h"

// Starts SDL's video (once). headless: use the `offscreen` driver, no display.
// Returns 0 when no video driver can start.
int platform_video_init(int headless);
// Nonzero on a run without a display: started headless, or SDL's video driver
// (started or chosen through SDL_VIDEODRIVER) is one that shows nothing.
int platform_is_headless();

// A window whose client area is width x height (windowed) or the desktop
// (full screen, picture letterboxed). Resizable once it is a window. Hidden on
// a headless run. Null on failure.
HWND window_create(const char* title, int width, int height, int fullscreen);
void window_destroy(HWND window);
// Room for a picture on the screen, in pixels: the whole desktop for full
// screen, the part left by panels and docks for a window. 0 on a headless
// run, or when the screen does not say.
int window_screen_room(int fullscreen, int* width, int* height);
// Switches between desktop-size full screen and the window (at its last
// windowed size). The display mode and the GL context are left alone, so the
// device carries on; the drawable size changes. Returns 0, with a line on
// standard error, when the desktop refuses.
int window_set_fullscreen(HWND window, int on);

// Window messages, with the numbers the shell's window procedure knows them by.
constexpr unsigned WM_NULL = 0x0000;
constexpr unsigned WM_CLOSE = 0x0010;
constexpr unsigned WM_QUIT = 0x0012;
constexpr unsigned WM_KEYDOWN = 0x0100;
constexpr unsigned WM_KEYUP = 0x0101;
constexpr unsigned WM_SYSKEYDOWN = 0x0104;  // a key pressed while Alt is held
constexpr unsigned WM_SYSKEYUP = 0x0105;
constexpr unsigned WM_SYSCOMMAND = 0x0112;
constexpr uintptr_t SC_SCREENSAVE = 0xF140;
constexpr uintptr_t SC_MONITORPOWER = 0xF170;
constexpr uintptr_t VK_TAB = 0x09;
constexpr uintptr_t VK_RETURN = 0x0D;  // either Enter key
constexpr uintptr_t VK_ESCAPE = 0x1B;
constexpr uintptr_t VK_SPACE = 0x20;
constexpr uintptr_t VK_PRIOR = 0x21;  // Page Up
constexpr uintptr_t VK_NEXT = 0x22;   // Page Down
constexpr uintptr_t VK_HOME = 0x24;
constexpr uintptr_t VK_LEFT = 0x25;
constexpr uintptr_t VK_UP = 0x26;
constexpr uintptr_t VK_RIGHT = 0x27;
constexpr uintptr_t VK_DOWN = 0x28;
constexpr uintptr_t VK_F11 = 0x7A;
constexpr uintptr_t VK_OEM_COMMA = 0xBC;
constexpr uintptr_t VK_OEM_PERIOD = 0xBE;
// A key without a name here comes with this bit set over SDL's key code, so
// it can never pass for one of the named keys (SDL's code for '%' is VK_LEFT's
// number, and some layouts type it without Shift).
constexpr uintptr_t VK_UNNAMED = (uintptr_t)1 << 31;
// Key messages carry this in lparam when the key was already down: an
// auto-repeat of a held key, and every key-up.
constexpr intptr_t KEY_WAS_DOWN = (intptr_t)1 << 30;
// Ours (Win32 asks GetKeyState instead): a key message carries this in
// lparam when Shift was held.
constexpr intptr_t KEY_SHIFT_HELD = (intptr_t)1 << 25;

struct WindowMessage {
    HWND window;  // null for WM_QUIT and for events that belong to no window
    unsigned message;
    uintptr_t wparam;
    intptr_t lparam;
};

typedef intptr_t (*WindowProcedure)(HWND window, unsigned message, uintptr_t wparam, intptr_t lparam);

// The procedure that window_dispatch_message hands the window's messages to.
void window_set_procedure(HWND window, WindowProcedure procedure);
// What a procedure answers for a message it does not handle itself.
intptr_t window_default_procedure(HWND window, unsigned message, uintptr_t wparam, intptr_t lparam);

// Takes one pending message off the queue. Returns 0 when the queue is
// empty. Desktop events come first; a posted quit request comes out as
// WM_QUIT once they are taken. Closing a window (or SDL's own quit request,
// e.g. on SIGINT) arrives as WM_CLOSE for the window. Keys arrive as
// WM_KEYDOWN/WM_KEYUP (WM_SYSKEYDOWN/WM_SYSKEYUP with Alt held), wparam the
// VK_ code for the keys named above and VK_UNNAMED with SDL's key code for
// the others, lparam with KEY_WAS_DOWN and KEY_SHIFT_HELD. Key events also
// update the Escape state of escape_pressed.
int window_peek_message(WindowMessage* message);
// Calls the procedure of the message's window; 0 when there is none.
intptr_t window_dispatch_message(const WindowMessage* message);
void post_quit_message(int exit_code);

// Nonzero when Escape is down now or was pressed since the last query.
int escape_pressed();

void window_show_cursor(int show);
// While on, the screen saver and display power-down stay off.
void window_suppress_screen_saver(int on);

// Blocking notice where a display exists (caption null: "Error"); on a
// headless run, or when no box can be shown, the text goes to standard error
// ("caption: text", or the text alone without a caption) and nothing blocks.
void message_box(const char* text, const char* caption);
