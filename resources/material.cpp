/*
 * Loads material files into Direct3D 9 state blocks and keeps them in one library keyed by name.
 * On a miss, material_get grows the library and calls material_load. That reads the fixed fields,
 * loads up to three textures through the texture table and records every render and stage state
 * with record_states. material_apply replays the block and sets the surface. Textures belong to
 * the table and outlive the materials that name them.
 */
#include "resources/material.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/load_error.h"
#include "assets/path.h"
#include "assets/reader.h"
#include "resources/texture_table.h"

MaterialLibrary material_library = {nullptr, 0, 0};

// Reads the next texture name and loads it relative to the material's
// folder. An empty name leaves just the folder, which names no asset: -1. A
// texture that cannot be had is no failure of the material: its stage is
// simply not set up.
static int32_t load_texture(IDirect3DDevice9* device, Reader* reader, const char* what) {
    char* stored = reader_string(reader, what);
    char composed[PATH_NAME_SIZE];
    bool fits = stored && path_beside(composed, reader->name, stored);
    free(stored);
    int32_t id = fits ? tex_load(device, composed, 0) : -1;
    // tex_load records a load error for a missing or undecodable picture; clearing it here keeps
    // that error from being taken as a failure of the material.
    load_error_clear();
    return id;
}

// Sets up one texture stage. Colour combines the texture with the result of the earlier stages by
// colour_op, and alpha passes the earlier stages' alpha through unchanged. The COLOROP set here
// replaces the MODULATE that tex_bind sets.
static void record_stage(IDirect3DDevice9* device, int stage, int id, DWORD coord_index, DWORD colour_op) {
    DWORD s = (DWORD)stage;
    tex_bind(device, stage, id);
    device->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, coord_index);
    device->SetTextureStageState(s, D3DTSS_COLOROP, colour_op);
    device->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
}

// Everything the material needs on the device, as the calls recorded into its
// state block. Stages are packed from 0 so that a missing texture never
// leaves a disabled stage in front of a used one.
static void record_states(IDirect3DDevice9* device, Material* m) {
    if (m->additive) {
        // Additive materials are drawn without culling, and two_sided is set on the record too so
        // it agrees with the culling recorded here.
        m->two_sided = 1;
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    } else if (m->two_sided) {
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    } else {
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    }
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    if (m->additive) {
        device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    } else {
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    }

    int stage = 0;
    // With only base and reflection textures, base goes to stage 0 with MODULATE and reflection to
    // stage 1 with ADD; the loop below disables stages 2 onward. On stage 0 the current colour is
    // the lit diffuse colour, so the first texture combines with the lighting.
    if (m->additive_texture >= 0) record_stage(device, stage++, m->additive_texture, 0, D3DTOP_ADD);
    if (m->base_texture >= 0) record_stage(device, stage++, m->base_texture, 0, D3DTOP_MODULATE);
    // Coordinates for this stage come from the camera-space reflection vector, not from the
    // vertices.
    if (m->reflection_texture >= 0)
        record_stage(device, stage++, m->reflection_texture, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTOP_ADD);
    for (; stage < D3D_MAX_STAGES; stage++) {
        tex_bind(device, stage, -1);
        device->SetTextureStageState((DWORD)stage, D3DTSS_TEXCOORDINDEX, 0);
    }
}

Material* material_load(IDirect3DDevice9* device, const char* name) {
    Reader reader;
    bool opened = reader_open(&reader, name, "KRM0");
    printf("*** LOADING MATERIAL: %s\n", name);
    if (!opened) return nullptr;
    Material* m = (Material*)calloc(1, sizeof(Material));
    if (!m) {
        reader_fail(&reader, "out of memory");
        reader_close(&reader);
        return nullptr;
    }
    // calloc leaves 0, which is a valid texture id, so -1 must mark "none" explicitly.
    m->base_texture = m->reflection_texture = m->additive_texture = -1;

    // A file that ends inside the fixed fields would leave the material half
    // defined; such a file is not a material.
    float ambient[3], diffuse[3];
    // Read only to step past the int32 at byte 52, so that the additive flag is read from 56.
    int32_t unused_flag;
    bool ok =
        reader_f32(&reader, ambient, 3, "ambient colour") && reader_f32(&reader, diffuse, 3, "diffuse colour") &&
        reader_f32(&reader, m->specular_colour, 3, "specular colour") &&
        reader_f32(&reader, &m->specular_level, 1, "specular level") &&
        reader_f32(&reader, &m->glossiness, 1, "glossiness") && reader_i32(&reader, &m->two_sided, "two-sided flag") &&
        reader_i32(&reader, &unused_flag, "flag at byte 52") && reader_i32(&reader, &m->additive, "additive flag");
    if (!ok) {
        reader_close(&reader);
        free(m);
        return nullptr;
    }
    m->surface.Ambient = {ambient[0], ambient[1], ambient[2], 0.0f};
    m->surface.Diffuse = {diffuse[0], diffuse[1], diffuse[2], 0.0f};

    m->base_texture = load_texture(device, &reader, "base texture name");
    m->reflection_texture = load_texture(device, &reader, "reflection texture name");
    m->additive_texture = load_texture(device, &reader, "additive texture name");
    reader_close(&reader);

    // The calls made by record_states are captured into a block that material_apply replays with
    // one Apply.
    device->BeginStateBlock();
    record_states(device, m);
    if (FAILED(device->EndStateBlock(&m->state_block)) || !m->state_block) {
        load_error_set(name, "the device could not record its state block");
        // Here state_block is null, so material_free releases only the record; any textures loaded
        // above stay in the table.
        material_free(m);
        return nullptr;
    }
    return m;
}

Material* material_get(IDirect3DDevice9* device, const char* name) {
    if (!name || !name[0]) return nullptr;
    MaterialLibrary& lib = material_library;
    for (int32_t i = 0; i < lib.count; i++)
        if (strcmp(lib.entries[i].name, name) == 0) return lib.entries[i].material;

    // Allocated on first use with 64 entries and doubled when full; if memory runs out, null is
    // returned and nothing is added.
    if (!lib.entries) {
        lib.entries = (MaterialEntry*)malloc(64 * sizeof(MaterialEntry));
        if (!lib.entries) return nullptr;
        lib.capacity = 64;
        lib.count = 0;
    }
    if (lib.count >= lib.capacity) {
        MaterialEntry* entries = (MaterialEntry*)realloc(lib.entries, (size_t)lib.capacity * 2 * sizeof(MaterialEntry));
        if (!entries) return nullptr;
        lib.entries = entries;
        lib.capacity *= 2;
    }
    // The name is copied before loading, so a failed copy returns before any material is made.
    char* copy = strdup(name);
    if (!copy) return nullptr;
    Material* m = material_load(device, name);
    // The entry is stored even when m is null, and that null entry is what the lookup above
    // returns on later requests.
    lib.entries[lib.count].material = m;
    lib.entries[lib.count].name = copy;
    lib.count++;
    return m;
}

void material_apply(IDirect3DDevice9* device, Material* m) {
    if (!m) return;
    // Specular is recomputed on each apply: colour (1, 0.5, 0) with level 2 gives (2, 1, 0).
    if (m->state_block) m->state_block->Apply();
    m->surface.Specular = {m->specular_colour[0] * m->specular_level, m->specular_colour[1] * m->specular_level,
                           m->specular_colour[2] * m->specular_level, 0.0f};
    m->surface.Power = m->glossiness;
    device->SetMaterial(&m->surface);
}

void material_free(Material* m) {
    if (!m) return;
    if (m->state_block) m->state_block->Release();
    free(m);
}

// material_free ignores null, so entries whose load failed are handled too. After the reset, the
// next material_get starts a fresh 64-entry library.
void materials_release_all() {
    MaterialLibrary& lib = material_library;
    for (int32_t i = 0; i < lib.count; i++) {
        material_free(lib.entries[i].material);
        free(lib.entries[i].name);
    }
    free(lib.entries);
    lib.entries = nullptr;
    lib.capacity = 0;
    lib.count = 0;
}
