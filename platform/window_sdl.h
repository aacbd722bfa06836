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
