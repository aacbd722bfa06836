// Particle systems: flat arrays of point particles drawn as camera-facing,
// additively blended textured quads. The arrays belong to the caller; this
// module owns only the shared device buffers and the recorded draw states.
#pragma once

#include <cstdint>

#include "platform/d3d9.h"

struct Particle {
    float x, y, z;
    float size;   // quad edge in world units; 0 hides the particle
    float alpha;  // clamped to 0..1 only when drawn
};

struct ParticleVertex {
    float x, y, z;
    D3DCOLOR diffuse;
    float u, v;
};

constexpr DWORD PARTICLE_FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;  // 0x142
constexpr int PARTICLE_BATCH = 4096;  // quads per draw call; 4 * 4096 - 1 fits 16-bit indices

int particle_buffers_init(IDirect3DDevice9* device);
void particle_buffers_release();
void particles_scatter(Particle* particles, int count, float cx, float cy, float cz, float spread);
void particles_attract(Particle* particles, int count, float strength);
void particles_draw(IDirect3DDevice9* device, const Particle* particles, int count, int texture_id);
