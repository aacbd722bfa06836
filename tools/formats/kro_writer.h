// Writes KRO0 object files: a pose, one vertex buffer's worth of vertices
// (position, normal, uv), optional per-frame positions, and subsets of
// triangles each naming a material file relative to the object's folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct KroVertex {
    float position[3];
    float normal[3];
    float uv[2];
};

struct KroSubset {
    std::string material;  // relative to the object's folder; "" = none
    // Three per triangle, in drawing order, each below the vertex count. At
    // least one triangle: the device refuses an empty index buffer, and with
    // it the whole object.
    std::vector<uint16_t> indices;
};

struct KroObject {
    float position[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};  // quaternion x, y, z, w
    float scale[3] = {1, 1, 1};
    std::vector<KroVertex> vertices;
    uint32_t frame_count = 0;
    // frame_count blocks of one x, y, z per vertex; missing values are written as 0.
    std::vector<float> frame_positions;
    std::vector<KroSubset> subsets;
};

// The file's bytes. An object without vertices ends right after the vertex
// count, as the format has it: its frames and subsets are not written.
std::vector<uint8_t> kro_encode(const KroObject& object);

// Writes the encoded bytes to `path` (folders must exist). 1 on success, 0 on failure.
int kro_write_file(const char* path, const KroObject& object);
