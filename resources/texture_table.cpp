#include "resources/texture_table.h"

#include <cstdlib>
#include <cstring>

#include "assets/reader.h"
#include "platform/d3dx.h"
#include "platform/d3dx_image.h"

TextureTable texture_table = {nullptr, 0, 0};

// Makes room for one more entry. 0 when memory runs out; the table is then
// left exactly as it was, so every id handed out so far stays valid.
static int grow() {
    TextureTable& t = texture_table;
    if (!t.entries) {
        t.entries = (TextureEntry*)malloc(16 * sizeof(TextureEntry));
        if (!t.entries) return 0;
        t.capacity = 16;
        t.count = 0;
    }
    if (t.count >= t.capacity) {
        int32_t capacity = t.capacity * 2;
        TextureEntry* entries = (TextureEntry*)realloc(t.entries, (size_t)capacity * sizeof(TextureEntry));
        if (!entries) return 0;
        t.entries = entries;
        t.capacity = capacity;
    }
    return 1;
}

static int find(const char* name) {
    for (int32_t i = 0; i < texture_table.count; i++)
        if (strcmp(texture_table.entries[i].name, name) == 0) return i;
    return -1;
}

int tex_load(IDirect3DDevice9* device, const char* name, int screen_image) {
    if (!name || !name[0]) return -1;
    int id = find(name);
    if (id >= 0) return id;
    if (!grow()) return -1;

    Reader reader;
    if (!reader_open(&reader, name, "")) return -1;
    MemFile* file = reader.file;
    IDirect3DTexture9* texture = nullptr;
    HRESULT hr;
    if (screen_image)
        hr = D3DXCreateTextureFromFileInMemoryEx(device, file->data, (UINT)file->size, 640, 480, 1, 0, D3DFMT_UNKNOWN,
                                                 D3DPOOL_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                 &texture);
    else hr = D3DXCreateTextureFromFileInMemory(device, file->data, (UINT)file->size, &texture);
    reader_close(&reader);
    if (FAILED(hr) || !texture) {
        reader_fail(&reader, "%s", image_failure()[0] ? image_failure() : "the device could not make a texture of it");
        return -1;
    }

    char* copy = strdup(name);
    if (!copy) {
        texture->Release();
        return -1;
    }
    TextureEntry& e = texture_table.entries[texture_table.count];
    e.texture = texture;
    e.name = copy;
    return texture_table.count++;
}

int tex_register(IDirect3DDevice9*, const char* name, IDirect3DTexture9* texture) {
    if (!name || !name[0]) return -1;
    int id = find(name);
    if (id >= 0) return id;
    // A null texture would break the rule that every entry can be bound.
    if (!texture || !grow()) return -1;
    char* copy = strdup(name);
    if (!copy) return -1;
    TextureEntry& e = texture_table.entries[texture_table.count];
    e.texture = texture;
    e.name = copy;
    return texture_table.count++;
}

void tex_bind(IDirect3DDevice9* device, int stage, int id) {
    if (id >= 0 && id < texture_table.count) {
        device->SetTexture((DWORD)stage, texture_table.entries[id].texture);
        device->SetTextureStageState((DWORD)stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState((DWORD)stage, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    } else if (id == -1) {
        device->SetTexture((DWORD)stage, nullptr);
        device->SetTextureStageState((DWORD)stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device->SetTextureStageState((DWORD)stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
}

void tex_release_all() {
    TextureTable& t = texture_table;
    for (int32_t i = 0; i < t.count; i++) {
        t.entries[i].texture->Release();
        free(t.entries[i].name);
    }
    free(t.entries);
    t.entries = nullptr;
    t.capacity = 0;
    t.count = 0;
}

IDirect3DTexture9* tex_get(int id) {
    if (id < 0 || id >= texture_table.count) return nullptr;
    return texture_table.entries[id].texture;
}

int tex_count() { return texture_table.count; }
