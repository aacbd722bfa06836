// Solids, particle sprites and the wrapping textures (reflection maps,
// sliding overlays, a material texture). Every wrapping texture is built on
// the torus: periodic noise, shapes drawn with wrap, blurs that wrap. Each
// is drawn for its size: at k times the size, every feature is k times as
// large, so the finer sets show the same picture.
#include "tools/images/images.h"

#include <algorithm>
#include <cmath>

namespace {

const float TAU = 6.2831853f;

Picture make(const char* name, PictureKind kind, int channels, TlImage img) {
    Picture p;
    p.name = name;
    p.kind = kind;
    p.channels = channels;
    p.img = std::move(img);
    return p;
}

// Soft round sprite: a hot white core, a cyan halo, and a wide blue disc of
// light with a faint rim that reaches exact black only in the last few
// pixels of the square. The disc is for the tunnel, which wraps this picture
// around and along its wall and samples it nearly evenly, edges included: a
// small spot on black left the tunnel dark. As a particle the disc reads as
// a soft bubble round a bright point; it stays blue and well below the
// core, so five thousand of them added over a scene still read as points.
TlImage circle_sprite(int size) {
    TlImage img = tl_image(size, size, TlColor{0, 0, 0, 1});
    const float edge = 0.477f;  // black from here out: a frame of 6 pixels at 256
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float dx = (x + 0.5f) / size - 0.5f, dy = (y + 0.5f) / size - 0.5f;
            float r = std::sqrt(dx * dx + dy * dy);
            float core = std::exp(-(r * r) / (2 * 0.06f * 0.06f));
            float halo = 0.5f * std::exp(-(r * r) / (2 * 0.15f * 0.15f));
            float disc = 0.65f * (1.0f - tl_smoothstep(0.34f, edge, r));
            float rim = 0.45f * std::exp(-((r - 0.42f) * (r - 0.42f)) / (2 * 0.02f * 0.02f));
            float cut = 1.0f - tl_smoothstep(0.45f, edge, r);
            float* p = &img.px[(static_cast<size_t>(y) * size + x) * 4];
            p[0] = tl_clamp01((core + halo * 0.25f + disc * 0.12f + rim * 0.3f) * cut);
            p[1] = tl_clamp01((core + halo * 0.65f + disc * 0.5f + rim * 0.75f) * cut);
            p[2] = tl_clamp01((core + halo + disc + rim) * cut);
        }
    return img;
}

TlImage glyph_sprite(TlFont* font, const char* glyph, int size, int* ok) {
    TlMask m = tl_mask(size, size, 0.0f);
    TlTextStyle st;
    st.size_x = st.size_y = size * 0.78f;
    TlTextBox box;
    if (!tl_text_measure(font, glyph, st, &box)) {
        *ok = 0;
        return tl_image(size, size, TlColor{0, 0, 0, 1});
    }
    float x = size * 0.5f - (box.ink_x0 + box.ink_x1) * 0.5f;
    float y = size * 0.5f - (box.ink_y0 + box.ink_y1) * 0.5f;
    if (!tl_text_draw(font, m, glyph, x, y, st)) *ok = 0;
    TlMask glow = m;
    tl_blur_mask(glow, size / 24.0f, size / 24.0f, false);
    TlImage img = tl_image(size, size, TlColor{0, 0, 0, 1});
    tl_paint_mask(img, glow, tl_rgb(0.15f, 0.65f, 1.0f), 1.3f, TL_ADD);
    tl_paint_mask(img, m, tl_rgb(0.9f, 0.98f, 1.0f), 1.0f, TL_ADD);
    for (size_t i = 0; i < img.px.size(); i += 4)
        for (int c = 0; c < 3; ++c) img.px[i + c] = tl_clamp01(img.px[i + c]);
    return img;
}

// Reflection map of the corridor: a dark blue room with long cold light
// strips and one small amber lamp, periodic in u and v.
TlImage corridor_refmap(int size) {
    TlImage img = tl_image(size, size, TlColor{0, 0, 0, 1});
    TlMask base = tl_fbm_mask(size, size, 4, 211, 5, true);
    for (size_t i = 0; i < base.v.size(); ++i) {
        float b = base.v[i];
        img.px[i * 4 + 0] = 0.02f + 0.06f * b * b;
        img.px[i * 4 + 1] = 0.04f + 0.16f * b * b;
        img.px[i * 4 + 2] = 0.09f + 0.28f * b * b;
    }
    TlImage light = tl_image(size, size, TlColor{0, 0, 0, 0});
    const float s = size / 256.0f;
    for (int i = 0; i < 6; ++i) {
        float y = std::floor(tl_hash01(i, 0, 5) * 256) * s;
        float x = std::floor(tl_hash01(i, 1, 5) * 256) * s;
        float len = (60 + tl_hash01(i, 2, 5) * 150) * s;
        float th = (3 + std::floor(tl_hash01(i, 3, 5) * 5)) * s;
        tl_fill_rect(light, x, y, x + len, y + th, tl_rgb(0.75f, 0.95f, 1.0f, 1.0f), TL_SET, true);
    }
    for (int i = 0; i < 4; ++i) {
        float x = std::floor(tl_hash01(i, 4, 5) * 256) * s;
        float y = std::floor(tl_hash01(i, 5, 5) * 256) * s;
        tl_fill_rect(light, x, y, x + 4 * s, y + (40 + 60 * tl_hash01(i, 6, 5)) * s, tl_rgb(0.4f, 0.8f, 1.0f, 0.8f),
                     TL_SET, true);
    }
    TlImage halo = light;
    tl_blur(halo, 10 * s, 10 * s, true);
    tl_composite(img, halo, 0, 0, TL_ADD);
    tl_blur(light, 1.0f * s, 1.0f * s, true);
    tl_composite(img, light, 0, 0, TL_ADD);
    tl_disc(img, 200 * s, 60 * s, 5 * s, 3 * s, tl_rgb(1.0f, 0.6f, 0.15f, 1.0f), TL_ADD, true);
    tl_disc(img, 200 * s, 60 * s, 18 * s, 14 * s, tl_rgb(1.0f, 0.45f, 0.05f, 0.35f), TL_ADD, true);
    for (size_t i = 0; i < img.px.size(); i += 4) {
        for (int c = 0; c < 3; ++c) img.px[i + c] = tl_clamp01(img.px[i + c]);
        img.px[i + 3] = 1;
    }
    return img;
}

// Reflection map of the closing landscape: an icy sky band with clouds over
// a dark ground, a thin warm horizon; periodic in v by a cosine band.
TlImage mountain_refmap(int size) {
    TlImage img = tl_image(size, size, TlColor{0, 0, 0, 1});
    TlMask clouds = tl_fbm_mask(size, size, 3, 77, 6, true, 0.55f);
    TlMask fine = tl_fbm_mask(size, size, 16, 78, 3, true);
    for (int y = 0; y < size; ++y) {
        float v = (y + 0.5f) / size;
        float sky = 0.5f + 0.5f * std::cos(TAU * v);  // 1 at the top and bottom edge, 0 mid
        float horizon = std::exp(-std::pow((sky - 0.32f) / 0.07f, 2.0f));
        for (int x = 0; x < size; ++x) {
            size_t i = static_cast<size_t>(y) * size + x;
            float c = tl_smoothstep(0.45f, 0.8f, clouds.v[i]);
            float ground = (1 - sky) * (0.03f + 0.06f * fine.v[i]);
            float r = sky * (0.18f + 0.7f * c) + ground * 0.6f + horizon * 0.38f;
            float g = sky * (0.42f + 0.52f * c) + ground * 0.9f + horizon * 0.21f;
            float b = sky * (0.70f + 0.30f * c) + ground * 1.4f + horizon * 0.08f;
            float* p = &img.px[i * 4];
            p[0] = tl_clamp01(r * 0.85f);
            p[1] = tl_clamp01(g * 0.85f);
            p[2] = tl_clamp01(b * 0.85f);
        }
    }
    return img;
}

// Sliding overlay: fine scanlines and a few long horizontal light streaks.
TlImage streak_overlay(int size) {
    const int k = size / 256;  // the scanlines and streaks are laid out on 256 pixels
    TlImage img = tl_image(size, size, TlColor{0, 0, 0, 1});
    for (int y = 0; y < size; ++y) {
        float line = ((y / k) % 4 == 0) ? 0.12f : 0.0f;
        for (int x = 0; x < size; ++x) {
            float* p = &img.px[(static_cast<size_t>(y) * size + x) * 4];
            p[0] = line * 0.4f;
            p[1] = line * 0.8f;
            p[2] = line;
        }
    }
    TlImage streaks = tl_image(size, size, TlColor{0, 0, 0, 0});
    for (int i = 0; i < 7; ++i) {
        float y = std::floor(tl_hash01(i, 0, 31) * 256 / 4.0f) * 4.0f * k;
        float x = tl_hash01(i, 1, 31) * 256 * k;
        float len = size * (0.25f + 0.5f * tl_hash01(i, 2, 31));
        float a = 0.55f + 0.45f * tl_hash01(i, 3, 31);
        TlColor c = i == 3 ? tl_rgb(1.0f, 0.6f, 0.2f, a * 0.6f) : tl_rgb(0.55f, 0.9f, 1.0f, a);
        tl_fill_rect(streaks, x, y, x + len, y + k, c, TL_SET, true);
    }
    TlImage soft = streaks;
    tl_blur(soft, 14.0f * k, 2.5f * k, true);
    tl_composite(img, soft, 0, 0, TL_ADD);
    tl_composite(img, soft, 0, 0, TL_ADD);
    tl_composite(img, streaks, 0, 0, TL_ADD);
    for (size_t i = 0; i < img.px.size(); i += 4)
        for (int c = 0; c < 3; ++c) img.px[i + c] = tl_clamp01(img.px[i + c]);
    return img;
}

// Second sliding overlay: soft diagonal bands of light with a sparkle of
// points; the bands run along x + y, which wraps on a square.
TlImage band_overlay(int size) {
    TlImage img = tl_image(size, size, TlColor{0, 0, 0, 1});
    TlMask n = tl_fbm_mask(size, size, 8, 404, 4, true);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float t = static_cast<float>((x + y) % size) / size;
            float band = std::pow(0.5f + 0.5f * std::cos(TAU * 2 * t), 12.0f) * 0.45f +
                         std::pow(0.5f + 0.5f * std::cos(TAU * (3 * t + 0.2f)), 30.0f) * 0.3f;
            float k = band * (0.4f + 0.9f * n.v[static_cast<size_t>(y) * size + x]);
            float* p = &img.px[(static_cast<size_t>(y) * size + x) * 4];
            p[0] = 0.25f * k;
            p[1] = 0.7f * k;
            p[2] = 1.0f * k;
        }
    const float s = size / 256.0f;
    for (int i = 0; i < 40; ++i) {
        float x = tl_hash01(i, 0, 909) * size, y = tl_hash01(i, 1, 909) * size;
        float r = (0.6f + 1.4f * tl_hash01(i, 2, 909)) * s;
        tl_disc(img, x, y, r, 1.5f * s, tl_rgb(0.7f, 0.95f, 1.0f, 0.5f), TL_ADD, true);
    }
    for (size_t i = 0; i < img.px.size(); i += 4)
        for (int c = 0; c < 3; ++c) img.px[i + c] = tl_clamp01(img.px[i + c]);
    return img;
}

// A hull-panel material: plates, seams, rivets and a few amber markers.
TlImage panel_texture(int size) {
    const float s = size / 256.0f;
    TlImage img = tl_image(size, size, TlColor{0, 0, 0, 1});
    TlMask n = tl_fbm_mask(size, size, 8, 555, 5, true);
    for (size_t i = 0; i < n.v.size(); ++i) {
        float v = 0.75f + 0.5f * n.v[i];
        img.px[i * 4 + 0] = 0.10f * v;
        img.px[i * 4 + 1] = 0.16f * v;
        img.px[i * 4 + 2] = 0.24f * v;
    }
    // Plates on a 64-pixel lattice, some merged into wider ones.
    for (int py = 0; py < 4; ++py)
        for (int px = 0; px < 4; ++px) {
            float wide = tl_hash01(px, py, 8) < 0.3f ? 2.0f : 1.0f;
            if (px == 3) wide = 1.0f;
            float x0 = px * 64 * s, y0 = py * 64 * s;
            float tone = 0.85f + 0.3f * tl_hash01(px, py, 9);
            tl_panel(img, x0 + 2 * s, y0 + 2 * s, x0 + (64 * wide - 2) * s, y0 + 62 * s,
                     tl_rgb(0.12f * tone, 0.2f * tone, 0.3f * tone, 0.35f), tl_rgb(0.4f, 0.65f, 0.85f, 0.55f), 1.0f * s,
                     TL_OVER, true);
            for (int c = 0; c < 4; ++c) {
                float rx = x0 + ((c & 1) ? (64 * wide - 7) : 7) * s, ry = y0 + ((c & 2) ? 57 : 7) * s;
                tl_disc(img, rx, ry, 1.6f * s, 1.0f * s, tl_rgb(0.6f, 0.8f, 0.95f, 0.7f), TL_OVER, true);
            }
            if (tl_hash01(px, py, 10) < 0.2f)
                tl_fill_rect(img, x0 + 10 * s, y0 + 26 * s, x0 + 34 * s, y0 + 30 * s, tl_rgb(1.0f, 0.55f, 0.12f, 0.9f),
                             TL_OVER, true);
        }
    tl_grid(img, 64 * s, 64 * s, 2.0f * s, tl_rgb(0.0f, 0.0f, 0.02f, 0.8f), TL_OVER);
    tl_scanlines(img, 2, 0.06f, size / 256);
    for (size_t i = 0; i < img.px.size(); i += 4) img.px[i + 3] = 1;
    return img;
}

}  // namespace

int pictures_make_textures(const PictureFonts& f, int k, std::vector<Picture>& out) {
    int ok = 1;
    // Flat colours have no detail to sharpen: one size serves every scale.
    Picture white = make("white.png", PIC_SOLID, 4, tl_image(16, 16, TlColor{1, 1, 1, 1}));
    Picture black = make("black.png", PIC_SOLID, 4, tl_image(16, 16, TlColor{0, 0, 0, 1}));
    white.scales = black.scales = false;
    out.push_back(std::move(white));
    out.push_back(std::move(black));

    Picture circle = make("circle_particle.jpg", PIC_SPRITE, 3, circle_sprite(256 * k));
    circle.tunnel = true;
    out.push_back(std::move(circle));
    out.push_back(make("fysikkfjall/refmap.jpg", PIC_TILE, 3, mountain_refmap(256 * k)));
    out.push_back(make("refmap2.jpg", PIC_TILE, 3, corridor_refmap(256 * k)));
    out.push_back(make("code-0.jpg", PIC_SPRITE, 3, glyph_sprite(f.mono, "0", 128 * k, &ok)));
    out.push_back(make("code-1.jpg", PIC_SPRITE, 3, glyph_sprite(f.mono, "1", 128 * k, &ok)));
    out.push_back(make("overlaytest.jpg", PIC_TILE, 3, panel_texture(256 * k)));
    out.push_back(make("dilldall.png", PIC_TILE, 3, streak_overlay(256 * k)));
    out.push_back(make("dilldall2.png", PIC_TILE, 3, band_overlay(256 * k)));
    return ok;
}
