// The show's start-up pictures, made procedurally at build time.
#pragma once

#include "tools/texlib/texlib.h"

#include <functional>
#include <string>
#include <vector>

enum PictureKind {
    PIC_SOLID,       // flat colour (white.png, black.png)
    PIC_OVERLAY,     // text laid with normal blending: real alpha, glow
    PIC_ADDITIVE,    // text added to the screen: light on pure black
    PIC_BACKGROUND,  // opaque full-screen picture
    PIC_SPRITE,      // particle sprite: light on black, centred
    PIC_TILE,        // wraps in both directions without a seam
};

struct Picture {
    std::string name;  // asset name, with its folder
    PictureKind kind = PIC_SOLID;
    bool screen = false;      // loaded as a 640 x 480 screen image
    bool fullscreen = false;  // laid over the whole screen (shown 4:3 on the sheet)
    bool text = false;        // a text picture (legibility band applies)
    bool tunnel = false;      // also wraps as the tunnel texture
    int channels = 4;         // PNG channels (JPEG is always RGB)
    bool scales = true;       // also drawn in the finer sets (flat colours are not)
    TlImage img;
};

// Fonts shared by every text picture; opened once by the generator.
struct PictureFonts {
    TlFont* bold = nullptr;
    TlFont* mono = nullptr;
    TlFont* label = nullptr;  // regular weight for the contact sheet's captions
};

// Where a maker hands each picture as soon as it is drawn. The finer sets
// do not fit in memory all at once: their pictures are written and dropped.
using PictureSink = std::function<void(Picture&&)>;

// Every picture of the start-up list, in loading order, drawn at `scale`
// times its size (1: the show's own; 2 and 4: the sets for rendering at a
// multiple of the resolution, the same pictures with finer detail). Returns
// 0 when a font is missing or a text cannot be laid out.
int pictures_make(const PictureFonts& fonts, int scale, std::vector<Picture>& out);
// The same pictures one by one as they are drawn, in no fixed order.
int pictures_make_each(const PictureFonts& fonts, int scale, const PictureSink& emit);
// The text pictures (overlays, additive titles, credits).
int pictures_make_text(const PictureFonts& fonts, int scale, const PictureSink& emit);
// The opaque background of source code with its one bright line.
int pictures_make_code_background(const PictureFonts& fonts, int scale, Picture& out);
// Solids, sprites and the wrapping textures.
int pictures_make_textures(const PictureFonts& fonts, int scale, std::vector<Picture>& out);

// Mean absolute 8-bit difference across each vertical line between columns x
// and x + 1 (x = 0..w-2) and across the wrap edge (last column to first);
// over the channels given. Same for horizontal lines when rows is set.
void seam_profile(const std::vector<uint8_t>& px, int w, int h, int channels, bool rows, std::vector<double>& interior,
                  double* wrap);

// The on-screen display's font, beside the start-up pictures.
int osd_font_make(const PictureFonts& fonts, Picture& out);

// The contact sheet: every picture as a labelled thumbnail.
int contact_sheet_write(const char* path, const std::vector<Picture>& pics, TlFont* label);
