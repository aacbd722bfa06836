// Play on today's displays, on the OpenGL device in a hidden window of SDL's
// offscreen driver: switching between full screen and the window while the
// device lives on, the picture letterboxed into whatever drawable the window
// has at each Present, and the choice of swap interval.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <vector>

#include "display/display.h"
#include "platform/gl_internal.h"
#include "platform/render_scale.h"
#include "platform/window.h"
#include "platform/window_sdl.h"

namespace {

void drain_messages() {
    WindowMessage m;
    while (window_peek_message(&m)) window_dispatch_message(&m);
}

void send_key(SDL_Keycode key, Uint16 mod, int repeat = 0) {
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(display_window->sdl);
    e.key.state = SDL_PRESSED;
    e.key.repeat = (Uint8)repeat;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
    if (repeat) return;  // the key stays held
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

int is_fullscreen() {
    return (SDL_GetWindowFlags(display_window->sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

int cursor_shown() { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }

class Play : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(platform_video_init(1));
        display_set_factory(nullptr);
    }
    void TearDown() override {
        display_close();
        display_set_scale(1);
        gl_set_swap_function(nullptr);
        WindowMessage m;
        while (window_peek_message(&m)) {}
    }
};

TEST_F(Play, F11AndAltEnterSwitchWithTheSameDevice) {
    for (int start_fullscreen : {1, 0}) {
        SCOPED_TRACE(start_fullscreen ? "started full screen" : "started in a window");
        IDirect3DDevice9* device = display_open("t", 640, 480, D3DFMT_X8R8G8B8, start_fullscreen);
        ASSERT_NE(device, nullptr);
        drain_messages();
        EXPECT_EQ(is_fullscreen(), start_fullscreen);
        EXPECT_EQ(cursor_shown(), !start_fullscreen);

        const struct {
            const char* what;
            SDL_Keycode key;
            Uint16 mod;
            int repeat;
            int switches;
        } presses[] = {
            {"F11", SDLK_F11, KMOD_NONE, 0, 1},
            {"Alt-Enter", SDLK_RETURN, KMOD_LALT, 0, 1},
            {"Alt-Enter on the keypad", SDLK_KP_ENTER, KMOD_RALT, 0, 1},
            {"F11 held down (auto-repeat)", SDLK_F11, KMOD_NONE, 1, 0},
            {"Alt-Enter held down (auto-repeat)", SDLK_RETURN, KMOD_LALT, 1, 0},
            {"Enter without Alt", SDLK_RETURN, KMOD_NONE, 0, 0},
        };
        int expect = start_fullscreen;
        for (auto& p : presses) {
            send_key(p.key, p.mod, p.repeat);
            drain_messages();
            if (p.switches) expect = !expect;
            EXPECT_EQ(is_fullscreen(), expect) << p.what;
            EXPECT_EQ(cursor_shown(), !expect) << p.what;
            EXPECT_TRUE(SDL_GetWindowFlags(display_window->sdl) & SDL_WINDOW_RESIZABLE) << p.what;
            // The device goes on presenting after each switch.
            EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK) << p.what;
            EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK) << p.what;
        }
        // The keys did not count as Escape.
        EXPECT_FALSE(escape_pressed());

        // End full screen whatever the start: the cursor must come back.
        if (!is_fullscreen()) send_key(SDLK_F11, KMOD_NONE);
        drain_messages();
        ASSERT_TRUE(is_fullscreen());
        display_close();
        EXPECT_TRUE(cursor_shown());
    }
}

// The keys of play come by their names, with Shift and auto-repeat in
// lparam; a key without a name never passes for one that has one.
TEST_F(Play, KeysComeByTheirNames) {
    ASSERT_NE(display_open("t", 640, 480, D3DFMT_X8R8G8B8, 0), nullptr);
    drain_messages();
    const struct {
        SDL_Keycode key;
        Uint16 mod;
        int repeat;
        uintptr_t name;
        intptr_t flags;
    } keys[] = {
        {SDLK_SPACE, KMOD_NONE, 0, VK_SPACE, 0},
        {SDLK_LEFT, KMOD_NONE, 0, VK_LEFT, 0},
        {SDLK_RIGHT, KMOD_LSHIFT, 0, VK_RIGHT, KEY_SHIFT_HELD},
        {SDLK_LEFT, KMOD_RSHIFT, 1, VK_LEFT, KEY_SHIFT_HELD | KEY_WAS_DOWN},
        {SDLK_UP, KMOD_NONE, 0, VK_UP, 0},
        {SDLK_DOWN, KMOD_NONE, 0, VK_DOWN, 0},
        {SDLK_PAGEUP, KMOD_NONE, 0, VK_PRIOR, 0},
        {SDLK_PAGEDOWN, KMOD_NONE, 1, VK_NEXT, KEY_WAS_DOWN},
        {SDLK_HOME, KMOD_NONE, 0, VK_HOME, 0},
        {SDLK_COMMA, KMOD_NONE, 0, VK_OEM_COMMA, 0},
        {SDLK_PERIOD, KMOD_NONE, 0, VK_OEM_PERIOD, 0},
        {SDLK_TAB, KMOD_NONE, 0, VK_TAB, 0},
        {SDLK_PERCENT, KMOD_NONE, 0, VK_UNNAMED | SDLK_PERCENT, 0},  // VK_LEFT's number
        {SDLK_a, KMOD_NONE, 0, VK_UNNAMED | SDLK_a, 0},
    };
    for (auto& k : keys) {
        send_key(k.key, k.mod, k.repeat);
        WindowMessage m;
        ASSERT_TRUE(window_peek_message(&m)) << k.key;
        EXPECT_EQ(m.message, WM_KEYDOWN) << k.key;
        EXPECT_EQ(m.wparam, k.name) << k.key;
        EXPECT_EQ(m.lparam, k.flags) << k.key;
        drain_messages();
    }
}

// The back buffer's top half red, bottom half blue; after each resize,
// Present must fill exactly the expected rectangle of the drawable (GL rows
// counted from the bottom) and leave the bars black. The offscreen surface
// stays 640 x 480 whatever the window's size, so what lies beyond it is not
// seen; it is all black or picture in the cases below anyway.
TEST_F(Play, PresentLetterboxesIntoTheDrawableOfEachFrame) {
    IDirect3DDevice9* device = display_open("t", 640, 480, D3DFMT_X8R8G8B8, 0);
    ASSERT_NE(device, nullptr);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    D3DVIEWPORT9 top = {0, 0, 640, 240, 0.0f, 1.0f};
    device->SetViewport(&top);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);

    const struct {
        int dw, dh;      // the window's new size
        int x, y, w, h;  // where the picture must land
    } cases[] = {
        {640, 480, 0, 0, 640, 480},       {320, 320, 0, 40, 320, 240}, {800, 800, 0, 100, 800, 600},
        {1920, 1080, 240, 0, 1440, 1080}, {400, 200, 66, 0, 267, 200}, {640, 480, 0, 0, 640, 480},
    };
    const int sw = 640, sh = 480;  // the offscreen surface
    std::vector<uint8_t> px((size_t)sw * sh * 4);
    for (auto& c : cases) {
        char label[32];
        snprintf(label, sizeof label, "%dx%d", c.dw, c.dh);
        SDL_SetWindowSize(display_window->sdl, c.dw, c.dh);
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(display_window->sdl, &dw, &dh);
        ASSERT_EQ(dw, c.dw) << label;
        ASSERT_EQ(dh, c.dh) << label;
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK) << label;

        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadPixels(0, 0, sw, sh, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << label;
        int wrong = 0;
        for (int row = 0; row < sh && row < c.dh; row++) {
            for (int col = 0; col < sw && col < c.dw; col++) {
                // One pixel of slack where linear filtering mixes neighbours.
                int edge = col == c.x - 1 || col == c.x || col == c.x + c.w - 1 || col == c.x + c.w || row == c.y - 1 ||
                           row == c.y || row == c.y + c.h - 1 || row == c.y + c.h || row == c.y + c.h / 2 - 1 ||
                           row == c.y + c.h / 2;
                if (edge) continue;
                int inside = col >= c.x && col < c.x + c.w && row >= c.y && row < c.y + c.h;
                // The picture's top is the drawable's top: the upper GL rows.
                uint32_t want = !inside ? 0xFF000000u : row >= c.y + c.h / 2 ? 0xFFFF0000u : 0xFF0000FFu;
                const uint8_t* p = &px[((size_t)row * sw + col) * 4];
                uint32_t got = 0xFF000000u | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | (uint32_t)p[2];
                if (got != want && wrong++ == 0)
                    ADD_FAILURE() << label << ": GL pixel (" << col << ", " << row << ") is " << std::hex << got
                                  << ", not " << want;
            }
        }
        EXPECT_EQ(wrong, 0) << label;
    }
}

// A scale makes the window that many times the picture and the device draw
// that finely, in either mode; Present fits the finer picture to the drawable
// like any other. Headless, the largest scale that fits is the picture itself.
TEST_F(Play, ScaleMakesTheWindowAndTheDeviceThatLarge) {
    const struct {
        int wanted, fullscreen, scale;
    } cases[] = {{2, 0, 2}, {3, 1, 3}, {4, 0, 4}, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}};
    for (auto& c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.wanted) + (c.fullscreen ? " full screen" : " windowed"));
        display_set_scale(c.wanted);
        IDirect3DDevice9* device = display_open("t", 640, 480, D3DFMT_X8R8G8B8, c.fullscreen);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(render_scale_of(device), c.scale);
        EXPECT_EQ(display_window->width, 640 * c.scale);
        EXPECT_EQ(display_window->height, 480 * c.scale);
        IDirect3DSurface9* back = nullptr;
        device->GetRenderTarget(0, &back);
        D3DSURFACE_DESC d;
        back->GetDesc(&d);
        EXPECT_EQ(d.Width, 640u);
        EXPECT_EQ(d.Height, 480u);
        back->Release();
        // Top half red, bottom half blue, into a 640 x 480 drawable.
        SDL_SetWindowFullscreen(display_window->sdl, 0);
        SDL_SetWindowSize(display_window->sdl, 640, 480);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
        D3DVIEWPORT9 top = {0, 0, 640, 240, 0.0f, 1.0f};
        device->SetViewport(&top);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        uint8_t upper[4], lower[4];
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadPixels(320, 360, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, upper);  // GL rows count from the bottom
        glReadPixels(320, 120, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, lower);
        EXPECT_EQ(upper[0] << 16 | upper[1] << 8 | upper[2], 0xFF0000);
        EXPECT_EQ(lower[0] << 16 | lower[1] << 8 | lower[2], 0x0000FF);
        display_close();
    }
}

std::vector<int> swap_calls;
int refused;  // 1: adaptive refused; 2: every interval refused

int fake_swap(int interval) {
    swap_calls.push_back(interval);
    if (refused == 2 && interval != 0) return -1;
    if (refused == 1 && interval < 0) return -1;
    return 0;
}

TEST_F(Play, VsyncPrefersAdaptiveThenPlainAndHeadlessNeverWaits) {
    const struct {
        const char* what;
        int vsync, refused, result;
        std::vector<int> calls;
    } cases[] = {
        {"adaptive taken", 1, 0, -1, {-1}},
        {"adaptive refused", 1, 1, 1, {-1, 1}},
        {"no vsync at all", 1, 2, 0, {-1, 1}},
        {"vsync off", 0, 0, 0, {0}},
    };
    for (auto& c : cases) {
        swap_calls.clear();
        refused = c.refused;
        EXPECT_EQ(gl_swap_interval(fake_swap, c.vsync), c.result) << c.what;
        EXPECT_EQ(swap_calls, c.calls) << c.what;
    }

    // A device on the offscreen driver asks for no wait at all, in either mode.
    refused = 0;
    gl_set_swap_function(fake_swap);
    for (int fs : {0, 1}) {
        swap_calls.clear();
        ASSERT_NE(display_open("t", 640, 480, D3DFMT_X8R8G8B8, fs), nullptr);
        EXPECT_EQ(swap_calls, std::vector<int>{0}) << "full screen " << fs;
        display_close();
    }
}

}  // namespace
