// Inside the platform layer only: the few things about a window that only
// the X server knows. Each answers 0 (or does nothing) for a window on any
// other video driver.
#pragma once

#include <SDL.h>

// The window's size as the X server has it. 1 on X, 0 elsewhere.
int window_x11_size(SDL_Window* sdl, int* width, int* height);
// 1 when the window is on an X screen with no window manager that follows
// the desktop's conventions (no one to act on a full-screen request).
int window_x11_unmanaged(SDL_Window* sdl);
// Moves and resizes the window on its X server and raises it.
void window_x11_place(SDL_Window* sdl, int x, int y, int width, int height);
