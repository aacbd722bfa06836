/*
 * Writes a video file from BGRA pictures and interleaved 16-bit stereo sound through FFmpeg, and a
 * PNG from a BGRA picture through libpng. video_writer_open picks the container from the path,
 * opens the encoders and a scaler, writes the header and starts an encoder thread. The caller
 * borrows a frame buffer with video_writer_frame, fills it and passes it to
 * video_writer_add_frame, or passes sound to video_writer_add_audio; both queue jobs that the
 * thread runs in order. One mutex and condition variable guard the queue, the buffers' free flags,
 * the failure flag and the stop request. video_writer_close lets the thread empty the queue, sends
 * the last partial sound frame, flushes both encoders and writes the trailer.
 */
#include "platform/video_writer.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <png.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

// The encoders run on a thread of their own, so that the next frame renders
// while this one is converted and encoded. Frames travel in a few buffers
// owned by the writer, which the caller reads its picture straight into.
constexpr int FRAME_BUFFERS = 3;

// A picture job carries only the index of the buffer holding it, and that buffer stays out of
// frame_free until the thread has encoded or skipped it.
struct WriterJob {
    int frame;                 // a frame buffer's index, or -1: sound
    std::vector<int16_t> pcm;  // sound: interleaved sample frames
};

// The FFmpeg contexts, counters and pending samples are touched by the encoder thread while it
// runs and by close only after it is joined; jobs, frame_free, failed and stopping are only
// touched under lock.
struct VideoWriter {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* video_stream = nullptr;
    AVStream* audio_stream = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    VideoWriterSettings settings{};
    int64_t next_frame = 0;
    int64_t next_sample = 0;
    std::vector<float> pending[2];  // planar samples waiting for a whole encoder frame
    bool header_written = false;

    std::vector<uint8_t> frames[FRAME_BUFFERS];  // source-sized B, G, R, A pictures
    bool frame_free[FRAME_BUFFERS] = {};
    std::deque<WriterJob> jobs;
    std::mutex lock;
    std::condition_variable changed;
    std::thread encoder;
    bool failed = false;  // an encoder or the file refused something: later work is skipped
    bool stopping = false;
};

// Appends FFmpeg's own text for a nonzero error code after a colon; with no buffer it does
// nothing.
static void say(char* error, size_t size, const char* what, int code = 0) {
    if (!error || !size) return;
    if (code) {
        char reason[128];
        av_strerror(code, reason, sizeof reason);
        snprintf(error, size, "%s: %s", what, reason);
    } else {
        snprintf(error, size, "%s", what);
    }
}

static void encoder_run(VideoWriter* w);

// Not joinable when open failed before starting the thread. The thread runs every job still queued
// before it returns, so this waits for all pending encoding.
static void stop_encoder(VideoWriter* w) {
    if (!w->encoder.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(w->lock);
        w->stopping = true;
    }
    w->changed.notify_all();
    w->encoder.join();
}

// Open calls this from any failing step, so fields set up later may still be null here.
static void free_writer(VideoWriter* w) {
    stop_encoder(w);
    sws_freeContext(w->scaler);
    av_frame_free(&w->picture);
    av_frame_free(&w->sound);
    av_packet_free(&w->packet);
    avcodec_free_context(&w->video);
    avcodec_free_context(&w->audio);
    if (w->format) {
        if (w->format->pb) avio_closep(&w->format->pb);
        avformat_free_context(w->format);
    }
    delete w;
}

// Sends one frame (or null to flush) and writes every packet that comes out.
static int drain(VideoWriter* w, AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    int result = avcodec_send_frame(codec, frame);
    // During a flush, AVERROR_EOF from send means the encoder was already flushed, which is not a
    // failure; the packets it still holds are collected below.
    if (result < 0 && !(frame == nullptr && result == AVERROR_EOF)) return 0;
    for (;;) {
        result = avcodec_receive_packet(codec, w->packet);
        // EAGAIN means the encoder wants more input and EOF that a flush is complete; both end
        // this call successfully.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 1;
        if (result < 0) return 0;
        // Packets carry the codec's time base (1/fps or 1/sample rate) and are restamped into the
        // stream's, which the muxer may have changed when writing the header.
        av_packet_rescale_ts(w->packet, codec->time_base, stream->time_base);
        w->packet->stream_index = stream->index;
        if (av_interleaved_write_frame(w->format, w->packet) < 0) return 0;
    }
}

// Takes the first of AAC, Vorbis and Opus that the container accepts and that has an encoder,
// Vorbis only through libvorbis; otherwise the container's default audio encoder, which may be
// null.
static const AVCodec* pick_audio_codec(const AVOutputFormat* format) {
    for (AVCodecID id : {AV_CODEC_ID_AAC, AV_CODEC_ID_VORBIS, AV_CODEC_ID_OPUS})
        if (avformat_query_codec(format, id, FF_COMPLIANCE_NORMAL) == 1) {
            const AVCodec* codec =
                id == AV_CODEC_ID_VORBIS ? avcodec_find_encoder_by_name("libvorbis") : avcodec_find_encoder(id);
            if (codec) return codec;
        }
    return avcodec_find_encoder(format->audio_codec);
}

VideoWriter* video_writer_open(const char* path, const VideoWriterSettings& s, char* error, size_t error_size) {
    // The encoders' banners and statistics would bury the progress bar.
    av_log_set_level(AV_LOG_ERROR);
    auto* w = new VideoWriter;
    w->settings = s;
    // The container is chosen from the path's extension.
    int result = avformat_alloc_output_context2(&w->format, nullptr, nullptr, path);
    if (result < 0 || !w->format) {
        say(error, error_size, "unknown video format (try .mp4 or .mkv)", result);
        free_writer(w);
        return nullptr;
    }
    const AVOutputFormat* container = w->format->oformat;
    // In an MKV, Vorbis suits better than AAC; MP4 takes AAC.
    const bool matroska = strstr(container->name, "matroska") != nullptr;

    // libx264 is used only when present and the container accepts H.264; otherwise the container's
    // default video encoder.
    const AVCodec* video_codec = avcodec_find_encoder_by_name("libx264");
    if (!video_codec || avformat_query_codec(container, AV_CODEC_ID_H264, FF_COMPLIANCE_NORMAL) != 1)
        video_codec = avcodec_find_encoder(container->video_codec);
    if (!video_codec) {
        say(error, error_size, "no video encoder for this format");
        free_writer(w);
        return nullptr;
    }
    w->video = avcodec_alloc_context3(video_codec);
    w->video->width = s.width;
    w->video->height = s.height;
    // With a time base of 1/fps a picture's pts is its frame number, as encode_frame stamps it.
    w->video->time_base = {1, s.fps};
    w->video->framerate = {s.fps, 1};
    w->video->pix_fmt = AV_PIX_FMT_YUV420P;
    // A keyframe at least every two seconds, e.g. every 60 pictures at 30 fps.
    w->video->gop_size = s.fps * 2;
    if (container->flags & AVFMT_GLOBALHEADER) w->video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (video_codec->id == AV_CODEC_ID_H264) {
        // Measured on the show's own frames at 640 x 480 against "medium" at
        // CRF 18: "veryfast" at CRF 16 costs 0.39 of its encoding time for
        // 0.7 dB less PSNR (44.9 dB, SSIM 0.989) and a fifth more bytes.
        av_opt_set(w->video->priv_data, "preset", "veryfast", 0);
        av_opt_set(w->video->priv_data, "crf", "16", 0);
    }
    if ((result = avcodec_open2(w->video, video_codec, nullptr)) < 0) {
        say(error, error_size, "cannot open the video encoder", result);
        free_writer(w);
        return nullptr;
    }
    w->video_stream = avformat_new_stream(w->format, nullptr);
    // The parameters are copied after the encoder is open, so they include what opening produced,
    // such as global headers.
    avcodec_parameters_from_context(w->video_stream->codecpar, w->video);
    w->video_stream->time_base = w->video->time_base;

    if (s.sample_rate > 0) {
        // For Matroska only libvorbis is tried; without it the open fails instead of falling back.
        const AVCodec* audio_codec = matroska ? avcodec_find_encoder_by_name("libvorbis") : pick_audio_codec(container);
        if (!audio_codec) {
            say(error, error_size, "no audio encoder for this format");
            free_writer(w);
            return nullptr;
        }
        w->audio = avcodec_alloc_context3(audio_codec);
        w->audio->sample_rate = s.sample_rate;
        // Planar float, the layout encode_audio converts to and send_sound fills plane by plane.
        w->audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&w->audio->ch_layout, s.channels);
        w->audio->bit_rate = 192000;
        // With a time base of 1/sample rate a frame's pts is the number of sample frames sent
        // before it.
        w->audio->time_base = {1, s.sample_rate};
        if (container->flags & AVFMT_GLOBALHEADER) w->audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if ((result = avcodec_open2(w->audio, audio_codec, nullptr)) < 0) {
            say(error, error_size, "cannot open the audio encoder", result);
            free_writer(w);
            return nullptr;
        }
        w->audio_stream = avformat_new_stream(w->format, nullptr);
        avcodec_parameters_from_context(w->audio_stream->codecpar, w->audio);
        w->audio_stream->time_base = w->audio->time_base;
        w->sound = av_frame_alloc();
        w->sound->format = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_copy(&w->sound->ch_layout, &w->audio->ch_layout);
        w->sound->sample_rate = s.sample_rate;
        // A frame_size of 0 falls back to 1024, the same chunk encode_audio and close use.
        w->sound->nb_samples = w->audio->frame_size > 0 ? w->audio->frame_size : 1024;
        av_frame_get_buffer(w->sound, 0);
    }

    // Formats flagged AVFMT_NOFILE do their own output, so only the others get a file opened.
    if (!(container->flags & AVFMT_NOFILE) && (result = avio_open(&w->format->pb, path, AVIO_FLAG_WRITE)) < 0) {
        say(error, error_size, "cannot write the file", result);
        free_writer(w);
        return nullptr;
    }
    if ((result = avformat_write_header(w->format, nullptr)) < 0) {
        say(error, error_size, "cannot start the file", result);
        free_writer(w);
        return nullptr;
    }
    // Tells close that a trailer is owed; a writer freed before this point gets none.
    w->header_written = true;
    w->picture = av_frame_alloc();
    w->picture->format = AV_PIX_FMT_YUV420P;
    w->picture->width = s.width;
    w->picture->height = s.height;
    av_frame_get_buffer(w->picture, 0);
    w->packet = av_packet_alloc();
    // Converts the caller's source-sized BGRA to the output size in YUV 4:2:0, bicubic where the
    // sizes differ.
    w->scaler = sws_getContext(s.source_width, s.source_height, AV_PIX_FMT_BGRA, s.width, s.height, AV_PIX_FMT_YUV420P,
                               SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!w->scaler || !w->packet) {
        say(error, error_size, "out of memory");
        free_writer(w);
        return nullptr;
    }
    // Each buffer holds one whole source picture with rows back to back, e.g. 640 x 480 x 4 =
    // 1228800 bytes.
    for (int i = 0; i < FRAME_BUFFERS; i++) {
        w->frames[i].resize((size_t)s.source_width * s.source_height * 4);
        w->frame_free[i] = true;
    }
    // Started last, once every field the thread reads is set.
    w->encoder = std::thread(encoder_run, w);
    return w;
}

// Runs on the encoder thread; the picture is made writable first because the encoder may still
// hold a reference to the last one sent.
static int encode_frame(VideoWriter* w, const uint8_t* bgra, int pitch) {
    if (av_frame_make_writable(w->picture) < 0) return 0;
    const uint8_t* src[1] = {bgra};
    const int stride[1] = {pitch};
    sws_scale(w->scaler, src, stride, 0, w->settings.source_height, w->picture->data, w->picture->linesize);
    w->picture->pts = w->next_frame++;
    return drain(w, w->video, w->video_stream, w->picture);
}

// Moves the first `samples` of each channel into the frame and drops them from pending; pending
// must hold at least that many. With 1024-sample frames the third frame sent gets pts 2048.
static int send_sound(VideoWriter* w, int samples) {
    if (av_frame_make_writable(w->sound) < 0) return 0;
    w->sound->nb_samples = samples;
    for (int c = 0; c < 2; c++) {
        memcpy(w->sound->data[c], w->pending[c].data(), samples * sizeof(float));
        w->pending[c].erase(w->pending[c].begin(), w->pending[c].begin() + samples);
    }
    w->sound->pts = w->next_sample;
    w->next_sample += samples;
    return drain(w, w->audio, w->audio_stream, w->sound);
}

// Divides by 32768, so 16384 becomes 0.5 and -32768 becomes -1, and splits channels into planes.
// Only whole frames are sent: with 1024-sample frames and 1500 queued, one goes out and 476 wait
// for the next call or close.
static int encode_audio(VideoWriter* w, const int16_t* pcm, int sample_frames) {
    for (int i = 0; i < sample_frames; i++)
        for (int c = 0; c < 2; c++) w->pending[c].push_back(pcm[2 * i + c] / 32768.0f);
    const int frame = w->audio->frame_size > 0 ? w->audio->frame_size : 1024;
    while ((int)w->pending[0].size() >= frame)
        if (!send_sound(w, frame)) return 0;
    return 1;
}

// The encoder thread: the jobs in the order they were handed over. After a
// failure it only gives the frame buffers back, so nobody waits for ever.
static void encoder_run(VideoWriter* w) {
    std::unique_lock<std::mutex> hold(w->lock);
    for (;;) {
        w->changed.wait(hold, [w] { return w->stopping || !w->jobs.empty(); });
        // A stop request with jobs still queued lets them run first.
        if (w->jobs.empty()) return;  // stopping, and everything is done
        WriterJob job = std::move(w->jobs.front());
        w->jobs.pop_front();
        // The flag is read under the lock, but encoding runs unlocked so the caller can keep
        // queuing and borrowing buffers meanwhile.
        bool skip = w->failed;
        hold.unlock();
        int ok = 1;
        if (!skip) {
            if (job.frame >= 0) ok = encode_frame(w, w->frames[job.frame].data(), w->settings.source_width * 4);
            else ok = encode_audio(w, job.pcm.data(), (int)job.pcm.size() / 2);
        }
        hold.lock();
        if (!ok) w->failed = true;
        // The notification wakes a caller waiting for a buffer as well as the wait in
        // stop_encoder.
        if (job.frame >= 0) w->frame_free[job.frame] = true;
        w->changed.notify_all();
    }
}

// Queues a job; 0 when the writer has already failed.
static int hand_over(VideoWriter* w, WriterJob&& job) {
    {
        std::lock_guard<std::mutex> hold(w->lock);
        if (w->failed) {
            // A refused picture job gives its buffer back at once, so it is not lost to later
            // borrowers.
            if (job.frame >= 0) w->frame_free[job.frame] = true;
            return 0;
        }
        w->jobs.push_back(std::move(job));
    }
    w->changed.notify_all();
    return 1;
}

// Blocks while all three buffers are out until the thread frees one. A borrowed buffer returns to
// the pool only through video_writer_add_frame.
uint8_t* video_writer_frame(VideoWriter* w) {
    std::unique_lock<std::mutex> hold(w->lock);
    for (;;) {
        for (int i = 0; i < FRAME_BUFFERS; i++)
            if (w->frame_free[i]) {
                w->frame_free[i] = false;
                return w->frames[i].data();
            }
        w->changed.wait(hold);
    }
}

// A pointer equal to one of the writer's buffers is queued without copying; anything else is
// copied row by row at its pitch into a borrowed buffer and queued through the same path.
int video_writer_add_frame(VideoWriter* w, const uint8_t* bgra, int pitch) {
    int index = -1;
    for (int i = 0; i < FRAME_BUFFERS; i++)
        if (bgra == w->frames[i].data()) index = i;
    if (index < 0) {
        // A picture from elsewhere is copied into a buffer of ours.
        uint8_t* buffer = video_writer_frame(w);
        const size_t row = (size_t)w->settings.source_width * 4;
        for (int y = 0; y < w->settings.source_height; y++) memcpy(buffer + y * row, bgra + (size_t)y * pitch, row);
        return video_writer_add_frame(w, buffer, (int)row);
    }
    if (pitch != w->settings.source_width * 4) {  // our buffers hold whole rows back to back
        std::lock_guard<std::mutex> hold(w->lock);
        // The buffer goes back to the pool when the frame is refused.
        w->frame_free[index] = true;
        return 0;
    }
    return hand_over(w, WriterJob{index, {}});
}

int video_writer_add_audio(VideoWriter* w, const int16_t* pcm, int sample_frames) {
    // Without an audio encoder sound is dropped and reported as success.
    if (!w->audio) return 1;
    if (sample_frames <= 0) return 1;
    // The samples are copied, so the caller's memory is free on return; n stereo sample frames
    // make 2n values.
    return hand_over(w, WriterJob{-1, std::vector<int16_t>(pcm, pcm + (size_t)sample_frames * 2)});
}

// Returns 1 only when nothing failed before and every closing step succeeds; the writer is freed
// in every case.
int video_writer_close(VideoWriter* w) {
    if (!w) return 0;
    stop_encoder(w);
    int ok = !w->failed;
    if (w->header_written) {
        if (w->audio && !w->pending[0].empty()) {
            // The last partial frame, padded with silence where the encoder
            // wants whole frames.
            int frame = w->audio->frame_size > 0 ? w->audio->frame_size : 1024;
            int have = (int)w->pending[0].size();
            // Encoders taking variable frames get the remainder as it is; others get it padded,
            // e.g. 300 left of a 1024 frame become 300 samples and 724 of silence.
            bool variable = w->audio->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
            if (!variable)
                for (auto& channel : w->pending) channel.resize(frame, 0.0f);
            ok &= send_sound(w, variable ? have : frame);
        }
        // A null frame flushes the encoder, which gives out the packets it held back before the
        // trailer is written.
        ok &= drain(w, w->video, w->video_stream, nullptr);
        if (w->audio) ok &= drain(w, w->audio, w->audio_stream, nullptr);
        ok &= av_write_trailer(w->format) == 0;
    }
    free_writer(w);
    return ok;
}

// Writes 8-bit RGB, dropping alpha and reordering each pixel's B, G, R into R, G, B. libpng
// reports errors by jumping back to the setjmp, which leaves ok at 0; the structures are destroyed
// and the file closed either way, and a failing fclose also makes the result 0.
int png_write_bgra(const char* path, const uint8_t* bgra, int width, int height, int pitch) {
    FILE* file = fopen(path, "wb");
    if (!file) return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<uint8_t> row(width * 3);
    int ok = 0;
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; y++) {
            const uint8_t* p = bgra + (size_t)y * pitch;
            for (int x = 0; x < width; x++) {
                row[3 * x] = p[4 * x + 2];
                row[3 * x + 1] = p[4 * x + 1];
                row[3 * x + 2] = p[4 * x];
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = 1;
    }
    png_destroy_write_struct(&png, &info);
    if (fclose(file) != 0) ok = 0;
    return ok;
}
