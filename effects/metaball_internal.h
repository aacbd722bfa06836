// Shared by the field and the polygonizer; not for other modules.
#pragma once

#include "effects/metaball.h"

// The grid and its field, one record so nothing of it is a loose global.
struct MetaballField {
    float field_value[FIELD_POINTS];
    Vec3 field_dir[FIELD_POINTS];  // unnormalised surface normals
    Vec3 grid_pos[FIELD_POINTS];
    FieldCell cells[FIELD_CELLS];
};
extern MetaballField metaball_field;
extern IDirect3DVertexBuffer9* metaball_vertex_buffer;

inline int grid_index(int i, int j, int k) { return i * FIELD_N * FIELD_N + j * FIELD_N + k; }
inline int cell_index(int i, int j, int k) { return i * CELL_N * CELL_N + j * CELL_N + k; }
