// The on-screen display's font: one picture of the content, drawn by the
// content tools and read by the display (app/osd.cpp). Printable ASCII in
// cells of a fixed size, OSD_FONT_COLUMNS to a row from the space on, white
// with the glyph's coverage as alpha; in the place of DEL one solid cell,
// which the display draws its panel and bars with.
#pragma once

constexpr const char* OSD_FONT_NAME = "osd_font.png";
constexpr int OSD_CELL_WIDTH = 8;
constexpr int OSD_CELL_HEIGHT = 16;
constexpr int OSD_BASELINE = 12;  // from the top of a cell
constexpr int OSD_FONT_COLUMNS = 32;
constexpr int OSD_FIRST_CHAR = ' ';
constexpr int OSD_SOLID_CHAR = 127;
constexpr int OSD_FONT_WIDTH = OSD_FONT_COLUMNS * OSD_CELL_WIDTH;  // 256
constexpr int OSD_FONT_HEIGHT = 64;                                // 3 rows and a free one: a power of two
static_assert((OSD_SOLID_CHAR - OSD_FIRST_CHAR) / OSD_FONT_COLUMNS < OSD_FONT_HEIGHT / OSD_CELL_HEIGHT);
