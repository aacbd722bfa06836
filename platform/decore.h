// A decore-shaped MPEG-4 Part 2 video decoder (over libavcodec): one call,
// decore(handle, option, first, second), 0 on success. One compressed frame
// in, one picture out, no delay. Output format 4: 32-bit B, G, R, X pixels,
// rows of width * 4 bytes, the picture's bottom row first.
#pragma once

#include <cstdint>

constexpr unsigned long DEC_OPT_MEMORY_REQS = 0x4000;
constexpr unsigned long DEC_OPT_INIT = 0x8000;
constexpr unsigned long DEC_OPT_RELEASE = 0x10000;  // ends a handle's decoding state
constexpr unsigned long DEC_OPT_SETPP = 0x20000;
constexpr unsigned long DEC_OPT_SETOUT = 0x40000;
constexpr unsigned long DEC_OPT_FRAME = 0;

constexpr int DEC_RGB32_BOTTOM_UP = 4;  // the one output format we produce
constexpr int DEC_BUFFER_COUNT = 6;

struct DEC_MEM_REQS {
    uint32_t buffer_size[DEC_BUFFER_COUNT];
};

struct DEC_PARAM {
    int32_t x_dim, y_dim;
    int32_t output_format;
    int32_t time_incr;
    void* buffer[DEC_BUFFER_COUNT];
};

struct DEC_SET {
    int32_t postproc_level;
};

struct DEC_FRAME {
    void* bmp;        // width * height * 4 bytes
    void* bitstream;  // one compressed frame
    int32_t length;
    int32_t render_flag;
};

// Handle 0 is refused. One decoding state exists at a time.
int decore(unsigned long handle, unsigned long option, void* first, void* second);
