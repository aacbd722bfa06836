// What users of a port expect beyond playing: a frame-exact recording of the
// show with its music, a screenshot of any moment, and a contact sheet of
// every part. All run headless: the picture is drawn off screen and the
// music clock is driven one frame at a time, however slowly frames render.
// All take the device's pixels as they are: at the scale display_set_scale
// chose, a screenshot is that many times 640 x 480.
// Each says how far it is on a progress line, when standard error is a
// terminal.
#pragma once

#include "platform/d3d9.h"

struct CaptureOptions {
    const char* path;  // the video file; its extension picks the container
    int fps;
    int width, height;  // of the written frames; 0: the size the show is rendered at (display_set_scale)
    float start;        // the recording begins with the first frame at or after this show time
    long frames;        // stop after this many frames; -1: at the end of the show
};

// Renders the show into the file, with the music taken from the virtual
// sound output: frame j of the show shows show time j / fps, and the sound
// is exactly the decoded music. A later start gives the same frames from
// there on. Ctrl-C ends the recording early with a playable file. Returns the
// exit code.
int player_capture(const CaptureOptions& options);

// The frame at show time `time` as the show draws it after playing up to
// there at `fps` (particles, trails, the video and the tunnel's jitter are
// advanced frame by frame), written as a PNG. Returns the exit code.
int player_screenshot(float time, const char* path, int fps);

// One labelled thumbnail from the middle of every part, 106 in a grid: the
// screenshots of those times, reduced.
int player_contact_sheet(const char* path, int fps);
