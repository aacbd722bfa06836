// Writes KRM0 material files, for the content generators and test fixtures.
// The layout is the one the material library reads (resources/material.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct KrmMaterial {
    float ambient[3] = {0, 0, 0};
    float diffuse[3] = {0, 0, 0};
    float specular[3] = {0, 0, 0};
    float specular_level = 0;
    float glossiness = 0;
    int32_t two_sided = 0;
    int32_t unused_flag = 0;  // stored at offset 52, never read back by the engine
    int32_t additive = 0;
    // Relative to the material's own folder; empty = no texture.
    std::string base_texture;
    std::string reflection_texture;
    std::string additive_texture;
};

// The file's bytes: 60 fixed bytes, then the three zero-terminated names.
std::vector<uint8_t> krm_encode(const KrmMaterial& material);

// Writes krm_encode(material) to `path`. 1 on success, 0 on any I/O error.
int krm_write_file(const char* path, const KrmMaterial& material);
