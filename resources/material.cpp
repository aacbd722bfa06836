#include "resources/material.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/asset.h"
#include "resources/texture_table.h"

MaterialLibrary material_library = {nullptr, 0, 0};

char* path_dir(const char* name) {
    size_t n = strlen(name);
    while (n > 0 && name[n - 1] != '/' && name[n - 1] != '\\') n--;
    char* dir = (char*)malloc(n + 1);
    if (!dir) return nullptr;
    memcpy(dir, name, n);
    dir[n] = 0;
    return dir;
}

// Reads the next texture name and loads it relative to the material's folder.
// An empty name leaves just the folder, which names no asset: -1.
static int32_t load_texture(IDirect3DDevice9* device, MemFile* file, const char* dir) {
    char* name = asset_read_string(file);
    if (!name) return -1;
    char composed[256];
    int n = snprintf(composed, sizeof composed, "%s%s", dir, name);
    free(name);
    // A cut-off name would ask the store for some other file.
    if (n < 0 || n >= (int)sizeof composed) return -1;
    return tex_load(device, composed, 0);
}

static int read_i32(MemFile* file, int32_t* value) { return asset_read(value, 4, 1, file) == 1; }

static int read_f32(MemFile* file, float* values, size_t count) { return asset_read(values, 4, count, file) == count; }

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
    if (m->additive_texture >= 0) record_stage(device, stage++, m->additive_texture, 0, D3DTOP_ADD);
    if (m->base_texture >= 0) record_stage(device, stage++, m->base_texture, 0, D3DTOP_MODULATE);
    if (m->reflection_texture >= 0)
        record_stage(device, stage++, m->reflection_texture, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTOP_ADD);
    for (; stage < D3D_MAX_STAGES; stage++) {
        tex_bind(device, stage, -1);
        device->SetTextureStageState((DWORD)stage, D3DTSS_TEXCOORDINDEX, 0);
    }
}

Material* material_load(IDirect3DDevice9* device, const char* name) {
    MemFile* file = asset_open(name);
    printf("*** LOADING MATERIAL: %s\n", name);
    if (!file) return nullptr;

    char magic[4];
    if (asset_read(magic, 4, 1, file) != 1 || memcmp(magic, "KRM0", 4) != 0) {
        asset_close(file);
        return nullptr;
    }
    Material* m = (Material*)calloc(1, sizeof(Material));
    if (!m) {
        asset_close(file);
        return nullptr;
    }
    m->base_texture = m->reflection_texture = m->additive_texture = -1;

    // A file that ends inside the fixed fields would leave the material half
    // defined; such a file is not a material.
    float ambient[3], diffuse[3];
    int32_t unused_flag;
    int ok = read_f32(file, ambient, 3) && read_f32(file, diffuse, 3) && read_f32(file, m->specular_colour, 3) &&
             read_f32(file, &m->specular_level, 1) && read_f32(file, &m->glossiness, 1) &&
             read_i32(file, &m->two_sided) && read_i32(file, &unused_flag) && read_i32(file, &m->additive);
    char* dir = ok ? path_dir(name) : nullptr;
    if (!dir) {
        asset_close(file);
        free(m);
        return nullptr;
    }
    m->surface.Ambient = {ambient[0], ambient[1], ambient[2], 0.0f};
    m->surface.Diffuse = {diffuse[0], diffuse[1], diffuse[2], 0.0f};

    m->base_texture = load_texture(device, file, dir);
    m->reflection_texture = load_texture(device, file, dir);
    m->additive_texture = load_texture(device, file, dir);
    asset_close(file);
    free(dir);

    device->BeginStateBlock();
    record_states(device, m);
    if (FAILED(device->EndStateBlock(&m->state_block)) || !m->state_block) {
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
    char* copy = strdup(name);
    if (!copy) return nullptr;
    Material* m = material_load(device, name);
    lib.entries[lib.count].material = m;
    lib.entries[lib.count].name = copy;
    lib.count++;
    return m;
}

void material_apply(IDirect3DDevice9* device, Material* m) {
    if (!m) return;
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
