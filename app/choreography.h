// What each part of the show draws: the section table and the sections, a
// fixed program of calls whose arguments are functions of the show time.
#pragma once

#include "effects/metaball.h"
#include "platform/d3d9.h"

float fade_down(float x);
float fade_up(float x);
// (beat + 1) / 2: jumps every two beats.
int two_beat_step(int beat);
// Balls turning about the grid's origin at time tau, every centre within 0.4.
void balls_orbit(Metaball* balls, int count, float tau);

// One row of the section table. A section draws the current part (the
// timeline's current_part, show_time, beat, frame_delta) with the start-up
// resources of show.h. Most pictures are a function of the show time alone;
// the few that depend on earlier frames (a trail, the swarms, the tunnel's
// random jitter) say what a frame changes besides the picture (`advance`,
// which `draw` also does) and how start-up left it (`restart`).
struct Section {
    const char* name;
    int first, last;  // parts
    void (*draw)(IDirect3DDevice9* device);
    void (*advance)();  // null: the picture depends on the show time alone
    void (*restart)();
};

constexpr int SECTION_COUNT = 11;
// Run in this order every frame where the current part lies in the range;
// where ranges overlap, both run.
extern const Section sections[SECTION_COUNT];

// The section a frame of `part` is counted in when frames are timed: the last
// one that draws in it, which is the one that began most recently. -1 for the
// black parts (0 and 106).
int section_of_part(int part);

// While the show is before the screen room, decodes up to `frames` more
// frames of the video towards the one before the room's first, so the room
// begins with one frame to decode instead of a hundred. 0 when there is
// nothing (left) to do.
int video_preroll(int frames);
