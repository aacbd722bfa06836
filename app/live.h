// The show played live: what the shell's loop runs around the frames when
// the show is watched (the music heard, or its clock kept silently), as
// opposed to recorded.
#pragma once

struct ShellHooks;

// Where playback starts (seconds of show time), how much later the picture
// runs than its fixed lead over the sound (seconds; for outputs whose sound
// comes late, e.g. over Bluetooth or through a receiver), whether to play
// silently, and whether to print the frame times of the run when it ends.
void live_set_options(float start, float av_offset, int mute, int stats);

// Step 1 of a live frame: the show time from the music clock (kept by the
// wall clock when muted), minus the offset.
void live_tick();

// Start-up and shutdown around the loop, and each frame's clock, picture and
// end test.
const ShellHooks* live_hooks();
