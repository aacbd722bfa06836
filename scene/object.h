// One rigid mesh with a pose: a vertex buffer shared by its subsets, each
// subset a run of triangles with its own index buffer and material. Objects
// come from KRO0 files named by scene files.
//
// KRO0, little-endian, packed (V vertices, F frames):
//   0        "KRO0"
//   4        position x, y, z; rotation quaternion x, y, z, w; scale x, y, z
//   44       V (uint32); the file ends here when V is 0
//   48       V vertices of 32 bytes: position, normal, u, v
//   48+32V   F (uint32), then F blocks of V positions (x, y, z) we skip
//   then     M (uint32) subsets: material name (zero-terminated, relative to
//            the object's folder), T (uint32), T x 3 uint16 indices
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/d3d9.h"
#include "scene/mat4.h"

struct Material;

struct Subset {
    Material* material;  // null: drawn in the opaque pass with whatever state is on the device. Not owned
    uint32_t triangle_count;
    IDirect3DIndexBuffer9* index_buffer;  // triangle_count x 3 16-bit indices; owned
};

struct SceneObject {
    Mat4 world;  // scale x rotation x translation of the pose
    // Ten consecutive floats: a pose track writes position and rotation as
    // one block of seven starting at position.
    float position[3];
    float rotation[4];  // quaternion x, y, z, w
    float scale[3];
    uint32_t frame_count;  // nonzero gives a dynamic vertex buffer
    uint32_t vertex_count;
    IDirect3DVertexBuffer9* vertex_buffer;  // null when the object has no vertices; owned
    uint32_t subset_count;
    Subset* subsets;  // owned
};
static_assert(offsetof(SceneObject, rotation) == offsetof(SceneObject, position) + 12 &&
                  offsetof(SceneObject, scale) == offsetof(SceneObject, position) + 28,
              "tracks write the pose as one block of floats");

constexpr DWORD OBJECT_FVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;  // 0x112
constexpr UINT OBJECT_VERTEX_SIZE = 32;

// Loads the KRO0 asset `name` with its materials (named relative to the
// object's folder). Null for a missing, malformed or truncated file, an index
// past the last vertex, or a device failure; nothing is left allocated then.
SceneObject* object_load(IDirect3DDevice9* device, const char* name);

// Pass 0 draws the subsets without material or with an opaque one, pass 1
// the additive ones. Null device or object does nothing.
void object_draw(IDirect3DDevice9* device, SceneObject* object, int pass);

// Releases the buffers and the record; materials stay in their library.
void object_release(SceneObject* object);

// world = scale x rotation x translation of the object's pose.
void object_update_world(SceneObject* object);
