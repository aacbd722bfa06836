/*
 * Encodes a KrmMaterial as magic, nine colour floats, two floats and three 32-bit flags, 60 bytes
 * in all, then three zero-terminated names; krm_write_file encodes before opening, so a failed
 * open leaves nothing written.
 */
#include "tools/formats/krm_writer.h"

#include <cstdio>
#include <cstring>

// Explicit little-endian bytes, whatever the host does.
static void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
}

static void put_f32(std::vector<uint8_t>& out, float f) {
    // memcpy takes the float's bit pattern without breaking aliasing rules: 1.0f becomes
    // 0x3F800000, stored as 00 00 80 3F.
    uint32_t v;
    memcpy(&v, &f, 4);
    put_u32(out, v);
}

static void put_name(std::vector<uint8_t>& out, const std::string& name) {
    // An embedded zero would end the name early and shift the ones after it.
    size_t n = name.find('\0');
    if (n == std::string::npos) n = name.size();
    out.insert(out.end(), name.begin(), name.begin() + (std::ptrdiff_t)n);
    out.push_back(0);
}

std::vector<uint8_t> krm_encode(const KrmMaterial& m) {
    std::vector<uint8_t> out;
    // 60 fixed bytes plus each name and its terminator; a name cut at an embedded zero needs less.
    out.reserve(60 + m.base_texture.size() + m.reflection_texture.size() + m.additive_texture.size() + 3);
    for (char c : {'K', 'R', 'M', '0'}) out.push_back((uint8_t)c);
    for (float f : m.ambient) put_f32(out, f);
    for (float f : m.diffuse) put_f32(out, f);
    for (float f : m.specular) put_f32(out, f);
    put_f32(out, m.specular_level);
    put_f32(out, m.glossiness);
    // The int32 flags keep their bit pattern, so -1 is written as FF FF FF FF.
    put_u32(out, (uint32_t)m.two_sided);
    put_u32(out, (uint32_t)m.unused_flag);
    put_u32(out, (uint32_t)m.additive);
    put_name(out, m.base_texture);
    put_name(out, m.reflection_texture);
    put_name(out, m.additive_texture);
    return out;
}

int krm_write_file(const char* path, const KrmMaterial& material) {
    std::vector<uint8_t> bytes = krm_encode(material);
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    size_t written = fwrite(bytes.data(), 1, bytes.size(), f);
    // The file is closed even after a short write, and a failing close, which can lose buffered
    // bytes, also counts as failure.
    int closed = fclose(f) == 0;
    return written == bytes.size() && closed;
}
