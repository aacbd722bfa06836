// The four D3DX 9-shaped helpers the engine uses, plus D3DX_DEFAULT.
#pragma once

#include "platform/d3d9.h"

constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;  // -1: "take it from the file" / default filter

// out = inverse of m; determinant written when asked for. Returns out, or null
// when m is singular.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m);

// Left-handed orthographic projection of the box l..r, b..t, zn..zf.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf);

// A PNG or JPEG held in memory into a managed texture of the image's size with
// a full mip chain (box filtered).
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                          IDirect3DTexture9** texture);

// The general form; the engine calls it for screen images as
// (..., 640, 480, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, NULL, NULL, &t):
// exactly width x height with `mip_levels` levels (D3DX_DEFAULT: the image's
// size / a full chain).
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mip_levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            DWORD filter, DWORD mip_filter, D3DCOLOR color_key, void* source_info,
                                            void* palette, IDirect3DTexture9** texture);
