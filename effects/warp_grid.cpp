/*
 * Computes the warp grid's texture coordinates and colours on the CPU and uploads them for
 * drawing. A frame starts from warp_grid_reset, which gives coordinates that track the screen and
 * opaque white, or from warp_grid_zero. The ripple, jitter and tunnel passes then add offsets to u
 * and v, and the tunnel pass also darkens the colour it finds. tunnel_rays is shared state that
 * dot_plane_init must fill before warp_grid_tunnel runs; until then every ray is zero, takes the A
 * == 0 branch and turns every point black. warp_grid_draw copies the result into the 2D layer's
 * vertex buffer and draws it.
 */
#include "effects/warp_grid.h"

#include <cmath>

#include "effects/layer2d.h"
#include "platform/crt_rand.h"
#include "resources/texture_table.h"

static Vec3 tunnel_rays[WARP_POINTS];

void warp_grid_reset(WarpVertex* grid, float offset_u, float offset_v) {
    for (int r = 0; r < GRID_ROWS; r++)
        for (int c = 0; c < GRID_COLUMNS; c++) {
            float x = 8.0f * c, y = 8.0f * r;
            // The factors are 1/640 and 1/480. Column 80 (pixel 640) reaches u = 1 + offset_u and
            // row 60 (pixel 480) reaches v = 1 + offset_v, so with zero offsets the texture covers
            // the screen exactly once.
            grid[GRID_COLUMNS * r + c] = {x * 0.0015625f + offset_u, y * 0.0020833334f + offset_v, 0xFFFFFFFFu};
        }
}

void warp_grid_zero(WarpVertex* grid) {
    for (int i = 0; i < WARP_POINTS; i++) grid[i] = {0.0f, 0.0f, 0xFFFFFFFFu};
}

void warp_grid_ripple(WarpVertex* grid, float centre_x, float centre_y, float frequency, float amplitude) {
    for (int r = 0; r < GRID_ROWS; r++)
        for (int c = 0; c < GRID_COLUMNS; c++) {
            // Screen widths from the centre on both axes, so ripples are round.
            float dy = (8.0f * r - 240.0f) * 0.0015625f - centre_y;
            float dx = (8.0f * c - 320.0f) * 0.0015625f - centre_x;
            float angle = std::sqrt(dx * dx + dy * dy) * frequency;
            if (!(angle < 3.1415927f)) continue;  // also leaves NaN alone
            // e falls from 2 * amplitude at the centre to 0 where angle reaches pi, so the ripple
            // ends with no step. For example, dx = 0.1, dy = 0 and frequency 10 give angle 1 and e
            // = 1.54 * amplitude, which pushes the point outward along (dx, dy).
            float e = (1.0f + std::cos(angle)) * amplitude;
            grid[GRID_COLUMNS * r + c].u += dx * e;
            grid[GRID_COLUMNS * r + c].v += dy * e;
        }
}

void warp_grid_jitter(WarpVertex* grid, float amount) {
    const int half = CRT_RAND_MAX / 2;
    for (int i = 0; i < WARP_POINTS; i++) {
        // Taking % CRT_RAND_MAX folds 32767 onto 0, so the offset lies in -16383..16383, about
        // plus or minus 0.5 * amount. Each point draws u before v, which is the order
        // warp_grid_jitter_skip counts.
        grid[i].u += (float)(crt_rand() % CRT_RAND_MAX - half) * amount * CRT_RAND_SCALE;
        grid[i].v += (float)(crt_rand() % CRT_RAND_MAX - half) * amount * CRT_RAND_SCALE;
    }
}

void warp_grid_jitter_skip(long count) {
    if (count > 0) crt_rand_skip((unsigned long long)count * 2 * WARP_POINTS);  // two values a point
}

void dot_plane_init() {
    for (int r = 0; r < GRID_ROWS; r++)
        for (int c = 0; c < GRID_COLUMNS; c++)
            tunnel_rays[GRID_COLUMNS * r + c] = {(float)(c - 40), (float)(30 - r), -35.0f};
}

void warp_grid_tunnel(WarpVertex* grid, const Mat4* camera) {
    const float px = camera->m[3][0], py = camera->m[3][1], pz = camera->m[3][2];
    const float c0 = px * px + py * py;
    const float C = c0 - 25.0f;  // cylinder of radius 5 about the z axis
    for (int i = 0; i < WARP_POINTS; i++) {
        Vec3 w;
        vec3_transform_normal(&w, camera, tunnel_rays[i].x, tunnel_rays[i].y, tunnel_rays[i].z);
        float A = w.x * w.x + w.y * w.y;
        float B = 2.0f * (w.x * px + w.y * py);
        float disc = B * B - 4.0f * A * C;
        WarpVertex& g = grid[i];
        if (A == 0.0f || disc < 0.0f) {
            // A ray along the axis (or one that misses the wall) hits nothing:
            // its coordinates stay and it goes dark, instead of turning NaN.
            g.colour = 0;
            continue;
        }
        // This is the smaller root of A t^2 + B t + C = 0, where the ray meets the radius-5 wall.
        float t = (-B - std::sqrt(disc)) / (2.0f * A);
        float hx = px + t * w.x, hy = py + t * w.y, hz = pz + t * w.z;
        // |atan2| lies in 0..pi, and times 1/pi it runs from 0 to 1 and back as it goes round the
        // wall.
        g.u += std::fabs(std::atan2(hx, hy)) * 0.3183098773f;  // mirrored: the seam never shows
        g.v += hz * 0.03125f;
        float s = 1.06f - std::fabs(t * 1.3f + 0.5f);
        s = s < 0.0f ? 0.0f : s > 1.0f ? 1.0f : s;
        // k is 0..255, and each channel is scaled by k/256, so full brightness still turns 255
        // into 254. The top byte of the rebuilt colour is 0. For example, t = -0.3846 makes 1.3t +
        // 0.5 = 0, s clamps from 1.06 to 1 and k = 255.
        unsigned k = (unsigned)(int)(s * s * 255.0f);
        unsigned red = ((g.colour >> 16) & 0xFF) * k / 256;
        unsigned green = ((g.colour >> 8) & 0xFF) * k / 256;
        unsigned blue = (g.colour & 0xFF) * k / 256;
        g.colour = (red << 16) | (green << 8) | blue;
    }
}

void warp_grid_draw(IDirect3DDevice9* device, const WarpVertex* grid, int id, int additive) {
    Layer2D& l = layer2d;
    if (!l.grid_vertex_buffer || !l.grid_index_buffer) return;
    l.state_block->Apply();
    tex_bind(device, 0, id);
    if (additive) {
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    } else {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    }
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    // Alpha comes from the texture factor and not from the vertex colour, whose top byte
    // warp_grid_tunnel clears.
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);

    void* data = nullptr;
    // If the lock fails, the draw still goes ahead with whatever the buffer held before. Only u, v
    // and diffuse are written here, and every other field of each vertex keeps its value.
    if (SUCCEEDED(l.grid_vertex_buffer->Lock(0, 0, &data, 0))) {
        auto* vertex = static_cast<GridVertex*>(data);
        for (int i = 0; i < WARP_POINTS; i++) {
            vertex[i].u = grid[i].u;
            vertex[i].v = grid[i].v;
            vertex[i].diffuse = grid[i].colour;
        }
        l.grid_vertex_buffer->Unlock();
    }
    device->SetFVF(GRID_FVF);
    device->SetStreamSource(0, l.grid_vertex_buffer, 0, sizeof(GridVertex));
    device->SetIndices(l.grid_index_buffer);
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, GRID_POINTS, 0, GRID_TRIANGLES);
}
