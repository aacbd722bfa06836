// Seed corpus for image_fuzz: one small file per PNG colour type and depth,
// an interlaced PNG, baseline and progressive JPEGs in colour and grey.
#include <cstdio>
#include <string>

#include "tests/resources/image_fixtures.h"

// Writes numbered seed files into the one folder named on the command line. It exits with 2 on
// wrong usage and 1 if any file failed to write.
int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: image_fuzz_seeds <folder>\n");
        return 2;
    }
    std::string dir = argv[1];
    int n = 0;
    // n rises with every save, so the files come out as seed0, seed1 and so on, with no name
    // repeated.
    auto save = [&](const Bytes& b) { return write_file(dir + "/seed" + std::to_string(n++), b); };
    struct {
        int type, depth, channels;
    } kinds[] = {{0, 1, 1},  {0, 4, 1}, {0, 8, 1},  {0, 16, 1}, {4, 8, 2},
                 {4, 16, 2}, {2, 8, 3}, {2, 16, 3}, {6, 8, 4},  {6, 16, 4}};
    bool ok = true;
    for (auto& k : kinds) {
        std::vector<uint16_t> s(6 * 5 * k.channels);
        // Taking each value modulo 2 to the depth keeps it in range. For 1-bit depth, i * 37 has
        // the same parity as i, so the samples alternate 0 and 1.
        for (size_t i = 0; i < s.size(); i++) s[i] = (uint16_t)((i * 37) % (1u << k.depth));
        ok &= save(png_make(6, 5, k.type, k.depth, false, s));
        // Each of the ten kinds is written both plain and interlaced, 20 files.
        ok &= save(png_make(6, 5, k.type, k.depth, true, s));
    }
    PngPalette palette{{255, 0, 0, 0, 255, 0, 0, 0, 255}, {255, 128}};
    // A 2-bit palette image with three entries and alphas for the first two; every pixel uses
    // index 1.
    ok &= save(png_make(4, 4, 3, 2, false, std::vector<uint16_t>(16, 1), &palette));
    std::vector<uint8_t> rgb(16 * 16 * 3), grey(16 * 16);
    for (size_t i = 0; i < rgb.size(); i++) rgb[i] = (uint8_t)(i * 7);
    for (size_t i = 0; i < grey.size(); i++) grey[i] = (uint8_t)(i * 3);
    for (bool progressive : {false, true}) {
        ok &= save(jpeg_make(16, 16, rgb, false, progressive, 75));
        ok &= save(jpeg_make(16, 16, grey, true, progressive, 75));
    }
    return ok ? 0 : 1;
}
