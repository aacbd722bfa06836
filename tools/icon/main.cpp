// trevalon_icon: the program's icon for desktop menus, drawn at every size
// the hicolor theme expects, in the show's palette: a glowing cyan blob of
// three metaballs on a deep blue-black tile, with one amber spark.
//
//   trevalon_icon OUT_DIR      writes OUT_DIR/<N>x<N>/apps/trevalon.png
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/texlib/texlib.h"

static const int SIZES[] = {16, 24, 32, 48, 64, 128, 256, 512};
// Each pixel is the mean of SUPERSAMPLE x SUPERSAMPLE samples: smooth edges
// at 16 pixels without a separate small design.
static const int SUPERSAMPLE = 6;

struct Ball {
    float x, y, r;
};
static const Ball BALLS[] = {{0.43f, 0.57f, 0.17f}, {0.63f, 0.41f, 0.12f}, {0.66f, 0.67f, 0.085f}};

static const float MARGIN = 1.0f / 16;  // one pixel at 16 x 16, as the small theme icons leave
static const float CORNER = 0.19f;

// Signed distance to the rounded tile (negative inside), in icon units.
static float tile_distance(float x, float y) {
    const float half = 0.5f - MARGIN - CORNER;
    const float dx = std::fabs(x - 0.5f) - half, dy = std::fabs(y - 0.5f) - half;
    const float ox = std::fmax(dx, 0.0f), oy = std::fmax(dy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::fmin(std::fmax(dx, dy), 0.0f) - CORNER;
}

static float field(float x, float y) {
    float f = 0;
    for (const Ball& b : BALLS) {
        const float dx = x - b.x, dy = y - b.y;
        f += b.r * b.r / (dx * dx + dy * dy + 1e-6f);
    }
    return f;
}

// Straight colour and coverage of one sample point.
static TlColor sample(float x, float y) {
    const float edge = tile_distance(x, y);
    if (edge > 0) return tl_rgb(0, 0, 0, 0);

    TlColor c = tl_lerp(tl_hex(0x0c1c38), tl_hex(0x02050c), y);
    const TlColor cyan = tl_hex(0x2cc8ff), white = tl_hex(0xf2fbff), amber = tl_hex(0xffa030);
    const float f = field(x, y);
    if (f >= 1.0f) {
        // The blob lit from the top left: brighter towards its dense core and
        // towards the light, the far side falling back to cyan.
        const float core = tl_smoothstep(1.0f, 4.0f, f);
        const float light = tl_clamp01(0.5f + (0.5f - x) * 0.9f + (0.5f - y) * 0.9f);
        c = tl_lerp(cyan, white, tl_clamp01(core * 0.8f + light * 0.35f));
    } else {
        const float glow = tl_smoothstep(0.3f, 1.0f, f);
        c = tl_lerp(c, cyan, glow * glow * 0.55f);
    }
    const float sx = x - 0.27f, sy = y - 0.29f;
    const float spark = std::sqrt(sx * sx + sy * sy);
    c = tl_lerp(c, amber, tl_clamp01(std::exp(-spark * spark / (2 * 0.035f * 0.035f)) * 1.2f));
    // A faint rim catches the light on dark desktops.
    c = tl_lerp(c, cyan, tl_smoothstep(-0.02f, 0.0f, edge) * 0.35f);
    c.a = 1;
    return c;
}

static TlImage draw_icon(int size) {
    TlImage img = tl_image(size, size, tl_rgb(0, 0, 0, 0));
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            float r = 0, g = 0, b = 0, a = 0;
            for (int j = 0; j < SUPERSAMPLE; ++j)
                for (int i = 0; i < SUPERSAMPLE; ++i) {
                    const TlColor s =
                        sample((px + (i + 0.5f) / SUPERSAMPLE) / size, (py + (j + 0.5f) / SUPERSAMPLE) / size);
                    r += s.r * s.a;
                    g += s.g * s.a;
                    b += s.b * s.a;
                    a += s.a;
                }
            // Coverage-weighted, so the transparent corners do not darken the rim.
            const TlColor c = a > 0 ? tl_rgb(r / a, g / a, b / a, a / (SUPERSAMPLE * SUPERSAMPLE)) : tl_rgb(0, 0, 0, 0);
            tl_put(img, px, py, c, TL_SET);
        }
    return img;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: trevalon_icon OUT_DIR\n");
        return 2;
    }
    for (int size : SIZES) {
        const std::string folder =
            std::string(argv[1]) + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        const std::string path = folder + "/trevalon.png";
        if (error || !tl_write_png(path.c_str(), draw_icon(size), 4)) {
            fprintf(stderr, "trevalon_icon: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
