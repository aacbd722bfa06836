// The one window and the device that draws into it. There is exactly one
// display; the module holds the only references on the adapter and the
// device, so callers of display_open must not release the device.
#pragma once

#include <cstdint>

#include "platform/d3d9.h"

// width x height back buffer. Full screen (nonzero) needs a mode of exactly
// that size in `format` among the adapter's modes; a window takes the
// desktop's format. Null on any failure, without a message. The new screen
// is cleared to opaque black and presented at once.
IDirect3DDevice9* display_open(const char* title, int width, int height, D3DFORMAT format, int fullscreen);
// How many times the picture's size a side the device renders at (see
// platform/render_scale.h): 1 to RENDER_SCALE_MAX, or 0 for the largest that
// fits the screen (its usable area for a window; 1 on a headless run). Taken
// by the next display_open, which makes a window of that many times the
// size. When the device cannot render that large, display_open says so on
// standard error and takes the largest scale it can.
void display_set_scale(int scale);
// Releases whatever exists; safe in any state and any number of times.
void display_close();
// The window procedure: closing posts the quit request (the window stays
// until display_close); screen-saver and monitor power-down commands are
// swallowed; F11 and Alt-Enter switch between full screen (no cursor) and
// the window (cursor shown) with the same device.
intptr_t display_wndproc(HWND window, unsigned message, uintptr_t wparam, intptr_t lparam);
// The current window, null when there is none (the sound output wants it).
extern HWND display_window;

// Where display_open gets its adapter; null restores the platform's
// Direct3DCreate9. For tests that need an adapter with other modes.
typedef IDirect3D9* (*DisplayFactory)(UINT sdk_version);
void display_set_factory(DisplayFactory factory);
