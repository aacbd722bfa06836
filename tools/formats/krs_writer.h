// Writes KRS0 scene files: colours, the object, camera and light records
// with their ids, the time range and the track records that animate them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct KrsObject {
    int32_t id = 0;
    std::string file;  // KRO0 asset, relative to the scene's folder
};

struct KrsCamera {
    int32_t id = 0;
    float position[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};  // x, y, z, w; the camera looks along its local -y, +z up
    float scale[3] = {1, 1, 1};
    float fov = 45.0f;  // degrees, vertical
    float near_plane = 1.0f;
    float far_plane = 1000.0f;
    int32_t fog_enabled = 0;
    float fog_colour[3] = {0, 0, 0};  // blue, green, red
    float fog_start = 0.0f;
    float fog_end = 0.0f;
};

struct KrsLight {
    int32_t id = 0;
    float position[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};
    float extra[3] = {0, 0, 0};  // carried by the format, unused by the engine
};

struct KrsKey {
    float time = 0.0f;
    // Written as given: 1 float for a scalar channel, 3 for a vector, 4 for a
    // rotation, 10 for a pose (position, quaternion, three unused), none for
    // a channel that binds to nothing. The reader sizes keys by the channel
    // and the kind of record the id resolves to, so they must agree.
    std::vector<float> values;
};

struct KrsTrack {
    int32_t target_id = 0;
    int32_t channel = 0;  // 0 position, 1 rotation, 4 pose, 5 fov, 6 fog start, 7 fog end
    std::vector<KrsKey> keys;
};

// Channels as the reader knows them.
enum KrsChannel : int32_t {
    KRS_CHANNEL_POSITION = 0,
    KRS_CHANNEL_ROTATION = 1,
    KRS_CHANNEL_POSE = 4,
    KRS_CHANNEL_FOV = 5,
    KRS_CHANNEL_FOG_START = 6,
    KRS_CHANNEL_FOG_END = 7,
};

struct KrsScene {
    // Entries in the target table; -1 writes exactly one per record. More
    // entries than records leave spare entries with id 0.
    int64_t target_count = -1;
    float clear_colour[3] = {0, 0, 0};    // blue, green, red
    float ambient_colour[3] = {0, 0, 0};  // blue, green, red
    std::vector<KrsObject> objects;
    std::vector<KrsCamera> cameras;
    std::vector<KrsLight> lights;
    float start_time = 0.0f;
    float end_time = 0.0f;
    std::vector<KrsTrack> tracks;
};

std::vector<uint8_t> krs_encode(const KrsScene& scene);

// Writes the encoded bytes to `path` (folders must exist). 1 on success, 0 on failure.
int krs_write_file(const char* path, const KrsScene& scene);
