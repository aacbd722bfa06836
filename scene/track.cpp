#include "scene/track.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

Track* track_new(int32_t type, int32_t key_count, float* target) {
    if (key_count < 0) return nullptr;
    Track* track = (Track*)calloc(1, sizeof(Track));
    if (!track) return nullptr;
    if (key_count > 0) {
        track->keys = (TrackKey*)calloc((size_t)key_count, sizeof(TrackKey));
        if (!track->keys) {
            free(track);
            return nullptr;
        }
    }
    track->type = type;
    track->key_count = key_count;
    track->target = target;
    return track;
}

void track_set_key(Track* track, int32_t index, const TrackKey* key) {
    if (!track || !key || index < 0 || index >= track->key_count) return;
    track->keys[index] = *key;
}

void track_free(Track* track) {
    if (!track) return;
    free(track->keys);
    free(track);
}

static void lerp(float* out, const float* a, const float* b, int count, float u) {
    for (int i = 0; i < count; i++) out[i] = a[i] + u * (b[i] - a[i]);
}

// Not normalised: the keys are expected to be unit quaternions already, and
// the matrix built from the result takes it as it is.
static void slerp(float* out, const float* a, const float* b_in, float u) {
    float b[4] = {b_in[0], b_in[1], b_in[2], b_in[3]};
    float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    if (dot < 0.0f) {
        // q and -q are the same rotation; take the end on the shorter arc.
        dot = -dot;
        for (float& c : b) c = -c;
    }
    // Two equal unit quaternions can round to a dot a hair above 1, where acos
    // has no value.
    if (dot > 1.0f) dot = 1.0f;
    float theta = std::acos(dot);
    float s = std::sin(theta);
    if (s == 0.0f) {
        // The keys hold one rotation (always so with a single key): write that
        // rotation rather than dividing by zero. b - a is 0 in every
        // component then, so the keys' own values come through unchanged.
        lerp(out, a, b, 4, u);
        return;
    }
    float k = 1.0f / s;
    float wa = std::sin((1.0f - u) * theta) * k;
    float wb = std::sin(u * theta) * k;
    for (int i = 0; i < 4; i++) out[i] = wa * a[i] + wb * b[i];
}

void track_evaluate(const Track* track, float time) {
    if (!track || !track->target) return;
    int n = track->key_count;
    // Nothing to choose from: leave the target as it is.
    if (n <= 0) return;

    // The first pair in key order that brackets the time; failing that the
    // pair (last, first), whose clamped fraction holds the first key before
    // the start and the last key after the end.
    const TrackKey* p = &track->keys[n - 1];
    const TrackKey* q = &track->keys[0];
    for (int i = 0; i < n; i++) {
        const TrackKey* a = &track->keys[i];
        const TrackKey* b = &track->keys[(i + 1) % n];
        if (a->time <= time && time < b->time) {
            p = a;
            q = b;
            break;
        }
    }

    float span = q->time - p->time;
    float u = span != 0.0f ? (time - p->time) / span : time;
    if (u < 0.0f) u = 0.0f;
    if (u > 1.0f) u = 1.0f;

    float* out = track->target;
    switch (track->type) {
        case TRACK_SCALAR:
            lerp(out, p->values, q->values, 1, u);
            break;
        case TRACK_VECTOR:
            lerp(out, p->values, q->values, 3, u);
            break;
        case TRACK_ROTATION:
            slerp(out, p->values, q->values, u);
            break;
        case TRACK_POSE:
            lerp(out, p->values, q->values, 3, u);
            slerp(out + 3, p->values + 3, q->values + 3, u);
            break;
        default:
            break;
    }
}
