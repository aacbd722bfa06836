// The show played live: what the shell's loop runs around the frames when
// the show is watched (the music heard, or its clock kept silently), as
// opposed to recorded.
#pragma once

struct ShellHooks;

// Where playback starts (seconds of show time), how much later than the
// fixed lead the picture runs (seconds), and whether to play silently.
void live_set_options(float start, float av_offset, int mute);

// Start-up and shutdown around the loop, and each frame's clock, picture and
// end test.
const ShellHooks* live_hooks();
