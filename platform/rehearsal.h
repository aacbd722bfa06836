// A rehearsal mode of the OpenGL device. A software rasteriser compiles its
// code for a program together with the fixed state it meets (blending,
// depth, formats, samplers) on the first draw that needs it, which takes from
// tens to hundreds of milliseconds; a frame that meets a new combination
// stalls for that long. While rehearsing, every draw draws only its first
// primitive, on the one pixel (0, 0) of its target, and clears do nothing, so
// running through frames of the show ahead of time meets every combination
// its draws will need at next to no cost in pixels. What rehearsal frames
// leave in the targets is undefined: draw for real only after a clear.
//
// The device remembers every combination rehearsed; a rehearsal draw that
// meets one again does nothing at all. Rehearsal can go in slices: with an
// allowance, only that many draws of combinations not met before are drawn
// and the rest are left out (and not remembered), so running the same frame
// again later meets them then.
#pragma once

#include "platform/d3d9.h"

// Turns rehearsal on (nonzero) or off. Turning it on allows every new
// combination. 0 when the device is not the OpenGL device.
int device_rehearse(IDirect3DDevice9* device, int on);
// While rehearsing, at most `count` more draws of new combinations, counted
// from here. 0 when the device cannot rehearse.
int device_rehearse_allow(IDirect3DDevice9* device, int count);
// The draws of new combinations since the last allowance (or since rehearsal
// was turned on): drawn, and left out for want of allowance.
struct RehearsalSlice {
    int drawn, left_out;
};
RehearsalSlice device_rehearse_slice(IDirect3DDevice9* device);
