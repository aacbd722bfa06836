// Lattice noise with optional periods, for tileable textures.
#include "tools/texlib/texlib.h"

#include <cmath>

uint32_t tl_hash(uint32_t x) {
    // A well-mixed 32-bit integer hash (xorshift-multiply); cheap and
    // identical on every platform, unlike rand().
    x ^= x >> 16;
    // Unsigned multiplication wraps modulo 2^32, so every step is well defined for any input.
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// A period of 0 or less disables wrapping. C++ % keeps the dividend's sign, so -1 % 4 is -1, which
// is shifted to 3.
static int wrap_cell(int i, int period) {
    if (period <= 0) return i;
    i %= period;
    return i < 0 ? i + period : i;
}

static uint32_t cell_hash(int x, int y, uint32_t seed) {
    // Both coordinates and the seed feed one hash. Negative ints wrap when cast to uint32_t, so
    // negative cells hash like any others.
    return tl_hash(static_cast<uint32_t>(x) * 0x9E3779B1U ^ tl_hash(static_cast<uint32_t>(y) + seed * 0x85EBCA77U));
}

// The top 24 bits scaled by 2^-24 give a float in [0, 1) with no rounding, since a float holds 24
// significant bits exactly.
float tl_hash01(int x, int y, uint32_t seed) { return (cell_hash(x, y, seed) >> 8) * (1.0f / 16777216.0f); }

// The quintic 6t^5 - 15t^4 + 10t^3 maps 0 to 0 and 1 to 1 with zero slope and curvature at both
// ends, so neighbouring cells join smoothly; t = 0.5 gives 0.5.
static float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

float tl_value_noise(float x, float y, uint32_t seed, int period_x, int period_y) {
    float fx = std::floor(x), fy = std::floor(y);
    int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    float tx = fade(x - fx), ty = fade(y - fy);
    // Lattice indices are wrapped rather than coordinates. With period 4 and ix = 3, x1 becomes 0,
    // so the last cell blends back into the first.
    int x0 = wrap_cell(ix, period_x), x1 = wrap_cell(ix + 1, period_x);
    int y0 = wrap_cell(iy, period_y), y1 = wrap_cell(iy + 1, period_y);
    float a = tl_hash01(x0, y0, seed), b = tl_hash01(x1, y0, seed);
    float c = tl_hash01(x0, y1, seed), d = tl_hash01(x1, y1, seed);
    float top = a + (b - a) * tx, bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty;
}

static float grad_dot(int cx, int cy, uint32_t seed, float dx, float dy) {
    // Eight evenly spread gradient directions.
    static const float gx[8] = {1, -1, 0, 0, 0.70710678f, -0.70710678f, 0.70710678f, -0.70710678f};
    static const float gy[8] = {0, 0, 1, -1, 0.70710678f, 0.70710678f, -0.70710678f, -0.70710678f};
    // The top 3 hash bits pick one of the 8 directions, index 0..7.
    uint32_t h = cell_hash(cx, cy, seed) >> 29;
    return gx[h] * dx + gy[h] * dy;
}

float tl_gradient_noise(float x, float y, uint32_t seed, int period_x, int period_y) {
    float fx = std::floor(x), fy = std::floor(y);
    int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    float dx = x - fx, dy = y - fy;
    int x0 = wrap_cell(ix, period_x), x1 = wrap_cell(ix + 1, period_x);
    int y0 = wrap_cell(iy, period_y), y1 = wrap_cell(iy + 1, period_y);
    // Each corner's gradient is dotted with the vector from that corner to the point, hence the -1
    // offsets for the far corners.
    float a = grad_dot(x0, y0, seed, dx, dy), b = grad_dot(x1, y0, seed, dx - 1, dy);
    float c = grad_dot(x0, y1, seed, dx, dy - 1), d = grad_dot(x1, y1, seed, dx - 1, dy - 1);
    float tx = fade(dx), ty = fade(dy);
    float top = a + (b - a) * tx, bottom = c + (d - c) * tx;
    float v = top + (bottom - top) * ty;  // about -0.7..0.7
    // Scaling by 0.7071 and adding 0.5 maps about -0.7..0.7 to about 0.005..0.995. The clamp
    // catches anything beyond that.
    return tl_clamp01(v * 0.70710678f + 0.5f);
}

float tl_fbm(float x, float y, uint32_t seed, int octaves, int period_x, int period_y, float gain) {
    float sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        // Each octave gets a different seed so it is not a scaled copy of the first. Subtracting
        // 0.5 centres it on 0.
        sum += (tl_gradient_noise(x, y, seed + 101u * o, period_x, period_y) - 0.5f) * amp;
        norm += amp;
        amp *= gain;
        x *= 2.0f;
        y *= 2.0f;
        // Periods double with frequency, so every octave still repeats over the same image span; a
        // period of 0 stays 0.
        if (period_x > 0) period_x *= 2;
        if (period_y > 0) period_y *= 2;
    }
    // Dividing by norm keeps the range independent of octave count: gain 0.5 over 3 octaves gives
    // norm 1.75. The sum is then stretched by 1.6 around 0.5 and clamped.
    return tl_clamp01(0.5f + sum / norm * 1.6f);
}

TlMask tl_fbm_mask(int w, int h, float cells, uint32_t seed, int octaves, bool wrap, float gain) {
    TlMask m = tl_mask(w, h, 0.0f);
    if (w <= 0) return m;
    // This keeps cells square: a 256x128 image with 8 cells across gets 4 down.
    float cells_y = cells * h / w;
    // With wrap, the periods are the cell counts rounded to whole numbers and raised to at least
    // 1; 7.6 cells becomes 8.
    int px = wrap ? static_cast<int>(std::lround(cells)) : 0;
    int py = wrap ? static_cast<int>(std::lround(cells_y)) : 0;
    if (wrap) {
        // Whole cells on both axes, or the pattern would not meet itself.
        cells = static_cast<float>(px < 1 ? (px = 1) : px);
        cells_y = static_cast<float>(py < 1 ? (py = 1) : py);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m.v[static_cast<size_t>(y) * w + x] =
                tl_fbm((x + 0.5f) * cells / w, (y + 0.5f) * cells_y / h, seed, octaves, px, py, gain);
    return m;
}
