// Keyframe tracks: each one animates a block of floats of a scene record
// (an object's, camera's or light's pose, a camera's fov or fog distances).
// A track does not know what it points at, only how many floats it writes.
#pragma once

#include <cstdint>

enum TrackType : int32_t {
    TRACK_NONE = 0,      // bound to nothing; evaluating it writes nothing
    TRACK_SCALAR = 1,    // value 0 -> target[0], linear
    TRACK_VECTOR = 2,    // values 0..2 -> target[0..2], linear
    TRACK_ROTATION = 3,  // quaternion x, y, z, w in values 0..3 -> target[0..3], spherical
    TRACK_POSE = 5,      // position (values 0..2, linear) then quaternion (values 3..6, spherical)
};

struct TrackKey {
    float time;        // scene seconds
    float values[10];  // how many are used depends on the track's type
};
static_assert(sizeof(TrackKey) == 44, "a key is eleven packed floats");

struct Track {
    int32_t type;  // TrackType
    int32_t key_count;
    TrackKey* keys;  // key_count keys, expected in ascending time; owned
    float* target;   // first float written; null when bound to nothing
};

// A track with room for key_count keys, all zero. Null when key_count is
// negative or the keys cannot be allocated.
Track* track_new(int32_t type, int32_t key_count, float* target);
// Copies one key into place; ignored for a null track or an index outside
// 0 .. key_count - 1.
void track_set_key(Track* track, int32_t index, const TrackKey* key);
// Writes the track's value at `time` into its target.
void track_evaluate(const Track* track, float time);
// Frees the track and its keys; null is allowed.
void track_free(Track* track);
