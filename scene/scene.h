// A loaded 3D set: objects, cameras, point lights, colours, a time range and
// the tracks that animate the records. Scenes come from KRS0 files; start-up
// loads each once, the show updates and draws them every frame.
//
// KRS0, little-endian, packed:
//   "KRS0", N (uint32, target table entries), clear colour, ambient colour
//   (3 x float32 each, blue first), then
//   object count, object records: id (int32), KRO0 name relative to the
//     scene's folder (zero-terminated)
//   camera count, camera records of 80 bytes (id, then the SceneCamera fields)
//   light count, light records of 44 bytes (id, then the SceneLight fields)
//   start time, end time (float32), track count, track records: target id
//   (int32), channel (int32), K (uint32), K keys of a time and the values the
//   channel takes on that kind of record (see the table in scene_file.cpp)
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/d3d9.h"
#include "scene/object.h"
#include "scene/track.h"

struct SceneCamera {
    float position[3];
    float rotation[4];  // quaternion x, y, z, w; the camera looks along local -y, +z up
    float scale[3];
    float fov;  // vertical, degrees
    float near_plane;
    float far_plane;
    int32_t fog_enabled;  // nonzero: linear fog while this camera is in use
    float fog_colour[3];  // blue, green, red
    float fog_start;
    float fog_end;
};
static_assert(sizeof(SceneCamera) == 76, "the camera record after its id, as stored");
static_assert(offsetof(SceneCamera, rotation) == offsetof(SceneCamera, position) + 12,
              "a pose track writes position and rotation as one block");

struct SceneLight {
    float position[3];
    float rotation[4];  // written by pose tracks, read by nothing
    float extra[3];     // stored in the file, unused
};
static_assert(sizeof(SceneLight) == 40, "the light record after its id, as stored");

enum SceneTargetKind : int32_t {
    TARGET_NONE = 0,  // an entry no record filled
    TARGET_OBJECT = 1,
    TARGET_CAMERA = 2,
    TARGET_LIGHT = 3,
};

struct SceneTarget {
    int32_t id;
    int32_t kind;  // SceneTargetKind
    void* record;  // the SceneObject, SceneCamera or SceneLight
};

struct Scene {
    float ambient_colour[3];  // blue, green, red
    float clear_colour[3];    // blue, green, red
    uint32_t object_count;
    SceneObject** objects;
    uint32_t camera_count;
    SceneCamera* cameras;
    uint32_t light_count;
    SceneLight* lights;
    // The file's N. Only the entries that records fill are stored (in
    // `targets`, objects then cameras then lights); the N - filled entries
    // after them are all id 0, kind 0, so they are known by their number
    // alone and a huge N costs no memory.
    uint32_t target_count;
    uint32_t targets_filled;
    SceneTarget* targets;
    float start_time;
    float end_time;  // the animation wraps every end - start seconds
    uint32_t track_count;
    Track** tracks;
};

// Loads the KRS0 asset `name` with its objects (and through them materials and
// textures). Prints "kom seg hit i hvertfall\n" once the light records are
// read. Null for a missing, malformed or truncated file, a target table
// smaller than the records, a track aimed at no id (after printing the "no
// target!" message), or a failed object; nothing is left allocated then.
Scene* scene_load(IDirect3DDevice9* device, const char* name);

// Releases the scene, its objects, cameras, lights and tracks; materials and
// textures stay in their libraries. Null is allowed.
void scene_free(Scene* scene);

// Poses every record for `time` on the caller's clock: the tracks are
// evaluated at the scene time and every object's world matrix is rebuilt.
void scene_update(Scene* scene, float time);

// The time the tracks see at `time`: the remainder of time / (end - start),
// keeping the sign of time, plus start.
float scene_local_time(const Scene* scene, float time);

// Clears (when `clear` is nonzero) and draws every object through camera
// `camera_index` (out of range: the device keeps its view, projection and
// fog), opaque subsets of all objects first, additive ones after.
void scene_draw(IDirect3DDevice9* device, Scene* scene, int camera_index, int clear);

// Projection (4:3), view and fog from a camera.
void camera_apply(IDirect3DDevice9* device, const SceneCamera* camera);

// Device light `index` (0..7) as the show's fixed point light at the light's
// position; null disables it.
void light_apply(IDirect3DDevice9* device, DWORD index, const SceneLight* light);

// A blue, green, red triple as a device colour 0x00RRGGBB, each component
// clamped to 0..1, times 255, truncated.
D3DCOLOR scene_pack_colour(const float bgr[3]);
