// Writes a video file with sound: frames of 4-byte B, G, R, A pixels (row 0
// at the top) and interleaved 16-bit stereo PCM, encoded with libavcodec and
// muxed with libavformat. The container follows the file's extension: MP4
// (and MOV, M4V) get H.264 and AAC, MKV gets H.264 and Vorbis, anything
// libavformat knows otherwise gets its default codecs.
#pragma once

#include <cstddef>
#include <cstdint>

struct VideoWriter;

struct VideoWriterSettings {
    int source_width, source_height;  // the frames handed in
    int width, height;                // the frames written (scaled when different)
    int fps;
    int sample_rate;  // 0: no sound track
    int channels;
};

// Null on failure, with a one-line reason in `error`.
VideoWriter* video_writer_open(const char* path, const VideoWriterSettings& settings, char* error, size_t error_size);
// A buffer of the writer for the next frame (source size, pitch source
// width x 4) to read the picture straight into, then hand to
// video_writer_add_frame. Waits while the encoder still holds every buffer.
uint8_t* video_writer_frame(VideoWriter* writer);
// Frames must come in order, one per 1/fps. A buffer from video_writer_frame
// is handed over as it is; any other picture is copied first. Encoding goes
// on on the writer's own thread: 0 when the writer has failed so far (the
// reason shows when it is closed).
int video_writer_add_frame(VideoWriter* writer, const uint8_t* bgra, int pitch);
// Any number of sample frames; they are regrouped into the encoder's frames.
int video_writer_add_audio(VideoWriter* writer, const int16_t* pcm, int sample_frames);
// Flushes both encoders and finishes the file (a playable file even after an
// interrupted run). Frees the writer. 1 on success.
int video_writer_close(VideoWriter* writer);

// One picture of 4-byte B, G, R, A pixels (row 0 at the top) as an RGB PNG.
// 1 on success.
int png_write_bgra(const char* path, const uint8_t* bgra, int width, int height, int pitch);
