// A rehearsal mode of the OpenGL device. A software rasteriser compiles its
// code for a program together with the fixed state it meets (blending,
// depth, formats, samplers) on the first draw that needs it, which takes from
// tens to hundreds of milliseconds; a frame that meets a new combination
// stalls for that long. While rehearsing, every draw draws only its first
// primitive, on the one pixel (0, 0) of its target, and clears do nothing, so running through frames of
// the show at start-up meets every combination its draws will need at next
// to no cost in pixels. What rehearsal frames leave in the targets is
// undefined: draw for real only after a clear.
#pragma once

#include "platform/d3d9.h"

// Turns rehearsal on (nonzero) or off. 0 when the device is not the OpenGL
// device.
int device_rehearse(IDirect3DDevice9* device, int on);
