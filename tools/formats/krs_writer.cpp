/*
 * Serialises a KrsScene in a fixed order: magic, target count, colours, then object, camera and
 * light records, the time range and the tracks. Each section starts with its record count, but a
 * key's value count is never written, so nothing in the file marks where a key's values end.
 */
#include "tools/formats/krs_writer.h"

#include <cstdio>

static void put_bytes(std::vector<uint8_t>& out, const void* data, size_t size) {
    const uint8_t* bytes = (const uint8_t*)data;
    out.insert(out.end(), bytes, bytes + size);
}

// The formats are little-endian; so is every machine we build on.
static void put_u32(std::vector<uint8_t>& out, uint32_t value) { put_bytes(out, &value, 4); }
static void put_i32(std::vector<uint8_t>& out, int32_t value) { put_bytes(out, &value, 4); }
static void put_floats(std::vector<uint8_t>& out, const float* values, size_t count) {
    put_bytes(out, values, count * 4);
}

std::vector<uint8_t> krs_encode(const KrsScene& scene) {
    std::vector<uint8_t> out;
    put_bytes(out, "KRS0", 4);
    size_t records = scene.objects.size() + scene.cameras.size() + scene.lights.size();
    // A negative target_count writes the record total: 2 objects, 1 camera and no lights give 3;
    // any other value is cut to 32 bits.
    put_u32(out, scene.target_count < 0 ? (uint32_t)records : (uint32_t)scene.target_count);
    put_floats(out, scene.clear_colour, 3);
    put_floats(out, scene.ambient_colour, 3);

    put_u32(out, (uint32_t)scene.objects.size());
    for (const KrsObject& o : scene.objects) {
        put_i32(out, o.id);
        // The file name with its terminating zero.
        put_bytes(out, o.file.c_str(), o.file.size() + 1);
    }
    put_u32(out, (uint32_t)scene.cameras.size());
    // Each camera takes 80 bytes: id, ten pose floats, three lens floats, fog flag, fog colour and
    // fog range.
    for (const KrsCamera& c : scene.cameras) {
        put_i32(out, c.id);
        put_floats(out, c.position, 3);
        put_floats(out, c.rotation, 4);
        put_floats(out, c.scale, 3);
        put_floats(out, &c.fov, 1);
        put_floats(out, &c.near_plane, 1);
        put_floats(out, &c.far_plane, 1);
        put_i32(out, c.fog_enabled);
        put_floats(out, c.fog_colour, 3);
        put_floats(out, &c.fog_start, 1);
        put_floats(out, &c.fog_end, 1);
    }
    put_u32(out, (uint32_t)scene.lights.size());
    // Each light takes 44 bytes: its id and ten floats.
    for (const KrsLight& l : scene.lights) {
        put_i32(out, l.id);
        put_floats(out, l.position, 3);
        put_floats(out, l.rotation, 4);
        put_floats(out, l.extra, 3);
    }
    put_floats(out, &scene.start_time, 1);
    put_floats(out, &scene.end_time, 1);
    put_u32(out, (uint32_t)scene.tracks.size());
    for (const KrsTrack& t : scene.tracks) {
        put_i32(out, t.target_id);
        put_i32(out, t.channel);
        put_u32(out, (uint32_t)t.keys.size());
        for (const KrsKey& k : t.keys) {
            put_floats(out, &k.time, 1);
            // No count precedes the values: a key with none is just its 4-byte time, and a length
            // that disagrees with the channel shifts every later byte.
            put_floats(out, k.values.data(), k.values.size());
        }
    }
    return out;
}

int krs_write_file(const char* path, const KrsScene& scene) {
    std::vector<uint8_t> bytes = krs_encode(scene);
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    size_t written = fwrite(bytes.data(), 1, bytes.size(), f);
    // Checked at the end, so the file is closed even after a short write.
    int closed = fclose(f);
    return written == bytes.size() && closed == 0;
}
