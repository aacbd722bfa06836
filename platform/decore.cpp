#include "platform/decore.h"

#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace {
struct Decoder {
    unsigned long handle = 0;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    // What the scaler writes into: FFmpeg's own padded, aligned rows. Its
    // converters write whole blocks of pixels and run past the end of a row
    // whose width is not a multiple of the block; straight into the caller's
    // bitmap (rows of exactly width * 4 bytes) that spilled into the next
    // row and past the end of the buffer.
    AVFrame* scaled = nullptr;
    int width = 0, height = 0;
    int output_format = 0;
    std::vector<uint8_t> padded;  // libavcodec reads a little past the data
};
Decoder decoder;

void release() {
    sws_freeContext(decoder.scaler);
    av_frame_free(&decoder.scaled);
    av_frame_free(&decoder.frame);
    av_packet_free(&decoder.packet);
    avcodec_free_context(&decoder.codec);
    decoder = Decoder{};
}

int init(unsigned long handle, const DEC_PARAM* param) {
    release();
    if (param->x_dim <= 0 || param->y_dim <= 0) return -1;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    if (!codec) return -1;
    decoder.codec = avcodec_alloc_context3(codec);
    decoder.packet = av_packet_alloc();
    decoder.frame = av_frame_alloc();
    decoder.scaled = av_frame_alloc();
    if (!decoder.codec || !decoder.packet || !decoder.frame || !decoder.scaled) {
        release();
        return -1;
    }
    decoder.codec->width = param->x_dim;
    decoder.codec->height = param->y_dim;
    decoder.codec->thread_count = 1;  // frame threading would delay output by frames
    decoder.scaled->format = AV_PIX_FMT_BGR0;
    decoder.scaled->width = param->x_dim;
    decoder.scaled->height = param->y_dim;
    if (avcodec_open2(decoder.codec, codec, nullptr) < 0 || av_frame_get_buffer(decoder.scaled, 0) < 0) {
        release();
        return -1;
    }
    decoder.handle = handle;
    decoder.width = param->x_dim;
    decoder.height = param->y_dim;
    decoder.output_format = param->output_format;
    return 0;
}

int decode(const DEC_FRAME* frame) {
    if (!decoder.codec || !frame->bitstream || frame->length <= 0) return -1;
    decoder.padded.assign((size_t)frame->length + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    memcpy(decoder.padded.data(), frame->bitstream, (size_t)frame->length);
    decoder.packet->data = decoder.padded.data();
    decoder.packet->size = frame->length;
    int sent = avcodec_send_packet(decoder.codec, decoder.packet);
    av_packet_unref(decoder.packet);
    if (sent < 0) return -1;
    if (avcodec_receive_frame(decoder.codec, decoder.frame) < 0) return -1;
    AVFrame* f = decoder.frame;
    int result = 0;
    if (frame->render_flag && frame->bmp) {
        decoder.scaler =
            sws_getCachedContext(decoder.scaler, f->width, f->height, (AVPixelFormat)f->format, decoder.width,
                                 decoder.height, AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!decoder.scaler) {
            result = -1;
        } else {
            AVFrame* out = decoder.scaled;
            sws_scale(decoder.scaler, f->data, f->linesize, 0, f->height, out->data, out->linesize);
            // Bottom row first.
            size_t row = (size_t)decoder.width * 4;
            uint8_t* bitmap = static_cast<uint8_t*>(frame->bmp);
            for (int y = 0; y < decoder.height; y++)
                memcpy(bitmap + (size_t)(decoder.height - 1 - y) * row, out->data[0] + (size_t)y * out->linesize[0],
                       row);
        }
    }
    av_frame_unref(f);
    return result;
}
}  // namespace

int decore(unsigned long handle, unsigned long option, void* first, void* second) {
    (void)second;
    if (handle == 0) return -1;
    switch (option) {
        case DEC_OPT_MEMORY_REQS: {
            // libavcodec keeps its own memory; the caller's buffers are only a
            // token of the interface, so ask for small ones.
            auto* reqs = static_cast<DEC_MEM_REQS*>(second);
            if (!reqs) return -1;
            for (auto& size : reqs->buffer_size) size = 64;
            return 0;
        }
        case DEC_OPT_INIT:
            return first ? init(handle, static_cast<const DEC_PARAM*>(first)) : -1;
        case DEC_OPT_SETOUT: {
            if (handle != decoder.handle || !first) return -1;
            auto* param = static_cast<const DEC_PARAM*>(first);
            if (param->output_format != DEC_RGB32_BOTTOM_UP) return -1;
            decoder.output_format = param->output_format;
            return 0;
        }
        case DEC_OPT_SETPP:
            return handle == decoder.handle && first ? 0 : -1;  // no post-processing is offered
        case DEC_OPT_RELEASE:
            if (handle == decoder.handle) release();
            return 0;
        case DEC_OPT_FRAME:
            if (handle != decoder.handle || !first) return -1;
            return decode(static_cast<const DEC_FRAME*>(first));
        default:
            return -1;
    }
}
