// Every texture of the show lives in one table and is referred to by its
// index, the texture id. The asset name is the key: a later tex_load of a
// name that is already present returns the existing id and loads nothing, so
// start-up can register live textures (render targets, the video) under image
// names before the scenes load, and materials naming those images pick up the
// live texture. -1 means "no texture" everywhere.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/d3d9.h"

struct TextureEntry {
    IDirect3DTexture9* texture;  // the table holds one reference
    char* name;                  // strdup'd, owned by the entry
};

struct TextureTable {
    TextureEntry* entries;  // null until the first entry and after tex_release_all
    int32_t capacity;       // 16 at first, doubled when full
    int32_t count;          // ids are 0 .. count - 1
};

// The one table. Read it if you must (tests look at the capacity); change it
// only through the functions below.
extern TextureTable texture_table;

// Loads the image asset `name` into a new entry, or returns the id already
// held under that name. screen_image != 0 makes a single-level 640 x 480
// texture for a full-screen picture; 0 keeps the image's size with a full
// mip chain. -1 for an empty name, a missing asset or an undecodable image.
// On a device that renders at a multiple of the picture (render_scale.h)
// the picture comes from the set drawn for that scale where the content
// has it (see tex_picture_name), else from the finest set below it and at
// last the show's own; a screen image then has that many times the pixels.
// The entry keeps the name asked for.
int tex_load(IDirect3DDevice9* device, const char* name, int screen_image);

// The scales the content tools draw the pictures at, the show's own first.
constexpr int TEX_PICTURE_SCALES[] = {1, 2, 4};
// The set a device rendering at `render_scale` looks in first: the smallest
// drawn at least that finely (the finest there is beyond it).
int tex_picture_scale(int render_scale);
// The asset name of picture `name` in the set drawn at `picture_scale`:
// "@2x/cred_0.png", "@4x/korridor/plating.jpg"; the name itself at 1.
void tex_picture_name(const char* name, int picture_scale, char* out, size_t size);

// One picture of a list for tex_load_list.
struct TexRequest {
    const char* name;
    int screen_image;
};

// tex_load for each request in list order until one fails, ids into `ids`
// (-1 for the one that failed and every one after it, which are not
// loaded): the table and the load error end exactly as after those calls one
// by one, stopping at the first -1. Returns how many loaded. The pictures are
// read and decoded on every core meanwhile; textures are made on this
// thread.
int tex_load_list(IDirect3DDevice9* device, const TexRequest* requests, int count, int* ids);

// The same list loaded a piece at a time, so a caller can go on with other
// work while the pictures decode: start hands the decoding to helper threads
// (every id -1 until its texture is made); make turns the pictures into
// textures on the device thread, in list order, up to `until` of them (or,
// with `wait` 0, as far as they are decoded by now) and returns how many are
// made; finish stops the helpers and returns the same count. The requests and
// ids must live until finish. After a failure (failed says so) nothing more is
// made and the load error says why, as with tex_load_list.
struct TexLoader;
TexLoader* tex_loader_start(IDirect3DDevice9* device, const TexRequest* requests, int count, int* ids);
int tex_loader_make(TexLoader* loader, int until, int wait);
int tex_loader_failed(const TexLoader* loader);
int tex_loader_finish(TexLoader* loader);

// Enters a texture made elsewhere under `name`; the table takes over the
// caller's reference. If the name is already taken, returns that id and the
// texture passed in stays the caller's. -1 for an empty name (or no memory).
// `device` is not used.
int tex_register(IDirect3DDevice9* device, const char* name, IDirect3DTexture9* texture);

// id in the table: the texture on `stage` with colour and alpha MODULATE.
// -1: no texture, colour and alpha DISABLE. Any other id: nothing at all.
// The stage's arguments are left as they are.
void tex_bind(IDirect3DDevice9* device, int stage, int id);

// Releases every texture and name and empties the table.
void tex_release_all();

// The texture under `id` (no reference added: the table keeps owning it), or
// null for an id outside the table. For effects that need the object itself,
// e.g. to set a render target or lock the video's texture.
IDirect3DTexture9* tex_get(int id);

// Number of entries; ids run from 0 to tex_count() - 1.
int tex_count();
