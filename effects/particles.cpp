/*
 * Moves and draws caller-owned particle arrays: particles_scatter places particles at random in a
 * box, particles_attract pulls them toward a fixed point and fades them, and particles_draw turns
 * each one into a camera-facing quad. particle_buffers_init must succeed before any draw, because
 * the draw relies on the index buffer it fills and the state block it records, and every array
 * shares these three objects.
 */
#include "effects/particles.h"

#include <cmath>

#include "effects/stages.h"
#include "platform/crt_rand.h"
#include "resources/texture_table.h"
#include "scene/mat4.h"

static IDirect3DVertexBuffer9* vertex_buffer;
static IDirect3DIndexBuffer9* index_buffer;
static IDirect3DStateBlock9* draw_state;

int particle_buffers_init(IDirect3DDevice9* device) {
    if (FAILED(device->CreateVertexBuffer(PARTICLE_BATCH * 4 * sizeof(ParticleVertex), D3DUSAGE_DYNAMIC, PARTICLE_FVF,
                                          D3DPOOL_DEFAULT, &vertex_buffer, nullptr)))
        return 0;
    if (FAILED(device->CreateIndexBuffer(PARTICLE_BATCH * 6 * sizeof(uint16_t), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                         &index_buffer, nullptr)))
        return 0;
    void* data = nullptr;
    if (FAILED(index_buffer->Lock(0, 0, &data, 0))) return 0;
    auto* index = static_cast<uint16_t*>(data);
    for (int q = 0; q < PARTICLE_BATCH; q++) {
        uint16_t base = (uint16_t)(4 * q);
        // Two triangles per quad, (0,1,3) and (1,2,3), share the diagonal from corner 1 to corner
        // 3, matching the corner order particles_draw writes; for quad 4095 the base is 16380 and
        // the largest index is 16383.
        const uint16_t quad[6] = {base,
                                  (uint16_t)(base + 1),
                                  (uint16_t)(base + 3),
                                  (uint16_t)(base + 1),
                                  (uint16_t)(base + 2),
                                  (uint16_t)(base + 3)};
        for (int i = 0; i < 6; i++) index[6 * q + i] = quad[i];
    }
    index_buffer->Unlock();

    // These are recorded so one Apply restores them. Depth is tested but not written, so quads
    // never hide one another. Alpha comes from the vertex colour, since CURRENT at stage 0 is the
    // diffuse.
    device->BeginStateBlock();
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    stages_record_single_texture(device, D3DTA_CURRENT);
    return SUCCEEDED(device->EndStateBlock(&draw_state)) ? 1 : 0;
}

void particle_buffers_release() {
    if (vertex_buffer) vertex_buffer->Release();
    if (index_buffer) index_buffer->Release();
    if (draw_state) draw_state->Release();
    vertex_buffer = nullptr;
    index_buffer = nullptr;
    draw_state = nullptr;
}

void particles_scatter(Particle* particles, int count, float cx, float cy, float cz, float spread) {
    // Uniform about the centre, up to half the spread either way.
    const int half = CRT_RAND_MAX / 2;
    for (int n = 0; n < count; n++) {
        int rx = crt_rand() % CRT_RAND_MAX, ry = crt_rand() % CRT_RAND_MAX, rz = crt_rand() % CRT_RAND_MAX;
        particles[n].x = cx + spread * (float)(rx - half) * CRT_RAND_SCALE;
        particles[n].y = cy + spread * (float)(ry - half) * CRT_RAND_SCALE;
        particles[n].z = cz + spread * (float)(rz - half) * CRT_RAND_SCALE;
        // Scattering resets size and alpha, which brings back particles the attractor has retired.
        particles[n].size = 15.0f;
        particles[n].alpha = 1.0f;
    }
}

void particles_attract(Particle* particles, int count, float strength) {
    const float tx = 0.0f, ty = -40.0f, tz = 500.0f;  // the attractor
    // The step is strength * 5000 / d: strength 0.01 at distance 100 moves 0.5 units, and the pull
    // grows as d shrinks.
    float k = strength * 500.0f;
    for (int n = 0; n < count; n++) {
        Particle& p = particles[n];
        float dx = tx - p.x, dy = ty - p.y, dz = tz - p.z;
        float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // A particle within one unit is retired: size 0 leaves its quad empty, and since it no
        // longer moves it stays retired on every later call.
        if (d <= 1.0f) {
            p.size = 0.0f;
            p.alpha = 0.0f;
            continue;
        }
        float step = k / (0.1f * d);
        p.x += dx / d * step;
        p.y += dy / d * step;
        p.z += dz / d * step;
        if (p.z > 500.0f) {
            // Crossing the attractor's plane lands the particle on it; the
            // next step then retires it for good.
            p.x = tx;
            p.y = ty;
            p.z = tz;
            d = 0.0f;
        }
        // Alpha uses the distance from before the step and reaches 1 at 201 units; after landing,
        // d = 0 gives -0.005, which the draw clamps to 0.
        p.alpha = (d - 1.0f) * 0.005f;
    }
}

void particles_draw(IDirect3DDevice9* device, const Particle* particles, int count, int texture_id) {
    Mat4 world;
    mat4_identity(&world);
    device->SetTransform(D3DTS_WORLD, (const D3DMATRIX*)&world);
    D3DMATRIX view;
    // The identity world keeps particle positions in world space, so the view's axes can build the
    // corners directly.
    device->GetTransform(D3DTS_VIEW, &view);
    // The camera's right and up axes, unnormalised as the view holds them.
    const float rx = view._11, ry = view._21, rz = view._31;
    const float ux = view._12, uy = view._22, uz = view._32;

    draw_state->Apply();
    tex_bind(device, 0, texture_id);
    // These are set after Apply and stay on afterwards: each quad adds its alpha-weighted texture
    // to the frame.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);

    for (int first = 0; first < count; first += PARTICLE_BATCH) {
        int batch = count - first < PARTICLE_BATCH ? count - first : PARTICLE_BATCH;
        void* data = nullptr;
        // A failed lock still draws the batch from what the buffer holds.
        if (SUCCEEDED(vertex_buffer->Lock(0, 0, &data, 0))) {
            auto* v = static_cast<ParticleVertex*>(data);
            for (int n = 0; n < batch; n++) {
                const Particle& p = particles[first + n];
                float h = p.size * 0.5f;
                float a = p.alpha < 0.0f ? 0.0f : p.alpha > 1.0f ? 1.0f : p.alpha;
                // The colour is white with the clamped alpha in the top byte; alpha 0.5 gives 127
                // (0x7F), so only the texture's weight changes.
                D3DCOLOR colour = ((D3DCOLOR)(int)(a * 255.0f) << 24) | 0x00FFFFFFu;
                float ax = h * rx, ay = h * ry, az = h * rz;  // h·R
                float bx = h * ux, by = h * uy, bz = h * uz;  // h·U
                v[0] = {p.x - ax - bx, p.y - ay - by, p.z - az - bz, colour, 0.0f, 1.0f};
                v[1] = {p.x + ax - bx, p.y + ay - by, p.z + az - bz, colour, 1.0f, 1.0f};
                v[2] = {p.x + ax + bx, p.y + ay + by, p.z + az + bz, colour, 1.0f, 0.0f};
                v[3] = {p.x - ax + bx, p.y - ay + by, p.z - az + bz, colour, 0.0f, 0.0f};
                v += 4;
            }
            vertex_buffer->Unlock();
        }
        device->SetFVF(PARTICLE_FVF);
        device->SetStreamSource(0, vertex_buffer, 0, sizeof(ParticleVertex));
        device->SetIndices(index_buffer);
        // The vertex range spans the whole buffer, but only 2 * batch triangles are drawn, so a
        // short last batch reads only the quads it wrote.
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, PARTICLE_BATCH * 4, 0, 2 * batch);
    }
}
