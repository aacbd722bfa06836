#include "effects/video.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/reader.h"
#include "platform/decore.h"

static uint32_t handle_counter;
static uint8_t* frame_buffer;  // one record's compressed bytes, shared by all videos

void video_init() { handle_counter = 1; }

static void free_video(Video* video) {
    if (video->file) asset_close(video->file);
    for (void* buffer : video->decoder_buffers) free(buffer);
    free(video->bitmap);
    free(video);
}

Video* video_open(IDirect3DDevice9* device, const char* name) {
    Reader reader;
    if (!reader_open(&reader, name, "VOVODIRO")) return nullptr;
    auto* video = static_cast<Video*>(calloc(1, sizeof(Video)));
    if (!video) {
        reader_fail(&reader, "out of memory");
        reader_close(&reader);
        return nullptr;
    }
    video->handle = handle_counter;
    video->current = -1;
    bool ok = reader_i32(&reader, &video->width, "width") && reader_i32(&reader, &video->height, "height") &&
              reader_i32(&reader, &video->frame_count, "frame count") && reader_f32(&reader, &video->fps, 1, "fps");
    video->file = reader.file;  // the video reads its frames from it from now on
    if (!ok) {
        free_video(video);
        return nullptr;
    }
    // The header comes from a file: refuse sizes and rates that would make
    // the bitmap absurd or the frame arithmetic meaningless.
    if (video->width <= 0 || video->height <= 0 || video->width > VIDEO_MAX_SIDE || video->height > VIDEO_MAX_SIDE) {
        reader_fail(&reader, "a frame size of %d x %d is not one this program plays (1 to %d a side)", video->width,
                    video->height, VIDEO_MAX_SIDE);
        free_video(video);
        return nullptr;
    }
    if (video->frame_count <= 0 || !std::isfinite(video->fps) || video->fps <= 0.0f) {
        reader_fail(&reader, "%d frames at %g frames per second is not a video", video->frame_count,
                    (double)video->fps);
        free_video(video);
        return nullptr;
    }
    if (!frame_buffer) frame_buffer = static_cast<uint8_t*>(malloc(VIDEO_FRAME_BUFFER_SIZE));
    if (!frame_buffer) {
        reader_fail(&reader, "out of memory for the frame buffer");
        free_video(video);
        return nullptr;
    }

    DEC_PARAM param = {};
    param.x_dim = video->width;
    param.y_dim = video->height;
    param.output_format = DEC_RGB32_BOTTOM_UP;
    param.time_incr = 0;
    DEC_MEM_REQS reqs = {};
    if (decore(video->handle, DEC_OPT_MEMORY_REQS, &param, &reqs) != 0) {
        reader_fail(&reader, "the decoder refused a %d x %d video", video->width, video->height);
        free_video(video);
        return nullptr;
    }
    for (int i = 0; i < DEC_BUFFER_COUNT; i++) {
        video->decoder_buffers[i] = calloc(1, reqs.buffer_size[i] ? reqs.buffer_size[i] : 1);
        if (!video->decoder_buffers[i]) {
            reader_fail(&reader, "out of memory for the decoder");
            free_video(video);
            return nullptr;
        }
        param.buffer[i] = video->decoder_buffers[i];
    }
    DEC_SET postprocessing = {0};
    if (decore(video->handle, DEC_OPT_INIT, &param, nullptr) != 0 ||
        decore(video->handle, DEC_OPT_SETOUT, &param, nullptr) != 0 ||
        decore(video->handle, DEC_OPT_SETPP, &postprocessing, nullptr) != 0) {
        reader_fail(&reader, "the decoder could not start on a %d x %d video", video->width, video->height);
        decore(video->handle, DEC_OPT_RELEASE, nullptr, nullptr);
        free_video(video);
        return nullptr;
    }
    video->data_start = (int32_t)asset_tell(video->file);
    video->bitmap = static_cast<uint8_t*>(malloc((size_t)video->width * video->height * 4));
    if (!video->bitmap || FAILED(device->CreateTexture(video->width, video->height, 0, D3DUSAGE_AUTOGENMIPMAP,
                                                       D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &video->texture, nullptr))) {
        reader_fail(&reader, "no memory or texture for %d x %d frames", video->width, video->height);
        decore(video->handle, DEC_OPT_RELEASE, nullptr, nullptr);
        free_video(video);
        return nullptr;
    }
    handle_counter++;
    return video;
}

// Reads the next record into the shared buffer; 0 when it is cut short or
// longer than the buffer (a damaged file must not be read past its end).
static int read_record(Video* video, uint32_t* length) {
    if (asset_read(length, 4, 1, video->file) != 1) return 0;
    if (*length == 0) return 0;
    if (*length > (uint32_t)VIDEO_FRAME_BUFFER_SIZE) {
        asset_seek(video->file, *length, 1);  // skip it, so the next record still lines up
        return 0;
    }
    return asset_read(frame_buffer, *length, 1, video->file) == 1;
}

int video_decode_to(Video* video, uint8_t* bitmap, float time) {
    // The show never passes a negative or endless time; treat one (or NaN)
    // as the start rather than chase a frame index that can never come.
    if (!(time >= 0.0f) || !std::isfinite(time)) time = 0.0f;
    float period = (float)video->frame_count / video->fps;
    int target = (int)(std::fmod(time, period) * video->fps);
    if (target >= video->frame_count) target = video->frame_count - 1;  // rounding at the period's end
    if (target < 0) target = 0;
    if (video->current >= 0 && video->current == target) return 0;
    for (;;) {
        if (video->current < 0 || video->current >= video->frame_count - 1) {
            asset_seek(video->file, video->data_start, 0);
            video->current = 0;
        } else {
            video->current++;
        }
        uint32_t length = 0;
        DEC_FRAME frame = {bitmap, frame_buffer, 0, 1};
        if (!read_record(video, &length) ||
            (frame.length = (int32_t)length, decore(video->handle, DEC_OPT_FRAME, &frame, nullptr) != 0)) {
            printf("jalla-error\n");
            return 0;
        }
        if (video->current == target) return 1;
    }
}

void video_update(Video* video, float time) {
    if (!video_decode_to(video, video->bitmap, time)) return;
    D3DLOCKED_RECT locked;
    if (FAILED(video->texture->LockRect(0, &locked, nullptr, 0))) {
        printf("dilldall\n");
        return;
    }
    const size_t row = (size_t)video->width * 4;
    for (int i = 0; i < video->height; i++)
        memcpy(static_cast<uint8_t*>(locked.pBits) + (size_t)i * locked.Pitch, video->bitmap + i * row, row);
    video->texture->UnlockRect(0);
    video->texture->GenerateMipSubLevels();
}

void video_close(Video* video) {
    if (!video) return;
    // The texture belongs to the texture table by now. The decoder state is
    // ended here too, so a full run leaves nothing behind.
    decore(video->handle, DEC_OPT_RELEASE, nullptr, nullptr);
    free_video(video);
}
