#include <cstring>

#include "effects/marching_cubes.h"
#include "effects/metaball_internal.h"

static SurfaceTriangle surface_tris[SURFACE_MAX_TRIANGLES];
static int tri_count;

// Work stack of the surface following: only a cell processed for the first
// time pushes, at most six neighbours, so one run holds at most
// 6 + 6 * FIELD_CELLS entries.
struct CellRef {
    int x, y, z;
};
static CellRef track_stack[6 + 6 * FIELD_CELLS];
static int stack_size;

// The cells the last extraction processed: clearing just these is the same
// as clearing every cell's state, without touching the whole 6 MB table.
static int processed[FIELD_CELLS];
static int processed_count;
static bool all_clear;  // false until the first extraction has cleared the table

static SurfaceVertex edge_vertex(float iso, const FieldCell& cell, int a, int b) {
    float va = *cell.corner_value[a], vb = *cell.corner_value[b];
    const Vec3 &pa = *cell.corner_pos[a], &pb = *cell.corner_pos[b];
    const Vec3 &na = *cell.corner_dir[a], &nb = *cell.corner_dir[b];
    if (iso - va == 0.0f) return {pa.x, pa.y, pa.z, na.x, na.y, na.z};
    if (iso - vb == 0.0f) return {pb.x, pb.y, pb.z, nb.x, nb.y, nb.z};
    float mu = (iso - va) / (vb - va);
    return {pa.x + mu * (pb.x - pa.x), pa.y + mu * (pb.y - pa.y), pa.z + mu * (pb.z - pa.z),
            na.x + mu * (nb.x - na.x), na.y + mu * (nb.y - na.y), na.z + mu * (nb.z - na.z)};
}

static int cell_mask(const FieldCell& cell, float iso) {
    int mask = 0;
    for (int c = 0; c < 8; c++)
        if (*cell.corner_value[c] > iso) mask |= 1 << c;
    return mask;
}

// Appends the triangles of one cell of the given mask; returns the new count.
static int emit_cell(const FieldCell& cell, int mask, float iso, SurfaceTriangle* out, int count, int max) {
    SurfaceVertex vertex[12];
    int cut = marching_cubes_edge_table[mask];
    for (int e = 0; e < 12; e++)
        if (cut & (1 << e))
            vertex[e] = edge_vertex(iso, cell, marching_cubes_edge_corners[e][0], marching_cubes_edge_corners[e][1]);
    const int8_t* row = marching_cubes_tri_table[mask];
    for (int t = 0; row[t] >= 0; t += 3) {
        if (count >= max) continue;  // the surplus is dropped; tracking goes on
        out[count++] = {{vertex[row[t]], vertex[row[t + 1]], vertex[row[t + 2]]}};
    }
    return count;
}

static void cell_polygonize(FieldCell& cell, float iso) {
    if (cell.state != 0) return;
    int mask = cell_mask(cell, iso);
    cell.state = 1;
    processed[processed_count++] = (int)(&cell - metaball_field.cells);
    cell.mask = (uint8_t)mask;
    if (mask == 0 || mask == 255) return;
    tri_count = emit_cell(cell, mask, iso, surface_tris, tri_count, SURFACE_MAX_TRIANGLES);
}

static void push_neighbours(int x, int y, int z, int allow_x_plus) {
    if (x > 0) track_stack[stack_size++] = {x - 1, y, z};
    if (allow_x_plus) track_stack[stack_size++] = {x + 1, y, z};
    if (y > 0) track_stack[stack_size++] = {x, y - 1, z};
    if (y < CELL_N - 1) track_stack[stack_size++] = {x, y + 1, z};
    if (z > 0) track_stack[stack_size++] = {x, y, z - 1};
    if (z < CELL_N - 1) track_stack[stack_size++] = {x, y, z + 1};
}

static int limit(int v) { return v < 0 ? 0 : v > CELL_N - 1 ? CELL_N - 1 : v; }

// Walks +x from the seed cell to the surface, then follows the surface
// depth-first through face neighbours.
static void surface_track(int x, int y, int z, float iso) {
    x = limit(x);
    y = limit(y);
    z = limit(z);
    if (metaball_field.cells[cell_index(x, y, z)].state != 0) return;
    for (;;) {
        if (x >= CELL_N - 1) return;  // the last column is never walked into
        FieldCell& cell = metaball_field.cells[cell_index(x, y, z)];
        if (cell.state == 1) return;  // ran into a cell handled earlier
        cell_polygonize(cell, iso);
        if (cell.mask != 0 && cell.mask != 255) break;
        x++;
    }
    // The walk's own neighbour in +x is pushed unconditionally: it stops
    // before the last column, so x + 1 is always on the grid.
    stack_size = 0;
    push_neighbours(x, y, z, 1);
    while (stack_size > 0) {
        CellRef r = track_stack[--stack_size];
        FieldCell& cell = metaball_field.cells[cell_index(r.x, r.y, r.z)];
        if (cell.state != 0) continue;
        cell_polygonize(cell, iso);
        if (cell.mask == 0 || cell.mask == 255) continue;
        push_neighbours(r.x, r.y, r.z, r.x < CELL_N - 1);
    }
}

void metaball_polygonize(const Metaball* balls, int count, float iso) {
    if (!all_clear) {
        for (int c = 0; c < FIELD_CELLS; c++) metaball_field.cells[c].state = 0;
        all_clear = true;
    } else {
        for (int n = 0; n < processed_count; n++) metaball_field.cells[processed[n]].state = 0;
    }
    processed_count = 0;
    tri_count = 0;
    for (int n = 0; n < count; n++) {
        // trunc toward zero, so a ball at x = -0.01 seeds index 16, not 15
        int sx = 16 - (int)(-32.0f * balls[n].x);
        int sy = 16 - (int)(-32.0f * balls[n].y);
        int sz = 16 - (int)(-32.0f * balls[n].z);
        surface_track(sx, sy, sz, iso);
    }
    void* data = nullptr;
    if (!metaball_vertex_buffer) return;
    if (FAILED(metaball_vertex_buffer->Lock(0, tri_count * sizeof(SurfaceTriangle), &data, 0))) return;
    memcpy(data, surface_tris, tri_count * sizeof(SurfaceTriangle));
    metaball_vertex_buffer->Unlock();
}

void metaball_draw(IDirect3DDevice9* device) {
    device->SetStreamSource(0, metaball_vertex_buffer, 0, sizeof(SurfaceVertex));
    device->SetFVF(SURFACE_FVF);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, tri_count);
}

int metaball_tri_count() { return tri_count; }
const SurfaceTriangle* metaball_triangles() { return surface_tris; }

int metaball_sweep_all(float iso, SurfaceTriangle* out, int max) {
    int count = 0;
    for (int c = 0; c < FIELD_CELLS; c++) {
        int mask = cell_mask(metaball_field.cells[c], iso);
        if (mask != 0 && mask != 255) count = emit_cell(metaball_field.cells[c], mask, iso, out, count, max);
    }
    return count;
}
