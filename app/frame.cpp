#include "app/frame.h"

#include <cmath>

#include "app/choreography.h"
#include "app/show.h"
#include "app/timeline.h"
#include "platform/rehearsal.h"

static int runs(const Section& s, int part) { return part >= s.first && part <= s.last; }

void frame_draw(IDirect3DDevice9* device) {
    // Pictures and scenes still loading when the part comes are waited for.
    show_load_for(current_part);
    // Whatever target and states the last frame ended with are undone here.
    device->SetRenderTarget(0, back_surface);
    timeline_apply_defaults();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x00000000u, 1.0f, 0);
    device->BeginScene();
    for (const Section& s : sections)
        if (runs(s, current_part)) s.draw(device);
    device->EndScene();
    timeline_end_frame();
}

void frame_draw_at(IDirect3DDevice9* device, float time, float step) {
    timeline_tick_step(time, step);
    frame_draw(device);
}

static float grid_step(long frame, int fps) { return frame == 0 ? 0.0f : 1.0f / fps; }

void frame_draw_grid(IDirect3DDevice9* device, long frame, int fps) {
    frame_draw_at(device, (float)frame / fps, grid_step(frame, fps));
}

void frame_advance_at(float time, float step) {
    timeline_tick_step(time, step);
    for (const Section& s : sections)
        if (s.advance && runs(s, current_part)) s.advance();
    timeline_end_frame();
}

// Everything a picture can depend on from earlier frames, as start-up left it.
static void restart_all() {
    for (const Section& s : sections)
        if (s.restart) s.restart();
    timeline_reset();
}

// Brings the sections with earlier-frame state that draw in `part` through
// frame `last` of a run at `fps`, starting from where start-up left them.
static void replay(int part, long last, int fps, void (*progress)(long done, long total)) {
    restart_all();
    int first = 0;  // the first part of the earliest such section; 0: none
    for (const Section& s : sections)
        if (s.advance && runs(s, part) && (first == 0 || s.first < first)) first = s.first;
    if (first == 0) return;
    long from = (long)std::ceil(sync_times[first - 1] * fps);
    for (long k = from; k <= last; k++) {
        frame_advance_at((float)k / fps, grid_step(k, fps));
        if (progress) progress(k - from + 1, last - from + 1);
    }
}

float frame_replay(float time, int fps, void (*progress)(long done, long total)) {
    long last = (long)std::ceil(time * fps) - 1;  // the run's last frame before `time`
    replay(part_walk(0, time), last, fps, progress);
    return last >= 0 ? time - (float)last / fps : time;
}

void frame_replay_to_frame(long frame, int fps) { replay(part_walk(0, (float)frame / fps), frame - 1, fps, nullptr); }

void frame_bring_to(float time, int fps) { frame_advance_at(time, frame_replay(time, fps)); }

// Rehearsal frames, three a part in show order: each part at its start,
// where the fades are at full strength, in its middle, where the blur and the
// flashes are under way, and at its end, where they have run out.
constexpr int REHEARSAL_FRAMES = 3 * SYNC_COUNT;

static float rehearsal_time(int index, int* part) {
    *part = index / 3 + 1;
    float begin = sync_times[*part - 1], end = *part < SYNC_COUNT ? sync_times[*part] : SHOW_END;
    switch (index % 3) {
        case 0:
            return std::nextafter(begin, end);
        case 1:
            return 0.5f * (begin + end);
        default:
            return end;
    }
}

static int rehearsal_next;  // the next rehearsal frame
static int rehearsing;

int frame_rehearsing() { return rehearsing; }

void frame_rehearse_begin() { rehearsal_next = 0; }

int frame_rehearsal_part() {
    int part = SYNC_COUNT + 1;
    if (rehearsal_next < REHEARSAL_FRAMES) rehearsal_time(rehearsal_next, &part);
    return part;
}

void frame_rehearse_skip_to(int part) {
    if (part > frame_rehearsal_part()) rehearsal_next = 3 * (part - 1);
}

// The first part whose frames depend on earlier ones: before it, what a
// rehearsal frame leaves in those sections is undone by restarting them.
static int first_stateful_part() {
    int first = SYNC_COUNT + 1;
    for (const Section& s : sections)
        if (s.restart && s.first < first) first = s.first;
    return first;
}

int frame_rehearsal_undoable(int part) { return part < first_stateful_part(); }

int frame_rehearse_step(IDirect3DDevice9* device, int new_states) {
    if (rehearsal_next >= REHEARSAL_FRAMES || !device_rehearse(device, 1)) return -1;
    int part;
    float t = rehearsal_time(rehearsal_next, &part);
    TimelineState was = timeline_save();
    int drawn = 0;
    if (t > sync_times[part - 1]) {
        device_rehearse_allow(device, new_states);
        rehearsing = 1;
        timeline_reset();  // the part is found again from the start
        frame_draw_at(device, t, 1.0f / 30);
        rehearsing = 0;
        RehearsalSlice slice = device_rehearse_slice(device);
        if (slice.left_out == 0) rehearsal_next++;
        drawn = slice.drawn;
    } else {
        rehearsal_next++;  // a part of no length
    }
    device_rehearse(device, 0);
    restart_all();
    timeline_restore(was);
    return drawn;
}

void frame_rehearse_through(IDirect3DDevice9* device, int last) {
    while (frame_rehearsal_part() <= last && frame_rehearse_step(device, 1 << 30) >= 0) {}
}

void frame_rehearse(IDirect3DDevice9* device) { frame_rehearse_through(device, SYNC_COUNT); }
