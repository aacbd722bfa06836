// The text pictures: titles, greetings, credits, the sentence over the code
// swarms, and the code background. Layouts are written in screen pixels
// (640 x 480) and mapped onto each picture's own size, so a 1024 x 512
// title that the show stretches over the screen still has round letters.
// Drawn at a scale k, a picture has k times the pixels a side and every
// feature, hairlines and scanlines included, k times their size.
#include "tools/images/images.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

enum Role { ROLE_MAIN, ROLE_ACCENT };
enum Align { ALIGN_LEFT, ALIGN_CENTRE, ALIGN_RIGHT };

struct Item {
    std::string layout;  // the full line, which fixes where every glyph sits
    std::string text;    // what is drawn: the line or a prefix of it
    float size = 64;     // em height in screen pixels
    float tracking = 0;  // extra ems between letters
    float x = 320, y = 240;
    Align align = ALIGN_CENTRE;
    Role role = ROLE_MAIN;
    float max_w = 548;      // wider lines shrink to fit, clear of the glow's reach
    bool centre_v = false;  // y is the ink's vertical centre, not the baseline
    bool mono = false;
};

Item item(const char* text, float size, float tracking, float x, float y, Align align = ALIGN_CENTRE,
          Role role = ROLE_MAIN) {
    Item it;
    it.layout = it.text = text;
    it.size = size;
    it.tracking = tracking;
    it.x = x;
    it.y = y;
    it.align = align;
    it.role = role;
    return it;
}

// Palette: cold light, one warm accent.
const TlColor LETTER_TOP = {0.97f, 0.99f, 1.0f, 1};
const TlColor LETTER_BOTTOM = {0.70f, 0.92f, 1.0f, 1};
const TlColor GLOW = {0.16f, 0.70f, 1.0f, 1};
const TlColor ACCENT_LETTER = {1.0f, 0.84f, 0.52f, 1};
const TlColor ACCENT_GLOW = {1.0f, 0.50f, 0.08f, 1};

struct Layers {
    TlMask main, accent;
};

int draw_items(const PictureFonts& fonts, const std::vector<Item>& items, int w, int h, Layers& out) {
    const float sx = w / 640.0f, sy = h / 480.0f;
    out.main = tl_mask(w, h, 0.0f);
    out.accent = tl_mask(w, h, 0.0f);
    for (const Item& it : items) {
        TlFont* font = it.mono ? fonts.mono : fonts.bold;
        TlTextStyle st;
        st.size_x = it.size * sx;
        st.size_y = it.size * sy;
        st.tracking = it.tracking;
        TlTextBox box;
        if (!tl_text_measure(font, it.layout.c_str(), st, &box)) return 0;
        float width = (box.ink_x1 - box.ink_x0) / sx;
        if (width > it.max_w) {
            float k = it.max_w / width;
            st.size_x *= k;
            st.size_y *= k;
            if (!tl_text_measure(font, it.layout.c_str(), st, &box)) return 0;
        }
        float x = it.x * sx;
        switch (it.align) {
            case ALIGN_LEFT:
                x -= box.ink_x0;
                break;
            case ALIGN_CENTRE:
                x -= (box.ink_x0 + box.ink_x1) * 0.5f;
                break;
            case ALIGN_RIGHT:
                x -= box.ink_x1;
                break;
        }
        float base = it.y * sy;
        if (it.centre_v) base -= (box.ink_y0 + box.ink_y1) * 0.5f;
        TlMask& m = it.role == ROLE_ACCENT ? out.accent : out.main;
        if (!tl_text_draw(font, m, it.text.c_str(), x, base, st)) return 0;
    }
    return 1;
}

struct Glow {
    TlMask inner_main, outer_main, inner_acc, outer_acc;
};

// The glows of a picture drawn at scale k: the wide one is blurred at the
// show's own resolution, where its smoothness is all there is to it.
Glow make_glow(const Layers& l, float sx, float sy, int k) {
    Glow g;
    g.inner_main = l.main;
    g.outer_main = l.main;
    g.inner_acc = l.accent;
    g.outer_acc = l.accent;
    tl_blur_mask(g.inner_main, 2.2f * sx, 2.2f * sy, false);
    tl_blur_mask_reduced(g.outer_main, 12.0f * sx, 12.0f * sy, false, k);
    tl_blur_mask(g.inner_acc, 2.2f * sx, 2.2f * sy, false);
    tl_blur_mask_reduced(g.outer_acc, 12.0f * sx, 12.0f * sy, false, k);
    return g;
}

TlColor letter_colour(int y, int h, int k, bool accent) {
    if (accent) return ACCENT_LETTER;
    // A slight cold fall from top to bottom, and fine scanlines through the
    // letters: the type looks lit rather than flat.
    TlColor c = tl_lerp(LETTER_TOP, LETTER_BOTTOM, y / static_cast<float>(h));
    int period = std::max(3, h / k / 160);
    if ((y / k) % period == 0) c = tl_scale(c, 0.88f);
    return c;
}

// Normal-blend overlay: alpha 1 on the letters, a glow that falls to exactly
// 0 within its reach, and (optionally) a backdrop in the colour channels only,
// which shows wherever the picture is drawn without blending.
TlImage compose_overlay(const Layers& l, float sx, float sy, int k, const TlImage* backdrop) {
    const int w = l.main.w, h = l.main.h;
    Glow g = make_glow(l, sx, sy, k);
    TlImage img = tl_image(w, h, TlColor{GLOW.r, GLOW.g, GLOW.b, 0});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            size_t i = static_cast<size_t>(y) * w + x;
            float gm = 0.8f * g.inner_main.v[i] + 1.1f * g.outer_main.v[i];
            float ga = 0.8f * g.inner_acc.v[i] + 1.1f * g.outer_acc.v[i];
            float gs = gm + ga;
            float glow_a = std::min(0.72f, gs);
            TlColor glow = gs > 0 ? tl_lerp(GLOW, ACCENT_GLOW, ga / gs) : GLOW;
            float cov = std::max(l.main.v[i], l.accent.v[i]);
            bool acc = l.accent.v[i] > l.main.v[i];
            TlColor c = tl_lerp(glow, letter_colour(y, h, k, acc), cov);
            float a = std::max(cov, glow_a);
            if (backdrop) {
                // Where the glow thins out the colour channels turn into the backdrop.
                TlColor b = tl_get(*backdrop, x, y);
                c = tl_lerp(b, c, std::min(1.0f, a / 0.72f));
            }
            float* p = &img.px[i * 4];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = a;
        }
    return img;
}

// Additive title: light on pure black, alpha unused.
TlImage compose_additive(const Layers& l, float sx, float sy, int k) {
    const int w = l.main.w, h = l.main.h;
    Glow g = make_glow(l, sx, sy, k);
    TlImage img = tl_image(w, h, TlColor{0, 0, 0, 1});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            size_t i = static_cast<size_t>(y) * w + x;
            TlColor lm = letter_colour(y, h, k, false), la = ACCENT_LETTER;
            float gm = 0.5f * g.inner_main.v[i] + 0.7f * g.outer_main.v[i];
            float ga = 0.5f * g.inner_acc.v[i] + 0.7f * g.outer_acc.v[i];
            float* p = &img.px[i * 4];
            p[0] = lm.r * l.main.v[i] + la.r * l.accent.v[i] + GLOW.r * gm + ACCENT_GLOW.r * ga;
            p[1] = lm.g * l.main.v[i] + la.g * l.accent.v[i] + GLOW.g * gm + ACCENT_GLOW.g * ga;
            p[2] = lm.b * l.main.v[i] + la.b * l.accent.v[i] + GLOW.b * gm + ACCENT_GLOW.b * ga;
            for (int c = 0; c < 3; ++c) p[c] = tl_clamp01(p[c]);
        }
    return img;
}

// The title's backdrop: it only shows while the title is rippled and torn
// (drawn without blending), so it carries detail over the whole frame.
TlImage title_backdrop(int w, int h, int k) {
    const float sx = w / 640.0f, sy = h / 480.0f;
    TlImage img = tl_image(w, h, TlColor{0, 0, 0, 1});
    tl_gradient_v(img, tl_hex(0x060b18), tl_hex(0x02040b));
    TlMask clouds = tl_fbm_mask(w, h, 6.0f, 17, 5, false);
    for (size_t i = 0; i < clouds.v.size(); ++i) {
        float c = clouds.v[i];
        c = c * c * c;
        img.px[i * 4 + 0] += 0.02f * c;
        img.px[i * 4 + 1] += 0.10f * c;
        img.px[i * 4 + 2] += 0.26f * c;
    }
    tl_grid(img, 32 * sx, 32 * sy, 1.0f * k, tl_rgb(0.2f, 0.55f, 0.9f, 0.07f), TL_ADD);
    tl_grid(img, 128 * sx, 128 * sy, 1.5f * k, tl_rgb(0.3f, 0.7f, 1.0f, 0.14f), TL_ADD);
    // A few instrument panels, placed by hash so the layout is fixed.
    for (int i = 0; i < 9; ++i) {
        float px = std::floor(tl_hash01(i, 1, 99) * 18) * 32 + 8;
        float py = std::floor(tl_hash01(i, 2, 99) * 13) * 32 + 8;
        float pw = (2 + std::floor(tl_hash01(i, 3, 99) * 4)) * 32 - 16;
        float ph = (1 + std::floor(tl_hash01(i, 4, 99) * 2)) * 32 - 16;
        tl_panel(img, px * sx, py * sy, (px + pw) * sx, (py + ph) * sy, tl_rgb(0.03f, 0.12f, 0.24f, 0.35f),
                 tl_rgb(0.3f, 0.75f, 1.0f, 0.3f), 1.0f * sx, TL_OVER, false);
    }
    for (int i = 0; i < 14; ++i) {
        float yy = (20 + tl_hash01(i, 5, 7) * 440) * sy;
        float x0 = tl_hash01(i, 6, 7) * 500 * sx, len = (40 + tl_hash01(i, 7, 7) * 200) * sx;
        tl_fill_rect(img, x0, yy, x0 + len, yy + std::max(1.0f, sy), tl_rgb(0.5f, 0.9f, 1.0f, 0.35f), TL_ADD, false);
    }
    tl_scanlines(img, std::max(2, static_cast<int>(std::lround(4 * sy / k))), 0.25f, k);
    tl_gradient_radial(img, w * 0.5f, h * 0.5f, w * 0.75f, tl_rgb(0, 0, 0, 0), tl_rgb(0, 0, 0, 0.55f), TL_OVER);
    for (size_t i = 0; i < img.px.size(); i += 4) img.px[i + 3] = 1;
    return img;
}

// A w x h picture (in its 1x size) drawn at scale k.
Picture overlay_picture(const PictureFonts& f, const std::string& name, const std::vector<Item>& items, int w, int h,
                        int k, bool screen, const TlImage* backdrop, int* ok) {
    Picture p;
    p.name = name;
    p.kind = PIC_OVERLAY;
    p.screen = screen;
    p.fullscreen = true;
    p.text = true;
    p.channels = 4;
    Layers l;
    if (!draw_items(f, items, w * k, h * k, l)) *ok = 0;
    p.img = compose_overlay(l, w * k / 640.0f, h * k / 480.0f, k, backdrop);
    return p;
}

// Items 0..n of a build-up, with line `partial` cut to `prefix`.
std::vector<Item> build_up(const std::vector<Item>& all, size_t lines, const char* prefix = nullptr) {
    std::vector<Item> out(all.begin(), all.begin() + std::min(lines, all.size()));
    if (prefix && !out.empty()) out.back().text = prefix;
    return out;
}

}  // namespace

int pictures_make_text(const PictureFonts& f, int k, const PictureSink& emit) {
    int ok = 1;
    if (!f.bold || !f.mono) return 0;

    // ---- the opening title, word by word (kept-size, stretched to the screen)
    {
        std::vector<Item> full = {
            item("zub", 190, 0.02f, 320, 232),
            item("is back again", 60, 0.16f, 320, 322),
            item("trevalon", 20, 0.55f, 320, 410, ALIGN_CENTRE, ROLE_ACCENT),
        };
        full[1].max_w = 520;
        TlImage backdrop = title_backdrop(1024 * k, 512 * k, k);
        for (int i = 0; i < 4; ++i) {
            std::vector<Item> items;
            if (i == 0) items = build_up(full, 1);
            if (i == 1) items = build_up(full, 2, "is");
            if (i == 2) items = build_up(full, 2, "is back");
            if (i == 3) items = full;
            char name[64];
            std::snprintf(name, sizeof name, "zub_is_back_again_%d.png", i);
            emit(overlay_picture(f, name, items, 1024, 512, k, false, &backdrop, &ok));
        }
    }

    // ---- the greeting, additive, word by word
    {
        std::vector<Item> full = {
            item("at the", 62, 0.3f, 320, 176),
            item("jamboree", 112, 0.05f, 320, 290),
            item("2003", 44, 0.6f, 320, 366, ALIGN_CENTRE, ROLE_ACCENT),
        };
        for (int i = 0; i < 4; ++i) {
            std::vector<Item> items;
            if (i == 0) items = build_up(full, 1, "at");
            if (i == 1) items = build_up(full, 1);
            if (i == 2) items = build_up(full, 2);
            if (i == 3) items = full;
            Layers l;
            if (!draw_items(f, items, 1024 * k, 512 * k, l)) ok = 0;
            if (i == 3) {
                // Hairlines either side of the year: detail for the ripple to bend.
                for (int side = 0; side < 2; ++side) {
                    int x0 = side == 0 ? 176 : 720, x1 = side == 0 ? 320 : 864;  // 110..200 and 450..540 on screen
                    for (int y = 373 * k; y < 375 * k; ++y)
                        for (int x = x0 * k; x < x1 * k; ++x) l.accent.v[static_cast<size_t>(y) * 1024 * k + x] = 0.8f;
                }
            }
            Picture p;
            char name[64];
            std::snprintf(name, sizeof name, "at_the_jamboree_2003_%d.png", i);
            p.name = name;
            p.kind = PIC_ADDITIVE;
            p.fullscreen = true;
            p.text = true;
            p.channels = 3;
            p.img = compose_additive(l, 1.6f * k, 512 / 480.0f * k, k);
            emit(std::move(p));
        }
    }

    auto screen_overlay = [&](const std::string& name, const std::vector<Item>& items) {
        emit(overlay_picture(f, name, items, 640, 480, k, true, nullptr, &ok));
    };

    // ---- back once again: stacked, building up
    {
        std::vector<Item> full = {
            item("back", 126, 0.04f, 56, 140, ALIGN_LEFT),
            item("once", 126, 0.04f, 56, 272, ALIGN_LEFT),
            item("again", 126, 0.04f, 56, 404, ALIGN_LEFT),
        };
        for (int i = 0; i < 3; ++i)
            screen_overlay("back_once_again_" + std::to_string(i) + ".png", build_up(full, i + 1));
    }

    // ---- z, u, b, in your face
    {
        const char* letters[3] = {"z", "u", "b"};
        const float xs[3] = {200, 320, 440};
        for (int i = 0; i < 3; ++i) {
            Item it = item(letters[i], 400, 0, xs[i], 240);
            it.centre_v = true;
            screen_overlay("z_u_b_in_your_face_" + std::to_string(i) + ".png", {it});
        }
        std::vector<Item> face = {item("in your", 86, 0.12f, 320, 206), item("face", 190, 0.04f, 320, 384)};
        screen_overlay("z_u_b_in_your_face_3.png", face);
    }

    // ---- the music's name, syllable by syllable
    {
        // The second line is placed by its full text, so it grows to the right.
        std::vector<Item> full = {item("zovad", 120, 0.06f, 320, 214), item("uzezuduzav", 70, 0.1f, 320, 318)};
        const char* second[4] = {nullptr, "uze", "uzezudu", "uzezuduzav"};
        for (int i = 0; i < 4; ++i) {
            std::vector<Item> items = i == 0 ? build_up(full, 1) : build_up(full, 2, second[i]);
            screen_overlay("zovad_uzezuduzav_" + std::to_string(i) + ".png", items);
        }
    }

    screen_overlay("were_back.png", {item("zub", 26, 0.6f, 320, 176, ALIGN_CENTRE, ROLE_ACCENT),
                                     item("we\u2019re back", 104, 0.05f, 320, 296)});

    // ---- credits
    {
        const char* role[4] = {"code", "music", "graphics", "a zub production"};
        const char* who[4] = {"gnist", "lydmur", "skygge", "trevalon"};
        for (int i = 0; i < 4; ++i)
            screen_overlay(
                "cred_" + std::to_string(i) + ".png",
                {item(role[i], 28, 0.55f, 320, 196, ALIGN_CENTRE, ROLE_ACCENT), item(who[i], 104, 0.06f, 320, 306)});
    }

    // ---- greetings in the corridor
    {
        screen_overlay("mad_props_0.png", {item("mad", 150, 0.04f, 320, 216), item("props", 150, 0.04f, 320, 380)});
        const char* to[3] = {"every coder", "every musician", "every pixel artist"};
        for (int i = 0; i < 3; ++i) {
            std::vector<Item> items = {item("mad props to", 30, 0.5f, 320, 196, ALIGN_CENTRE, ROLE_ACCENT),
                                       item(to[i], 76, 0.04f, 320, 292)};
            screen_overlay("mad_props_" + std::to_string(i + 1) + ".png", items);
        }
    }
    {
        const char* lines[4] = {"not", "not qor", "never qor", "just zub"};
        for (int i = 0; i < 4; ++i)
            screen_overlay("not_qor_" + std::to_string(i) + ".png", {item(lines[i], 140, 0.05f, 320, 290)});
    }

    // ---- one sentence over the code swarms, a word per part; its last word
    // is the separate "hardcore" picture.
    {
        const char* words[11] = {"we", "are", "back", "to", "show", "the", "world", "our", "code", "is", "still"};
        for (int i = 0; i < 11; ++i) {
            char count[16];
            std::snprintf(count, sizeof count, "%02d / 12", i + 1);
            Item word = item(words[i], 210, 0.04f, 320, 240);
            word.centre_v = true;
            Item n = item(count, 20, 0.5f, 592, 432, ALIGN_RIGHT, ROLE_ACCENT);
            emit(overlay_picture(f, "piss_the_fuck_off_" + std::to_string(i) + ".png", {word, n}, 640, 480, k, true,
                                 nullptr, &ok));
        }
        Item word = item("hardcore", 170, 0.03f, 320, 240, ALIGN_CENTRE, ROLE_ACCENT);
        word.centre_v = true;
        Item n = item("12 / 12", 20, 0.5f, 592, 432, ALIGN_RIGHT, ROLE_ACCENT);
        emit(overlay_picture(f, "hardcore.png", {word, n}, 640, 480, k, true, nullptr, &ok));
    }

    // ---- the finale's title
    screen_overlay("metaballs.png", {item("metaballs", 120, 0.05f, 320, 272),
                                     item("the finale", 22, 0.5f, 320, 330, ALIGN_CENTRE, ROLE_ACCENT)});

    return ok;
}

// ---- the code background ------------------------------------------------------

static const char* const CODE[] = {
    "static void field_add(float* f, const Ball* b, int n) {",
    "  for (int i = 0; i < GRID * GRID * GRID; ++i) {",
    "    float x = grid_x[i], y = grid_y[i], z = grid_z[i];",
    "    float sum = 0.0f;",
    "    for (int k = 0; k < n; ++k) {",
    "      float dx = x - b[k].x, dy = y - b[k].y, dz = z - b[k].z;",
    "      sum += b[k].r * b[k].r / (dx * dx + dy * dy + dz * dz + 1e-4f);",
    "    }",
    "    f[i] = f[i] * decay + sum;",
    "  }",
    "}",
    "",
    "int ripple(Warp* g, float cx, float cy, float freq, float amp) {",
    "  for (int r = 0; r < 61; ++r)",
    "    for (int c = 0; c < 81; ++c) {",
    "      float dx = (c * 8 - 320) / 640.0f - cx;",
    "      float dy = (r * 8 - 240) / 640.0f - cy;",
    "      float a = sqrtf(dx * dx + dy * dy) * freq;",
    "      if (a < PI) { g->u += dx * (1 + cosf(a)) * amp; }",
    "    }",
    "  return 1;",
    "}",
    "",
    "void swarm_pull(Particle* p, int n, float k) {",
    "  for (int i = 0; i < n; ++i) {",
    "    Vec3 d = sub(target, p[i].pos);",
    "    float len = length(d);",
    "    if (len <= 1.0f) { p[i].size = 0; continue; }",
    "    p[i].pos = add(p[i].pos, scale(d, k / len));",
    "  }",
    "}",
};

int pictures_make_code_background(const PictureFonts& f, int k, Picture& p) {
    const int w = 640 * k, h = 480 * k;
    TlImage img = tl_image(w, h, TlColor{0, 0, 0, 1});
    tl_gradient_v(img, tl_hex(0x050b16), tl_hex(0x02050c));
    TlMask code = tl_mask(w, h, 0.0f);
    TlTextStyle st;
    st.size_x = st.size_y = 12.5f * k;
    const int n = static_cast<int>(sizeof CODE / sizeof CODE[0]);
    const int bright_row = 17;  // the line that breaks the listing
    int ok = 1;
    for (int row = 0; row < 32; ++row) {
        if (row == bright_row || row == bright_row + 1) continue;
        const char* line = CODE[(row < bright_row ? row : row - 2) % n];
        if (!*line) continue;
        if (!tl_text_draw(f.mono, code, line, 24.0f * k, (22.0f + row * 14.5f) * k, st)) ok = 0;
    }
    // Line numbers in the gutter, dimmer still.
    TlMask gutter = tl_mask(w, h, 0.0f);
    for (int row = 0; row < 32; ++row) {
        char num[8];
        std::snprintf(num, sizeof num, "%3d", 101 + row);
        TlTextStyle gs = st;
        gs.size_x = gs.size_y = 9.0f * k;
        if (!tl_text_draw(f.mono, gutter, num, 2.0f * k, (22.0f + row * 14.5f) * k, gs)) ok = 0;
    }
    tl_paint_mask(img, gutter, tl_rgb(0.2f, 0.45f, 0.6f), 0.45f, TL_OVER);
    TlMask soft = code;
    tl_blur_mask(soft, 3.0f * k, 3.0f * k, false);
    tl_paint_mask(img, soft, tl_rgb(0.1f, 0.5f, 0.8f), 0.25f, TL_ADD);
    tl_paint_mask(img, code, tl_rgb(0.25f, 0.62f, 0.78f), 0.6f, TL_OVER);

    TlMask bright = tl_mask(w, h, 0.0f);
    TlTextStyle bs;
    bs.size_x = bs.size_y = 26.0f * k;
    bs.tracking = 0.12f;
    float base = 22.0f + (bright_row + 1) * 14.5f - 2;
    if (!tl_text_draw(f.mono, bright, "eat yr code", 24.0f * k, base * k, bs)) ok = 0;
    // The bright line sits on a band of its own so it reads at once.
    float band0 = 22.0f + (bright_row - 1) * 14.5f + 5, band1 = band0 + 29;
    tl_fill_rect(img, 0, band0 * k, static_cast<float>(w), band1 * k, tl_rgb(0.05f, 0.2f, 0.32f, 0.75f), TL_OVER,
                 false);
    tl_fill_rect(img, 0, band0 * k, 4.0f * k, band1 * k, tl_rgb(1.0f, 0.55f, 0.1f), TL_OVER, false);
    TlMask glow = bright;
    tl_blur_mask(glow, 6.0f * k, 6.0f * k, false);
    tl_paint_mask(img, glow, GLOW, 1.2f, TL_ADD);
    tl_paint_mask(img, bright, tl_rgb(0.95f, 1.0f, 1.0f), 1.0f, TL_OVER);
    tl_scanlines(img, 3, 0.18f, k);
    for (size_t i = 0; i < img.px.size(); i += 4) img.px[i + 3] = 1.0f;

    p.name = "eatyrcode.png";
    p.kind = PIC_BACKGROUND;
    p.screen = true;
    p.fullscreen = true;
    p.text = false;
    p.channels = 4;
    p.img = std::move(img);
    return ok;
}
