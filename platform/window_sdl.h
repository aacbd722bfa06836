// Inside the platform layer only: what a window handle is.
#pragma once

#include <SDL.h>

#include "platform/window.h"

struct PlatformWindow {
    SDL_Window* sdl;
    int width, height;  // the requested picture size (the back buffer)
    int fullscreen;
    WindowProcedure procedure;
};

// The size in pixels of the drawable the window really has, which is what
// the picture must be fitted to; SDL's own figure can be a full-screen
// request that nobody granted.
void window_drawable_size(SDL_Window* sdl, int* width, int* height);
