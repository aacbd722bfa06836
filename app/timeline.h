// The show's clock: the music time plus a fixed lead gives the show time,
// which walks the part number through 106 sync times. Every frame starts on
// the back buffer with the default render state restored.
#pragma once

#include "app/sync_times.h"
#include "platform/d3d9.h"

constexpr float SHOW_LEAD = 0.05f;         // the picture runs 50 ms ahead of the sound
constexpr float SHOW_END = 193.0f;         // 3 s after the last sync time
constexpr float BEATS_PER_SECOND = 2.25f;  // 135 beats per minute

// Part k (1..105) runs while sync_times[k - 1] < show time <= sync_times[k].

extern float show_time;
extern float previous_time;  // written only by this module
extern float frame_delta;
extern int beat;
extern int current_part;  // 0..106, never decreases until timeline_reset

extern IDirect3DSurface9* back_surface;
extern IDirect3DStateBlock9* frame_state;

// The part after walking forward from `part` to `time` (strictly less than:
// at exactly sync_times[k] the part is still k). Never past 106.
int part_walk(int part, float time);

// The picture's lead over the sound (SHOW_LEAD unless the player shifts it).
void timeline_set_lead(float seconds);
float timeline_lead();
// Step 1 of a frame: show_time, frame_delta, beat and the part walk.
void timeline_tick(float audio_seconds);
// The same for a frame at show time `time`, `step` after the one before it
// (frames on a fixed grid: recordings, pictures, replays; a file has no
// output latency for the lead to cover).
void timeline_tick_step(float time, float step);
// sync_times[current_part - 1]: when the current part began (parts >= 1).
float part_start();
// Back to the first frame's state (tests, and a player starting over).
void timeline_reset();
// The clock's values, to put back after a frame drawn out of turn.
struct TimelineState {
    float show_time, previous_time, frame_delta;
    int beat, current_part;
};
TimelineState timeline_save();
void timeline_restore(const TimelineState& state);

// The frame infrastructure: back_surface and frame_state holding the
// default render state. Called once at start-up.
void frame_setup(IDirect3DDevice9* device);
// The default render state again, at the start of a frame or in its middle.
// Nothing when start-up could not make the state block.
void timeline_apply_defaults();
// Step 6: nonzero once the show is over (the caller posts the quit request).
int timeline_finished();
// Step 9.
void timeline_end_frame();
// Releases the frame infrastructure.
void timeline_release();
