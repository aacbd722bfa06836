// Reading KRS0 scene files and binding their tracks to the records they move.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/asset.h"
#include "resources/material.h"
#include "scene/scene.h"

// Smallest size of each record in the file, to refuse counts the rest of the
// file cannot hold before anything is allocated for them.
constexpr size_t MIN_OBJECT_RECORD = 5;  // id and an empty name
constexpr size_t CAMERA_RECORD = 4 + sizeof(SceneCamera);
constexpr size_t LIGHT_RECORD = 4 + sizeof(SceneLight);
constexpr size_t MIN_TRACK_RECORD = 12;

static size_t remaining(const MemFile* file) {
    return file->position < file->size ? (size_t)(file->size - file->position) : 0;
}

static bool read_u32(MemFile* file, uint32_t* value) { return asset_read(value, 4, 1, file) == 1; }
static bool read_i32(MemFile* file, int32_t* value) { return asset_read(value, 4, 1, file) == 1; }
// A zero-terminated name, or null when the file ends before the terminator:
// a cut-off name must not go looking for some other file.
static char* read_name(MemFile* file) {
    size_t left = remaining(file);
    if (left == 0 || !memchr(file->data + file->position, 0, left)) return nullptr;
    return asset_read_string(file);
}

static bool read_floats(MemFile* file, float* values, size_t count) {
    return asset_read(values, 4, count, file) == count;
}

// Reads a record count and makes room for that many more target entries.
// Every record takes one entry of the file's N, so a table too small for the
// records is refused rather than overrun.
static bool read_group_count(MemFile* file, Scene* scene, size_t min_record, uint32_t* count) {
    if (!read_u32(file, count) || *count > remaining(file) / min_record) return false;
    if (*count > scene->target_count - scene->targets_filled) return false;
    if (*count == 0) return true;
    size_t entries = (size_t)scene->targets_filled + *count;
    SceneTarget* grown = (SceneTarget*)realloc(scene->targets, entries * sizeof(SceneTarget));
    if (!grown) return false;
    scene->targets = grown;
    return true;
}

static void add_target(Scene* scene, int32_t id, int32_t kind, void* record) {
    scene->targets[scene->targets_filled++] = {id, kind, record};
}

static bool read_objects(IDirect3DDevice9* device, MemFile* file, const char* dir, Scene* scene) {
    uint32_t count = 0;
    if (!read_group_count(file, scene, MIN_OBJECT_RECORD, &count)) return false;
    // A loaded scene always has its objects array, even an empty one: drawing
    // tells a scene that never loaded by its absence, and a scene without
    // objects still clears and sets up its camera.
    scene->objects = (SceneObject**)calloc(count > 0 ? count : 1, sizeof(SceneObject*));
    if (!scene->objects) return false;
    scene->object_count = count;
    for (uint32_t i = 0; i < count; i++) {
        int32_t id = 0;
        if (!read_i32(file, &id)) return false;
        char* stored = read_name(file);
        if (!stored) return false;
        char composed[256];
        int n = snprintf(composed, sizeof composed, "%s%s", dir, stored);
        free(stored);
        // A cut-off name would load some other file: treat it as missing.
        if (n < 0 || n >= (int)sizeof composed) return false;
        scene->objects[i] = object_load(device, composed);
        if (!scene->objects[i]) return false;
        add_target(scene, id, TARGET_OBJECT, scene->objects[i]);
    }
    return true;
}

static bool read_cameras(MemFile* file, Scene* scene) {
    uint32_t count = 0;
    if (!read_group_count(file, scene, CAMERA_RECORD, &count)) return false;
    if (count == 0) return true;
    scene->cameras = (SceneCamera*)calloc(count, sizeof(SceneCamera));
    if (!scene->cameras) return false;
    scene->camera_count = count;
    for (uint32_t i = 0; i < count; i++) {
        int32_t id = 0;
        if (!read_i32(file, &id) || asset_read(&scene->cameras[i], sizeof(SceneCamera), 1, file) != 1) return false;
        add_target(scene, id, TARGET_CAMERA, &scene->cameras[i]);
    }
    return true;
}

static bool read_lights(MemFile* file, Scene* scene) {
    uint32_t count = 0;
    if (!read_group_count(file, scene, LIGHT_RECORD, &count)) return false;
    if (count == 0) return true;
    scene->lights = (SceneLight*)calloc(count, sizeof(SceneLight));
    if (!scene->lights) return false;
    scene->light_count = count;
    for (uint32_t i = 0; i < count; i++) {
        int32_t id = 0;
        if (!read_i32(file, &id) || asset_read(&scene->lights[i], sizeof(SceneLight), 1, file) != 1) return false;
        add_target(scene, id, TARGET_LIGHT, &scene->lights[i]);
    }
    return true;
}

// What a channel animates on each kind of record. Pairs not listed bind to
// nothing: their keys carry a time only.
static void bind_channel(const SceneTarget* entry, int32_t channel, int32_t* type, float** target) {
    *type = TRACK_NONE;
    *target = nullptr;
    switch (entry->kind) {
        case TARGET_OBJECT: {
            SceneObject* o = (SceneObject*)entry->record;
            if (channel == 0) *type = TRACK_VECTOR, *target = o->position;
            if (channel == 1) *type = TRACK_ROTATION, *target = o->rotation;
            if (channel == 4) *type = TRACK_POSE, *target = o->position;
            break;
        }
        case TARGET_CAMERA: {
            SceneCamera* c = (SceneCamera*)entry->record;
            if (channel == 0) *type = TRACK_VECTOR, *target = c->position;
            if (channel == 1) *type = TRACK_ROTATION, *target = c->rotation;
            if (channel == 4) *type = TRACK_POSE, *target = c->position;
            if (channel == 5) *type = TRACK_SCALAR, *target = &c->fov;
            if (channel == 6) *type = TRACK_SCALAR, *target = &c->fog_start;
            if (channel == 7) *type = TRACK_SCALAR, *target = &c->fog_end;
            break;
        }
        case TARGET_LIGHT: {
            SceneLight* l = (SceneLight*)entry->record;
            if (channel == 0) *type = TRACK_VECTOR, *target = l->position;
            if (channel == 4) *type = TRACK_POSE, *target = l->position;
            break;
        }
        default:
            break;
    }
}

static size_t key_value_count(int32_t type) {
    switch (type) {
        case TRACK_SCALAR:
            return 1;
        case TRACK_VECTOR:
            return 3;
        case TRACK_ROTATION:
            return 4;
        case TRACK_POSE:
            return 10;
        default:
            return 0;
    }
}

// The last entry of the table with this id. The entries no record filled all
// sit after the filled ones with id 0, so an id of 0 lands on one of them
// whenever there are any, even when a record has id 0 too.
static const SceneTarget* find_target(const Scene* scene, int32_t id) {
    static const SceneTarget spare = {0, TARGET_NONE, nullptr};
    if (id == 0 && scene->target_count > scene->targets_filled) return &spare;
    for (uint32_t i = scene->targets_filled; i-- > 0;)
        if (scene->targets[i].id == id) return &scene->targets[i];
    return nullptr;
}

static bool read_track(MemFile* file, Scene* scene, Track** out) {
    int32_t id = 0, channel = 0;
    uint32_t keys = 0;
    if (!read_i32(file, &id) || !read_i32(file, &channel) || !read_u32(file, &keys)) return false;
    const SceneTarget* entry = find_target(scene, id);
    if (!entry) {
        printf("no target! (%i)\n (only %i targets)", id, (int)scene->target_count);
        return false;
    }
    int32_t type;
    float* target;
    bind_channel(entry, channel, &type, &target);
    size_t values = key_value_count(type);
    if (keys > remaining(file) / ((1 + values) * 4)) return false;
    Track* track = track_new(type, (int32_t)keys, target);
    if (!track) return false;
    *out = track;
    for (uint32_t k = 0; k < keys; k++) {
        TrackKey key = {};
        if (!read_floats(file, &key.time, 1)) return false;
        if (values == 0) continue;
        if (!read_floats(file, key.values, values)) return false;
        track_set_key(track, (int32_t)k, &key);
    }
    return true;
}

static bool read_scene(IDirect3DDevice9* device, MemFile* file, const char* name, Scene* scene) {
    if (!read_u32(file, &scene->target_count) || !read_floats(file, scene->clear_colour, 3) ||
        !read_floats(file, scene->ambient_colour, 3))
        return false;
    char* dir = path_dir(name);
    if (!dir) return false;
    bool ok = read_objects(device, file, dir, scene);
    free(dir);
    if (!ok || !read_cameras(file, scene) || !read_lights(file, scene)) return false;
    printf("kom seg hit i hvertfall\n");

    uint32_t tracks = 0;
    if (!read_floats(file, &scene->start_time, 1) || !read_floats(file, &scene->end_time, 1) ||
        !read_u32(file, &tracks))
        return false;
    if (tracks == 0) return true;
    if (tracks > remaining(file) / MIN_TRACK_RECORD) return false;
    scene->tracks = (Track**)calloc(tracks, sizeof(Track*));
    if (!scene->tracks) return false;
    scene->track_count = tracks;
    for (uint32_t i = 0; i < tracks; i++)
        if (!read_track(file, scene, &scene->tracks[i])) return false;
    return true;
}

Scene* scene_load(IDirect3DDevice9* device, const char* name) {
    if (!name) return nullptr;
    MemFile* file = asset_open(name);
    if (!file) return nullptr;
    char magic[4];
    if (asset_read(magic, 4, 1, file) != 1 || memcmp(magic, "KRS0", 4) != 0) {
        asset_close(file);
        return nullptr;
    }
    Scene* scene = (Scene*)calloc(1, sizeof(Scene));
    bool ok = scene && read_scene(device, file, name, scene);
    asset_close(file);
    if (!ok) {
        scene_free(scene);
        return nullptr;
    }
    return scene;
}

void scene_free(Scene* scene) {
    if (!scene) return;
    for (uint32_t i = 0; i < scene->object_count; i++) object_release(scene->objects[i]);
    free(scene->objects);
    free(scene->cameras);
    free(scene->lights);
    free(scene->targets);
    for (uint32_t i = 0; i < scene->track_count; i++) track_free(scene->tracks[i]);
    free(scene->tracks);
    free(scene);
}
