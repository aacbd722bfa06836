// The IDirect3D9 object: display modes from SDL and device creation.
#include <cstring>
#include <new>

#include "platform/gl_internal.h"
#include "platform/screen.h"
#include "platform/window.h"
#include "platform/window_sdl.h"

namespace {

// Caps the caller's stack array of modes that list_modes fills. The SDL loop stops at MAX_MODES -
// 1, so the 640 x 480 entry appended after it always still fits.
constexpr int MAX_MODES = 256;

struct GlD3D final : IDirect3D9 {
    std::atomic<ULONG> refs{1};

    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        ULONG n = --refs;
        if (n == 0) delete this;
        return n;
    }
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus_window, DWORD behaviour,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override;
};

// True only when SDL reports the "offscreen" video driver. A null driver name counts as a real
// display.
bool offscreen() {
    const char* d = SDL_GetCurrentVideoDriver();
    return d && strcmp(d, "offscreen") == 0;
}

// Maps by bit depth alone, so 24- and 32-bit SDL formats both become X8R8G8B8. Any depth other
// than 15, 16, 24 or 32 maps to UNKNOWN.
D3DFORMAT format_of(Uint32 sdl) {
    switch (SDL_BITSPERPIXEL(sdl)) {
        case 24:
        case 32:
            return D3DFMT_X8R8G8B8;
        case 16:
            return D3DFMT_R5G6B5;
        case 15:
            return D3DFMT_X1R5G5B5;
        default:
            return D3DFMT_UNKNOWN;
    }
}

// The modes of `format`, without duplicates. The offscreen driver has no
// real display: it offers the show's 640 x 480 in each format a back buffer
// can take. A real display always offers 640 x 480 as well, since full screen is the
// desktop with the picture letterboxed, whatever modes the monitor lists.
int list_modes(D3DFORMAT format, D3DDISPLAYMODE* out) {
    int n = 0;
    if (offscreen()) {
        if (format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_X1R5G5B5 ||
            format == D3DFMT_R5G6B5)
            out[n++] = {SCREEN_WIDTH, SCREEN_HEIGHT, 60, format};
        return n;
    }
    bool has_show_mode = false;
    int count = SDL_GetNumDisplayModes(0);
    // Duplicates can appear because SDL lists the same size and rate under different pixel formats
    // that map to one D3D format. The check compares width, height and rate.
    for (int i = 0; i < count && n < MAX_MODES - 1; i++) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) != 0 || format_of(m.format) != format) continue;
        D3DDISPLAYMODE dm = {(UINT)m.w, (UINT)m.h, (UINT)m.refresh_rate, format};
        bool dup = false;
        for (int j = 0; j < n; j++)
            if (out[j].Width == dm.Width && out[j].Height == dm.Height && out[j].RefreshRate == dm.RefreshRate)
                dup = true;
        if (dup) continue;
        if (dm.Width == (UINT)SCREEN_WIDTH && dm.Height == (UINT)SCREEN_HEIGHT) has_show_mode = true;
        out[n++] = dm;
    }
    // For example, a monitor listing only 1920 x 1080 and 1280 x 720 at 32 bits yields those two
    // modes plus 640 x 480 at 60 Hz. Only X8R8G8B8 gets this extra mode.
    if (!has_show_mode && format == D3DFMT_X8R8G8B8) out[n++] = {SCREEN_WIDTH, SCREEN_HEIGHT, 60, format};
    return n;
}

// The list is rebuilt on every call. The count matches EnumAdapterModes only while SDL's mode list
// stays the same between the two calls.
UINT GlD3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
    if (adapter != D3DADAPTER_DEFAULT) return 0;
    D3DDISPLAYMODE modes[MAX_MODES];
    return (UINT)list_modes(format, modes);
}

HRESULT GlD3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) {
    if (adapter != D3DADAPTER_DEFAULT || !out) return D3DERR_INVALIDCALL;
    D3DDISPLAYMODE modes[MAX_MODES];
    int n = list_modes(format, modes);
    if (mode >= (UINT)n) return D3DERR_INVALIDCALL;
    *out = modes[mode];
    return D3D_OK;
}

// Falls back to 640 x 480 at 60 Hz when SDL has no usable desktop mode. A desktop format with no
// D3D match is reported as X8R8G8B8.
HRESULT GlD3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
    if (adapter != D3DADAPTER_DEFAULT || !mode) return D3DERR_INVALIDCALL;
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(0, &m) == 0 && m.w > 0 && m.h > 0) {
        D3DFORMAT f = format_of(m.format);
        *mode = {(UINT)m.w, (UINT)m.h, (UINT)m.refresh_rate, f == D3DFMT_UNKNOWN ? D3DFMT_X8R8G8B8 : f};
    } else {
        *mode = {SCREEN_WIDTH, SCREEN_HEIGHT, 60, D3DFMT_X8R8G8B8};
    }
    // Forced to X8R8G8B8 so the offscreen desktop format is one that list_modes offers.
    if (offscreen()) mode->Format = D3DFMT_X8R8G8B8;
    return D3D_OK;
}

// The device type and behaviour flags are ignored. The window comes from params->hDeviceWindow, or
// the focus window when that is null, and it must carry an SDL window.
HRESULT GlD3D::CreateDevice(UINT adapter, D3DDEVTYPE, HWND focus_window, DWORD, D3DPRESENT_PARAMETERS* params,
                            IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    *device = nullptr;
    HWND w = params && params->hDeviceWindow ? params->hDeviceWindow : focus_window;
    if (adapter != D3DADAPTER_DEFAULT || !params || !w || !w->sdl) return D3DERR_INVALIDCALL;
    GlDevice* d = gl_device_create(w->sdl, params);
    if (!d) return D3DERR_NOTAVAILABLE;
    *device = d;
    return D3D_OK;
}

}  // namespace

IDirect3D9* Direct3DCreate9(UINT sdk_version) {
    if (sdk_version != D3D_SDK_VERSION) return nullptr;
    // Brings SDL video up on first use. A failed start, like a wrong SDK version, returns null.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !platform_video_init(0)) return nullptr;
    return new (std::nothrow) GlD3D;
}
