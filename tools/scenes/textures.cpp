/*
 * Builds the scenes' textures procedurally on top of the texlib primitives. Each tex_ function
 * first multiplies its requested size by the file-wide texture_scale, so scene_textures_set_scale
 * must be called before the textures it should affect are made. Each one then fills an opaque
 * image from fbm noise masks or closed-form curves and lays shapes over it with wrapping enabled,
 * so features that cross an edge continue on the opposite side. Lengths are measured in units of
 * size/256, which keeps the picture the same at scale 2 or 4. Every function then calls
 * clamp_opaque; only tex_refmap rescales colour after that, by its gain.
 */
#include "tools/scenes/textures.h"

#include <cmath>

namespace {

const float TAU = 6.2831853f;
// Shared by every tex_ function and read at call time, so changing it leaves textures that already
// exist untouched.
int texture_scale = 1;

// Limits RGB to 0..1 and forces alpha to 1. Additive glows and summed terms can push channels past
// 1, so each texture ends here.
void clamp_opaque(TlImage& img) {
    for (size_t i = 0; i < img.px.size(); i += 4) {
        for (int c = 0; c < 3; c++) img.px[i + c] = tl_clamp01(img.px[i + c]);
        img.px[i + 3] = 1;
    }
}

// Returns the RGBA floats of pixel (x, y) with no bounds check; callers stay inside w and h.
// Example: with w = 4, pixel (1, 2) starts at float (2*4+1)*4 = 36.
float* at(TlImage& img, int x, int y) { return &img.px[((size_t)y * img.w + x) * 4]; }

}  // namespace

// Only textures made after this call use the new scale.
void scene_textures_set_scale(int scale) { texture_scale = scale; }

TlImage tex_refmap(int size, uint32_t seed, float amber, float gain) {
    // Scaling happens before any derived length, so s below grows with it.
    size *= texture_scale;
    TlImage img = tl_image(size, size, TlColor{0, 0, 0, 1});
    TlMask base = tl_fbm_mask(size, size, 4, seed, 5, true);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            // Squaring b pulls low noise values toward the dark floor while the bright patches
            // keep most of their strength.
            float b = base.v[(size_t)y * size + x];
            float* p = at(img, x, y);
            p[0] = 0.015f + 0.05f * b * b;
            p[1] = 0.035f + 0.14f * b * b;
            p[2] = 0.08f + 0.26f * b * b;
        }
    TlImage light = tl_image(size, size, TlColor{0, 0, 0, 0});
    // Hash values are floored onto a 0..255 grid and then multiplied by s, so strips land on the
    // same relative spots at every scale. Example: size 512 gives s = 2, and a hash of 0.5 gives
    // floor(128)*2 = 256.
    float s = size / 256.0f;
    // There are seven strips, and strip i reads hash slots (i, 0..3). For hash values below 1, the
    // length runs from 50 to 220 units and the thickness from 2 to 6 units.
    for (int i = 0; i < 7; i++) {
        float y = std::floor(tl_hash01(i, 0, seed) * 256) * s;
        float x = std::floor(tl_hash01(i, 1, seed) * 256) * s;
        float len = (50 + tl_hash01(i, 2, seed) * 170) * s;
        float th = (2 + std::floor(tl_hash01(i, 3, seed) * 5)) * s;
        // The strips are drawn opaque onto a transparent layer, with wrapping, so a strip running
        // past the right edge reappears on the left.
        tl_fill_rect(light, x, y, x + len, y + th, tl_rgb(0.8f, 0.96f, 1.0f, 1.0f), TL_SET, true);
    }
    // The wide blur (sigma 9s) is added first as a halo, then the sharp strips, softened by 1s, go
    // on top. Blur spreads alpha as well as colour, and TL_ADD weights colour by alpha, so the
    // halo falls off faster than its colour alone would.
    TlImage halo = light;
    tl_blur(halo, 9 * s, 9 * s, true);
    tl_composite(img, halo, 0, 0, TL_ADD);
    tl_blur(light, 1.0f * s, 1.0f * s, true);
    tl_composite(img, light, 0, 0, TL_ADD);
    if (amber > 0) {
        // Slots (9, 9) and (9, 8) do not collide with the strips' slots, which use i below 7.
        float ax = std::floor(tl_hash01(9, 9, seed) * 256) * s, ay = std::floor(tl_hash01(9, 8, seed) * 256) * s;
        // The small core has radius 4s and softness 3s, so its coverage clamps to 1 at the centre
        // and reaches 0 at 5.5s. The second, wider disc adds a dim spread at 0.35 of the amber
        // strength.
        tl_disc(img, ax, ay, 4 * s, 3 * s, tl_rgb(1.0f, 0.62f, 0.18f, amber), TL_ADD, true);
        tl_disc(img, ax, ay, 16 * s, 14 * s, tl_rgb(1.0f, 0.45f, 0.05f, 0.35f * amber), TL_ADD, true);
    }
    clamp_opaque(img);
    // Gain is applied after clamping, so a gain above 1 leaves colours above 1; alpha stays 1.
    for (size_t i = 0; i < img.px.size(); i += 4)
        for (int c = 0; c < 3; c++) img.px[i + c] *= gain;
    return img;
}

TlImage tex_plating(int size, uint32_t seed) {
    size *= texture_scale;
    TlImage img = tl_image(size, size, TlColor{0, 0, 0, 1});
    TlMask grime = tl_fbm_mask(size, size, 6, seed, 5, true);
    // This is a finer noise layer on seed + 1. For mask values in 0..1, g below spans 0.55..1.0.
    TlMask fine = tl_fbm_mask(size, size, 32, seed + 1, 2, true);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            size_t i = (size_t)y * size + x;
            float g = 0.55f + 0.35f * grime.v[i] + 0.1f * fine.v[i];
            float* p = at(img, x, y);
            p[0] = 0.42f * g;
            p[1] = 0.50f * g;
            p[2] = 0.60f * g;
        }
    // Four big plates a tile, each with a recessed seam band; every other
    // plate carries a vent grille.
    float c = size / 2.0f, u = size / 256.0f;
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 2; i++) {
            // Each plate gets a brightness of 0.85..1.15, hashed from its grid cell and seed + 7.
            float shade = 0.85f + 0.3f * tl_hash01(i, j, seed + 7);
            float x0 = i * c, y0 = j * c;
            // The plate is inset by u on every side. Its fill alpha of 0.35 lets the grime beneath
            // show through, and a dark border 2.5u wide frames it.
            tl_panel(img, x0 + u, y0 + u, x0 + c - u, y0 + c - u,
                     tl_rgb(0.45f * shade, 0.53f * shade, 0.62f * shade, 0.35f), tl_rgb(0.06f, 0.07f, 0.1f, 1),
                     2.5f * u, TL_OVER, true);
            // A dark seam band 6u tall sits 30% of the way down the plate. The next rectangle adds
            // a pale 1.5u lip right under it.
            tl_fill_rect(img, x0 + 8 * u, y0 + c * 0.3f, x0 + c - 8 * u, y0 + c * 0.3f + 6 * u,
                         tl_rgb(0.08f, 0.1f, 0.13f, 0.85f), TL_OVER, true);
            tl_fill_rect(img, x0 + 8 * u, y0 + c * 0.3f + 6 * u, x0 + c - 8 * u, y0 + c * 0.3f + 7.5f * u,
                         tl_rgb(0.75f, 0.82f, 0.9f, 0.5f), TL_OVER, true);
            // Only plates (0,0) and (1,1) qualify, the diagonal pair. There are seven slats at a
            // 6u pitch from 55% down; with c = 128u, the last one ends at 70.4u + 36u + 2.5u =
            // 108.9u, inside the plate.
            if ((i + j) % 2 == 0)
                for (int k = 0; k < 7; k++) {
                    float y = y0 + c * 0.55f + k * 6 * u;
                    tl_fill_rect(img, x0 + c * 0.25f, y, x0 + c * 0.75f, y + 2.5f * u,
                                 tl_rgb(0.03f, 0.04f, 0.06f, 0.9f), TL_OVER, true);
                }
            for (int k = 0; k < 4; k++) {
                // Bit 0 of k picks the right edge and bit 1 the bottom edge, so k = 3 places a
                // rivet at (c - 7u, c - 7u).
                float rx = x0 + ((k & 1) ? c - 7 * u : 7 * u), ry = y0 + ((k & 2) ? c - 7 * u : 7 * u);
                tl_disc(img, rx, ry, 2.0f * u, u, tl_rgb(0.8f, 0.85f, 0.9f, 0.6f), TL_OVER, true);
            }
        }
    clamp_opaque(img);
    return img;
}

TlImage tex_light_strip(int size, TlColor colour, float white) {
    size *= texture_scale;
    TlImage img = tl_image(size, size, TlColor{0, 0, 0, 1});
    for (int y = 0; y < size; y++) {
        // v is the row centre in 0..1, and d is 0 on the middle line and 1 at the top and bottom
        // edges.
        float v = (y + 0.5f) / size;
        float d = std::fabs(v - 0.5f) * 2;
        // core is 1 for d below 0.15 and fades to 0 at 0.45. glow is a wide Gaussian that is still
        // 0.45*e^-6, about 0.001, at the edges.
        float core = 1.0f - tl_smoothstep(0.15f, 0.45f, d);
        float glow = std::exp(-d * d * 6.0f) * 0.45f;
        for (int x = 0; x < size; x++) {
            // Faint segments along the strip, like tubes behind a diffuser.
            float u = (x + 0.5f) / size;
            // Four whole cosine periods across u keep the pattern seamless along the strip; seg
            // ranges from 0.7 to 1.0.
            float seg = 0.85f + 0.15f * std::cos(u * TAU * 4);
            float k = (core * seg + glow);
            float* p = at(img, x, y);
            // The white term follows core alone, so only the centre drifts toward white;
            // clamp_opaque then caps it at 1.
            p[0] = colour.r * k + core * white;
            p[1] = colour.g * k + core * white;
            p[2] = colour.b * k + core * white;
        }
    }
    clamp_opaque(img);
    return img;
}

TlImage tex_glass(int size, uint32_t seed) {
    size *= texture_scale;
    TlImage img = tl_image(size, size, TlColor{0, 0, 0, 1});
    TlMask n = tl_fbm_mask(size, size, 3, seed, 4, true);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            float v = (y + 0.5f) / size;
            // There are three sine cycles down v, shifted by the noise so the bands wander.
            float band = 0.5f + 0.5f * std::sin((v * 3 + n.v[(size_t)y * size + x] * 1.5f) * TAU);
            // The sixth power narrows the bright crests: a band value of 0.5 drops to about 0.016.
            band = std::pow(band, 6.0f);
            float base = 0.12f + 0.1f * n.v[(size_t)y * size + x];
            float* p = at(img, x, y);
            p[0] = base * 0.25f + band * 0.45f;
            p[1] = base * 0.6f + band * 0.78f;
            p[2] = base * 1.0f + band * 1.0f;
        }
    clamp_opaque(img);
    return img;
}

TlImage tex_skin(int size, uint32_t seed) {
    size *= texture_scale;
    TlImage img = tl_image(size, size, TlColor{0, 0, 0, 1});
    TlMask a = tl_fbm_mask(size, size, 4, seed, 5, true);
    TlMask b = tl_fbm_mask(size, size, 8, seed + 3, 4, true);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            size_t i = (size_t)y * size + x;
            // Veins where the noise crosses its middle.
            float vein = 1.0f - tl_smoothstep(0.0f, 0.06f, std::fabs(a.v[i] - 0.5f));
            float cell = 0.6f + 0.4f * b.v[i];
            float* p = at(img, x, y);
            p[0] = 0.42f * cell + 0.2f * vein;
            p[1] = 0.52f * cell + 0.4f * vein;
            p[2] = 0.66f * cell + 0.5f * vein;
        }
    clamp_opaque(img);
    return img;
}

TlImage tex_grating(int size) {
    size *= texture_scale;
    // The grey-blue base is darkened or brightened by k below, which spans 0.7..1.2 for mask
    // values in 0..1.
    TlImage img = tl_image(size, size, tl_rgb(0.2f, 0.24f, 0.3f));
    // A fixed seed of 31 makes every grating identical apart from its size.
    TlMask n = tl_fbm_mask(size, size, 8, 31, 4, true);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            float k = 0.7f + 0.5f * n.v[(size_t)y * size + x];
            float* p = at(img, x, y);
            p[0] *= k;
            p[1] *= k;
            p[2] *= k;
        }
    // size/8 gives 8 pale lines per side. The second grid, at every 4th cell, puts thicker dark
    // lines at 0 and size/2 over them. Both cell sizes divide size exactly, so the lines match
    // across the tile edges.
    float c = size / 8.0f;
    tl_grid(img, c, c, 2.0f * size / 256.0f, tl_rgb(0.55f, 0.62f, 0.7f, 1), TL_OVER);
    tl_grid(img, c * 4, c * 4, 4.0f * size / 256.0f, tl_rgb(0.05f, 0.06f, 0.08f, 1), TL_OVER);
    clamp_opaque(img);
    return img;
}

TlImage tex_rock(int size, uint32_t seed) {
    size *= texture_scale;
    TlImage img = tl_image(size, size, TlColor{0, 0, 0, 1});
    TlMask a = tl_fbm_mask(size, size, 6, seed, 6, true, 0.55f);
    TlMask s = tl_fbm_mask(size, size, 24, seed + 9, 3, true);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            size_t i = (size_t)y * size + x;
            // There are 12 horizontal bands down the tile, warped by the coarse noise. s sets how
            // strongly the bands show, which makes the banding patchy.
            float strata = 0.5f + 0.5f * std::sin(((y + 0.5f) / size * 12 + a.v[i] * 3) * TAU);
            float k = 0.35f + 0.45f * a.v[i] + 0.2f * strata * s.v[i];
            float* p = at(img, x, y);
            p[0] = 0.50f * k;
            p[1] = 0.55f * k;
            p[2] = 0.65f * k;
        }
    clamp_opaque(img);
    return img;
}

TlImage tex_snow(int size, uint32_t seed) {
    size *= texture_scale;
    TlImage img = tl_image(size, size, TlColor{0, 0, 0, 1});
    TlMask a = tl_fbm_mask(size, size, 5, seed, 5, true);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            size_t i = (size_t)y * size + x;
            // Nine ripple cycles run across x, offset by the noise.
            float ripple = 0.5f + 0.5f * std::sin(((x + 0.5f) / size * 9 + a.v[i] * 2) * TAU);
            // The narrow 0.82..1.0 range keeps the snow bright and only faintly textured.
            float k = 0.82f + 0.12f * a.v[i] + 0.06f * ripple;
            float* p = at(img, x, y);
            p[0] = 0.86f * k;
            p[1] = 0.93f * k;
            p[2] = 1.0f * k;
        }
    clamp_opaque(img);
    return img;
}

TlImage tex_nebula(int size, uint32_t seed) {
    size *= texture_scale;
    TlImage img = tl_image(size, size, TlColor{0, 0, 0, 1});
    TlMask a = tl_fbm_mask(size, size, 3, seed, 5, true, 0.55f);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            float b = a.v[(size_t)y * size + x];
            b = b * b;
            float* p = at(img, x, y);
            p[0] = 0.02f + 0.10f * b;
            p[1] = 0.05f + 0.26f * b;
            p[2] = 0.10f + 0.42f * b;
        }
    for (int i = 0; i < 5; i++) {
        // Five glows sit at hashed positions, with radius 0.04..0.09 of the size.
        float x = tl_hash01(i, 0, seed) * size, y = tl_hash01(i, 1, seed) * size;
        float r = size * (0.04f + 0.05f * tl_hash01(i, 2, seed));
        // A softness of 2.5r means coverage is only 0.9 at the centre, so no glow is ever fully
        // opaque; it reaches 0 at 2.25r. Drawing with wrap lets glows cross the edges.
        tl_disc(img, x, y, r, r * 2.5f, tl_rgb(0.55f, 0.85f, 1.0f, 0.55f), TL_ADD, true);
    }
    clamp_opaque(img);
    return img;
}

TlImage tex_sky(int w, int h, uint32_t seed) {
    w *= texture_scale;
    h *= texture_scale;
    TlImage img = tl_image(w, h, TlColor{0, 0, 0, 1});
    TlMask clouds = tl_fbm_mask(w, h, 8, seed, 6, true, 0.55f);
    for (int y = 0; y < h; y++) {
        float v = (y + 0.5f) / h;  // 0 zenith, 1 below the horizon
        // hz is a broad Gaussian peaking at v = 0.47. warm is a narrow one just below it, at 0.49.
        float hz = std::exp(-std::pow((v - 0.47f) / 0.08f, 2.0f));
        float warm = std::exp(-std::pow((v - 0.49f) / 0.02f, 2.0f));
        for (int x = 0; x < w; x++) {
            // Clouds use only the upper part of the noise (0.5..0.85). They appear from v of about
            // 0.15 and vanish between 0.48 and 0.52, above the horizon line.
            float c = tl_smoothstep(0.5f, 0.85f, clouds.v[(size_t)y * w + x]) * tl_smoothstep(0.15f, 0.45f, v) *
                      (1 - tl_smoothstep(0.48f, 0.52f, v));
            float* p = at(img, x, y);
            p[0] = 0.01f + 0.03f * v + 0.25f * hz + 0.55f * warm + 0.12f * c;
            p[1] = 0.02f + 0.07f * v + 0.55f * hz + 0.28f * warm + 0.2f * c;
            p[2] = 0.06f + 0.14f * v + 0.75f * hz + 0.06f * warm + 0.28f * c;
            // Below v = 0.53 the colour is scaled from 1 down to 0.2, reaching 0.2 at v = 0.7 and
            // staying there to the bottom.
            if (v > 0.53f) {
                float k = 1 - tl_smoothstep(0.53f, 0.7f, v) * 0.8f;
                p[0] *= k;
                p[1] *= k;
                p[2] *= k;
            }
        }
    }
    clamp_opaque(img);
    return img;
}

TlImage tex_wire(int size, int cells) {
    size *= texture_scale;
    TlImage img = tl_image(size, size, TlColor{0, 0, 0, 1});
    TlImage lines = tl_image(size, size, TlColor{0, 0, 0, 0});
    // Since c*cells equals size, the grid lines meet across the tile edges.
    float c = (float)size / cells, u = size / 256.0f;
    // Lines go on a transparent layer so that blur and the additive composite act on the lines
    // alone.
    tl_grid(lines, c, c, 1.5f * u, tl_rgb(0.5f, 0.9f, 1.0f, 1), TL_SET);
    TlImage glow = lines;
    // The glow is added first and the sharp lines on top of it.
    tl_blur(glow, 3 * u, 3 * u, true);
    tl_composite(img, glow, 0, 0, TL_ADD);
    tl_composite(img, lines, 0, 0, TL_ADD);
    clamp_opaque(img);
    return img;
}

TlImage tex_halo(int size, TlColor colour) {
    size *= texture_scale;
    TlImage img = tl_image(size, size, TlColor{0, 0, 0, 1});
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            float dx = (x + 0.5f) / size - 0.5f, dy = (y + 0.5f) / size - 0.5f;
            // r is 0 at the centre, 1 at the middle of each edge and about 1.41 in the corners.
            float r = std::sqrt(dx * dx + dy * dy) * 2;
            // The smoothstep factor forces k to 0 from r = 1 outward, so the rim and corners are
            // exactly black. At r = 0.8, the Gaussian alone is exp(-3.2), about 0.04.
            float k = std::exp(-r * r * 5.0f) * (1 - tl_smoothstep(0.8f, 1.0f, r));
            // A tight extra core adds up to 0.6 in every channel, which whitens the centre.
            float core = std::exp(-r * r * 60.0f);
            float* p = at(img, x, y);
            p[0] = colour.r * k + core * 0.6f;
            p[1] = colour.g * k + core * 0.6f;
            p[2] = colour.b * k + core * 0.6f;
        }
    clamp_opaque(img);
    return img;
}
