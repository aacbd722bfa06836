/*
 * Builds the live overlay as a list of quads and draws it in one call: layout stages up to
 * MAX_QUADS quads of six vertices each in a CPU array, taking glyphs from cells of the font atlas
 * and bars and band from the middle of its solid cell. osd_draw copies the staged vertices into a
 * dynamic vertex buffer and draws them in pixel coordinates over the back buffer. ready loads the
 * font once and creates the buffer on demand; osd_release clears both, so the next draw starts
 * over.
 */
#include "app/osd.h"

#include <cstdio>
#include <cstring>

#include "app/osd_font.h"
#include "app/sync_times.h"
#include "app/timeline.h"
#include "platform/d3dx.h"
#include "platform/screen.h"
#include "resources/texture_table.h"
#include "scene/mat4.h"

namespace {

struct OsdVertex {
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
};
constexpr DWORD OSD_FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr int MAX_QUADS = 400;  // two lines of text, the band, the timeline's 106 marks and more

// The layout, in the show's pixels.
constexpr int BAND_TOP = SCREEN_HEIGHT - 52, BAND_BOTTOM = SCREEN_HEIGHT - 8;
constexpr int MARGIN = 8, INSET = 20;
constexpr int TEXT_TOP = BAND_TOP + 5;
constexpr int BAR_LEFT = INSET, BAR_RIGHT = SCREEN_WIDTH - INSET, BAR_Y = BAND_BOTTOM - 14;

constexpr D3DCOLOR BAND = 0xA0000000;  // black, nearly two thirds opaque
constexpr D3DCOLOR TEXT = 0xFFFFFFFF, DIM = 0xFFA8A8A8;
constexpr D3DCOLOR BAR = 0xFF484848, PLAYED = 0xFF8C8C8C, MARK = 0xFFC8C8C8;
constexpr D3DCOLOR POSITION = 0xFFFFB040;  // amber

IDirect3DVertexBuffer9* buffer;
int font = -1;
int font_tried;
// Filled from the start by each layout and copied only up to `quads` quads by osd_draw.
OsdVertex staged[MAX_QUADS * 6];
int quads;

// A rectangle of pixels [x0, x1) x [y0, y1) showing the atlas from (u0, v0)
// to (u1, v1). Corners half a pixel up and left put texel centres on pixel
// centres, so the letters come out as drawn.
void quad(float x0, float y0, float x1, float y1, D3DCOLOR colour, float u0, float v0, float u1, float v1) {
    // Once the array is full, further quads are dropped, so a crowded overlay loses its last
    // pieces instead of writing past the array.
    if (quads == MAX_QUADS) return;
    OsdVertex* v = &staged[quads++ * 6];
    x0 -= 0.5f, y0 -= 0.5f, x1 -= 0.5f, y1 -= 0.5f;
    v[0] = {x0, y0, 0, colour, u0, v0};
    v[1] = {x1, y0, 0, colour, u1, v0};
    v[2] = {x1, y1, 0, colour, u1, v1};
    // Vertices 0, 1, 2 and 0, 2, 5 form the quad's two triangles, which share the diagonal from
    // the top left to the bottom right.
    v[3] = v[0];
    v[4] = v[2];
    v[5] = {x0, y1, 0, colour, u0, v1};
}

// The cell of character c in the atlas, as texture coordinates.
void cell(int c, float* u0, float* v0, float* u1, float* v1) {
    // Cells run from the space on, OSD_FONT_COLUMNS to a row; for 'A' (65), i = 33 gives column 1
    // and row 1, so u0 = 8 / 256 and v0 = 16 / 64.
    int i = c - OSD_FIRST_CHAR;
    *u0 = (float)(i % OSD_FONT_COLUMNS * OSD_CELL_WIDTH) / OSD_FONT_WIDTH;
    *v0 = (float)(i / OSD_FONT_COLUMNS * OSD_CELL_HEIGHT) / OSD_FONT_HEIGHT;
    *u1 = *u0 + (float)OSD_CELL_WIDTH / OSD_FONT_WIDTH;
    *v1 = *v0 + (float)OSD_CELL_HEIGHT / OSD_FONT_HEIGHT;
}

void solid(float x0, float y0, float x1, float y1, D3DCOLOR colour) {
    float u0, v0, u1, v1;
    cell(OSD_SOLID_CHAR, &u0, &v0, &u1, &v1);
    // The middle of the solid cell: filtering never reaches past its edge.
    float u = (u0 + u1) / 2, v = (v0 + v1) / 2;
    // All four corners take the same texel, so the whole quad is the vertex colour times that
    // cell's coverage.
    quad(x0, y0, x1, y1, colour, u, v, u, v);
}

void text(int x, int y, const char* s, D3DCOLOR colour) {
    if (font < 0) return;
    for (; *s; s++, x += OSD_CELL_WIDTH) {
        int c = (unsigned char)*s;
        // A space adds no quad but still moves x on by one cell.
        if (c == ' ') continue;
        // Bytes outside the printable range, DEL's solid cell and anything above 127 included, are
        // drawn as '?', so text never prints a solid block.
        if (c < OSD_FIRST_CHAR || c >= OSD_SOLID_CHAR) c = '?';
        float u0, v0, u1, v1;
        cell(c, &u0, &v0, &u1, &v1);
        quad((float)x, (float)y, (float)(x + OSD_CELL_WIDTH), (float)(y + OSD_CELL_HEIGHT), colour, u0, v0, u1, v1);
    }
}

// Clamped to the show, so times before its start or past its end sit at the bar's ends; SHOW_END /
// 2 lands at the bar's middle.
float bar_x(float time) {
    if (time < 0) time = 0;
    if (time > SHOW_END) time = SHOW_END;
    return BAR_LEFT + (BAR_RIGHT - BAR_LEFT) * time / SHOW_END;
}

void layout(const OsdState& s) {
    quads = 0;
    solid(MARGIN, BAND_TOP, SCREEN_WIDTH - MARGIN, BAND_BOTTOM, BAND);

    char line[96];
    // For 75.5 seconds, minutes is 1 and the rest prints as "15.50"; the %05.2f zero-pads 5.5 to
    // "05.50".
    int minutes = (int)(s.show_time / 60);
    snprintf(line, sizeof line, "%d:%05.2f  part %d/%d", minutes, (double)(s.show_time - 60.0f * minutes), s.part,
             SYNC_COUNT);
    text(INSET, TEXT_TOP, line, TEXT);
    // The section name starts two cells after the time and part line ends.
    text(INSET + (int)(strlen(line) + 2) * OSD_CELL_WIDTH, TEXT_TOP, s.section ? s.section : "", DIM);
    snprintf(line, sizeof line, "%sframe %.1f ms", s.paused ? "paused  " : "", (double)s.frame_ms);
    // Right-aligned: starts as many cells before BAR_RIGHT as the line has characters.
    text(BAR_RIGHT - (int)strlen(line) * OSD_CELL_WIDTH, TEXT_TOP, line, DIM);

    float now = bar_x(s.show_time);
    // Quads are drawn in staging order, so each later one blends over the earlier: the bar, the
    // played span, the part marks, then the position marker on top.
    solid(BAR_LEFT, BAR_Y - 1, BAR_RIGHT, BAR_Y + 2, BAR);
    solid(BAR_LEFT, BAR_Y - 1, now, BAR_Y + 2, PLAYED);
    for (float start : sync_times) {
        // Truncated to a whole pixel so the one-pixel-wide marks fall on pixel boundaries.
        float x = (float)(int)bar_x(start);
        solid(x, BAR_Y - 4, x + 1, BAR_Y + 5, MARK);
    }
    float x = (float)(int)now;
    solid(x - 1, BAR_Y - 7, x + 2, BAR_Y + 8, POSITION);
}

// The font load is tried only once per release; creating the buffer is tried again on every call
// while it keeps failing.
int ready(IDirect3DDevice9* device) {
    if (!font_tried) {
        font_tried = 1;
        font = tex_load(device, OSD_FONT_NAME, 0);
        if (font < 0)
            fprintf(stderr, "trevalon: no \"%s\" in the content; the on-screen display shows no text\n", OSD_FONT_NAME);
    }
    if (!buffer && FAILED(device->CreateVertexBuffer(sizeof staged, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, OSD_FVF,
                                                     D3DPOOL_DEFAULT, &buffer, nullptr)))
        buffer = nullptr;
    return buffer != nullptr;
}

}  // namespace

void osd_draw(IDirect3DDevice9* device, const OsdState& state) {
    if (!ready(device)) return;
    layout(state);
    void* data = nullptr;
    // D3DLOCK_DISCARD takes fresh contents each frame; only the vertices staged this frame are
    // copied.
    if (FAILED(buffer->Lock(0, (UINT)(quads * 6 * sizeof(OsdVertex)), &data, D3DLOCK_DISCARD)) || !data) return;
    memcpy(data, staged, quads * 6 * sizeof(OsdVertex));
    buffer->Unlock();

    // From the default state: pixels for coordinates, no depth, no light,
    // blended by the vertex colour's alpha times the font's coverage.
    device->SetRenderTarget(0, back_surface);
    timeline_apply_defaults();
    device->BeginScene();
    Mat4 identity, pixels;
    mat4_identity(&identity);
    // Top at 0 and bottom at SCREEN_HEIGHT make y grow downwards, matching the layout's pixel
    // coordinates.
    D3DXMatrixOrthoOffCenterLH(&pixels, 0, SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0, 1);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_PROJECTION, &pixels);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    tex_bind(device, 0, font);  // none: the vertex colour alone
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->SetFVF(OSD_FVF);
    device->SetStreamSource(0, buffer, 0, sizeof(OsdVertex));
    // Two triangles per staged quad.
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)quads * 2);
    device->EndScene();
}

void osd_release() {
    if (buffer) buffer->Release();
    buffer = nullptr;
    // With the font forgotten and font_tried cleared, the next ready loads the font again.
    font = -1;
    font_tried = 0;
}
