/*
 * Serialises a KroObject by copying host memory straight into a byte vector: magic, pose, vertex
 * count, then, only for an object with vertices, eight floats per vertex, the frames and the
 * subsets; kro_write_file saves the result in one write.
 */
#include "tools/formats/kro_writer.h"

#include <cstdio>
#include <cstring>

static void put_bytes(std::vector<uint8_t>& out, const void* data, size_t size) {
    const uint8_t* bytes = (const uint8_t*)data;
    out.insert(out.end(), bytes, bytes + size);
}

// The formats are little-endian; so is every machine we build on.
static void put_u32(std::vector<uint8_t>& out, uint32_t value) { put_bytes(out, &value, 4); }
static void put_floats(std::vector<uint8_t>& out, const float* values, size_t count) {
    put_bytes(out, values, count * 4);
}

std::vector<uint8_t> kro_encode(const KroObject& object) {
    std::vector<uint8_t> out;
    put_bytes(out, "KRO0", 4);
    put_floats(out, object.position, 3);
    put_floats(out, object.rotation, 4);
    put_floats(out, object.scale, 3);
    put_u32(out, (uint32_t)object.vertices.size());
    if (object.vertices.empty()) return out;
    for (const KroVertex& v : object.vertices) {
        put_floats(out, v.position, 3);
        put_floats(out, v.normal, 3);
        put_floats(out, v.uv, 2);
    }
    put_u32(out, object.frame_count);
    // The product is taken in size_t: 2 frames of 4 vertices give 24 floats, 96 bytes.
    size_t frame_floats = (size_t)object.frame_count * object.vertices.size() * 3;
    for (size_t i = 0; i < frame_floats; i++) {
        // A shorter frame_positions is padded with zeros; values beyond frame_floats are dropped.
        float f = i < object.frame_positions.size() ? object.frame_positions[i] : 0.0f;
        put_floats(out, &f, 1);
    }
    put_u32(out, (uint32_t)object.subsets.size());
    for (const KroSubset& s : object.subsets) {
        // Writes the name and its terminating zero.
        put_bytes(out, s.material.c_str(), s.material.size() + 1);
        // Only whole triangles count: 7 indices give 2 triangles and 12 bytes, the seventh index
        // dropped.
        put_u32(out, (uint32_t)(s.indices.size() / 3));
        put_bytes(out, s.indices.data(), s.indices.size() / 3 * 3 * 2);
    }
    return out;
}

int kro_write_file(const char* path, const KroObject& object) {
    std::vector<uint8_t> bytes = kro_encode(object);
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    size_t written = fwrite(bytes.data(), 1, bytes.size(), f);
    // Checked at the end, so the file is closed even after a short write.
    int closed = fclose(f);
    return written == bytes.size() && closed == 0;
}
