// Contact sheet: every picture as a labelled thumbnail, pictures with alpha
// over a checkerboard, for reviewing the set at a glance.
#include "tools/images/images.h"

#include <cstdio>

// Sheet layout in pixels: 8 cells a row, each cell 176 x 156, holding a 160 x 120 thumbnail slot
// with room below for two label lines; TOP leaves space for the heading.
static const int COLS = 8, THUMB_W = 160, THUMB_H = 120, CELL_W = 176, CELL_H = 156, TOP = 44;

// True only for four-channel pictures with at least one alpha value below 1; px holds four floats
// per pixel, so alpha sits at every fourth index from 3.
static bool has_alpha(const Picture& p) {
    if (p.channels != 4) return false;
    for (size_t i = 3; i < p.img.px.size(); i += 4)
        if (p.img.px[i] < 1.0f) return true;
    return false;
}

// Draws the text into a blank coverage mask the size of the sheet, then paints that mask over the
// sheet in colour c.
static void label(TlImage& sheet, TlFont* font, const char* text, float x, float y, float size, TlColor c) {
    TlMask m = tl_mask(sheet.w, sheet.h, 0.0f);
    TlTextStyle st;
    st.size_x = st.size_y = size;
    tl_text_draw(font, m, text, x, y, st);
    tl_paint_mask(sheet, m, c, 1.0f, TL_OVER);
}

int contact_sheet_write(const char* path, const std::vector<Picture>& pics, TlFont* font) {
    // Rounds up to whole rows: 17 pictures give 3 rows.
    const int rows = static_cast<int>((pics.size() + COLS - 1) / COLS);
    TlImage sheet = tl_image(COLS * CELL_W + 16, TOP + rows * CELL_H + 8, tl_hex(0x15181d));
    label(sheet, font, "trevalon \xC2\xB7 start-up pictures", 16, 28, 18, tl_hex(0xe8f4ff));
    for (size_t i = 0; i < pics.size(); ++i) {
        const Picture& p = pics[i];
        int col = static_cast<int>(i) % COLS, row = static_cast<int>(i) / COLS;
        int cx = 16 + col * CELL_W, cy = TOP + row * CELL_H;
        // Full-screen pictures as the screen shows them (4:3), the rest square.
        int tw = p.fullscreen ? THUMB_W : THUMB_H, th = THUMB_H;
        // Centres narrower square thumbnails in the 160-wide slot: a 120-wide thumbnail starts 20
        // pixels in.
        int tx = cx + (THUMB_W - tw) / 2;
        TlImage thumb = tl_resize(p.img, tw, th);
        TlImage base = tl_image(tw, th, TlColor{0, 0, 0, 1});
        if (has_alpha(p))
            for (int y = 0; y < th; ++y)
                for (int x = 0; x < tw; ++x) {
                    // Dark squares: the glow of light type only shows on a dark ground.
                    float v = ((x / 8 + y / 8) & 1) ? 0.20f : 0.12f;
                    tl_put(base, x, y, TlColor{v, v, v * 1.15f, 1}, TL_SET);
                }
        // Pictures with three channels get alpha forced to 1, so compositing over the base shows
        // them opaque.
        if (p.channels != 4)
            for (size_t k = 3; k < thumb.px.size(); k += 4) thumb.px[k] = 1.0f;
        tl_composite(base, thumb, 0, 0, TL_OVER);
        // TL_SET copies the finished cell, checkerboard included, onto the sheet without blending.
        tl_composite(sheet, base, tx, cy, TL_SET);
        label(sheet, font, p.name.c_str(), static_cast<float>(cx), static_cast<float>(cy + th + 14), 10.5f,
              tl_hex(0xcfe3f0));
        char info[48];
        // Second label line: the picture's pixel size, followed by "screen" for pictures flagged
        // as screen images.
        std::snprintf(info, sizeof info, "%d\xC3\x97%d%s", p.img.w, p.img.h, p.screen ? "  screen" : "");
        label(sheet, font, info, static_cast<float>(cx), static_cast<float>(cy + th + 27), 9.5f, tl_hex(0x7f93a3));
    }
    // The sheet's success is the PNG writer's result.
    return tl_write_png(path, sheet, 3);
}
