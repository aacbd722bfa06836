// Text with FreeType: unhinted outlines, kerning, tracking and sub-pixel
// pen positions, so large tracked type keeps its shapes and spacing.
#include "tools/texlib/texlib.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>

// Each font owns its own FreeType library instance, and the face belongs to it, so closing one
// font leaves the others working.
struct TlFont {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
};

static bool file_exists(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Paths are tried in array order and the first that opens for reading wins; null if none opens.
static const char* first_existing(const char* const* paths, int n) {
    for (int i = 0; i < n; ++i)
        if (file_exists(paths[i])) return paths[i];
    return nullptr;
}

const char* tl_font_default_path() {
    static const char* const paths[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
    };
    return first_existing(paths, 3);
}

const char* tl_font_mono_path() {
    static const char* const paths[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationMono-Bold.ttf",
    };
    return first_existing(paths, 3);
}

TlFont* tl_font_open(const char* path) {
    if (!path) return nullptr;
    TlFont* f = new TlFont;
    if (FT_Init_FreeType(&f->lib) != 0) {
        delete f;
        return nullptr;
    }
    // If the face fails to load, the library is released before the struct is deleted.
    if (FT_New_Face(f->lib, path, 0, &f->face) != 0) {
        FT_Done_FreeType(f->lib);
        delete f;
        return nullptr;
    }
    return f;
}

void tl_font_close(TlFont* font) {
    if (!font) return;
    // The face is released before its library because the face was created from it.
    FT_Done_Face(font->face);
    FT_Done_FreeType(font->lib);
    delete font;
}

// Next code point of a UTF-8 string; malformed bytes come out as U+FFFD and
// are skipped one at a time, so bad text never reads past its end.
static uint32_t next_code_point(const unsigned char*& s) {
    uint32_t c = *s++;
    if (c < 0x80) return c;
    // The lead byte gives the number of continuation bytes. Stray continuation bytes (0x80..0xBF)
    // and 0xF8 and above are rejected after consuming just that one byte.
    int extra = c >= 0xF8 ? -1 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0) return 0xFFFD;
    // The mask keeps the lead byte's payload bits. For E2 82 AC: 0xE2 & 0x0F = 2, then (2 << 6) |
    // 2 = 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
    uint32_t cp = c & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        // The terminating NUL fails this test, so decoding stops there. A bad byte is not
        // consumed, so the next call starts on it.
        if ((*s & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (*s++ & 0x3F);
    }
    return cp;
}

// Walks the text; for each glyph calls draw(bitmap, left, top) with the
// glyph rendered at its sub-pixel pen position. Returns the advance.
template <typename Draw>
static int layout(TlFont* font, const char* utf8, const TlTextStyle& st, float x, float baseline, float* advance,
                  Draw draw) {
    if (!font || !utf8 || st.size_x <= 0 || st.size_y <= 0) return 0;
    FT_Face face = font->face;
    // Sizes are 26.6 fixed point (times 64) at 72 dpi, so one point is one pixel. Separate x and y
    // sizes allow stretched canvases.
    if (FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(std::lround(st.size_x * 64)),
                         static_cast<FT_F26Dot6>(std::lround(st.size_y * 64)), 72, 72) != 0)
        return 0;
    const bool kern = FT_HAS_KERNING(face);
    float pen = x;
    float track = st.tracking * st.size_x;
    FT_UInt prev = 0;
    bool any = false;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8);
    while (*s) {
        uint32_t cp = next_code_point(s);
        FT_UInt gi = FT_Get_Char_Index(face, cp);
        // Kerning is applied only between two glyphs the face has; index 0 means no glyph for that
        // code point.
        if (kern && prev && gi) {
            FT_Vector k;
            if (FT_Get_Kerning(face, prev, gi, FT_KERNING_UNFITTED, &k) == 0) pen += k.x / 64.0f;
        }
        // Tracking is added before every glyph but the first, so the reported advance excludes it
        // after the last letter.
        if (any) pen += track;
        // The bitmap is placed at the integer pen position, and the fraction goes into the
        // FreeType transform in 26.6 units. Pen 10.25 gives ipx 10 and delta.x 16. y is negated
        // because FreeType's y axis points up.
        float ipx = std::floor(pen), ipy = std::floor(baseline);
        FT_Vector delta;
        delta.x = static_cast<FT_Pos>(std::lround((pen - ipx) * 64));
        delta.y = -static_cast<FT_Pos>(std::lround((baseline - ipy) * 64));
        // The transform stays set on the face, so every exit path resets it.
        FT_Set_Transform(face, nullptr, &delta);
        if (FT_Load_Glyph(face, gi, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0) {
            FT_Set_Transform(face, nullptr, nullptr);
            return 0;
        }
        FT_GlyphSlot g = face->glyph;
        // bitmap_top is measured upward from the baseline, so it is subtracted to get the y-down
        // top row.
        draw(g->bitmap, static_cast<int>(ipx) + g->bitmap_left, static_cast<int>(ipy) - g->bitmap_top);
        // Unhinted advances keep their 26.6 fraction, so the pen moves by sub-pixel amounts.
        pen += g->advance.x / 64.0f;
        prev = gi;
        any = true;
    }
    FT_Set_Transform(face, nullptr, nullptr);
    if (advance) *advance = pen - x;
    return 1;
}

int tl_text_measure(TlFont* font, const char* utf8, const TlTextStyle& style, TlTextBox* box) {
    TlTextBox b;
    bool inked = false;
    float adv = 0;
    int ok = layout(font, utf8, style, 0.0f, 0.0f, &adv, [&](const FT_Bitmap& bm, int left, int top) {
        // Empty bitmaps, such as spaces, add to the advance but not to the ink bounds.
        if (bm.width == 0 || bm.rows == 0) return;
        float x0 = static_cast<float>(left), y0 = static_cast<float>(top);
        float x1 = x0 + bm.width, y1 = y0 + bm.rows;
        // The first inked glyph sets the box; text with no ink keeps all four bounds at 0.
        if (!inked) {
            b.ink_x0 = x0;
            b.ink_y0 = y0;
            b.ink_x1 = x1;
            b.ink_y1 = y1;
            inked = true;
        } else {
            b.ink_x0 = std::min(b.ink_x0, x0);
            b.ink_y0 = std::min(b.ink_y0, y0);
            b.ink_x1 = std::max(b.ink_x1, x1);
            b.ink_y1 = std::max(b.ink_y1, y1);
        }
    });
    if (!ok) return 0;
    b.advance = adv;
    if (box) *box = b;
    return 1;
}

int tl_text_draw(TlFont* font, TlMask& m, const char* utf8, float x, float baseline, const TlTextStyle& style) {
    return layout(font, utf8, style, x, baseline, nullptr, [&](const FT_Bitmap& bm, int left, int top) {
        // Only 8-bit gray coverage is copied; bitmaps in other pixel modes are skipped.
        if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return;
        for (unsigned r = 0; r < bm.rows; ++r) {
            int y = top + static_cast<int>(r);
            // Rows and columns outside the mask are clipped one pixel at a time, so glyphs may
            // hang off any edge.
            if (y < 0 || y >= m.h) continue;
            // The pitch can be negative for bottom-up bitmaps, so the offset is computed as a
            // signed long.
            const unsigned char* row = bm.buffer + static_cast<long>(r) * bm.pitch;
            for (unsigned c = 0; c < bm.width; ++c) {
                int xx = left + static_cast<int>(c);
                if (xx < 0 || xx >= m.w) continue;
                float v = row[c] / 255.0f;
                float& d = m.v[static_cast<size_t>(y) * m.w + xx];
                // Taking the maximum rather than the sum keeps overlapping glyphs and earlier text
                // at 1 or less.
                d = std::max(d, v);
            }
        }
    });
}
