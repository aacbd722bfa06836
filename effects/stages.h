// Texture stages for drawing with one texture: stage 0 modulates its texture
// with the current colour, stages 1 to 7 are off. The 2D layer and the
// particles record this into their state blocks; they differ only in where
// stage 0 takes its alpha from.
#pragma once

#include "platform/d3d9.h"

void stages_record_single_texture(IDirect3DDevice9* device, DWORD stage0_alpha_source);
