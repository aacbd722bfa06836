#include "platform/program_folder.h"

#include <SDL.h>

std::string program_folder() {
    // Works before SDL_Init, so the data can be found before the display opens.
    char* path = SDL_GetBasePath();
    if (!path) return "";
    std::string folder = path;
    SDL_free(path);
    return folder;
}
