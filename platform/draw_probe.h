// A diagnostic mode of the OpenGL device that tells where a frame's time goes:
// with a probe set, every draw and clear is fenced by a finish on both sides,
// timed on the wall clock and in processor time of the whole process (so the
// vertex work a software rasteriser does on the calling thread counts, and a
// busy machine that takes the processor away does not) and by the driver's
// timer query, and the samples it let through are counted. The finishes make a frame slower than
// it is; the figures are for comparing draws, not for frame rates.
#pragma once

#include <cstdint>

#include "platform/d3d9.h"

struct DrawSample {
    const char* what;     // primitive type, target and the state that decides the cost; valid during the call
    double ms;            // wall time between the two finishes
    double cpu_ms;        // processor time of the whole process (every rasteriser thread) in that span
    double gpu_ms;        // the driver's timer query, or -1 when it has none
    uint64_t pixels;      // samples that passed the depth test (a clear: the pixels cleared)
    unsigned primitives;  // 0 for a clear
};

typedef void (*DrawProbe)(const DrawSample& sample, void* user);

// Sets (or with null clears) the probe. 0 when the device is not the OpenGL
// device.
int draw_probe_set(IDirect3DDevice9* device, DrawProbe probe, void* user);
