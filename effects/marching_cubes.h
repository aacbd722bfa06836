// Marching-cubes tables for the cell corner numbering of the metaball grid:
// corner 0 (0,0,0), 1 (1,0,0), 2 (1,1,0), 3 (0,1,0), 4 (0,0,1), 5 (1,0,1),
// 6 (1,1,1), 7 (0,1,1); edge e joins marching_cubes_edge_corners[e][0] to marching_cubes_edge_corners[e][1].
// A case has bit i set when corner i lies above the iso level; every triangle
// (p, q, r) of marching_cubes_tri_table satisfies: (q - p) x (r - p) points toward the
// corners above the level, into the blob.
#pragma once

#include <cstdint>

extern const uint8_t marching_cubes_edge_corners[12][2];
extern const uint16_t marching_cubes_edge_table[256];   // bit e: edge e is cut
extern const int8_t marching_cubes_tri_table[256][16];  // edge triples, ended by -1
