// One frame of the show, and the way to any moment of it. Everything that
// shows the show draws through here: the live loop, recordings, screenshots,
// the contact sheet, starting in the middle and the timing harness.
#pragma once

#include "platform/d3d9.h"

// The frame rate a run from the start is counted at unless told otherwise:
// recordings' and pictures' default, and the run that playing from a start
// time or after a jump reproduces; a step while paused is one such frame.
constexpr int FRAME_RATE = 30;

// The frame for the timeline's current values (after a tick): the back
// buffer with the default render state, the clear, BeginScene, the sections
// of the current part in the table's order, EndScene. Ends the frame for the
// timeline, so the next tick's step is measured from this one.
void frame_draw(IDirect3DDevice9* device);

// The frame at show time `time`, `step` after the one before it.
void frame_draw_at(IDirect3DDevice9* device, float time, float step);

// Frame `frame` of a run from the start at `fps`: it shows frame / fps, one
// frame's time after the one before it.
void frame_draw_grid(IDirect3DDevice9* device, long frame, int fps);

// What frame_draw_at changes besides the picture (trails, swarms, the
// tunnel's jitter, the timeline), without drawing anything.
void frame_advance_at(float time, float step);

// Puts everything a picture can depend on from earlier frames back as
// start-up left it, then brings the sections that the frame at `time` draws
// to where a run from the start at `fps` frames a second leaves them just
// before it: the frames k / fps of those sections that come before `time`
// are advanced, not drawn. Returns the step of the frame at `time` in that
// run (the time since its last frame before `time`). `progress`, when given,
// is told after each frame how many of how many are done.
float frame_replay(float time, int fps, void (*progress)(long done, long total) = nullptr);

// The same for frame `frame` of a run at `fps`, which shows frame / fps.
void frame_replay_to_frame(long frame, int fps);

// The state of the show exactly as a run from the start at `fps` leaves it
// after its frame at `time`, without drawing: where playback or a seek can
// go on from.
void frame_bring_to(float time, int fps);

// Rehearsal: frames at the start, the middle and the end of every part, in
// show order, run through the device's rehearsal mode (rehearsal.h), so the
// rasteriser makes the code for every program and state the show's draws
// need before the frame that first needs it. A rehearsal frame puts back
// what it disturbs: the clock's values, and the sections whose pictures
// depend on earlier frames, restarted as start-up left them.

// Back to the first rehearsal frame (start-up).
void frame_rehearse_begin();
// Runs the next rehearsal frame, drawing at most `new_states` draws of
// combinations not rehearsed before; the frame counts as done once none was
// left out, else it runs again next time. Returns how many were drawn, -1
// when no rehearsal frame is left (or the device cannot rehearse).
int frame_rehearse_step(IDirect3DDevice9* device, int new_states);
// The part of the next rehearsal frame (past the last part when none is left).
int frame_rehearsal_part();
// Leaves out the rehearsal frames before `part`.
void frame_rehearse_skip_to(int part);
// Whether a rehearsal frame can run while the show is at `part`: restarting
// the sections that depend on earlier frames only undoes it while none of
// them has begun.
int frame_rehearsal_undoable(int part);
// Every rehearsal frame left up to the end of part `last`, at once.
void frame_rehearse_through(IDirect3DDevice9* device, int last);
// Every rehearsal frame left, at once.
void frame_rehearse(IDirect3DDevice9* device);
// Nonzero while a rehearsal frame draws: the video is not decoded then.
int frame_rehearsing();
