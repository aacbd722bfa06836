// The image side of the D3DX texture loaders: PNG and JPEG held in memory
// decoded to 32-bit pixels, resampling and mip reduction. The two creation
// functions in d3dx.h are built on these; tests and tools may use them
// directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/d3d9.h"

// Limits checked against the declared size before any pixel memory is taken,
// so a small file claiming a huge picture cannot make us allocate gigabytes.
// The show's largest picture is 1024 x 512, and 4096 x 2048 in the set drawn
// for four times the resolution: the budget is that, 4096 a side and 8 Mi
// pixels in all (32 MiB decoded).
constexpr uint32_t IMAGE_MAX_SIDE = 4096;
constexpr uint64_t IMAGE_MAX_PIXELS = 8ull * 1024 * 1024;

struct DecodedImage {
    uint32_t width;
    uint32_t height;
    int has_alpha;    // the file carries alpha (an alpha channel or PNG tRNS)
    uint8_t* pixels;  // width * height * 4 bytes B, G, R, A, row 0 at the top; malloc'd
};

// 1 and a filled image (free it with image_free), or 0 with `out` cleared.
// Anything that is not a complete, valid PNG or JPEG answers 0, never
// crashes: truncated data, bad checksums and corrupt entropy data included.
// PNG: every colour type and bit depth, tRNS, interlaced; 16-bit samples are
// scaled to 8 bits. JPEG: grey and YCbCr/RGB, baseline and progressive; CMYK
// is refused. Pixels without alpha read A = 255.
int image_decode(const void* data, size_t size, DecodedImage* out);

void image_free(DecodedImage* image);

// Why the last image_decode on this thread answered 0, as a phrase for a
// message ("declares 16384 x 4096 pixels, ..."); "" after a success.
const char* image_failure();

// Resamples B, G, R, A pixels to dst_w x dst_h with a separable triangle
// (tent) filter whose width follows the scale: plain bilinear when
// enlarging; when shrinking the tent widens to the reduction, so every source
// pixel contributes and nothing aliases. Edges repeat the edge pixel. Returns
// a new malloc'd buffer, or null when memory runs out.
uint8_t* image_resample(const uint8_t* src, uint32_t src_w, uint32_t src_h, uint32_t dst_w, uint32_t dst_h);

// The next mip level: each output pixel is the rounded mean of the 2 x 2 block
// above it (2 x 1 or 1 x 2 once one side is down to 1; an odd last row or
// column is folded into its neighbour's block). Writes max(1, w / 2) x
// max(1, h / 2) pixels into dst.
void image_half(const uint8_t* src, uint32_t w, uint32_t h, uint8_t* dst);

// Number of levels in a full chain down to 1 x 1.
uint32_t image_full_levels(uint32_t w, uint32_t h);

// A picture made ready for a texture: every level's pixels, level 0 first,
// back to back (X8R8G8B8 with the unused byte 255). The half of the D3DX
// loaders that needs no device, so pictures can be prepared on any thread.
struct TextureImage {
    uint32_t width, height, levels;
    D3DFORMAT format;
    uint8_t* pixels;  // malloc'd; free with texture_image_free
};

// Decodes and sizes as D3DXCreateTextureFromFileInMemoryEx does with these
// arguments (D3DX_DEFAULT or 0: from the image / a full chain). D3D_OK with
// `out` filled, or the error that function gives with `out` cleared.
HRESULT texture_image_prepare(const void* data, size_t size, UINT width, UINT height, UINT mip_levels, D3DFORMAT format,
                              D3DCOLOR color_key, TextureImage* out);
// The texture for a prepared picture; must run on the device's thread.
HRESULT texture_image_create(IDirect3DDevice9* device, const TextureImage& image, DWORD usage, D3DPOOL pool,
                             IDirect3DTexture9** texture);
void texture_image_free(TextureImage* image);
