// Small helpers shared by the scene descriptions.
#pragma once

// Scene files keep colours blue first.
inline void set_bgr(float out[3], float r, float g, float b) {
    out[0] = b;
    out[1] = g;
    out[2] = r;
}
