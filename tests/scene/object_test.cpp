// Object files: what a load builds on the device, which subsets each pass
// draws, and that no damaged or hostile file gets through.
#include "scene/object.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/recording_device.h"
#include "resources/material.h"
#include "tests/scene/scene_fixture.h"

namespace {

// Owns a recording device for one test. Materials loaded by objects stay in the library, so the
// library is emptied before the device is released.
struct Device {
    RecordingDevice* d = recording_device_create();
    ~Device() {
        materials_release_all();
        d->Release();
    }
};

// Three subsets: no material, an opaque one, an additive one.
KroObject three_subset_object() {
    KroObject o = square_object(0, 0, 0, 1, "");
    // Position (1, 2, 3) and scale 2 give the transform that the load test traces.
    o.position[0] = 1, o.position[1] = 2, o.position[2] = 3;
    o.scale[0] = o.scale[1] = o.scale[2] = 2;
    // Index triples into the four square vertices: one triangle each for the solid and glow
    // subsets.
    o.subsets.push_back({"solid.krm", {0, 1, 2}});
    o.subsets.push_back({"glow.krm", {2, 3, 0}});
    return o;
}

// glow.krm is the material that loads as additive and solid.krm as opaque, which the load test
// checks.
void write_materials(const DataFolder& data) {
    data.write_material("obj/solid.krm", 1, 0, 0, 0);
    data.write_material("obj/glow.krm", 0, 0, 1, 1);
}

// For each draw, records the index buffer most recently set before it, or null if none was set
// yet.
std::vector<const void*> indices_drawn(const RecordingDevice* d) {
    std::vector<const void*> drawn;
    const void* current = nullptr;
    for (const RecCall& c : d->calls) {
        if (c.op == REC_SetIndices) current = c.object;
        if (c.op == REC_DrawIndexedPrimitive) drawn.push_back(current);
    }
    return drawn;
}

// The point is a row vector times the matrix, with the translation taken from row 3.
void point_times(const Mat4& m, const float in[3], float out[3]) {
    for (int j = 0; j < 3; j++) out[j] = in[0] * m.m[0][j] + in[1] * m.m[1][j] + in[2] * m.m[2][j] + m.m[3][j];
}

// Writes the value in host byte order at the given offset.
void put_u32_at(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    memcpy(bytes.data() + offset, &value, 4);
}

}  // namespace

TEST(Object, LoadBuildsPoseBuffersAndMaterials) {
    DataFolder data;
    write_materials(data);
    KroObject source = three_subset_object();
    data.write("obj/thing.kro", kro_encode(source));
    Device dev;

    SceneObject* o = object_load(dev.d, "obj/thing.kro");
    ASSERT_NE(o, nullptr);

    // Scaled first, then moved: (1, 0, 0) -> (2, 0, 0) -> (3, 2, 3).
    const float p[3] = {1, 0, 0};
    float q[3];
    point_times(o->world, p, q);
    EXPECT_FLOAT_EQ(q[0], 3);
    EXPECT_FLOAT_EQ(q[1], 2);
    EXPECT_FLOAT_EQ(q[2], 3);

    ASSERT_EQ(o->vertex_count, 4u);
    UINT length = 0;
    const uint8_t* vertices = dev.d->buffer_memory(o->vertex_buffer, &length);
    // Four vertices of 32 bytes each make 128 bytes, the same length the vertex buffer creation is
    // checked for below.
    ASSERT_EQ(length, 4u * 32);
    EXPECT_EQ(memcmp(vertices, source.vertices.data(), length), 0);

    ASSERT_EQ(o->subset_count, 3u);
    EXPECT_EQ(o->subsets[0].material, nullptr);
    ASSERT_NE(o->subsets[1].material, nullptr);
    ASSERT_NE(o->subsets[2].material, nullptr);
    EXPECT_EQ(o->subsets[1].material->additive, 0);
    EXPECT_EQ(o->subsets[2].material->additive, 1);
    EXPECT_EQ(o->subsets[0].triangle_count, 2u);
    const uint8_t* indices = dev.d->buffer_memory(o->subsets[0].index_buffer, &length);
    // Two triangles of three 16-bit indices make 12 bytes.
    ASSERT_EQ(length, 12u);
    EXPECT_EQ(memcmp(indices, source.subsets[0].indices.data(), 12), 0);

    // No frames: a managed, static buffer.
    for (const RecCall& c : dev.d->calls)
        if (c.op == REC_CreateVertexBuffer) {
            EXPECT_EQ(c.a[0], 128u);
            // Usage 0 is a static buffer, chosen because the object has no frames.
            EXPECT_EQ(c.a[1], 0u);
            EXPECT_EQ(c.a[2], 0x112u);
            EXPECT_EQ(c.a[3], (uint32_t)D3DPOOL_MANAGED);
        }

    const void* vb = o->vertex_buffer;
    const void* ib[3] = {o->subsets[0].index_buffer, o->subsets[1].index_buffer, o->subsets[2].index_buffer};
    // Releasing the object drops the vertex buffer and all three index buffers to zero references.
    object_release(o);
    EXPECT_EQ(dev.d->refcount(vb), 0);
    for (const void* b : ib) EXPECT_EQ(dev.d->refcount(b), 0);
}

// Any frames make the vertex buffer dynamic in the default pool, and the frame data is skipped
// before the subset table.
TEST(Object, FramesMakeADynamicBuffer) {
    DataFolder data;
    KroObject source = square_object(0, 0, 0, 1, "");
    source.frame_count = 3;
    data.write("moving.kro", kro_encode(source));
    Device dev;
    SceneObject* o = object_load(dev.d, "moving.kro");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->frame_count, 3u);
    bool seen = false;
    for (const RecCall& c : dev.d->calls)
        if (c.op == REC_CreateVertexBuffer) {
            seen = true;
            EXPECT_EQ(c.a[1], D3DUSAGE_DYNAMIC);
            EXPECT_EQ(c.a[3], (uint32_t)D3DPOOL_DEFAULT);
        }
    EXPECT_TRUE(seen);
    // The frames are skipped, not misread as the subset table.
    EXPECT_EQ(o->subset_count, 1u);
    object_release(o);
}

TEST(Object, PassesSplitOpaqueFromAdditive) {
    DataFolder data;
    write_materials(data);
    data.write("obj/thing.kro", kro_encode(three_subset_object()));
    Device dev;
    SceneObject* o = object_load(dev.d, "obj/thing.kro");
    ASSERT_NE(o, nullptr);

    dev.d->clear_log();
    object_draw(dev.d, o, 0);
    std::vector<const void*> expected = {o->subsets[0].index_buffer, o->subsets[1].index_buffer};
    EXPECT_EQ(indices_drawn(dev.d), expected);
    ASSERT_GE(dev.d->calls.size(), 3u);
    EXPECT_EQ(dev.d->calls[0].op, REC_SetTransform);
    EXPECT_EQ(dev.d->calls[0].a[0], (uint32_t)D3DTS_WORLD);
    EXPECT_EQ(memcmp(&dev.d->calls[0].matrix, &o->world, sizeof(Mat4)), 0);

    dev.d->clear_log();
    object_draw(dev.d, o, 1);
    expected = {o->subsets[2].index_buffer};
    EXPECT_EQ(indices_drawn(dev.d), expected);
    for (const RecCall& c : dev.d->calls)
        if (c.op == REC_DrawIndexedPrimitive) {
            EXPECT_EQ(c.a[0], (uint32_t)D3DPT_TRIANGLELIST);
            EXPECT_EQ(c.a[3], 4u);  // every vertex of the object
            EXPECT_EQ(c.a[5], 1u);  // triangles
        }

    dev.d->clear_log();
    object_draw(nullptr, o, 0);
    object_draw(dev.d, nullptr, 0);
    EXPECT_TRUE(dev.d->calls.empty());
    object_release(o);
}

// With no vertices the encoding is 48 bytes, ending with the vertex count at offset 44. The object
// still gets its transform but no vertex buffer and no subsets.
TEST(Object, NoVerticesEndsAfterTheCount) {
    DataFolder data;
    KroObject source;
    source.position[2] = 5;
    std::vector<uint8_t> bytes = kro_encode(source);
    ASSERT_EQ(bytes.size(), 48u);
    data.write("empty.kro", bytes);
    Device dev;
    SceneObject* o = object_load(dev.d, "empty.kro");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->vertex_buffer, nullptr);
    EXPECT_EQ(o->subset_count, 0u);
    EXPECT_FLOAT_EQ(o->world.m[3][2], 5);

    dev.d->clear_log();
    object_draw(dev.d, o, 0);
    std::vector<RecOp> ops;
    for (const RecCall& c : dev.d->calls) ops.push_back(c.op);
    // Drawing sets the world transform, stream source and vertex format, then draws nothing
    // because there are no subsets.
    EXPECT_EQ(ops, (std::vector<RecOp>{REC_SetTransform, REC_SetStreamSource, REC_SetFVF}));
    object_release(o);
}

// Every cut of a valid file, and files whose counts promise more than they
// hold or point outside the object, fail cleanly: null, nothing left on the
// device, nothing read past the end (the sanitizer build checks the last).
TEST(Object, DamagedFilesAreRefused) {
    DataFolder data;
    write_materials(data);
    KroObject source = three_subset_object();
    // One frame makes the frame count and frame data present, so they can be patched below.
    source.frame_count = 1;
    const std::vector<uint8_t> good = kro_encode(source);
    Device dev;

    // Materials load once and stay in the library; count only what follows.
    data.write("obj/x.kro", good);
    // A first good load brings the materials into the library; the live count taken after it is
    // the baseline every refused load must leave unchanged.
    object_release(object_load(dev.d, "obj/x.kro"));
    const int live = dev.d->live_objects();

    // Every prefix shorter than the whole file, from empty up to one byte short, has to be
    // refused.
    for (size_t cut = 0; cut < good.size(); cut++) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        data.write("obj/x.kro", std::vector<uint8_t>(good.begin(), good.begin() + cut));
        EXPECT_EQ(object_load(dev.d, "obj/x.kro"), nullptr);
        EXPECT_EQ(dev.d->live_objects(), live);
    }

    // Vertices start at 48 after the count at 44; four vertices of 32 bytes put the frame count at
    // 176. One frame of 4 times 12 bytes puts the subset count at 180 + 48 = 228, the first
    // triangle count at 233 and its first index at 237.
    const size_t v_at = 44, f_at = 48 + 4 * 32, m_at = f_at + 4 + 4 * 12;
    const size_t t_at = m_at + 4 + 1;  // after the first subset's empty name
    const size_t index_at = t_at + 4;
    struct Patch {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    const Patch patches[] = {
        {"vertex count past the end", v_at, 0xFFFFFFFFu},
        {"frame count past the end", f_at, 0x7FFFFFFFu},
        {"frame count times vertex count overflowing 32 bits", f_at, 0x40000000u},
        {"subset count past the end", m_at, 0xFFFFFFFFu},
        {"triangle count past the end", t_at, 0xFFFFFFFFu},
        {"triangle count times six overflowing 32 bits", t_at, 0x2AAAAAABu},
        {"index equal to the vertex count", index_at, 4u},
        {"index far past the vertices", index_at + 2, 0xFFFFu},
        {"bad magic", 0, 0x304F524Bu + 1},
    };
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.what);
        std::vector<uint8_t> bad = good;
        // Patches named for an index write 16 bits, the index width; all others write 32-bit
        // counts or the first word.
        if (std::string(p.what).rfind("index", 0) == 0) {
            uint16_t v = (uint16_t)p.value;
            memcpy(bad.data() + p.offset, &v, 2);
        } else {
            put_u32_at(bad, p.offset, p.value);
        }
        data.write("obj/x.kro", bad);
        EXPECT_EQ(object_load(dev.d, "obj/x.kro"), nullptr);
        EXPECT_EQ(dev.d->live_objects(), live);
    }

    // A missing file and a null name are both refused without a crash.
    EXPECT_EQ(object_load(dev.d, "obj/missing.kro"), nullptr);
    EXPECT_EQ(object_load(dev.d, nullptr), nullptr);
}
