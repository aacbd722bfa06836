// Drawing primitives: gradients, rectangles, panels, grids, scanlines,
// discs and lines, all anti-aliased by coverage.
#include "tools/texlib/texlib.h"

#include <algorithm>
#include <cmath>

void tl_gradient_v(TlImage& img, TlColor top, TlColor bottom) {
    for (int y = 0; y < img.h; ++y) {
        // t = y/(h-1) makes the first row exactly top and the last exactly bottom; an image one
        // row tall gets top.
        TlColor c = tl_lerp(top, bottom, img.h > 1 ? y / static_cast<float>(img.h - 1) : 0.0f);
        for (int x = 0; x < img.w; ++x) tl_put(img, x, y, c, TL_SET);
    }
}

// Pixels at or beyond radius get outer. A radius of 0 or less draws nothing.
void tl_gradient_radial(TlImage& img, float cx, float cy, float radius, TlColor inner, TlColor outer, TlBlend blend) {
    if (radius <= 0) return;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            float t = tl_smoothstep(0.0f, 1.0f, std::sqrt(dx * dx + dy * dy) / radius);
            tl_put(img, x, y, tl_lerp(inner, outer, t), blend);
        }
}

// Coverage of the pixel span [p, p+1) by the interval [a, b).
static float span_cover(int p, float a, float b) {
    // Example: p = 3, a = 2.6, b = 3.4 gives lo = 3, hi = 3.4 and coverage 0.4.
    float lo = std::max(static_cast<float>(p), a), hi = std::min(static_cast<float>(p + 1), b);
    return hi > lo ? hi - lo : 0.0f;
}

static void rect_once(TlImage& img, float x0, float y0, float x1, float y1, TlColor c, TlBlend blend) {
    int ix0 = std::max(0, static_cast<int>(std::floor(x0)));
    int iy0 = std::max(0, static_cast<int>(std::floor(y0)));
    // ceil can include a pixel that starts exactly at x1; its coverage is 0, so it is skipped
    // below.
    int ix1 = std::min(img.w - 1, static_cast<int>(std::ceil(x1)));
    int iy1 = std::min(img.h - 1, static_cast<int>(std::ceil(y1)));
    for (int y = iy0; y <= iy1; ++y) {
        float cy = span_cover(y, y0, y1);
        if (cy <= 0) continue;
        for (int x = ix0; x <= ix1; ++x) {
            float cov = cy * span_cover(x, x0, x1);
            if (cov <= 0) continue;
            TlColor k = c;
            if (blend == TL_SET) {
                // Partial coverage of a "set" still has to blend, or edges alias.
                if (cov < 1.0f) {
                    k.a = c.a * cov;
                    tl_put(img, x, y, k, TL_OVER);
                    continue;
                }
            } else {
                // For blends other than set, coverage scales the alpha of every pixel, full ones
                // included.
                k.a = c.a * cov;
            }
            tl_put(img, x, y, k, blend);
        }
    }
}

void tl_fill_rect(TlImage& img, float x0, float y0, float x1, float y1, TlColor c, TlBlend blend, bool wrap) {
    if (x1 <= x0 || y1 <= y0 || img.w <= 0) return;
    if (!wrap) {
        rect_once(img, x0, y0, x1, y1, c, blend);
        return;
    }
    // On the torus: draw every copy shifted by whole image sizes that can reach it.
    for (int oy = -1; oy <= 1; ++oy)
        for (int ox = -1; ox <= 1; ++ox) {
            float sx = static_cast<float>(ox * img.w), sy = static_cast<float>(oy * img.h);
            if (x1 + sx <= 0 || x0 + sx >= img.w || y1 + sy <= 0 || y0 + sy >= img.h) continue;
            rect_once(img, x0 + sx, y0 + sy, x1 + sx, y1 + sy, c, blend);
        }
}

void tl_panel(TlImage& img, float x0, float y0, float x1, float y1, TlColor fill, TlColor border, float border_w,
              TlBlend blend, bool wrap) {
    tl_fill_rect(img, x0, y0, x1, y1, fill, blend, wrap);
    if (border_w <= 0) return;
    // Top and bottom strips span the full width, while the side strips fit between them. Corners
    // are therefore covered once, so a translucent border does not double up there.
    tl_fill_rect(img, x0, y0, x1, y0 + border_w, border, blend, wrap);
    tl_fill_rect(img, x0, y1 - border_w, x1, y1, border, blend, wrap);
    tl_fill_rect(img, x0, y0 + border_w, x0 + border_w, y1 - border_w, border, blend, wrap);
    tl_fill_rect(img, x1 - border_w, y0 + border_w, x1, y1 - border_w, border, blend, wrap);
}

void tl_grid(TlImage& img, float cell_w, float cell_h, float line_w, TlColor c, TlBlend blend) {
    if (cell_w <= 0 || cell_h <= 0 || line_w <= 0) return;
    // Lines are centred on multiples of the cell size; coverage per axis, and
    // crossings take the larger so they do not double up.
    auto cover = [&](float p, float cell) {
        float d = std::fmod(p, cell);
        if (d < 0) d += cell;
        d = std::min(d, cell - d);  // distance to the nearest line centre
        // Example with line_w = 2: d = 0 gives full coverage, d = 1 gives 0.5 and d = 1.5 gives 0.
        return tl_clamp01(line_w * 0.5f - d + 0.5f);
    };
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            float cov = std::max(cover(x + 0.5f, cell_w), cover(y + 0.5f, cell_h));
            if (cov <= 0) continue;
            TlColor k = c;
            k.a *= cov;
            // TL_SET becomes TL_OVER so that partly covered pixels blend instead of overwriting.
            tl_put(img, x, y, k, blend == TL_SET ? TL_OVER : blend);
        }
}

void tl_scanlines(TlImage& img, int period, float depth, int scale) {
    if (period < 2 || scale < 1) return;
    for (int y = 0; y < img.h; ++y) {
        // The first half of every period of scale-row blocks is darkened. Example: period 4 and
        // scale 2 darken rows 0..3 and leave rows 4..7. Alpha is not touched.
        if ((y / scale) % period >= period / 2) continue;
        for (int x = 0; x < img.w; ++x) {
            float* p = &img.px[(static_cast<size_t>(y) * img.w + x) * 4];
            p[0] *= 1.0f - depth;
            p[1] *= 1.0f - depth;
            p[2] *= 1.0f - depth;
        }
    }
}

// On a torus this returns the shortest signed offset. Example: size 256 and d = 200 give -56.
static float wrapped_delta(float d, int size, bool wrap) {
    if (!wrap) return d;
    float s = static_cast<float>(size);
    d = std::fmod(d, s);
    if (d > s * 0.5f) d -= s;
    if (d < -s * 0.5f) d += s;
    return d;
}

void tl_disc(TlImage& img, float cx, float cy, float radius, float soft, TlColor c, TlBlend blend, bool wrap) {
    // Softness is at least one pixel. Coverage is 0.5 exactly at the radius and falls off linearly
    // over soft.
    soft = std::max(soft, 1.0f);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            float dx = wrapped_delta(x + 0.5f - cx, img.w, wrap);
            float dy = wrapped_delta(y + 0.5f - cy, img.h, wrap);
            float d = std::sqrt(dx * dx + dy * dy);
            float cov = tl_clamp01((radius - d) / soft + 0.5f);
            if (cov <= 0) continue;
            TlColor k = c;
            k.a *= cov;
            tl_put(img, x, y, k, blend == TL_SET ? TL_OVER : blend);
        }
}

void tl_line(TlImage& img, float x0, float y0, float x1, float y1, float w, TlColor c, TlBlend blend, bool wrap) {
    float vx = x1 - x0, vy = y1 - y0;
    float len2 = vx * vx + vy * vy;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            float px = wrapped_delta(x + 0.5f - x0, img.w, wrap);
            float py = wrapped_delta(y + 0.5f - y0, img.h, wrap);
            // Clamping t keeps the nearest point on the segment, which gives the line round end
            // caps. A zero-length line becomes a dot at (x0, y0).
            float t = len2 > 0 ? std::clamp((px * vx + py * vy) / len2, 0.0f, 1.0f) : 0.0f;
            float dx = px - t * vx, dy = py - t * vy;
            float d = std::sqrt(dx * dx + dy * dy);
            float cov = tl_clamp01(w * 0.5f - d + 0.5f);
            if (cov <= 0) continue;
            TlColor k = c;
            k.a *= cov;
            tl_put(img, x, y, k, blend == TL_SET ? TL_OVER : blend);
        }
}
