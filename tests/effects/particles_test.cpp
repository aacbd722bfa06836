// Particle scattering, attraction and the batches a draw issues.
#include <gtest/gtest.h>

#include <vector>

#include "effects/particles.h"
#include "platform/crt_rand.h"
#include "platform/recording_device.h"
#include "resources/texture_table.h"

namespace {

TEST(Particles, AttractionSteps) {
    // K = 10 at distance 100: a step of 1 toward the attractor.
    Particle p = {0, -40, 400, 15, 1};
    particles_attract(&p, 1, 0.02f);
    EXPECT_FLOAT_EQ(p.z, 401.0f);
    EXPECT_FLOAT_EQ(p.alpha, 0.495f);
    EXPECT_FLOAT_EQ(p.size, 15.0f);

    // K = 0.5 at distance 2: the step crosses z = 500 and lands on the attractor.
    Particle q = {0, -40, 498, 15, 1};
    particles_attract(&q, 1, 0.001f);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, -40.0f);
    EXPECT_EQ(q.z, 500.0f);
    EXPECT_FLOAT_EQ(q.alpha, -0.005f);
    // Once the particle sits on the attractor, the next step retires it: size and alpha become 0,
    // and it stays at z = 500.
    particles_attract(&q, 1, 0.001f);
    EXPECT_EQ(q.size, 0.0f);
    EXPECT_EQ(q.alpha, 0.0f);
    EXPECT_EQ(q.z, 500.0f);

    // Exactly one unit away: retired where it stands.
    Particle r = {0, -40, 499, 15, 1};
    // Even with a large rate, a particle exactly one unit away is retired without moving.
    particles_attract(&r, 1, 5.0f);
    EXPECT_EQ(r.z, 499.0f);
    EXPECT_EQ(r.size, 0.0f);
}

TEST(Particles, ScatterWithoutSpreadStillDrawsThreeValuesEach) {
    std::vector<Particle> set(10);
    crt_srand(99);
    // Ten particles with no spread leave every offset zero, yet they still draw 3 * 10 = 30
    // values, as the check below confirms.
    particles_scatter(set.data(), 10, 1, 2, 3, 0);
    for (const Particle& p : set) {
        EXPECT_EQ(p.x, 1.0f);
        EXPECT_EQ(p.y, 2.0f);
        EXPECT_EQ(p.z, 3.0f);
        EXPECT_EQ(p.size, 15.0f);
        EXPECT_EQ(p.alpha, 1.0f);
    }
    int next = crt_rand();
    crt_srand(99);
    for (int i = 0; i < 30; i++) crt_rand();
    EXPECT_EQ(crt_rand(), next);

    // A spread keeps every offset within half of it.
    particles_scatter(set.data(), 10, 0, 0, 0, 800);
    for (const Particle& p : set) EXPECT_TRUE(p.x >= -400 && p.x <= 400 && p.y >= -400 && p.y <= 400);
}

class ParticleDraw : public ::testing::Test {
  protected:
    void SetUp() override {
        device = recording_device_create();
        ASSERT_EQ(particle_buffers_init(device), 1);
        IDirect3DTexture9* texture = nullptr;
        device->CreateTexture(8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
        id = tex_register(device, "sprite.jpg", texture);
        // Clearing the log keeps the buffer and texture setup out of each test's counts.
        device->clear_log();
    }
    void TearDown() override {
        particle_buffers_release();
        tex_release_all();
        device->Release();
    }
    std::vector<const RecCall*> draws() const {
        std::vector<const RecCall*> out;
        for (const RecCall& c : device->calls)
            if (c.op == REC_DrawIndexedPrimitive) out.push_back(&c);
        return out;
    }
    RecordingDevice* device = nullptr;
    int id = -1;
};

TEST_F(ParticleDraw, BatchesOf4096) {
    std::vector<Particle> set(5000, Particle{0, 0, 0, 15, 1});
    struct Case {
        int count;
        std::vector<uint32_t> primitives;
    };
    // Each batch holds up to 4096 particles at two triangles each. 4097 adds a batch of 1 particle
    // (2 triangles), and 5000 adds 904 particles (1808 triangles). A count of 0 issues no draw.
    for (const Case& c : {Case{0, {}}, Case{4096, {8192}}, Case{4097, {8192, 2}}, Case{5000, {8192, 1808}}}) {
        device->clear_log();
        particles_draw(device, set.data(), c.count, id);
        std::vector<uint32_t> primitives;
        for (const RecCall* d : draws()) {
            // NumVertices is the full batch of 4096 * 4 = 16384, even for a short last batch.
            EXPECT_EQ(d->a[3], 16384u);  // NumVertices
            primitives.push_back(d->a[5]);
        }
        EXPECT_EQ(primitives, c.primitives) << "count " << c.count;
        // The states are set even when nothing is drawn.
        bool blend = false, applied = false;
        for (const RecCall& call : device->calls) {
            if (call.op == REC_Apply) applied = true;
            if (call.op == REC_SetRenderState && call.a[0] == D3DRS_ALPHABLENDENABLE && call.a[1] == TRUE) blend = true;
        }
        EXPECT_TRUE(applied && blend);
    }
}

TEST_F(ParticleDraw, AlphaIsClampedWhenDrawn) {
    // The alphas clamp to 0xFF for 1.7 and to 0 for -0.005. 0.5 truncates to 0x7F.
    Particle set[3] = {{0, 0, 0, 2, 1.7f}, {0, 0, 0, 2, -0.005f}, {0, 0, 0, 0, 0.5f}};
    D3DMATRIX view = {};
    view._11 = view._22 = view._33 = view._44 = 1;
    // An identity view makes the sprite corners spread along plain x and y.
    device->SetTransform(D3DTS_VIEW, &view);
    particles_draw(device, set, 3, id);
    ASSERT_EQ(draws().size(), 1u);
    // Each particle takes four vertices, so particles 0, 1 and 2 start at vertices 0, 4 and 8.
    const auto& bytes = draws()[0]->vertices;
    ASSERT_GE(bytes.size(), 12 * sizeof(ParticleVertex));
    auto* v = reinterpret_cast<const ParticleVertex*>(bytes.data());
    EXPECT_EQ(v[0].diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(v[4].diffuse, 0x00FFFFFFu);
    EXPECT_EQ(v[8].diffuse, 0x7FFFFFFFu);
    // Size 2 with the identity view: corners one unit out along x and y.
    EXPECT_EQ(v[0].x, -1.0f);
    EXPECT_EQ(v[0].y, -1.0f);
    EXPECT_EQ(v[2].x, 1.0f);
    EXPECT_EQ(v[2].y, 1.0f);
    // Corner 2 is the (+1, +1) corner and takes texture coordinates u = 1, v = 0.
    EXPECT_EQ(v[2].u, 1.0f);
    EXPECT_EQ(v[2].v, 0.0f);
    // Size 0: all four corners on the position.
    for (int k = 8; k < 12; k++) EXPECT_EQ(v[k].x, 0.0f);
}

}  // namespace
