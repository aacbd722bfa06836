#include "resources/texture_table.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "assets/asset.h"
#include "assets/load_error.h"
#include "platform/d3dx.h"
#include "platform/d3dx_image.h"
#include "platform/render_scale.h"
#include "platform/screen.h"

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

int tex_picture_scale(int render_scale) {
    // The set drawn at least as finely as the device renders: the one the
    // content tools made for the scale or the next finer.
    if (render_scale <= 1) return 1;
    for (int set : TEX_PICTURE_SCALES)
        if (set >= render_scale) return set;
    return TEX_PICTURE_SCALES[std::size(TEX_PICTURE_SCALES) - 1];
}

void tex_picture_name(const char* name, int picture_scale, char* out, size_t size) {
    if (picture_scale <= 1) snprintf(out, size, "%s", name);
    else snprintf(out, size, "@%dx/%s", picture_scale, name);
}

// A picture read and decoded, sized for its variant (a screen image is one
// level covering the screen, anything else keeps its size with a full
// chain), or why not. Touches no device, no table and no load error, so any
// thread may make one.
struct Prepared {
    bool found = false;
    HRESULT result = E_FAIL;
    TextureImage image{};
    char source[256] = "";  // the asset read: the name, or its name in a finer set
    char reason[160] = "";  // the decoder's, when it refused the picture
};

// The picture for a device rendering at `render_scale`: from the finest set
// drawn for that scale or below it that has the picture, down to the show's
// own.
static MemFile* open_picture(const char* name, int render_scale, Prepared* p, int* picture_scale) {
    const int want = tex_picture_scale(render_scale);
    for (int i = (int)std::size(TEX_PICTURE_SCALES) - 1; i >= 0; i--) {
        const int set = TEX_PICTURE_SCALES[i];
        if (set > want) continue;
        tex_picture_name(name, set, p->source, sizeof p->source);
        if (MemFile* file = asset_open(p->source)) {
            *picture_scale = set;
            return file;
        }
    }
    snprintf(p->source, sizeof p->source, "%s", name);
    return nullptr;
}

static void prepare(const char* name, int screen_image, int render_scale, Prepared* p) {
    int set = 1;
    MemFile* file = open_picture(name, render_scale, p, &set);
    p->found = file != nullptr;
    if (!file) return;
    // A screen image covers the screen at the picture's resolution, with no
    // more pixels than the device draws there.
    const int k = set < render_scale ? set : render_scale;
    p->result = screen_image ? texture_image_prepare(file->data, (size_t)file->size, SCREEN_WIDTH * k,
                                                     SCREEN_HEIGHT * k, 1, D3DFMT_UNKNOWN, 0, &p->image)
                             : texture_image_prepare(file->data, (size_t)file->size, D3DX_DEFAULT, D3DX_DEFAULT,
                                                     D3DX_DEFAULT, D3DFMT_UNKNOWN, 0, &p->image);
    if (FAILED(p->result)) snprintf(p->reason, sizeof p->reason, "%s", image_failure());
    asset_close(file);
}

// On the device thread: the prepared picture's texture appended under
// `name` (the table has room), or -1 with the load error saying why.
static int append(IDirect3DDevice9* device, const char* name, int screen_image, const Prepared& p) {
    load_error_clear();
    if (!p.found) {
        load_error_set(name, "not found in data.dat or under data/");
        return -1;
    }
    IDirect3DTexture9* texture = nullptr;
    HRESULT hr = p.result;
    if (SUCCEEDED(hr))
        hr = texture_image_create(device, p.image, 0, screen_image ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &texture);
    if (FAILED(hr) || !texture) {
        load_error_set(p.source, "%s", p.reason[0] ? p.reason : "the device could not make a texture of it");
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

int tex_load(IDirect3DDevice9* device, const char* name, int screen_image) {
    if (!name || !name[0]) return -1;
    int id = find(name);
    if (id >= 0) return id;
    if (!grow()) return -1;
    Prepared p;
    prepare(name, screen_image, render_scale_of(device), &p);
    id = append(device, name, screen_image, p);
    texture_image_free(&p.image);
    return id;
}

// The pictures of one list: any thread claims the next one to prepare; the
// device thread appends them in list order as they come ready.
struct TexLoader {
    // At most this many pictures wait for their texture, so the decoded
    // pixels of the whole list never pile up in memory at once.
    static constexpr int AHEAD = 4;

    IDirect3DDevice9* device;
    const TexRequest* requests;
    int* ids;
    int count;
    int render_scale;
    std::vector<Prepared> pictures;
    std::vector<char> ready;
    std::vector<std::thread> helpers;
    int next = 0;      // the next picture to claim
    int appended = 0;  // pictures the device thread is done with
    bool failed = false;
    std::mutex lock;
    std::condition_variable changed;

    // Prepares the next unclaimed picture; false when none is left (or, not
    // waiting, when none may be claimed yet).
    bool prepare_next(bool wait) {
        int i;
        {
            std::unique_lock<std::mutex> hold(lock);
            if (wait) changed.wait(hold, [&] { return next >= count || next < appended + AHEAD; });
            if (next >= count || next >= appended + AHEAD) return false;
            i = next++;
        }
        const TexRequest& r = requests[i];
        // Names the table may already hold are looked up on the device
        // thread; preparing them anyway costs only time.
        if (r.name && r.name[0]) prepare(r.name, r.screen_image, render_scale, &pictures[i]);
        {
            std::lock_guard<std::mutex> hold(lock);
            ready[i] = 1;
        }
        changed.notify_all();
        return true;
    }

    bool is_ready(int i) {
        std::lock_guard<std::mutex> hold(lock);
        return ready[i] != 0;
    }
};

TexLoader* tex_loader_start(IDirect3DDevice9* device, const TexRequest* requests, int count, int* ids) {
    auto* l = new TexLoader;
    l->device = device;
    l->requests = requests;
    l->ids = ids;
    l->count = count > 0 ? count : 0;
    l->render_scale = render_scale_of(device);
    l->pictures.resize(l->count);
    l->ready.assign(l->count, 0);
    for (int i = 0; i < l->count; i++) ids[i] = -1;
    unsigned cores = std::thread::hardware_concurrency();
    int helpers = (int)std::min(cores > 1 ? cores - 1 : 1u, 3u);
    for (int h = 0; h < helpers && l->count > 0; h++)
        l->helpers.emplace_back([l] {
            while (l->prepare_next(true)) {}
        });
    return l;
}

int tex_loader_make(TexLoader* l, int until, int wait) {
    if (until > l->count) until = l->count;
    while (!l->failed && l->appended < until) {
        int i = l->appended;
        // Waiting, this thread helps with the decoding until the picture is
        // ready; not waiting, it leaves the decoding to the helpers.
        while (!l->is_ready(i)) {
            if (!wait) return l->appended;
            if (!l->prepare_next(false)) {
                std::unique_lock<std::mutex> hold(l->lock);
                l->changed.wait(hold, [&] { return l->ready[i] != 0; });
            }
        }
        const TexRequest& r = l->requests[i];
        int id = r.name && r.name[0] ? find(r.name) : -1;
        if (id < 0 && r.name && r.name[0] && grow()) id = append(l->device, r.name, r.screen_image, l->pictures[i]);
        texture_image_free(&l->pictures[i].image);
        l->ids[i] = id;
        std::lock_guard<std::mutex> hold(l->lock);
        if (id < 0) {
            l->failed = true;
            l->next = l->count;  // nothing more is claimed
        } else {
            l->appended = i + 1;
        }
        l->changed.notify_all();
    }
    return l->appended;
}

int tex_loader_failed(const TexLoader* l) { return l && l->failed; }

int tex_loader_finish(TexLoader* l) {
    if (!l) return 0;
    {
        std::lock_guard<std::mutex> hold(l->lock);
        l->next = l->count;  // what is not claimed yet never will be
    }
    l->changed.notify_all();
    for (std::thread& t : l->helpers) t.join();
    for (Prepared& p : l->pictures) texture_image_free(&p.image);  // what was made ahead of a failure
    int loaded = l->appended;
    delete l;
    return loaded;
}

int tex_load_list(IDirect3DDevice9* device, const TexRequest* requests, int count, int* ids) {
    if (count <= 0) return 0;
    TexLoader* l = tex_loader_start(device, requests, count, ids);
    tex_loader_make(l, count, 1);
    return tex_loader_finish(l);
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
