// Writes the show's six scenes into the data folder given as the argument.
#include <cstdio>

#include "tools/scenes/build.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <data folder>\n", argc > 0 ? argv[0] : "trevalon_scenes");
        return 2;
    }
    SceneDoc (*const makers[])() = {scene_inni_abstrakt, scene_startblob,       scene_korridor,
                                    scene_skjerm_rom,    scene_bare_paa_lissom, scene_fysikkfjall};
    for (auto make : makers)
        if (!scene_doc_write(make(), argv[1])) return 1;
    return 0;
}
