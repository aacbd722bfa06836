// The on-screen display over a live picture: a dark band at the bottom with
// the show time, the part and its section, the frame time, and a timeline of
// the whole show with a mark at every part's start and the current position.
// Drawn with the device, its text from the font the content tools make
// (osd_font.h). Only live play draws it: never recordings or pictures.
#pragma once

#include "platform/d3d9.h"

struct OsdState {
    float show_time;
    int part;             // 0..106
    const char* section;  // the section showing the part; null: none (the black ends)
    float frame_ms;       // how long the frames take
    int paused;
};

// Over whatever the back buffer holds. The font is loaded at the first call;
// without it (content from before it existed) only the band and the timeline
// are drawn, and standard error says why once.
void osd_draw(IDirect3DDevice9* device, const OsdState& state);

// Releases the display's vertex buffer and forgets the font (the texture
// table owns it); the next osd_draw starts afresh. Before the display closes.
void osd_release();
