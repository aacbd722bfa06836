/*
 * Range-checks the scale and hands it to the OpenGL device, reporting 1 (unscaled) for devices and
 * surfaces it does not own; it also picks the largest whole scale that fits a picture inside an
 * area.
 */
#include "platform/render_scale.h"

#include "platform/gl_internal.h"

int render_scale_set(IDirect3DDevice9* device, int scale) {
    auto* d = dynamic_cast<GlDevice*>(device);
    if (!d || scale < 1 || scale > RENDER_SCALE_MAX) return 0;
    return gl_device_rescale(d, (UINT)scale);
}

int render_scale_of(IDirect3DDevice9* device) {
    auto* d = dynamic_cast<GlDevice*>(device);
    return d ? (int)d->scale : 1;
}

int render_scale_of_surface(IDirect3DSurface9* surface) {
    auto* s = dynamic_cast<GlSurface*>(surface);
    return s ? (int)s->scale : 1;
}

int render_scale_fit(int area_w, int area_h, int width, int height) {
    if (width <= 0 || height <= 0) return 1;
    int n = RENDER_SCALE_MAX;
    while (n > 1 && ((long)width * n > area_w || (long)height * n > area_h)) n--;
    return n;
}
