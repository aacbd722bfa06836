// The warp grid: a texture drawn over the whole screen through an 81 x 61
// lattice whose texture coordinates and colours are computed on the CPU each
// frame. A frame starts from warp_grid_reset or warp_grid_zero; the ripple,
// tunnel and jitter passes then add to the coordinates, and warp_grid_draw
// draws the result through the 2D layer's grid buffers.
#pragma once

#include "effects/layer2d.h"
#include "platform/d3d9.h"
#include "scene/mat4.h"

struct WarpVertex {
    float u, v;
    D3DCOLOR colour;
};

// Row-major, the 2D layer's grid of GRID_ROWS rows of GRID_COLUMNS; point
// (r, c) sits at screen pixel (8c, 8r).
constexpr int WARP_POINTS = GRID_POINTS;

void warp_grid_reset(WarpVertex* grid, float offset_u, float offset_v);
void warp_grid_zero(WarpVertex* grid);
void warp_grid_ripple(WarpVertex* grid, float centre_x, float centre_y, float frequency, float amplitude);
void warp_grid_jitter(WarpVertex* grid, float amount);
// The random sequence moved on as `count` jitters move it, without a grid:
// for going through frames whose grid is thrown away.
void warp_grid_jitter_skip(long count);
void dot_plane_init();
void warp_grid_tunnel(WarpVertex* grid, const Mat4* camera);
void warp_grid_draw(IDirect3DDevice9* device, const WarpVertex* grid, int id, int additive);
