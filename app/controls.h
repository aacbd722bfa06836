// Watching the show like a film: the keys of a player during live play, and
// what they do to the music, the clock and the picture. Space pauses and
// resumes; Left/Right jump 5 s (30 s with Shift); Page Up/Page Down (or
// Up/Down) go to the start of the previous/next part; Home to the start;
// Comma/Period step one frame while paused; Tab shows the on-screen display.
// After any jump the picture is the one a run from the start shows at that
// time. Untouched, the show plays exactly as it always does.
#pragma once

#include "platform/d3d9.h"

struct WindowMessage;

// Reacts to a key of play (the shell's message hook sees every message); the
// next controls_frame does the work, once, however many keys came.
void controls_message(const WindowMessage* message);

// Asks for the show at `time` (clamped to the show), as the keys that jump
// do: the next controls_frame goes there.
void controls_jump_to(float time);

// The picture of a live frame when the keys decide it: after a jump (or a
// pause), the frame at the new time as a run from the start draws it, the
// music started again there when playing; while paused, the picture held.
// Returns 0, drawing nothing, when the frame is the clock's to draw.
int controls_frame(IDirect3DDevice9* device);

// Over the frame just drawn: the on-screen display, when Tab has put it on.
// Called once a frame, which it also times for the display.
void controls_overlay(IDirect3DDevice9* device);

// 1 while paused; the show time of the picture held (tests and the display).
int controls_paused();
float controls_held_time();

// Back to playing, the display off, nothing pending: for a new run, whose
// start-up made a new texture table.
void controls_reset();
