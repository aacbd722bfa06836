// Rendering at a whole multiple of the show's resolution. The show keeps
// drawing in its own pixels (the back buffer, viewports, the 2D layer's
// pixel projection, render targets all keep the sizes it asked for); the
// OpenGL device rasterises the back buffer and every render target of the
// back buffer's size at `scale` times as many pixels a side, so the picture
// is the same picture with finer detail. A show pixel (x, y) covers the
// device pixels x·N .. x·N + N − 1: a point x on the show's pixel grid lands
// on (x + 0.5)·N − 0.5, which keeps texel centres on pixel centres.
// Smaller targets (a deliberately coarse 16 × 16 one) keep their own size.
#pragma once

#include "platform/d3d9.h"

constexpr int RENDER_SCALE_MAX = 4;

// Makes `device` render at `scale` (1 .. RENDER_SCALE_MAX). The back buffer,
// the depth buffer and the render targets of the back buffer's size take
// their new size at once and start black; targets made later follow. 1 on
// success; 0 for a scale out of range, a device that does not scale (the
// recording device) or one the graphics driver cannot hold, which is left as
// it was.
int render_scale_set(IDirect3DDevice9* device, int scale);

// The scale `device` renders at (1 for a device that does not scale).
int render_scale_of(IDirect3DDevice9* device);

// Device pixels per show pixel along each side of `surface`: the device's
// scale for the back buffer and the targets of its size, 1 for anything else.
// ReadSurface writes the surface's size times this.
int render_scale_of_surface(IDirect3DSurface9* surface);

// The largest scale (at most RENDER_SCALE_MAX) at which a width x height
// picture fits inside area_w x area_h; 1 when not even the picture itself fits.
int render_scale_fit(int area_w, int area_h, int width, int height);
