// Scene files: records, the target table and how tracks bind to it, the two
// loading messages, and damaged files.
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/recording_device.h"
#include "resources/material.h"
#include "tests/scene/scene_fixture.h"

namespace {

struct Device {
    RecordingDevice* d = recording_device_create();
    ~Device() {
        materials_release_all();
        d->Release();
    }
};

KrsKey key(float time, std::vector<float> values = {}) {
    KrsKey k;
    k.time = time;
    k.values = std::move(values);
    return k;
}

KrsTrack track(int32_t id, int32_t channel, std::vector<KrsKey> keys) {
    KrsTrack t;
    t.target_id = id;
    t.channel = channel;
    t.keys = std::move(keys);
    return t;
}

// Objects without vertices: they load without touching the device's buffers.
void write_empty_objects(const DataFolder& data, const char* folder) {
    for (const char* name : {"a.kro", "b.kro", "c.kro"})
        data.write(std::string(folder) + name, kro_encode(KroObject()));
}

// One object, one camera, one light, two tracks: small, but every kind of
// record and key is present.
KrsScene small_scene() {
    KrsScene s;
    s.clear_colour[0] = 0.25f;
    s.ambient_colour[2] = 0.5f;
    s.objects = {{1, "a.kro"}};
    KrsCamera camera;
    camera.id = 2;
    camera.fov = 60;
    camera.fog_enabled = 1;
    camera.fog_start = 100;
    camera.fog_end = 175;
    s.cameras = {camera};
    KrsLight light;
    light.id = 3;
    light.position[1] = 9;
    s.lights = {light};
    s.start_time = 1;
    s.end_time = 11;
    s.tracks = {track(1, KRS_CHANNEL_POSE, {key(0, {1, 2, 3, 0, 0, 0, 1, 0, 0, 0})}),
                track(2, KRS_CHANNEL_FOV, {key(0, {30}), key(10, {50})})};
    return s;
}

void put_u32_at(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    memcpy(bytes.data() + offset, &value, 4);
}

}  // namespace

TEST(Scene, ZeroTracksEndsAfterTheCount) {
    DataFolder data;
    write_empty_objects(data, "s/");
    KrsScene source = small_scene();
    source.tracks.clear();
    data.write("s/plain.krs", krs_encode(source));
    Device dev;

    Scene* s = scene_load(dev.d, "s/plain.krs");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->object_count, 1u);
    ASSERT_EQ(s->camera_count, 1u);
    ASSERT_EQ(s->light_count, 1u);
    EXPECT_EQ(s->track_count, 0u);
    EXPECT_EQ(s->target_count, 3u);
    EXPECT_FLOAT_EQ(s->clear_colour[0], 0.25f);
    EXPECT_FLOAT_EQ(s->ambient_colour[2], 0.5f);
    EXPECT_FLOAT_EQ(s->cameras[0].fov, 60);
    EXPECT_EQ(s->cameras[0].fog_enabled, 1);
    EXPECT_FLOAT_EQ(s->cameras[0].fog_end, 175);
    EXPECT_FLOAT_EQ(s->cameras[0].rotation[3], 1);
    EXPECT_FLOAT_EQ(s->lights[0].position[1], 9);
    EXPECT_FLOAT_EQ(s->start_time, 1);
    EXPECT_FLOAT_EQ(s->end_time, 11);
    scene_free(s);
}

// Objects 5, 0, 3; cameras 2, 3; light 3; two spare entries (N = 8).
TEST(Scene, TracksBindToTheLastEntryWithTheirId) {
    DataFolder data;
    write_empty_objects(data, "s/");
    KrsScene source;
    source.target_count = 8;
    source.objects = {{5, "a.kro"}, {0, "b.kro"}, {3, "c.kro"}};
    KrsCamera c2, c3;
    c2.id = 2;
    c3.id = 3;
    source.cameras = {c2, c3};
    KrsLight l3;
    l3.id = 3;
    source.lights = {l3};
    source.start_time = 0;
    source.end_time = 10;
    source.tracks = {
        // Channel 2 moves nothing on any record: its keys are a time only,
        // and the record after it must still be read in step.
        track(5, 2, {key(0), key(1)}),
        track(5, KRS_CHANNEL_POSITION, {key(0, {7, 8, 9})}),
        // Object 3, camera 3 and light 3 share an id: the light, last in the table, wins.
        track(3, KRS_CHANNEL_POSITION, {key(0, {4, 5, 6})}),
        // Id 0 lands on a spare entry, not on object 0, and binds nothing.
        track(0, KRS_CHANNEL_POSITION, {key(0), key(1)}),
        track(2, KRS_CHANNEL_FOV, {key(0, {30}), key(10, {50})}),
    };
    data.write("s/bind.krs", krs_encode(source));
    Device dev;

    Scene* s = nullptr;
    std::string printed = captured_stdout([&] { s = scene_load(dev.d, "s/bind.krs"); });
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(printed, "kom seg hit i hvertfall\n");
    ASSERT_EQ(s->track_count, 5u);
    EXPECT_EQ(s->tracks[0]->type, TRACK_NONE);
    EXPECT_EQ(s->tracks[0]->target, nullptr);
    EXPECT_EQ(s->tracks[0]->key_count, 2);
    EXPECT_EQ(s->tracks[1]->target, s->objects[0]->position);
    EXPECT_EQ(s->tracks[2]->target, s->lights[0].position);
    EXPECT_EQ(s->tracks[3]->type, TRACK_NONE);
    EXPECT_EQ(s->tracks[3]->target, nullptr);
    EXPECT_EQ(s->tracks[4]->type, TRACK_SCALAR);
    EXPECT_EQ(s->tracks[4]->target, &s->cameras[0].fov);

    scene_update(s, 5);
    EXPECT_FLOAT_EQ(s->objects[0]->position[2], 9);
    EXPECT_FLOAT_EQ(s->objects[0]->world.m[3][0], 7);  // world rebuilt from the new pose
    EXPECT_FLOAT_EQ(s->lights[0].position[0], 4);
    EXPECT_FLOAT_EQ(s->objects[1]->position[0], 0);
    EXPECT_FLOAT_EQ(s->objects[2]->position[0], 0);
    EXPECT_FLOAT_EQ(s->cameras[1].position[0], 0);
    EXPECT_FLOAT_EQ(s->cameras[0].fov, 40);
    scene_free(s);
}

TEST(Scene, PoseTrackMovesObjectAndWorld) {
    DataFolder data;
    write_empty_objects(data, "s/");
    KrsScene source = small_scene();
    // The object file gives scale 2; the pose track position (1, 2, 3) and
    // the identity rotation.
    KroObject big;
    big.scale[0] = big.scale[1] = big.scale[2] = 2;
    data.write("s/a.kro", kro_encode(big));
    data.write("s/pose.krs", krs_encode(source));
    Device dev;
    Scene* s = scene_load(dev.d, "s/pose.krs");
    ASSERT_NE(s, nullptr);
    scene_update(s, 3);
    const Mat4& w = s->objects[0]->world;
    // (1, 0, 0) scaled to (2, 0, 0), then moved by (1, 2, 3).
    EXPECT_FLOAT_EQ(1 * w.m[0][0] + w.m[3][0], 3);
    EXPECT_FLOAT_EQ(1 * w.m[0][1] + w.m[3][1], 2);
    EXPECT_FLOAT_EQ(1 * w.m[0][2] + w.m[3][2], 3);
    scene_free(s);
}

TEST(Scene, LocalTimeWrapsAfterTheModulo) {
    struct Case {
        float start, end, time, local;
    } cases[] = {
        {2, 12, 25, 7},                                    // offset added after the remainder, not before
        {0, 10, 5, 5},   {0, 10, 25, 5}, {0, 10, -3, -3},  // the remainder keeps the sign of the time
        {2, 12, -3, -1},                                   // so a negative time falls below the start
        {4, 4, 9, 4},                                      // no range: the scene holds its start
    };
    for (const Case& c : cases) {
        Scene s = {};
        s.start_time = c.start;
        s.end_time = c.end;
        EXPECT_FLOAT_EQ(scene_local_time(&s, c.time), c.local) << c.start << ".." << c.end << " at " << c.time;
    }
}

TEST(Scene, MessagesAndRefusals) {
    DataFolder data;
    write_empty_objects(data, "s/");
    Device dev;

    // Ids 1 to 5 in a table of 5; a track aimed at 7.
    KrsScene lost;
    lost.objects = {{1, "a.kro"}};
    KrsCamera c;
    c.id = 2;
    KrsCamera c3 = c;
    c3.id = 3;
    lost.cameras = {c, c3};
    KrsLight l;
    l.id = 4;
    KrsLight l5 = l;
    l5.id = 5;
    lost.lights = {l, l5};
    lost.tracks = {track(7, KRS_CHANNEL_POSITION, {key(0, {1, 2, 3})})};
    data.write("s/lost.krs", krs_encode(lost));
    Scene* s = nullptr;
    std::string printed = captured_stdout([&] { s = scene_load(dev.d, "s/lost.krs"); });
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(printed, "kom seg hit i hvertfall\nno target! (7)\n (only 5 targets)");

    // A track in a scene with no table at all.
    KrsScene bare;
    bare.target_count = 0;
    bare.tracks = {track(0, KRS_CHANNEL_POSITION, {key(0)})};
    data.write("s/bare.krs", krs_encode(bare));
    printed = captured_stdout([&] { s = scene_load(dev.d, "s/bare.krs"); });
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(printed, "kom seg hit i hvertfall\nno target! (0)\n (only 0 targets)");

    // Five records do not fit a table of four.
    lost.target_count = 4;
    lost.tracks.clear();
    data.write("s/small.krs", krs_encode(lost));
    printed = captured_stdout([&] { s = scene_load(dev.d, "s/small.krs"); });
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(printed, "");

    // An object that cannot be loaded fails the scene.
    KrsScene missing = small_scene();
    missing.objects[0].file = "nothing.kro";
    data.write("s/missing.krs", krs_encode(missing));
    EXPECT_EQ(scene_load(dev.d, "s/missing.krs"), nullptr);
    EXPECT_EQ(scene_load(dev.d, "s/none.krs"), nullptr);
}

// A table as large as the format allows costs nothing: the spare entries
// are not stored.
TEST(Scene, HugeTargetTableLoads) {
    DataFolder data;
    write_empty_objects(data, "s/");
    KrsScene source = small_scene();
    source.target_count = 0xFFFFFFFFu;
    source.tracks.push_back(track(0, KRS_CHANNEL_POSITION, {key(0)}));
    data.write("s/huge.krs", krs_encode(source));
    Device dev;
    Scene* s = scene_load(dev.d, "s/huge.krs");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->target_count, 0xFFFFFFFFu);
    EXPECT_EQ(s->tracks[2]->target, nullptr);
    scene_free(s);
}

TEST(Scene, DamagedFilesAreRefused) {
    DataFolder data;
    KroObject square = square_object(0, 0, 0, 1, "");
    data.write("s/a.kro", kro_encode(square));
    const std::vector<uint8_t> good = krs_encode(small_scene());
    Device dev;
    data.write("s/x.krs", good);
    Scene* whole = nullptr;
    captured_stdout([&] { whole = scene_load(dev.d, "s/x.krs"); });
    ASSERT_NE(whole, nullptr);
    scene_free(whole);
    EXPECT_EQ(dev.d->live_objects(), 0);

    capture_stdout_begin();
    for (size_t cut = 0; cut < good.size(); cut++) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        data.write("s/x.krs", std::vector<uint8_t>(good.begin(), good.begin() + cut));
        EXPECT_EQ(scene_load(dev.d, "s/x.krs"), nullptr);
        EXPECT_EQ(dev.d->live_objects(), 0);
    }
    capture_stdout_end();

    // Offsets in small_scene's file.
    const size_t object_count_at = 32, camera_count_at = object_count_at + 4 + 4 + 6;
    const size_t light_count_at = camera_count_at + 4 + 80, track_count_at = light_count_at + 4 + 44 + 8;
    const size_t key_count_at = track_count_at + 4 + 8;
    struct Patch {
        const char* what;
        size_t offset;
        uint32_t value;
    } patches[] = {
        {"object count past the end", object_count_at, 0x7FFFFFFFu},
        {"camera count past the end", camera_count_at, 0x10000000u},
        {"light count past the end", light_count_at, 0xFFFFFFFFu},
        {"track count past the end", track_count_at, 0xFFFFFFFFu},
        {"key count past the end", key_count_at, 0x7FFFFFFFu},
        {"key count times key size overflowing 32 bits", key_count_at, 0x0AAAAAABu},
    };
    capture_stdout_begin();
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.what);
        std::vector<uint8_t> bad = good;
        put_u32_at(bad, p.offset, p.value);
        data.write("s/x.krs", bad);
        EXPECT_EQ(scene_load(dev.d, "s/x.krs"), nullptr);
        EXPECT_EQ(dev.d->live_objects(), 0);
    }
    capture_stdout_end();
}
