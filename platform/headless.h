// A device without a display: a hidden window on SDL's offscreen driver with
// the OpenGL device on it (the same code path as a real window). For tests,
// benchmarks and tools that draw and read the pixels back.
#pragma once

#include "platform/d3d9.h"

struct HeadlessDevice {
    HWND window;
    IDirect3D9* d3d;
    IDirect3DDevice9* device;
    IDirect3DSurface9* back;  // render target 0 as created (one reference held)
};

// A width x height X8R8G8B8 back buffer with a D24S8 depth-stencil. 1 on
// success; on failure whatever was made is released and *out is zeroed.
int headless_open(HeadlessDevice* out, UINT width, UINT height);
void headless_close(HeadlessDevice* h);
