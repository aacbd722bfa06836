// Materials from KRM0 files, each turned at load into a recorded state block
// plus a D3DMATERIAL9, so drawing a subset costs one Apply and one
// SetMaterial. All materials live in one library keyed by asset name: every
// object naming the same file shares one Material.
//
// KRM0, little-endian, packed:
//   0  "KRM0"
//   4  ambient r, g, b      (float32 x 3)
//   16 diffuse r, g, b      (float32 x 3)
//   28 specular r, g, b     (float32 x 3)
//   40 specular level       (float32)
//   44 glossiness           (float32)
//   48 two-sided            (int32)
//   52 a flag we read past  (int32)
//   56 additive             (int32)
//   60 base, reflection, additive texture names (zero-terminated, relative
//      to the material's folder; empty = none)
#pragma once

#include <cstdint>

#include "platform/d3d9.h"

struct Material {
    int32_t two_sided;         // nonzero: no back-face culling (forced on for additive)
    int32_t additive;          // nonzero: blended ONE/ONE without depth writes, second pass
    float specular_colour[3];  // r, g, b before scaling
    float specular_level;      // factor on specular_colour
    float glossiness;          // specular power
    int32_t base_texture;      // texture ids, -1 for none
    int32_t reflection_texture;
    int32_t additive_texture;
    D3DMATERIAL9 surface;               // Diffuse/Ambient from the file; Specular and Power set on apply
    IDirect3DStateBlock9* state_block;  // owned
};

struct MaterialEntry {
    Material* material;  // null when the file could not be loaded (remembered)
    char* name;          // strdup'd
};

struct MaterialLibrary {
    MaterialEntry* entries;  // null until the first entry and after materials_release_all
    int32_t capacity;        // 64 at first, doubled when full
    int32_t count;
};

// The one library; change it only through the functions below.
extern MaterialLibrary material_library;

// The shared material of asset `name`, loading it on first request. A name
// that failed once answers null from then on without another attempt or
// message. The empty name answers null and records nothing.
Material* material_get(IDirect3DDevice9* device, const char* name);

// Reads one KRM0 file (printing "*** LOADING MATERIAL: <name>") and records
// its state block. A new Material or null. material_get is the way in.
Material* material_load(IDirect3DDevice9* device, const char* name);

// Applies the state block, then SetMaterial with Specular = specular_colour x
// specular_level and Power = glossiness. Null does nothing.
void material_apply(IDirect3DDevice9* device, Material* material);

// Releases the state block and the record; the textures stay in the table.
void material_free(Material* material);

void materials_release_all();
