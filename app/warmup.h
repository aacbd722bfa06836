// What start-up leaves to the spare time between frames: loading the
// pictures, the video and the scenes, decoding the video up to the screen
// room, and rehearsing the parts to come so that no frame of the show waits
// for the rasteriser to make code for a program and state it meets first.
// Everything goes in the order the show needs it; a frame whose part comes
// before its loading is done waits for it (show_load_for), so a slow machine
// shows the right pictures late rather than wrong ones early.
#pragma once

#include "platform/d3d9.h"

// How long the live loop and the timing harness give each slice, in ms.
// A slice that meets a new program and state does that one only, whatever
// it costs: the rasteriser's compile cannot be split.
constexpr double WARMUP_SLICE_MS = 4.0;

// One slice, after a frame: loading and rehearsing until about `budget_ms`
// have passed or one new program and state was rehearsed. Rehearsal waits
// while a section whose pictures depend on earlier frames plays (its state
// could not be put back).
void warmup_step(IDirect3DDevice9* device, double budget_ms);

// Before the show jumps to show time `time` (a start in the middle, a seek),
// ahead of the replay that puts the sections in place: everything loaded,
// rehearsal moved on to the part jumped to, and, where slices can no longer
// rehearse, the rest of the section jumped to rehearsed now (the sections
// after it then meet their new programs and states as they play).
void warmup_jump(IDirect3DDevice9* device, float time);
