#include "app/controls.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/choreography.h"
#include "app/frame.h"
#include "app/osd.h"
#include "app/timeline.h"
#include "app/warmup.h"
#include "audio/sound_stream.h"
#include "effects/layer2d.h"
#include "platform/render_scale.h"
#include "platform/screen.h"
#include "platform/window.h"
#include "resources/texture_table.h"

namespace {

constexpr float SEEK_SHORT = 5.0f, SEEK_LONG = 30.0f;  // seconds, Left/Right and with Shift
// The held picture's entry in the texture table: no asset can have this name.
constexpr const char* HELD_NAME = "<the picture held while paused>";

struct Controls {
    int want_paused;  // what Space last asked for
    int paused;       // the music silent, the picture held
    float held;       // the show time of the picture held
    int jump;         // a key asked for the show at `target`
    float target;
    // After a resume the picture holds until the clock moves on from here.
    int holding;
    float hold_clock;
    int display;  // the on-screen display is on
    int held_id = -1;
    int held_kept;  // the texture holds the picture
    std::vector<uint8_t> pixels;
    std::chrono::steady_clock::time_point last_overlay;
    float frame_ms;
};
Controls g_controls;

// What relative keys count from: a jump not yet made, the picture held, or
// the frame on screen.
float now_showing() { return g_controls.jump ? g_controls.target : g_controls.paused ? g_controls.held : show_time; }

// Where part `part` begins: just after its sync time, since at exactly that
// time the part before is still showing.
float part_begins(int part) {
    if (part <= 0) return 0.0f;
    return std::nextafter(sync_times[part - 1], SHOW_END);
}

// The frame at `time` exactly as a run from the start draws it: the sections
// that depend on earlier frames are brought there without drawing those.
void draw_as_played(IDirect3DDevice9* device, float time) {
    warmup_jump(device, time);
    frame_draw_at(device, time, frame_replay(time, FRAME_RATE));
}

// The back buffer into the held picture's texture (made the first time),
// opaque: the copy is drawn back over it with nothing behind.
void keep_held(IDirect3DDevice9* device) {
    const int scale = render_scale_of_surface(back_surface);
    const UINT w = SCREEN_WIDTH * scale, h = SCREEN_HEIGHT * scale;
    if (g_controls.held_id < 0) {
        IDirect3DTexture9* texture = nullptr;
        if (FAILED(device->CreateTexture(w, h, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr))) return;
        g_controls.held_id = tex_register(device, HELD_NAME, texture);
        if (g_controls.held_id < 0) {
            texture->Release();
            return;
        }
    }
    g_controls.pixels.resize((size_t)w * h * 4);
    D3DLOCKED_RECT locked;
    IDirect3DTexture9* texture = tex_get(g_controls.held_id);
    g_controls.held_kept = SUCCEEDED(device->ReadSurface(back_surface, g_controls.pixels.data(), w * 4)) &&
                           SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0));
    if (!g_controls.held_kept) return;
    for (UINT y = 0; y < h; y++) {
        uint8_t* row = static_cast<uint8_t*>(locked.pBits) + (size_t)y * locked.Pitch;
        memcpy(row, &g_controls.pixels[(size_t)y * w * 4], (size_t)w * 4);
        for (UINT x = 0; x < w; x++) row[x * 4 + 3] = 0xFF;
    }
    texture->UnlockRect(0);
}

// The held picture again, texel for pixel.
void draw_held(IDirect3DDevice9* device) {
    if (!g_controls.held_kept) return;  // the back buffer still shows it, unless the display was drawn over it
    device->SetRenderTarget(0, back_surface);
    timeline_apply_defaults();
    device->BeginScene();
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    overlay_draw(device, g_controls.held_id, 0, 0, 1, 0);
    device->EndScene();
}

// The music again from where the clock stands. The picture stays held until
// the clock moves on (the music plays), which is also when the frames after
// it are timed from: the same as at a start.
void play_on() {
    sound_resume();
    g_controls.holding = 1;
    g_controls.hold_clock = (float)audio_time() + timeline_lead();  // the show time a standing clock gives
}

// The music's time for a picture at show time `time`.
double music_time(float time) { return std::max(0.0, (double)time - timeline_lead()); }

}  // namespace

void controls_jump_to(float time) {
    g_controls.target = std::clamp(time, 0.0f, SHOW_END);
    g_controls.jump = 1;
}

void controls_message(const WindowMessage* m) {
    if (m->message != WM_KEYDOWN) return;
    const int first = !(m->lparam & KEY_WAS_DOWN), shift = (m->lparam & KEY_SHIFT_HELD) != 0;
    const float now = now_showing();
    switch (m->wparam) {
        case VK_SPACE:
            if (first) g_controls.want_paused = !g_controls.want_paused;
            break;
        case VK_LEFT:
            controls_jump_to(now - (shift ? SEEK_LONG : SEEK_SHORT));
            break;
        case VK_RIGHT:
            controls_jump_to(now + (shift ? SEEK_LONG : SEEK_SHORT));
            break;
        case VK_PRIOR:
        case VK_UP:
            controls_jump_to(part_begins(part_walk(0, now) - 1));
            break;
        case VK_NEXT:
        case VK_DOWN:
            if (part_walk(0, now) < SYNC_COUNT) controls_jump_to(part_begins(part_walk(0, now) + 1));
            break;
        case VK_HOME:
            controls_jump_to(0.0f);
            break;
        case VK_OEM_COMMA:
            if (g_controls.want_paused) controls_jump_to(now - 1.0f / FRAME_RATE);
            break;
        case VK_OEM_PERIOD:
            if (g_controls.want_paused) controls_jump_to(now + 1.0f / FRAME_RATE);
            break;
        case VK_TAB:
            if (first) g_controls.display = !g_controls.display;
            break;
        default:
            break;
    }
}

int controls_frame(IDirect3DDevice9* device) {
    if (!g_controls.jump && g_controls.want_paused == g_controls.paused) {
        if (g_controls.holding && show_time == g_controls.hold_clock) {
            draw_held(device);
            return 1;
        }
        g_controls.holding = 0;
        if (!g_controls.paused) return 0;
        draw_held(device);
        return 1;
    }
    if (!g_controls.jump && !g_controls.want_paused) {
        // Resumed where it stood.
        g_controls.paused = 0;
        play_on();
        draw_held(device);
        return 1;
    }
    // The music falls silent before the picture moves and plays again once
    // the new picture is drawn: the time the jump takes is not heard.
    if (!g_controls.paused) sound_pause();
    if (g_controls.jump) {
        draw_as_played(device, g_controls.target);
        sound_seek(music_time(g_controls.target));
        g_controls.held = g_controls.target;
        g_controls.jump = 0;
    } else {
        // Paused where the clock stands, to the precision the music keeps.
        g_controls.held = (float)audio_time() + timeline_lead();
        draw_as_played(device, g_controls.held);
    }
    keep_held(device);
    g_controls.paused = g_controls.want_paused;
    g_controls.holding = 0;
    if (!g_controls.paused) play_on();
    return 1;
}

void controls_overlay(IDirect3DDevice9* device) {
    auto now = std::chrono::steady_clock::now();
    float ms = std::chrono::duration<float, std::milli>(now - g_controls.last_overlay).count();
    g_controls.last_overlay = now;
    // Smoothed over a dozen frames or so, to be readable.
    g_controls.frame_ms = g_controls.frame_ms > 0 && g_controls.frame_ms < 1000 && ms < 1000
                              ? g_controls.frame_ms + (ms - g_controls.frame_ms) / 12
                              : ms;
    if (!g_controls.display) return;
    OsdState state;
    state.show_time = g_controls.paused || g_controls.holding ? g_controls.held : show_time;
    state.part = part_walk(0, state.show_time);
    int section = section_of_part(state.part);
    state.section = section >= 0 ? sections[section].name : nullptr;
    state.frame_ms = g_controls.frame_ms;
    state.paused = g_controls.paused;
    osd_draw(device, state);
}

int controls_paused() { return g_controls.paused; }

float controls_held_time() { return g_controls.held; }

void controls_reset() {
    osd_release();
    g_controls = Controls{};
}
