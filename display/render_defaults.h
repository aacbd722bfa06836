// The state every frame starts from: fixed function, back faces culled,
// lighting with specular and normalised normals, depth test, all eight
// texture stages off with linear filtering and point mip selection, a 45
// degree 4:3 projection from 1 to 1000 and an identity view.
#pragma once

#include "platform/d3d9.h"

void render_defaults(IDirect3DDevice9* device);
