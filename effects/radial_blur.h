// The radial blur: a full-screen texture smeared outward from a centre (and
// optionally around it) through four passes over the 2D layer's two blur
// targets, the last result copied onto the render target current at the call.
#pragma once

#include "platform/d3d9.h"

void radial_blur_draw(IDirect3DDevice9* device, float centre_u, float centre_v, float zoom, float twist, int id,
                      int additive);
