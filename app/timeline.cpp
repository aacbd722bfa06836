/*
 * Keeps the clock in globals that each frame rewrites. Tick sets show_time and takes frame_delta
 * against previous_time. That value is set only by timeline_end_frame, or by tick_step just before
 * its tick, so the delta spans back to the frame before. Save and restore copy the five values as
 * one set. frame_setup records the default render state once, and apply_defaults replays it.
 */
#include "app/timeline.h"

#include "display/render_defaults.h"

float show_time;
float previous_time;
float frame_delta;
int beat;
int current_part;

IDirect3DSurface9* back_surface;
IDirect3DStateBlock9* frame_state;

int part_walk(int part, float time) {
    while (part < SYNC_COUNT && sync_times[part] < time) part++;
    return part;
}

static float lead = SHOW_LEAD;

void timeline_set_lead(float seconds) { lead = seconds; }

float timeline_lead() { return lead; }

static void tick(float time) {
    show_time = time;
    frame_delta = show_time - previous_time;
    // At 10 s of show time, 10 × 2.25 = 22.5, which truncates to beat 22.
    beat = (int)(show_time * BEATS_PER_SECOND);
    current_part = part_walk(current_part, show_time);
}

void timeline_tick(float audio_seconds) { tick(audio_seconds + lead); }

void timeline_tick_step(float time, float step) {
    // Setting previous_time here makes frame_delta exactly `step`. For example, time 1.0 with a
    // step of 1/60 gives a delta of about 0.0167.
    previous_time = time - step;
    tick(time);
}

float part_start() { return current_part > 0 ? sync_times[current_part - 1] : 0.0f; }

void timeline_reset() {
    show_time = previous_time = frame_delta = 0.0f;
    beat = 0;
    current_part = 0;
}

TimelineState timeline_save() { return {show_time, previous_time, frame_delta, beat, current_part}; }

void timeline_restore(const TimelineState& s) {
    show_time = s.show_time;
    previous_time = s.previous_time;
    frame_delta = s.frame_delta;
    beat = s.beat;
    current_part = s.current_part;
}

void frame_setup(IDirect3DDevice9* device) {
    device->GetRenderTarget(0, &back_surface);
    device->CreateStateBlock(D3DSBT_ALL, &frame_state);
    render_defaults(device);
    // The block is captured after render_defaults, so applying it restores the defaults. If
    // CreateStateBlock failed, frame_state stays null and apply does nothing.
    if (frame_state) frame_state->Capture();
}

void timeline_apply_defaults() {
    if (frame_state) frame_state->Apply();
}

int timeline_finished() { return show_time > SHOW_END; }

void timeline_end_frame() { previous_time = show_time; }

void timeline_release() {
    if (back_surface) back_surface->Release();
    if (frame_state) frame_state->Release();
    back_surface = nullptr;
    frame_state = nullptr;
}
