#include "display/display.h"

#include <cstdio>
#include <cstring>

#include "platform/render_scale.h"
#include "platform/window.h"

HWND display_window;

static IDirect3D9* d3d;
static IDirect3DDevice9* device;
static int width, height, fullscreen;
static DisplayFactory factory;
static int wanted_scale = 1;

void display_set_factory(DisplayFactory f) { factory = f; }

void display_set_scale(int scale) { wanted_scale = scale; }

// The scale the next window and device are made for.
static int chosen_scale() {
    if (wanted_scale >= 1) return wanted_scale < RENDER_SCALE_MAX ? wanted_scale : RENDER_SCALE_MAX;
    int room_w, room_h;
    if (!window_screen_room(fullscreen, &room_w, &room_h)) return 1;
    return render_scale_fit(room_w, room_h, width, height);
}

// The device at `scale`, or the largest below it that the driver can hold.
static void apply_scale(int scale) {
    if (scale <= 1) return;
    int got = scale;
    while (got > 1 && !render_scale_set(device, got)) got--;
    if (got < scale)
        fprintf(stderr, "display: cannot render at %d times %d x %d; rendering at %d times\n", scale, width, height,
                got);
}

// A full-screen mode of exactly width x height in format.
static int has_mode(D3DFORMAT format) {
    UINT n = d3d->GetAdapterModeCount(D3DADAPTER_DEFAULT, format);
    if (n < 1) return 0;
    for (UINT i = 0; i < n; i++) {
        D3DDISPLAYMODE mode;
        if (FAILED(d3d->EnumAdapterModes(D3DADAPTER_DEFAULT, format, i, &mode))) continue;
        if (mode.Width == (UINT)width && mode.Height == (UINT)height) return 1;
    }
    return 0;
}

IDirect3DDevice9* display_open(const char* title, int w, int h, D3DFORMAT format, int fs) {
    width = w;
    height = h;
    fullscreen = fs;

    // An adapter left over by an earlier open that failed before its window
    // existed is dealt with here rather than leaked.
    if (d3d && !device && !display_window) {
        d3d->Release();
        d3d = nullptr;
    }
    if (!d3d) d3d = factory ? factory(D3D_SDK_VERSION) : Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return nullptr;

    if (fullscreen) window_show_cursor(0);
    const int scale = chosen_scale();
    display_window = window_create(title, width * scale, height * scale, fullscreen);
    if (!display_window) return nullptr;
    window_set_procedure(display_window, display_wndproc);
    window_suppress_screen_saver(1);

    D3DFORMAT back_format;
    if (fullscreen) {
        if (!has_mode(format)) {
            display_close();
            return nullptr;
        }
        back_format = format;
    } else {
        D3DDISPLAYMODE desktop;
        if (FAILED(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &desktop))) {
            display_close();
            return nullptr;
        }
        back_format = desktop.Format;
    }

    D3DPRESENT_PARAMETERS params;
    memset(&params, 0, sizeof(params));
    params.BackBufferWidth = (UINT)width;
    params.BackBufferHeight = (UINT)height;
    params.BackBufferFormat = back_format;
    params.BackBufferCount = 0;
    params.MultiSampleType = D3DMULTISAMPLE_NONE;
    params.MultiSampleQuality = 0;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.hDeviceWindow = nullptr;  // the focus window below is the one
    params.Windowed = fullscreen ? 0 : 1;
    params.EnableAutoDepthStencil = 1;
    params.AutoDepthStencilFormat = D3DFMT_D24S8;  // the frame clears a stencil too
    params.Flags = 0;
    params.FullScreen_RefreshRateInHz = 0;
    params.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;

    IDirect3DDevice9* created = nullptr;
    if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, display_window,
                                 D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &created)) ||
        !created) {
        display_close();
        return nullptr;
    }
    device = created;
    apply_scale(scale);

    // Black at once: the screen stays so while start-up loads.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    device->Present(nullptr, nullptr, nullptr, nullptr);
    return device;
}

void display_close() {
    if (fullscreen) window_show_cursor(1);
    if (device) {
        device->EvictManagedResources();
        device->Release();
        device = nullptr;
    }
    if (d3d) {
        d3d->Release();
        d3d = nullptr;
    }
    if (display_window) {
        window_destroy(display_window);
        display_window = nullptr;
        window_suppress_screen_saver(0);
    }
}

// The device and its GL context carry on through the switch; Present fits
// the picture to the new drawable on the next frame. `fullscreen` follows, so
// display_close knows whether the cursor still needs giving back.
static void toggle_fullscreen(HWND window) {
    int on = !fullscreen;
    if (!window_set_fullscreen(window, on)) return;
    fullscreen = on;
    window_show_cursor(!on);
}

intptr_t display_wndproc(HWND window, unsigned message, uintptr_t wparam, intptr_t lparam) {
    // A held key repeats; only the first press switches.
    int first_press = !(lparam & KEY_WAS_DOWN);
    switch (message) {
        case WM_KEYDOWN:
            if (wparam == VK_F11 && first_press) {
                toggle_fullscreen(window);
                return 0;
            }
            break;
        case WM_SYSKEYDOWN:
            if (wparam == VK_RETURN && first_press) {  // Alt-Enter
                toggle_fullscreen(window);
                return 0;
            }
            break;
        case WM_CLOSE:
            // Only a request: the window stays until display_close.
            post_quit_message(0);
            return 0;
        case WM_SYSCOMMAND:
            // Compared whole, low bits included.
            if (wparam == SC_SCREENSAVE || wparam == SC_MONITORPOWER) return 0;
            break;
        default:
            break;
    }
    return window_default_procedure(window, message, wparam, lparam);
}
