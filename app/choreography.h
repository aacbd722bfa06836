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

// Draws the current part (the timeline's current_part, show_time, beat,
// frame_delta) with the start-up resources of show.h.
void choreography_draw(IDirect3DDevice9* device);
