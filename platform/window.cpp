#include "window.h"

#include <cstdio>
#include <cstdlib>

#include "window_sdl.h"

static int video_started;
static int headless_run;

int platform_video_init(int headless) {
    if (video_started) return 1;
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
    video_started = 1;
    headless_run = headless;
    return 1;
}

int platform_is_headless() { return headless_run; }

HWND window_create(const char* title, int width, int height, int fullscreen) {
    if (!video_started && !platform_video_init(0)) return nullptr;
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (headless_run) flags |= SDL_WINDOW_HIDDEN;
    else if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    else flags |= SDL_WINDOW_RESIZABLE;
    SDL_Window* sdl = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!sdl) {
        fprintf(stderr, "platform: no window: %s\n", SDL_GetError());
        return nullptr;
    }
    auto* window = static_cast<PlatformWindow*>(calloc(1, sizeof(PlatformWindow)));
    if (!window) {
        SDL_DestroyWindow(sdl);
        return nullptr;
    }
    window->sdl = sdl;
    window->width = width;
    window->height = height;
    window->fullscreen = fullscreen;
    return window;
}

void window_destroy(HWND window) {
    if (!window) return;
    SDL_DestroyWindow(window->sdl);
    free(window);
}
