// texlib: a small procedural texture kit for the content generators.
//
// Everything here runs at build time, never in the show. Images are RGBA in
// single-precision floats, 0..1, straight (not premultiplied) alpha, values in
// display space (no gamma conversion: the show blends in display space too).
// Functions are deterministic: same arguments, same bits, so generated files
// are byte-identical from one build to the next.
//
// Conventions: failures are results (1/0, pointer/null), never exceptions.
// Coordinates are pixels with (0, 0) the top-left corner of the top-left
// pixel; a pixel's centre is at (x + 0.5, y + 0.5). Anything with a `wrap`
// flag treats the image as a torus, so tileable textures stay seamless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TlColor {
    float r = 0, g = 0, b = 0, a = 1;
};

// RGBA image: px holds w * h * 4 floats, rows top to bottom.
struct TlImage {
    int w = 0, h = 0;
    std::vector<float> px;
};

// One channel (coverage, alpha, height), w * h floats.
struct TlMask {
    int w = 0, h = 0;
    std::vector<float> v;
};

enum TlBlend {
    TL_SET,   // replace (shapes with soft edges blend their partial pixels over)
    TL_OVER,  // source over destination, by the source's alpha
    TL_ADD,   // add colour scaled by the source's alpha; destination alpha kept
    TL_MUL,   // multiply colour; destination alpha kept
};

// ---- colours ---------------------------------------------------------------

TlColor tl_rgb(float r, float g, float b, float a = 1.0f);
// 0xRRGGBB.
TlColor tl_hex(uint32_t rgb, float a = 1.0f);
TlColor tl_lerp(TlColor a, TlColor b, float t);
TlColor tl_scale(TlColor c, float k);  // colour only, alpha kept
float tl_clamp01(float v);
float tl_smoothstep(float e0, float e1, float x);

// ---- images and masks -------------------------------------------------------

TlImage tl_image(int w, int h, TlColor fill);
TlMask tl_mask(int w, int h, float fill);
TlColor tl_get(const TlImage& img, int x, int y);  // clamped to the edges
void tl_put(TlImage& img, int x, int y, TlColor c, TlBlend blend);
// Bilinear sample at a pixel position (centres at +0.5), wrapping or clamping.
TlColor tl_sample(const TlImage& img, float x, float y, bool wrap);
float tl_mask_get(const TlMask& m, int x, int y);  // 0 outside

// Circular shift: the pixel at (x, y) moves to (x + dx, y + dy) mod size.
void tl_roll(TlImage& img, int dx, int dy);
// Resize with a tent filter as wide as the source step (area-like when
// shrinking, bilinear when growing); colour is weighted by alpha so that
// transparent pixels do not bleed into the result.
TlImage tl_resize(const TlImage& src, int w, int h);
// Copy src into dst with its top-left at (x, y), clipped, blended.
void tl_composite(TlImage& dst, const TlImage& src, int x, int y, TlBlend blend);
// Paint colour c through a mask: each pixel gets c with alpha c.a * m * gain.
void tl_paint_mask(TlImage& dst, const TlMask& m, TlColor c, float gain, TlBlend blend);
// dst = max(dst, src), element-wise (sizes must match; otherwise nothing).
void tl_mask_max(TlMask& dst, const TlMask& src);
void tl_mask_scale(TlMask& m, float k);

// ---- noise (all outputs 0..1) ------------------------------------------------
//
// period_x / period_y > 0 make the noise repeat every period lattice cells,
// which is what tileable textures need: sample an image of size W with
// x * cells / W and period cells. 0 means no repeat.

uint32_t tl_hash(uint32_t x);
float tl_hash01(int x, int y, uint32_t seed);
float tl_value_noise(float x, float y, uint32_t seed, int period_x, int period_y);
float tl_gradient_noise(float x, float y, uint32_t seed, int period_x, int period_y);
// Fractal sum of gradient noise; each octave doubles the frequency and the
// period, so a tileable base stays tileable. gain scales each octave.
float tl_fbm(float x, float y, uint32_t seed, int octaves, int period_x, int period_y, float gain = 0.5f);
// Same over the whole image: cells lattice cells across the width (and
// cells * h / w down), tileable when wrap is set (h / w must then give a
// whole number of cells).
TlMask tl_fbm_mask(int w, int h, float cells, uint32_t seed, int octaves, bool wrap, float gain = 0.5f);

// ---- drawing -----------------------------------------------------------------

// Vertical gradient over the whole image.
void tl_gradient_v(TlImage& img, TlColor top, TlColor bottom);
// Radial gradient: inner at the centre, outer from radius on (smooth falloff).
void tl_gradient_radial(TlImage& img, float cx, float cy, float radius, TlColor inner, TlColor outer, TlBlend blend);
// Axis-aligned rectangle with anti-aliased edges; wrap draws it on the torus.
void tl_fill_rect(TlImage& img, float x0, float y0, float x1, float y1, TlColor c, TlBlend blend, bool wrap);
// A panel: filled rectangle with a border line of width border inside it.
void tl_panel(TlImage& img, float x0, float y0, float x1, float y1, TlColor fill, TlColor border, float border_w,
              TlBlend blend, bool wrap);
// Grid lines every cell_w / cell_h pixels starting at the origin, line_w wide.
// With cell sizes that divide the image, the grid tiles.
void tl_grid(TlImage& img, float cell_w, float cell_h, float line_w, TlColor c, TlBlend blend);
// Darkens every period-th row band: rows where (y mod period) < period / 2
// are multiplied by 1 - depth. The pattern tiles when period divides h.
// With scale > 1 it is the same pattern drawn that many times larger, each
// of its rows `scale` rows tall.
void tl_scanlines(TlImage& img, int period, float depth, int scale = 1);
// Soft disc (falloff of width soft pixels at its rim), wrapping if asked.
void tl_disc(TlImage& img, float cx, float cy, float radius, float soft, TlColor c, TlBlend blend, bool wrap);
// Anti-aliased line segment of width w. With wrap, distances are taken on
// the torus from (x0, y0), so keep wrapped segments shorter than half the image.
void tl_line(TlImage& img, float x0, float y0, float x1, float y1, float w, TlColor c, TlBlend blend, bool wrap);

// ---- glow ----------------------------------------------------------------------

// Separable Gaussian blur; the kernel reaches 3 sigma, so values further than
// that from any source stay exactly what they were (0 around text stays 0).
void tl_blur_mask(TlMask& m, float sigma_x, float sigma_y, bool wrap);
// A wide blur of a mask drawn `factor` times finer than its glow needs: the
// blur of its factor x factor box means, enlarged back bilinearly. The
// result has no detail below the blur's reach anyway, and costs the blur of
// the coarse mask.
void tl_blur_mask_reduced(TlMask& m, float sigma_x, float sigma_y, bool wrap, int factor);
void tl_blur(TlImage& img, float sigma_x, float sigma_y, bool wrap);

// ---- text (FreeType) -----------------------------------------------------------

struct TlFont;

// The house face: DejaVu Sans Bold, else Liberation Sans Bold; null if neither
// is installed.
const char* tl_font_default_path();
const char* tl_font_mono_path();  // DejaVu Sans Mono Bold, else Liberation Mono Bold
TlFont* tl_font_open(const char* path);
void tl_font_close(TlFont* font);

struct TlTextStyle {
    float size_x = 64;      // em width in pixels (differs from size_y on stretched canvases)
    float size_y = 64;      // em height in pixels
    float tracking = 0.0f;  // extra space after each letter, in ems (of size_x)
};

struct TlTextBox {
    float advance = 0;             // pen travel (tracking after the last letter excluded)
    float ink_x0 = 0, ink_y0 = 0;  // inked bounds relative to the pen origin
    float ink_x1 = 0, ink_y1 = 0;  // (y down, baseline at 0)
};

// Lays out UTF-8 text with kerning and tracking. Returns 1, or 0 on a bad font.
int tl_text_measure(TlFont* font, const char* utf8, const TlTextStyle& style, TlTextBox* box);
// Renders coverage into m (max with what is there) with the pen starting at
// (x, baseline). Sub-pixel positions are kept. Returns 1, or 0 on failure.
int tl_text_draw(TlFont* font, TlMask& m, const char* utf8, float x, float baseline, const TlTextStyle& style);

// ---- files -----------------------------------------------------------------------

// 8-bit conversion: clamp to 0..1, times 255, rounded to nearest.
void tl_to_bytes(const TlImage& img, int channels, std::vector<uint8_t>& out);
// PNG with 3 (RGB) or 4 (RGBA) channels. Returns 1, or 0 on failure.
int tl_write_png(const char* path, const TlImage& img, int channels);
// Baseline JPEG, 4:4:4, fixed quality. Returns 1, or 0 on failure.
int tl_encode_jpeg(const TlImage& img, int quality, std::vector<uint8_t>& out);
int tl_write_jpeg(const char* path, const TlImage& img, int quality);
// Decoders, for checks inside the generators. Return 1, or 0 on bad input.
int tl_decode_jpeg(const uint8_t* data, size_t size, TlImage& out);
int tl_read_png(const char* path, TlImage& out);
int tl_write_file(const char* path, const std::vector<uint8_t>& bytes);
