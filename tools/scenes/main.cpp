// Writes the show's six scenes into the data folder given as the argument;
// with --scale K (2 or 4) only their textures, drawn K times as large, into
// its @Kx folder, for rendering the show at a multiple of its resolution.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/scenes/build.h"
#include "tools/scenes/textures.h"

int main(int argc, char** argv) {
    int scale = argc == 4 && strcmp(argv[2], "--scale") == 0 ? atoi(argv[3]) : 1;
    if ((argc != 2 && argc != 4) || (argc == 4 && scale != 2 && scale != 4)) {
        fprintf(stderr, "usage: %s <data folder> [--scale 2|4]\n", argc > 0 ? argv[0] : "trevalon_scenes");
        return 2;
    }
    SceneDoc (*const makers[])() = {scene_inni_abstrakt, scene_startblob,       scene_korridor,
                                    scene_skjerm_rom,    scene_bare_paa_lissom, scene_fysikkfjall};
    scene_textures_set_scale(scale);
    const std::string finer = std::string(argv[1]) + "/@" + std::to_string(scale) + "x";
    for (auto make : makers)
        if (!(scale == 1 ? scene_doc_write(make(), argv[1]) : scene_doc_write_textures(make(), finer))) return 1;
    return 0;
}
