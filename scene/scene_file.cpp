// Reading KRS0 scene files and binding their tracks to the records they move.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/path.h"
#include "assets/reader.h"
#include "scene/scene.h"

// Smallest size of each record in the file, to refuse counts the rest of the
// file cannot hold before anything is allocated for them.
constexpr size_t MIN_OBJECT_RECORD = 5;  // id and an empty name
constexpr size_t CAMERA_RECORD = 4 + sizeof(SceneCamera);
constexpr size_t LIGHT_RECORD = 4 + sizeof(SceneLight);
constexpr size_t MIN_TRACK_RECORD = 12;

// Reads a record count and makes room for that many more target entries.
// Every record takes one entry of the file's N, so a table too small for the
// records is refused rather than overrun.
static bool read_group_count(Reader* reader, Scene* scene, size_t min_record, const char* what, uint32_t* count) {
    if (!reader_count(reader, count, min_record, what)) return false;
    uint32_t free_entries = scene->target_count - scene->targets_filled;
    if (*count > free_entries)
        return reader_fail(reader, "%s %u exceeds the %u target entries left of %u", what, *count, free_entries,
                           scene->target_count);
    if (*count == 0) return true;
    size_t entries = (size_t)scene->targets_filled + *count;
    SceneTarget* grown = (SceneTarget*)realloc(scene->targets, entries * sizeof(SceneTarget));
    if (!grown) return reader_fail(reader, "out of memory for %zu target entries", entries);
    scene->targets = grown;
    return true;
}

static void add_target(Scene* scene, int32_t id, int32_t kind, void* record) {
    scene->targets[scene->targets_filled++] = {id, kind, record};
}

static bool read_objects(IDirect3DDevice9* device, Reader* reader, Scene* scene) {
    uint32_t count = 0;
    if (!read_group_count(reader, scene, MIN_OBJECT_RECORD, "object count", &count)) return false;
    // A loaded scene always has its objects array, even an empty one: drawing
    // tells a scene that never loaded by its absence, and a scene without
    // objects still clears and sets up its camera.
    scene->objects = (SceneObject**)calloc(count > 0 ? count : 1, sizeof(SceneObject*));
    if (!scene->objects) return reader_fail(reader, "out of memory for %u objects", count);
    scene->object_count = count;
    for (uint32_t i = 0; i < count; i++) {
        int32_t id = 0;
        if (!reader_i32(reader, &id, "object id")) return false;
        char* stored = reader_string(reader, "object file name");
        if (!stored) return false;
        char composed[PATH_NAME_SIZE];
        bool fits = path_beside(composed, reader->name, stored);
        free(stored);
        if (!fits) return reader_fail(reader, "object file name too long for an asset name");
        // The object says what is wrong with it.
        scene->objects[i] = object_load(device, composed);
        if (!scene->objects[i]) return false;
        add_target(scene, id, TARGET_OBJECT, scene->objects[i]);
    }
    return true;
}

static bool read_cameras(Reader* reader, Scene* scene) {
    uint32_t count = 0;
    if (!read_group_count(reader, scene, CAMERA_RECORD, "camera count", &count)) return false;
    if (count == 0) return true;
    scene->cameras = (SceneCamera*)calloc(count, sizeof(SceneCamera));
    if (!scene->cameras) return reader_fail(reader, "out of memory for %u cameras", count);
    scene->camera_count = count;
    for (uint32_t i = 0; i < count; i++) {
        int32_t id = 0;
        if (!reader_i32(reader, &id, "camera id") ||
            !reader_bytes(reader, &scene->cameras[i], sizeof(SceneCamera), "camera record"))
            return false;
        add_target(scene, id, TARGET_CAMERA, &scene->cameras[i]);
    }
    return true;
}

static bool read_lights(Reader* reader, Scene* scene) {
    uint32_t count = 0;
    if (!read_group_count(reader, scene, LIGHT_RECORD, "light count", &count)) return false;
    if (count == 0) return true;
    scene->lights = (SceneLight*)calloc(count, sizeof(SceneLight));
    if (!scene->lights) return reader_fail(reader, "out of memory for %u lights", count);
    scene->light_count = count;
    for (uint32_t i = 0; i < count; i++) {
        int32_t id = 0;
        if (!reader_i32(reader, &id, "light id") ||
            !reader_bytes(reader, &scene->lights[i], sizeof(SceneLight), "light record"))
            return false;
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

static bool read_track(Reader* reader, Scene* scene, Track** out) {
    int32_t id = 0, channel = 0;
    uint32_t keys = 0;
    if (!reader_i32(reader, &id, "track's target id") || !reader_i32(reader, &channel, "track's channel") ||
        !reader_u32(reader, &keys, "key count"))
        return false;
    const SceneTarget* entry = find_target(scene, id);
    if (!entry) {
        printf("no target! (%i)\n (only %i targets)", id, (int)scene->target_count);
        return reader_fail(reader, "a track is aimed at id %d, which no record has", id);
    }
    int32_t type;
    float* target;
    bind_channel(entry, channel, &type, &target);
    size_t values = key_value_count(type);
    if (!reader_room(reader, keys, (1 + values) * 4, "key count")) return false;
    Track* track = track_new(type, (int32_t)keys, target);
    if (!track) return reader_fail(reader, "out of memory for %u keys", keys);
    *out = track;
    for (uint32_t k = 0; k < keys; k++) {
        TrackKey key = {};
        if (!reader_f32(reader, &key.time, 1, "key time")) return false;
        if (values == 0) continue;
        if (!reader_f32(reader, key.values, values, "key values")) return false;
        track_set_key(track, (int32_t)k, &key);
    }
    return true;
}

static bool read_scene(IDirect3DDevice9* device, Reader* reader, Scene* scene) {
    if (!reader_u32(reader, &scene->target_count, "target count") ||
        !reader_f32(reader, scene->clear_colour, 3, "clear colour") ||
        !reader_f32(reader, scene->ambient_colour, 3, "ambient colour"))
        return false;
    if (!read_objects(device, reader, scene) || !read_cameras(reader, scene) || !read_lights(reader, scene))
        return false;
    printf("kom seg hit i hvertfall\n");

    uint32_t tracks = 0;
    if (!reader_f32(reader, &scene->start_time, 1, "start time") ||
        !reader_f32(reader, &scene->end_time, 1, "end time") ||
        !reader_count(reader, &tracks, MIN_TRACK_RECORD, "track count"))
        return false;
    if (tracks == 0) return true;
    scene->tracks = (Track**)calloc(tracks, sizeof(Track*));
    if (!scene->tracks) return reader_fail(reader, "out of memory for %u tracks", tracks);
    scene->track_count = tracks;
    for (uint32_t i = 0; i < tracks; i++)
        if (!read_track(reader, scene, &scene->tracks[i])) return false;
    return true;
}

Scene* scene_load(IDirect3DDevice9* device, const char* name) {
    if (!name) return nullptr;
    Reader reader;
    if (!reader_open(&reader, name, "KRS0")) return nullptr;
    Scene* scene = (Scene*)calloc(1, sizeof(Scene));
    bool ok = scene ? read_scene(device, &reader, scene) : reader_fail(&reader, "out of memory");
    reader_close(&reader);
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
