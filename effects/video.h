// The video texture: frames of a VOVODIRO file ("VOVODIRO", width, height,
// frame count, fps, then length-prefixed MPEG-4 Part 2 frames) decoded
// forward only into a mipmapped texture, at the frame that belongs to a time.
#pragma once

#include <cstdint>

#include "assets/asset.h"
#include "platform/d3d9.h"

struct Video {
    MemFile* file;
    uint32_t handle;  // the decoder's
    int32_t width, height;
    int32_t frame_count;
    int32_t current;  // frame in the bitmap; -1 before the first decode
    int32_t data_start;
    float fps;
    uint8_t* bitmap;             // width * height * 4, bottom row first
    IDirect3DTexture9* texture;  // handed to the texture table by start-up
    void* decoder_buffers[6];
};

// Largest record accepted; a longer one is a failed frame. MPEG-4 frames of
// the sizes a video may have (up to 4096 x 4096) stay well below it.
constexpr int VIDEO_FRAME_BUFFER_SIZE = 8 * 1024 * 1024;
constexpr int VIDEO_MAX_SIDE = 4096;

void video_init();
Video* video_open(IDirect3DDevice9* device, const char* name);
void video_update(Video* video, float time);
int video_decode_to(Video* video, uint8_t* bitmap, float time);
void video_close(Video* video);
