// Track evaluation against hand-worked values: the key search, the clamp at
// both ends, linear and spherical interpolation, and what a track leaves alone.
#include "scene/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

// Every float of a target starts at this sentinel, so any float still holding it was not written
// by the track.
constexpr float UNTOUCHED = 99.0f;
// S225 and C225 are sin and cos of 22.5 degrees: the quaternion (0, 0, S225, C225) is half of the
// quarter turn (0, 0, S45, S45).
constexpr float S45 = 0.70710678f;
constexpr float S225 = 0.38268343f;
constexpr float C225 = 0.92387953f;

struct Key {
    float time;
    std::vector<float> values;
};

struct Case {
    const char* name;
    int32_t type;
    std::vector<Key> keys;
    float time;
    std::vector<float> expected;  // target[0..]; the rest must stay untouched
};

Track* make_track(int32_t type, const std::vector<Key>& keys, float* target) {
    // The track keeps the target pointer and writes through it only when evaluated.
    Track* track = track_new(type, (int32_t)keys.size(), target);
    for (size_t i = 0; i < keys.size(); i++) {
        TrackKey key = {};
        key.time = keys[i].time;
        // Only the given values are copied; the rest stay zero from the value-initialised key.
        for (size_t v = 0; v < keys[i].values.size(); v++) key.values[v] = keys[i].values[v];
        track_set_key(track, (int32_t)i, &key);
    }
    return track;
}

// Unit quaternion whose dot with itself rounds to just above 1 in floats.
const std::vector<float> ROUNDS_ABOVE_ONE = {0.0962250456f, 0.673575342f, 0.288675159f, 0.673575342f};

const std::vector<Key> SCALAR = {{0, {0}}, {1, {10}}};
const std::vector<Key> QUARTER_TURN_Z = {{0, {0, 0, 0, 1}}, {1, {0, 0, S45, S45}}};
const std::vector<Key> QUARTER_TURN_ZNEGATED = {{0, {0, 0, 0, 1}}, {1, {0, 0, -S45, -S45}}};
// At time 7 the keys at 0 and 10 bracket it, giving 7. At time 12 nothing brackets, and the case
// expects 100, the value of the last key in the list.
const std::vector<Key> OUT_OF_ORDER = {{0, {0}}, {10, {10}}, {5, {100}}};
// Values 7 to 9 of a pose key are carried in the file but never written.
const std::vector<Key> POSE = {
    {0, {0, 0, 0, 0, 0, 0, 1, 55, 66, 77}},
    {2, {2, 4, 6, 0, 0, S45, S45, 55, 66, 77}},
};

// Each case lists the leading floats it expects; all floats past them must still hold UNTOUCHED.
const Case CASES[] = {
    {"scalar middle", TRACK_SCALAR, SCALAR, 0.5f, {5}},
    {"scalar before first key holds first", TRACK_SCALAR, SCALAR, -1.0f, {0}},
    {"scalar after last key holds last", TRACK_SCALAR, SCALAR, 7.0f, {10}},
    {"scalar at last key", TRACK_SCALAR, SCALAR, 1.0f, {10}},
    {"scalar at first key", TRACK_SCALAR, SCALAR, 0.0f, {0}},
    {"vector single key before", TRACK_VECTOR, {{3, {1, 2, 3}}}, -5.0f, {1, 2, 3}},
    {"vector single key at", TRACK_VECTOR, {{3, {1, 2, 3}}}, 3.0f, {1, 2, 3}},
    {"vector single key after", TRACK_VECTOR, {{3, {1, 2, 3}}}, 100.0f, {1, 2, 3}},
    {"vector per component", TRACK_VECTOR, {{0, {0, 10, -4}}, {4, {4, 0, 4}}}, 1.0f, {1, 7.5f, -2}},
    {"rotation half way", TRACK_ROTATION, QUARTER_TURN_Z, 0.5f, {0, 0, S225, C225}},
    {"rotation negated end takes shorter arc", TRACK_ROTATION, QUARTER_TURN_ZNEGATED, 0.5f, {0, 0, S225, C225}},
    {"rotation equal keys write that rotation",
     TRACK_ROTATION,
     {{0, {0.6f, 0, 0, 0.8f}}, {1, {0.6f, 0, 0, 0.8f}}},
     0.3f,
     {0.6f, 0, 0, 0.8f}},
    {"rotation single key", TRACK_ROTATION, {{1, {0, 0.6f, 0, 0.8f}}}, 0.5f, {0, 0.6f, 0, 0.8f}},
    {"rotation opposite signs of one rotation",
     TRACK_ROTATION,
     {{0, {0, 0.6f, 0, 0.8f}}, {1, {0, -0.6f, 0, -0.8f}}},
     0.5f,
     {0, 0.6f, 0, 0.8f}},
    {"rotation dot rounding above one",
     TRACK_ROTATION,
     {{0, ROUNDS_ABOVE_ONE}, {1, ROUNDS_ABOVE_ONE}},
     0.5f,
     ROUNDS_ABOVE_ONE},
    {"pose writes seven floats", TRACK_POSE, POSE, 1.0f, {1, 2, 3, 0, 0, S225, C225}},
    {"out of order: first bracketing pair decides", TRACK_SCALAR, OUT_OF_ORDER, 7.0f, {7}},
    {"out of order: no bracket falls back to last, first", TRACK_SCALAR, OUT_OF_ORDER, 12.0f, {100}},
    // Two keys at one time: span 0, so the fraction is the time itself.
    {"zero span uses time as fraction", TRACK_SCALAR, {{2, {0}}, {2, {10}}}, 0.25f, {7.5f}},
    {"type 0 writes nothing", TRACK_NONE, SCALAR, 0.5f, {}},
    {"unknown type writes nothing", 4, SCALAR, 0.5f, {}},
    {"no keys writes nothing", TRACK_VECTOR, {}, 0.5f, {}},
};

}  // namespace

TEST(Track, EvaluatesTable) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // Ten floats is the width of a pose key. A pose track writes seven, so floats 7 to 9 must
        // stay 99 rather than take 55, 66, 77.
        float target[10];
        for (float& f : target) f = UNTOUCHED;
        Track* track = make_track(c.type, c.keys, target);
        ASSERT_NE(track, nullptr);
        track_evaluate(track, c.time);
        for (size_t i = 0; i < 10; i++) {
            float want = i < c.expected.size() ? c.expected[i] : UNTOUCHED;
            // The 2e-6 tolerance absorbs float rounding in the spherical interpolation.
            EXPECT_NEAR(target[i], want, 2e-6f) << "float " << i;
        }
        track_free(track);
    }
}

TEST(Track, NullTargetAndBadIndicesAreHarmless) {
    // Evaluating with a null target, or with a null track, must write nothing and not crash.
    Track* unbound = make_track(TRACK_POSE, POSE, nullptr);
    ASSERT_NE(unbound, nullptr);
    track_evaluate(unbound, 1.0f);
    track_evaluate(nullptr, 1.0f);

    float target = UNTOUCHED;
    Track* track = make_track(TRACK_SCALAR, SCALAR, &target);
    TrackKey stray = {0.5f, {1000}};
    // Indices -1 and 2 fall outside this two-key track. If either were stored, the midpoint would
    // move away from 5 toward the stray value 1000.
    track_set_key(track, -1, &stray);
    track_set_key(track, 2, &stray);
    track_set_key(nullptr, 0, &stray);
    track_evaluate(track, 0.5f);
    EXPECT_FLOAT_EQ(target, 5.0f);

    // A negative key count is refused with null rather than a track.
    EXPECT_EQ(track_new(TRACK_SCALAR, -1, &target), nullptr);
    track_free(track);
    track_free(unbound);
    track_free(nullptr);
}
