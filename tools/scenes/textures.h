// The scenes' own textures, all procedural and seamless where they wrap.
// Sizes are those of the show's own set; every feature is laid out in
// proportion to the size, so a set drawn larger is the same picture.
#pragma once

#include "tools/texlib/texlib.h"

// Every texture made after this is `scale` times its given size a side (1:
// the show's own; 2 and 4: the sets for rendering at a multiple of the
// resolution).
void scene_textures_set_scale(int scale);

// Reflection map: a dark blue room with long cold light strips and one small
// amber lamp, periodic in both directions (sampled with -1..1 wrapping).
TlImage tex_refmap(int size, uint32_t seed, float amber, float gain = 1.0f);
// Dark blue-grey hull plating: panels, seams, grime; tiles.
TlImage tex_plating(int size, uint32_t seed);
// Emissive strip for additive light panels: bright cold core across v,
// soft edges; tiles along u. `white` whitens the core (hot tubes).
TlImage tex_light_strip(int size, TlColor colour, float white = 0.3f);
// Soft glass: slow bands of cyan on black, tiles; used additively.
TlImage tex_glass(int size, uint32_t seed);
// Organic skin: veined noise in blue-greys; tiles.
TlImage tex_skin(int size, uint32_t seed);
// Floor grating: a fine grid with darker cells; tiles.
TlImage tex_grating(int size);
// Bare rock with strata for the mountain; tiles.
TlImage tex_rock(int size, uint32_t seed);
// Wind-packed snow, blue-white with faint ripples; tiles.
TlImage tex_snow(int size, uint32_t seed);
// Soft reflection map: a dim blue nebula with a few round glows and no hard
// edges, for organic surfaces; tiles.
TlImage tex_nebula(int size, uint32_t seed);
// Sky: deep blue-black zenith to a cold cyan horizon glow with faint amber
// at the very bottom; wraps in u, v = 0 at the zenith.
TlImage tex_sky(int w, int h, uint32_t seed);
// A thin grid of cyan lines on black, for additive wireframe-like parts.
TlImage tex_wire(int size, int cells);
// A radial glow (bright centre, black rim), for beams and halos.
TlImage tex_halo(int size, TlColor colour);
