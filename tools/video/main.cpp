// trevalon_video OUT.kpg: renders the broadcast that plays on the screen
// room's screen and writes it as a VOVODIRO file: "VOVODIRO", width, height,
// frame count, fps, then one length-prefixed MPEG-4 Part 2 frame each.
//
// The picture: a test-card broadcast of our own. A slow blue plasma, a
// pulsing ring and the group's name, a clock sweep, and a ticker crawling
// along the bottom, all rendered here frame by frame.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "tools/texlib/texlib.h"

namespace {

constexpr int W = 320, H = 240, FPS = 25, FRAMES = 250;  // 10 s, looping

const char* const ticker =
    "zub : trevalon  \xe2\x80\xa2  live at the jamboree 2003  \xe2\x80\xa2  all pictures, music and scenes made by "
    "our own code  \xe2\x80\xa2  stay tuned  \xe2\x80\xa2  ";

struct Studio {
    TlFont* bold = nullptr;
    TlFont* mono = nullptr;
    TlMask title;   // "ZUB" centred
    TlMask ticker;  // the whole ticker line, twice, for the crawl
    float ticker_width = 0;
};

TlMask text_mask(TlFont* font, const char* text, float size, float tracking, int w, int h, float x, float baseline) {
    TlMask m = tl_mask(w, h, 0.0f);
    TlTextStyle style;
    style.size_x = style.size_y = size;
    style.tracking = tracking;
    tl_text_draw(font, m, text, x, baseline, style);
    return m;
}

bool prepare(Studio& s) {
    s.bold = tl_font_open(tl_font_default_path());
    s.mono = tl_font_open(tl_font_mono_path());
    if (!s.bold || !s.mono) return false;
    TlTextStyle style;
    style.size_x = style.size_y = 72;
    style.tracking = 0.12f;
    TlTextBox box;
    tl_text_measure(s.bold, "ZUB", style, &box);
    s.title = text_mask(s.bold, "ZUB", 72, 0.12f, W, H, (W - box.advance) * 0.5f, 138);
    tl_blur_mask(s.title, 0.6f, 0.6f, false);

    TlTextStyle small;
    small.size_x = small.size_y = 15;
    tl_text_measure(s.mono, ticker, small, &box);
    s.ticker_width = box.advance;
    int width = (int)std::ceil(box.advance) * 2 + 8;
    std::string twice = std::string(ticker) + ticker;
    s.ticker = text_mask(s.mono, twice.c_str(), 15, 0.0f, width, 24, 0, 17);
    return true;
}

// One frame at time t (seconds), RGB 0..1.
TlImage render(const Studio& s, int frame) {
    const float t = (float)frame / FPS;
    const float loop = (float)FRAMES / FPS;
    const float phase = 2.0f * 3.14159265f * t / loop;  // one full turn per loop: seamless
    TlImage img = tl_image(W, H, tl_rgb(0, 0, 0));
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            float u = (float)x / W, v = (float)y / H;
            float p = std::sin(u * 9.0f + std::sin(phase) * 2.0f) + std::sin(v * 7.0f - std::cos(phase * 2) * 1.5f) +
                      std::sin((u + v) * 6.0f + phase * 3.0f);
            float k = 0.5f + 0.5f * std::sin(p * 1.7f);
            TlColor c = tl_lerp(tl_hex(0x040a1c), tl_hex(0x0f4a78), k * 0.8f);
            float r = std::hypot(u - 0.5f, (v - 0.45f) * 0.75f);
            c = tl_lerp(c, tl_hex(0x000000), tl_smoothstep(0.35f, 0.75f, r));
            tl_put(img, x, y, c, TL_SET);
        }
    // A ring that breathes with the loop and a clock hand sweeping it.
    float ring = 70.0f + 6.0f * std::sin(phase * 4.0f);
    for (int a = 0; a < 720; a++) {
        float ang = a * 3.14159265f / 360.0f;
        tl_disc(img, 160 + ring * std::cos(ang), 108 + ring * std::sin(ang), 2.2f, 1.5f, tl_hex(0x6fe8ff, 0.55f),
                TL_ADD, false);
    }
    float hand = phase * 5.0f - 1.5707963f;
    tl_line(img, 160, 108, 160 + (ring - 4) * std::cos(hand), 108 + (ring - 4) * std::sin(hand), 2.0f,
            tl_hex(0xffb040, 0.9f), TL_ADD, false);
    tl_paint_mask(img, s.title, tl_hex(0xeafcff), 1.0f, TL_OVER);

    // The ticker band crawls left and wraps exactly once per loop.
    tl_fill_rect(img, 0, 206, W, 232, tl_hex(0x02060e, 0.85f), TL_OVER, false);
    tl_fill_rect(img, 0, 205, W, 206, tl_hex(0xffb040), TL_SET, false);
    int offset = (int)std::lround(s.ticker_width * t / loop);
    for (int y = 0; y < 24 && 208 + y < H; y++)
        for (int x = 0; x < W; x++) {
            float cover = tl_mask_get(s.ticker, x + offset, y);
            if (cover > 0) tl_put(img, x, 208 + y, tl_hex(0xcff6ff, cover), TL_OVER);
        }
    // Faint scanlines sell the screen.
    tl_scanlines(img, 2, 0.18f);
    return img;
}

bool encode(const Studio& s, const char* path) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec) return false;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = W;
    ctx->height = H;
    ctx->time_base = {1, FPS};
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->gop_size = FPS;    // an I frame every second
    ctx->max_b_frames = 0;  // I and P only: one packet per frame, decodable in order
    ctx->bit_rate = 900000;
    ctx->thread_count = 1;  // deterministic output
    ctx->flags |= AV_CODEC_FLAG_BITEXACT;
    // No global header: the stream headers travel in the first packet, which
    // is all the container has room for.
    if (avcodec_open2(ctx, codec, nullptr) < 0) return false;

    AVFrame* frame = av_frame_alloc();
    frame->format = ctx->pix_fmt;
    frame->width = W;
    frame->height = H;
    av_frame_get_buffer(frame, 0);
    SwsContext* sws = sws_getContext(W, H, AV_PIX_FMT_RGB24, W, H, AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_BITEXACT,
                                     nullptr, nullptr, nullptr);
    AVPacket* packet = av_packet_alloc();

    std::vector<uint8_t> out(24);
    memcpy(out.data(), "VOVODIRO", 8);
    const int32_t header[3] = {W, H, FRAMES};
    const float fps = FPS;
    memcpy(&out[8], header, sizeof header);
    memcpy(&out[20], &fps, 4);

    bool ok = true;
    std::vector<uint8_t> rgb;
    for (int n = 0; n < FRAMES && ok; n++) {
        TlImage img = render(s, n);
        tl_to_bytes(img, 3, rgb);
        av_frame_make_writable(frame);
        const uint8_t* src[1] = {rgb.data()};
        const int stride[1] = {W * 3};
        sws_scale(sws, src, stride, 0, H, frame->data, frame->linesize);
        frame->pts = n;
        ok = avcodec_send_frame(ctx, frame) == 0 && avcodec_receive_packet(ctx, packet) == 0;
        if (!ok) break;
        const uint32_t length = (uint32_t)packet->size;
        out.insert(out.end(), (const uint8_t*)&length, (const uint8_t*)&length + 4);
        out.insert(out.end(), packet->data, packet->data + packet->size);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    sws_freeContext(sws);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return ok && tl_write_file(path, out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: trevalon_video OUT.kpg\n");
        return 2;
    }
    Studio studio;
    if (!prepare(studio)) {
        tl_font_close(studio.bold);
        tl_font_close(studio.mono);
        fprintf(stderr, "trevalon_video: no font (install fonts-dejavu-core)\n");
        return 1;
    }
    bool ok = encode(studio, argv[1]);
    tl_font_close(studio.bold);
    tl_font_close(studio.mono);
    if (!ok) {
        fprintf(stderr, "trevalon_video: could not encode %s\n", argv[1]);
        return 1;
    }
    return 0;
}
