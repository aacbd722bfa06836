// The program's one window on SDL2, and the small pieces of the desktop the
// shell needs: the quit request, Escape, message boxes, the screen saver.
#pragma once

#include "d3d9.h"

// Starts SDL's video (once). headless: use the `offscreen` driver, no display.
// Returns 0 when no video driver can start.
int platform_video_init(int headless);
int platform_is_headless();

// A window whose client area is width x height (windowed) or the desktop
// (full screen, picture letterboxed). Null on failure.
HWND window_create(const char* title, int width, int height, int fullscreen);
void window_destroy(HWND window);

// What the window procedure sees, one event at a time.
enum WindowMessage { WM_NONE = 0, WM_CLOSE = 0x10, WM_QUIT = 0x12, WM_KEYDOWN = 0x100 };

// Takes one pending message off the queue (PeekMessage with PM_REMOVE).
// Returns 0 when the queue is empty. A posted quit request comes out as WM_QUIT.
int window_peek_message(int* message);
void post_quit_message(int exit_code);

// Nonzero when Escape is down now or was pressed since the last query.
int escape_pressed();

// Blocking notice where a display exists; on a headless run the text goes to
// standard error and nothing blocks.
void message_box(const char* text, const char* caption);
