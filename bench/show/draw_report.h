// Where a section's time goes, draw by draw: fed by the device's draw probe
// during a run, it keeps for every section the total per kind of draw and
// the draws of its heaviest frames, and prints both.
#pragma once

#include <cstdio>

#include "platform/d3d9.h"

struct DrawReport;

// Null when the device cannot be probed.
DrawReport* draw_report_open(IDirect3DDevice9* device, int section_count, int frames_kept);
// Ends the frame whose draws came in since the last call.
void draw_report_frame(DrawReport* report, int section, float time, double frame_ms);
void draw_report_print(const DrawReport* report, const char* const* section_names, FILE* out);
// Takes the probe off the device and frees the report.
void draw_report_close(DrawReport* report);
