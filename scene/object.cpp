#include "scene/object.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/asset.h"
#include "resources/material.h"

static size_t remaining(const MemFile* file) {
    return file->position < file->size ? (size_t)(file->size - file->position) : 0;
}

static bool read_u32(MemFile* file, uint32_t* value) { return asset_read(value, 4, 1, file) == 1; }

// A zero-terminated name, or null when the file ends before the terminator:
// a cut-off name must not go looking for some other file.
static char* read_name(MemFile* file) {
    size_t left = remaining(file);
    if (left == 0 || !memchr(file->data + file->position, 0, left)) return nullptr;
    return asset_read_string(file);
}

// The material named by a subset, relative to the object's folder. A name too
// long for an asset name gets no material rather than some other file's.
static Material* subset_material(IDirect3DDevice9* device, const char* dir, const char* stored) {
    char composed[256];
    int n = snprintf(composed, sizeof composed, "%s%s", dir, stored);
    if (n < 0 || n >= (int)sizeof composed) return nullptr;
    return material_get(device, composed);
}

// Reads one subset record into `subset`. The indices go straight into the
// new index buffer and are checked there: an index past the last vertex would
// have the device read outside the vertex buffer, so such a file is refused.
static bool read_subset(IDirect3DDevice9* device, MemFile* file, const char* dir, uint32_t vertex_count,
                        Subset* subset) {
    char* stored = read_name(file);
    if (!stored) return false;
    subset->material = subset_material(device, dir, stored);
    free(stored);

    uint32_t triangles = 0;
    if (!read_u32(file, &triangles) || triangles > remaining(file) / 6) return false;
    subset->triangle_count = triangles;
    UINT bytes = triangles * 6;
    if (FAILED(device->CreateIndexBuffer(bytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &subset->index_buffer, nullptr)) ||
        !subset->index_buffer)
        return false;
    void* locked = nullptr;
    if (subset->index_buffer->Lock(0, 0, &locked, 0) != D3D_OK || !locked) return false;
    bool ok = asset_read(locked, 2, (size_t)triangles * 3, file) == (size_t)triangles * 3;
    const uint16_t* indices = (const uint16_t*)locked;
    for (size_t i = 0; ok && i < (size_t)triangles * 3; i++) ok = indices[i] < vertex_count;
    subset->index_buffer->Unlock();
    return ok;
}

static bool read_body(IDirect3DDevice9* device, MemFile* file, const char* name, SceneObject* object) {
    float pose[10];
    if (asset_read(pose, 4, 10, file) != 10 || !read_u32(file, &object->vertex_count)) return false;
    memcpy(object->position, pose, 12);
    memcpy(object->rotation, pose + 3, 16);
    memcpy(object->scale, pose + 7, 12);
    uint32_t v = object->vertex_count;
    if (v == 0) return true;

    // The vertices stay where they are in the file until the buffer is made.
    if (v > remaining(file) / OBJECT_VERTEX_SIZE) return false;
    const uint8_t* vertices = file->data + file->position;
    asset_seek(file, (int64_t)v * OBJECT_VERTEX_SIZE, 1);

    // Per-frame positions: only their presence matters (a dynamic buffer).
    if (!read_u32(file, &object->frame_count)) return false;
    if (object->frame_count > remaining(file) / ((size_t)v * 12)) return false;
    asset_seek(file, (int64_t)object->frame_count * v * 12, 1);

    uint32_t subsets = 0;
    // A subset record is at least an empty name and a triangle count.
    if (!read_u32(file, &subsets) || subsets > remaining(file) / 5) return false;
    if (subsets > 0) {
        object->subsets = (Subset*)calloc(subsets, sizeof(Subset));
        if (!object->subsets) return false;
        object->subset_count = subsets;
        char* dir = path_dir(name);
        if (!dir) return false;
        bool ok = true;
        for (uint32_t i = 0; ok && i < subsets; i++) ok = read_subset(device, file, dir, v, &object->subsets[i]);
        free(dir);
        if (!ok) return false;
    }

    bool dynamic = object->frame_count > 0;
    if (FAILED(device->CreateVertexBuffer(v * OBJECT_VERTEX_SIZE, dynamic ? D3DUSAGE_DYNAMIC : 0, OBJECT_FVF,
                                          dynamic ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &object->vertex_buffer,
                                          nullptr)) ||
        !object->vertex_buffer)
        return false;
    void* locked = nullptr;
    if (object->vertex_buffer->Lock(0, 0, &locked, 0) != D3D_OK || !locked) return false;
    memcpy(locked, vertices, (size_t)v * OBJECT_VERTEX_SIZE);
    object->vertex_buffer->Unlock();
    return true;
}

SceneObject* object_load(IDirect3DDevice9* device, const char* name) {
    if (!name || !device) return nullptr;
    MemFile* file = asset_open(name);
    if (!file) return nullptr;
    char magic[4];
    if (asset_read(magic, 4, 1, file) != 1 || memcmp(magic, "KRO0", 4) != 0) {
        asset_close(file);
        return nullptr;
    }
    SceneObject* object = (SceneObject*)calloc(1, sizeof(SceneObject));
    bool ok = object && read_body(device, file, name, object);
    asset_close(file);
    if (!ok) {
        object_release(object);
        return nullptr;
    }
    object_update_world(object);
    return object;
}

void object_update_world(SceneObject* object) {
    Mat4 t, r, s;
    mat4_translation(&t, object->position[0], object->position[1], object->position[2]);
    mat4_rotation_quaternion(&r, object->rotation[0], object->rotation[1], object->rotation[2], object->rotation[3]);
    mat4_scaling(&s, object->scale[0], object->scale[1], object->scale[2]);
    mat4_identity(&object->world);
    mat4_multiply(&object->world, &object->world, &t);
    mat4_multiply(&object->world, &object->world, &r);
    mat4_multiply(&object->world, &object->world, &s);
}

void object_draw(IDirect3DDevice9* device, SceneObject* object, int pass) {
    if (!device || !object) return;
    device->SetTransform(D3DTS_WORLD, &object->world);
    device->SetStreamSource(0, object->vertex_buffer, 0, OBJECT_VERTEX_SIZE);
    device->SetFVF(OBJECT_FVF);
    for (uint32_t i = 0; i < object->subset_count; i++) {
        Subset* subset = &object->subsets[i];
        if (subset->material) {
            // Compared as an integer: a flag other than 0 or 1 is drawn in neither pass.
            if (subset->material->additive != pass) continue;
            material_apply(device, subset->material);
        } else if (pass != 0) {
            continue;
        }
        device->SetIndices(subset->index_buffer);
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, object->vertex_count, 0, subset->triangle_count);
    }
}

void object_release(SceneObject* object) {
    if (!object) return;
    if (object->vertex_buffer) object->vertex_buffer->Release();
    for (uint32_t i = 0; i < object->subset_count; i++)
        if (object->subsets[i].index_buffer) object->subsets[i].index_buffer->Release();
    free(object->subsets);
    free(object);
}
