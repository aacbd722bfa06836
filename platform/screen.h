// The show's picture: 640 x 480, whatever the window or the recording's size.
// Everything that draws it (the device's back buffer, the render targets, the
// 2D layer, the projections) works in this one size and aspect.
#pragma once

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 480;
constexpr float SCREEN_ASPECT = (float)SCREEN_WIDTH / SCREEN_HEIGHT;  // 1.3333334f
