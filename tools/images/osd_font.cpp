// The on-screen display's font (app/osd_font.h has its layout): the mono
// face at a size whose letters fill a cell, each glyph drawn into its own
// cell so none can reach into its neighbour's.
#include "app/osd_font.h"
#include "tools/images/images.h"

int osd_font_make(const PictureFonts& fonts, Picture& out) {
    out = Picture{};
    out.name = OSD_FONT_NAME;
    out.kind = PIC_OVERLAY;
    out.img = tl_image(OSD_FONT_WIDTH, OSD_FONT_HEIGHT, tl_rgb(1, 1, 1, 0));
    TlTextStyle style;
    style.size_x = style.size_y = 13.0f;  // a mono advance of 7.8 pixels, capitals 9.5 high
    for (int c = OSD_FIRST_CHAR; c <= OSD_SOLID_CHAR; c++) {
        int cell = c - OSD_FIRST_CHAR;
        int x0 = cell % OSD_FONT_COLUMNS * OSD_CELL_WIDTH, y0 = cell / OSD_FONT_COLUMNS * OSD_CELL_HEIGHT;
        TlMask glyph = tl_mask(OSD_CELL_WIDTH, OSD_CELL_HEIGHT, c == OSD_SOLID_CHAR ? 1.0f : 0.0f);
        if (c != OSD_SOLID_CHAR) {
            const char text[2] = {(char)c, 0};
            TlTextBox box;
            if (!tl_text_measure(fonts.mono, text, style, &box)) return 0;
            float x = (OSD_CELL_WIDTH - box.advance) / 2;
            if (!tl_text_draw(fonts.mono, glyph, text, x, OSD_BASELINE, style)) return 0;
        }
        for (int y = 0; y < OSD_CELL_HEIGHT; y++)
            for (int x = 0; x < OSD_CELL_WIDTH; x++)
                tl_put(out.img, x0 + x, y0 + y, tl_rgb(1, 1, 1, tl_mask_get(glyph, x, y)), TL_SET);
    }
    return 1;
}
