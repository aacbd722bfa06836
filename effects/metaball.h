// Metaballs: a scalar field on a fixed 32 x 32 x 32 grid filled from a list
// of balls, and its iso-surface extracted by surface tracking with marching
// cubes into a triangle list that draws with FVF 0x12 (position, normal).
// All storage is static; nothing is allocated per frame.
#pragma once

#include <cstdint>

#include "platform/d3d9.h"
#include "scene/mat4.h"

struct Metaball {
    float x, y, z;  // centre, model units (the grid spans -0.5 .. 0.46875)
    float radius;
    float radius_sq;      // written by the field functions
    float inv_radius_sq;  // written by the field functions
};

constexpr int FIELD_N = 32;  // grid points per axis
constexpr int FIELD_POINTS = FIELD_N * FIELD_N * FIELD_N;
constexpr int CELL_N = FIELD_N - 1;  // cells per axis
constexpr int FIELD_CELLS = CELL_N * CELL_N * CELL_N;

// One grid cube; its corners are read through references so the tracker
// never computes a grid index per corner.
struct FieldCell {
    float* corner_value[8];
    Vec3* corner_pos[8];
    Vec3* corner_dir[8];
    int32_t state;  // 0: not yet processed in the current extraction, 1: processed
    uint8_t mask;   // corner mask (the case) of the last processing
};

struct SurfaceVertex {
    float x, y, z;
    float nx, ny, nz;
};
struct SurfaceTriangle {
    SurfaceVertex v[3];
};

constexpr int SURFACE_MAX_TRIANGLES = 200000;
constexpr DWORD SURFACE_FVF = D3DFVF_XYZ | D3DFVF_NORMAL;  // 0x12

// Field (metaball.cpp)
int metaball_init(IDirect3DDevice9* device);
void metaball_release();
void metaball_field_build(Metaball* balls, int count);
void metaball_field_accumulate(Metaball* balls, int count, float decay);

// Surface (polygonizer.cpp)
void metaball_polygonize(const Metaball* balls, int count, float iso);
void metaball_draw(IDirect3DDevice9* device);

// Read access for tests and benchmarks. Index a grid point as i*1024 + j*32 + k
// (x slowest), a cell as i*961 + j*31 + k.
const float* metaball_field_values();
const Vec3* metaball_field_dirs();
FieldCell* metaball_cells();
int metaball_tri_count();
const SurfaceTriangle* metaball_triangles();

// The plain alternative to tracking: every cell of the grid through marching
// cubes, in index order, into `out` (at most `max` triangles). Returns the
// count. It is the baseline the tracker is measured and checked against.
int metaball_sweep_all(float iso, SurfaceTriangle* out, int max);
