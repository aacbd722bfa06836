#include "scene/object.h"

#include <cstdlib>
#include <cstring>

#include "assets/load_error.h"
#include "assets/path.h"
#include "assets/reader.h"
#include "resources/material.h"

// The material named by a subset, relative to the object's folder. A name too
// long for an asset name gets no material rather than some other file's. A
// material that cannot be had is no failure of the object.
static Material* subset_material(IDirect3DDevice9* device, const char* object_name, const char* stored) {
    char composed[PATH_NAME_SIZE];
    Material* material = path_beside(composed, object_name, stored) ? material_get(device, composed) : nullptr;
    load_error_clear();
    return material;
}

// Reads one subset record into `subset`. The indices go straight into the
// new index buffer and are checked there: an index past the last vertex would
// have the device read outside the vertex buffer, so such a file is refused.
static bool read_subset(IDirect3DDevice9* device, Reader* reader, uint32_t vertex_count, Subset* subset) {
    char* stored = reader_string(reader, "subset's material name");
    if (!stored) return false;
    subset->material = subset_material(device, reader->name, stored);
    free(stored);

    uint32_t triangles = 0;
    if (!reader_count(reader, &triangles, 6, "triangle count")) return false;
    subset->triangle_count = triangles;
    UINT bytes = triangles * 6;
    if (FAILED(device->CreateIndexBuffer(bytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &subset->index_buffer, nullptr)) ||
        !subset->index_buffer)
        return reader_fail(reader, "the device refused an index buffer of %u bytes", bytes);
    void* locked = nullptr;
    if (subset->index_buffer->Lock(0, 0, &locked, 0) != D3D_OK || !locked)
        return reader_fail(reader, "the device could not lock an index buffer");
    bool ok = reader_bytes(reader, locked, bytes, "triangle indices");
    const uint16_t* indices = (const uint16_t*)locked;
    for (size_t i = 0; ok && i < (size_t)triangles * 3; i++)
        if (indices[i] >= vertex_count)
            ok = reader_fail(reader, "triangle %zu uses vertex %u of %u", i / 3, indices[i], vertex_count);
    subset->index_buffer->Unlock();
    return ok;
}

static bool read_body(IDirect3DDevice9* device, Reader* reader, SceneObject* object) {
    float pose[10];
    if (!reader_f32(reader, pose, 10, "pose") ||
        !reader_count(reader, &object->vertex_count, OBJECT_VERTEX_SIZE, "vertex count"))
        return false;
    memcpy(object->position, pose, 12);
    memcpy(object->rotation, pose + 3, 16);
    memcpy(object->scale, pose + 7, 12);
    uint32_t v = object->vertex_count;
    if (v == 0) return true;

    // The vertices stay where they are in the file until the buffer is made.
    const uint8_t* vertices = reader_take(reader, (size_t)v * OBJECT_VERTEX_SIZE, "vertices");
    // Per-frame positions: only their presence matters (a dynamic buffer).
    if (!vertices || !reader_count(reader, &object->frame_count, (size_t)v * 12, "frame count") ||
        !reader_take(reader, (size_t)object->frame_count * v * 12, "frame positions"))
        return false;

    uint32_t subsets = 0;
    // A subset record is at least an empty name and a triangle count.
    if (!reader_count(reader, &subsets, 5, "subset count")) return false;
    if (subsets > 0) {
        object->subsets = (Subset*)calloc(subsets, sizeof(Subset));
        if (!object->subsets) return reader_fail(reader, "out of memory for %u subsets", subsets);
        object->subset_count = subsets;
        for (uint32_t i = 0; i < subsets; i++)
            if (!read_subset(device, reader, v, &object->subsets[i])) return false;
    }

    bool dynamic = object->frame_count > 0;
    if (FAILED(device->CreateVertexBuffer(v * OBJECT_VERTEX_SIZE, dynamic ? D3DUSAGE_DYNAMIC : 0, OBJECT_FVF,
                                          dynamic ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &object->vertex_buffer,
                                          nullptr)) ||
        !object->vertex_buffer)
        return reader_fail(reader, "the device refused a vertex buffer for %u vertices", v);
    void* locked = nullptr;
    if (object->vertex_buffer->Lock(0, 0, &locked, 0) != D3D_OK || !locked)
        return reader_fail(reader, "the device could not lock a vertex buffer");
    memcpy(locked, vertices, (size_t)v * OBJECT_VERTEX_SIZE);
    object->vertex_buffer->Unlock();
    return true;
}

SceneObject* object_load(IDirect3DDevice9* device, const char* name) {
    if (!name || !device) return nullptr;
    Reader reader;
    if (!reader_open(&reader, name, "KRO0")) return nullptr;
    SceneObject* object = (SceneObject*)calloc(1, sizeof(SceneObject));
    bool ok = object ? read_body(device, &reader, object) : reader_fail(&reader, "out of memory");
    reader_close(&reader);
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
