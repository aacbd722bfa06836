/*
 * Builds the shared resources for flat, screen-sized layers and draws textured overlays over the
 * frame. layer2d_init must run first: it fills a full-screen quad, a grid of vertices and its
 * triangle indices, and two screen-sized render-target textures registered in the texture table.
 * It also records a pixel-space 2D state block; every piece lives in the global layer2d.
 * overlay_draw replays that block before each quad, then sets only blending, stage-0 alpha and the
 * texture transform for its mode. layer2d_release drops the module's references and empties
 * layer2d, after which overlay_draw returns at once.
 */
#include "effects/layer2d.h"

#include <cstdio>

#include "effects/stages.h"
#include "platform/d3dx.h"
#include "platform/screen.h"
#include "resources/texture_table.h"
#include "scene/mat4.h"

// Starts with every member null, and layer2d_release returns it to that; overlay_draw reads a null
// quad_buffer as nothing set up.
Layer2D layer2d;

// Half-pixel shifted so texel centres land on pixel centres.
static const QuadVertex screen_quad[4] = {
    {-0.5f, -0.5f, 0.0f, 0.0f, 0.0f},
    {639.5f, -0.5f, 0.0f, 1.0f, 0.0f},
    {639.5f, 479.5f, 0.0f, 1.0f, 1.0f},
    {-0.5f, 479.5f, 0.0f, 0.0f, 1.0f},
};

// Recorded once inside layer2d_init's state block, so vertex x and y are in pixels. Culling,
// lighting and depth test are off, so winding and draw order alone decide what shows.
static void record_state(IDirect3DDevice9* device) {
    Mat4 identity;
    mat4_identity(&identity);
    device->SetTransform(D3DTS_WORLD, (const D3DMATRIX*)&identity);
    device->SetTransform(D3DTS_VIEW, (const D3DMATRIX*)&identity);
    device->SetTransform(D3DTS_TEXTURE0, (const D3DMATRIX*)&identity);
    D3DXMATRIX pixels;
    D3DXMatrixOrthoOffCenterLH(&pixels, 0, SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0, 1);  // y runs down
    device->SetTransform(D3DTS_PROJECTION, &pixels);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    stages_record_single_texture(device, D3DTA_TEXTURE);
}

int layer2d_init(IDirect3DDevice9* device) {
    Layer2D& l = layer2d;
    // Each failure returns 0 at once, leaving what was already created in layer2d for
    // layer2d_release to free.
    if (FAILED(device->CreateVertexBuffer(sizeof screen_quad, 0, QUAD_FVF, D3DPOOL_MANAGED, &l.quad_buffer, nullptr)))
        return 0;
    if (FAILED(device->CreateVertexBuffer(GRID_POINTS * sizeof(GridVertex), D3DUSAGE_DYNAMIC, GRID_FVF, D3DPOOL_DEFAULT,
                                          &l.grid_vertex_buffer, nullptr)))
        return 0;
    if (FAILED(device->CreateIndexBuffer(GRID_TRIANGLES * 3 * sizeof(uint16_t), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                         &l.grid_index_buffer, nullptr)))
        return 0;

    void* data = nullptr;
    if (SUCCEEDED(l.quad_buffer->Lock(0, 0, &data, 0))) {
        auto* quad = static_cast<QuadVertex*>(data);
        for (int i = 0; i < 4; i++) quad[i] = screen_quad[i];
        l.quad_buffer->Unlock();
    }

    // The block keeps only the calls made inside record_state, and overlay_draw replays them with
    // Apply.
    device->BeginStateBlock();
    record_state(device);
    if (FAILED(device->EndStateBlock(&l.state_block))) return 0;

    // Each render target is handed to the texture table under a name built from i, and the id is
    // kept in blur_ids so effects bind it like any picture. That is why layer2d_release frees only
    // the level-0 surfaces.
    for (int i = 0; i < 2; i++) {
        if (FAILED(device->CreateTexture(SCREEN_WIDTH, SCREEN_HEIGHT, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                         D3DPOOL_DEFAULT, &l.blur_targets[i], nullptr)))
            return 0;
        if (FAILED(l.blur_targets[i]->GetSurfaceLevel(0, &l.blur_surfaces[i]))) return 0;
        char name[32];
        snprintf(name, sizeof name, "radialblur_rtt_dill%i.jpg", i);
        l.blur_ids[i] = tex_register(device, name, l.blur_targets[i]);
    }

    if (FAILED(l.grid_vertex_buffer->Lock(0, 0, &data, 0))) return 0;
    auto* vertex = static_cast<GridVertex*>(data);
    // One opaque white vertex every 8 pixels, shifted half a pixel like the quad. Column 10 sits
    // at x 79.5 with u = 80 × 0.0015625 = 0.125.
    for (int r = 0; r < GRID_ROWS; r++)
        for (int c = 0; c < GRID_COLUMNS; c++)
            *vertex++ = {8.0f * c - 0.5f, 8.0f * r - 0.5f,       0.0f,
                         0xFFFFFFFFu,     8.0f * c * 0.0015625f, 8.0f * r * 0.0020833334f};
    l.grid_vertex_buffer->Unlock();

    if (FAILED(l.grid_index_buffer->Lock(0, 0, &data, 0))) return 0;
    auto* index = static_cast<uint16_t*>(data);
    // With i the top-left vertex, each cell gets triangles (i, i+1, i+GRID_COLUMNS) and (i+1,
    // i+GRID_COLUMNS+1, i+GRID_COLUMNS). Indices are 16-bit, so GRID_POINTS must not exceed 65536.
    for (int r = 0; r < GRID_ROWS - 1; r++)
        for (int c = 0; c < GRID_COLUMNS - 1; c++) {
            uint16_t i = (uint16_t)(GRID_COLUMNS * r + c);
            const uint16_t cell[6] = {i,
                                      (uint16_t)(i + 1),
                                      (uint16_t)(i + GRID_COLUMNS),
                                      (uint16_t)(i + 1),
                                      (uint16_t)(i + GRID_COLUMNS + 1),
                                      (uint16_t)(i + GRID_COLUMNS)};
            for (int k = 0; k < 6; k++) *index++ = cell[k];
        }
    l.grid_index_buffer->Unlock();
    return 1;
}

// Each reference is checked, so this also works after a partial init.
void layer2d_release() {
    Layer2D& l = layer2d;
    if (l.state_block) l.state_block->Release();
    if (l.quad_buffer) l.quad_buffer->Release();
    if (l.grid_vertex_buffer) l.grid_vertex_buffer->Release();
    if (l.grid_index_buffer) l.grid_index_buffer->Release();
    for (auto*& surface : l.blur_surfaces)
        if (surface) surface->Release();
    // The blur targets themselves belong to the texture table.
    l = Layer2D{};
}

// Covers the whole screen with texture id, shifted in texture space. Alpha of exactly 0 draws
// nothing. A negative alpha is clamped to 0 and still draws.
void overlay_draw(IDirect3DDevice9* device, int id, float offset_u, float offset_v, float alpha, int additive) {
    if (alpha == 0.0f) return;
    if (alpha > 1.0f) alpha = 1.0f;
    if (alpha < 0.0f) alpha = 0.0f;
    if (!layer2d.quad_buffer) return;

    layer2d.state_block->Apply();
    tex_bind(device, 0, id);
    // Alpha 0.5 gives a8 = (int)127.5 = 127.
    DWORD a8 = (DWORD)(int)(alpha * 255.0f);
    if (additive && alpha < 1.0f) {
        // Added at strength alpha whatever the picture's own alpha holds.
        device->SetRenderState(D3DRS_TEXTUREFACTOR, a8 << 24);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    } else if (additive) {
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    } else {
        device->SetRenderState(D3DRS_TEXTUREFACTOR, (a8 << 24) | 0xFFFFFFu);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    // Left on after the draw; nothing in this file turns it off.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);

    // COUNT2 applies the texture matrix to both coordinates, so the translation scrolls the
    // picture. The next Apply puts TEXTURE0 back to identity.
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    Mat4 offset;
    mat4_texture_translation(&offset, offset_u, offset_v);
    device->SetTransform(D3DTS_TEXTURE0, (const D3DMATRIX*)&offset);

    device->SetFVF(QUAD_FVF);
    device->SetStreamSource(0, layer2d.quad_buffer, 0, sizeof(QuadVertex));
    device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
}

// Fades out over duration from start: time 10.5 with start 10 and duration 2 gives x = (2 - 0.5) /
// 2 = 0.75. Before start x exceeds 1, and from start + duration on it is at most 0, so neither is
// drawn.
void overlay_fade(IDirect3DDevice9* device, int id, float time, float start, float duration) {
    if (duration <= 0.0f) return;
    float x = (duration - (time - start)) / duration;
    if (x > 0.0f && x <= 1.0f) overlay_draw(device, id, 0.0f, 0.0f, x, 0);
}
