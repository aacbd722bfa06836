/*
 * headless_open zeros the struct, brings up video, a window and the Direct3D object, then a device
 * on that window with software vertex processing, and keeps one reference to render target 0.
 * Every failure path goes through headless_close, which releases whatever is non-null in reverse
 * order and zeros the struct again.
 */
#include "platform/headless.h"

#include "platform/window.h"

int headless_open(HeadlessDevice* out, UINT width, UINT height) {
    *out = HeadlessDevice{};
    if (!platform_video_init(1) || !(out->window = window_create("trevalon", (int)width, (int)height, 0)) ||
        !(out->d3d = Direct3DCreate9(D3D_SDK_VERSION))) {
        headless_close(out);
        return 0;
    }
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = 1;
    p.EnableAutoDepthStencil = 1;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    if (FAILED(out->d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, out->window,
                                      D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &out->device))) {
        // Cleared so that headless_close does not release whatever value the failed call left.
        out->device = nullptr;
        headless_close(out);
        return 0;
    }
    out->device->GetRenderTarget(0, &out->back);
    return 1;
}

void headless_close(HeadlessDevice* h) {
    if (h->back) h->back->Release();
    if (h->device) h->device->Release();
    if (h->d3d) h->d3d->Release();
    window_destroy(h->window);
    *h = HeadlessDevice{};
}
