// The video texture over a small VOVODIRO file made here with libavcodec's
// MPEG-4 Part 2 encoder: 100 frames of 64 x 48 at 25 fps, each showing its
// frame number as a row of coloured blocks.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "effects/video.h"
#include "platform/recording_device.h"

namespace {

constexpr int W = 64, H = 48, FRAMES = 100;

// Frame n: the top half red where bit b of n is set (8 columns per bit),
// the bottom half green throughout.
// The converter reads its source in whole blocks: slack after the picture.
void draw_frame(int n, std::vector<uint8_t>& rgb) {
    rgb.assign(W * H * 3 + 64, 0);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            uint8_t* p = &rgb[(y * W + x) * 3];
            if (y < H / 2) {
                if ((n >> (x / 8)) & 1) p[0] = 255;
            } else {
                p[1] = 200;
            }
        }
}

std::vector<uint8_t> make_video(int frames = FRAMES, float fps = 25.0f) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = W;
    ctx->height = H;
    ctx->time_base = {1, 25};
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->gop_size = 25;
    ctx->max_b_frames = 0;
    ctx->bit_rate = 400000;
    EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
    AVFrame* frame = av_frame_alloc();
    frame->format = ctx->pix_fmt;
    frame->width = W;
    frame->height = H;
    av_frame_get_buffer(frame, 0);
    SwsContext* sws =
        sws_getContext(W, H, AV_PIX_FMT_RGB24, W, H, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    AVPacket* packet = av_packet_alloc();

    std::vector<uint8_t> out(24);
    memcpy(out.data(), "VOVODIRO", 8);
    int32_t header[3] = {W, H, frames};
    memcpy(&out[8], header, 12);
    memcpy(&out[20], &fps, 4);
    std::vector<uint8_t> rgb;
    for (int n = 0; n < frames; n++) {
        draw_frame(n, rgb);
        av_frame_make_writable(frame);
        const uint8_t* src[1] = {rgb.data()};
        int stride[1] = {W * 3};
        sws_scale(sws, src, stride, 0, H, frame->data, frame->linesize);
        frame->pts = n;
        EXPECT_EQ(avcodec_send_frame(ctx, frame), 0);
        EXPECT_EQ(avcodec_receive_packet(ctx, packet), 0);  // one packet per frame, no delay
        uint32_t length = packet->size;
        out.insert(out.end(), (uint8_t*)&length, (uint8_t*)&length + 4);
        out.insert(out.end(), packet->data, packet->data + packet->size);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    sws_freeContext(sws);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

class VideoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("trevalon_video_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir / "data");
        asset_set_root(dir.c_str());
        device = recording_device_create();
        video_init();
    }
    void TearDown() override {
        device->Release();
        asset_set_root("");
        std::filesystem::remove_all(dir);
    }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir / "data" / name, std::ios::binary).write((const char*)bytes.data(), bytes.size());
    }
    std::filesystem::path dir;
    RecordingDevice* device = nullptr;
};

// Reads the frame number back from a decoded bitmap (bottom row first).
int frame_number(const uint8_t* bitmap) {
    int n = 0;
    int row = H - 1 - H / 4;  // a row of the picture's top half
    for (int bit = 0; bit < 8; bit++) {
        const uint8_t* p = bitmap + (row * W + bit * 8 + 4) * 4;  // B, G, R, X
        if (p[2] > 128) n |= 1 << bit;
    }
    return n;
}

TEST_F(VideoTest, FollowsTheClockForwardOnly) {
    const auto bytes = make_video();
    write("test.kpg", bytes);
    Video* video = video_open(device, "test.kpg");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->data_start, 24);

    struct Step {
        float time;
        int decoded, frame;
    };
    const Step steps[] = {{0.0f, 1, 0}, {0.01f, 0, 0}, {3.99f, 1, 99}, {4.0f, 1, 0}, {5.0f, 1, 25}, {5.02f, 0, 25}};
    for (const Step& s : steps) {
        EXPECT_EQ(video_decode_to(video, video->bitmap, s.time), s.decoded) << s.time;
        EXPECT_EQ(video->current, s.frame) << s.time;
        if (s.decoded) {
            EXPECT_EQ(frame_number(video->bitmap), s.frame) << s.time;
        }
    }
    // The bottom half is green: with the bottom row first, bitmap row 0 is green.
    EXPECT_GT(video->bitmap[1], 150);
    EXPECT_LT(video->bitmap[2], 60);

    // 99 -> 2 wraps: frames 0, 1, 2 after one seek back to the first record.
    video_decode_to(video, video->bitmap, 3.99f);
    EXPECT_EQ(video_decode_to(video, video->bitmap, 2 / 25.0f + 0.001f), 1);
    size_t after_three = 24;
    for (int n = 0; n < 3; n++) {
        uint32_t length;
        memcpy(&length, &bytes[after_three], 4);
        after_three += 4 + length;
    }
    EXPECT_EQ((size_t)asset_tell(video->file), after_three);
    EXPECT_EQ(frame_number(video->bitmap), 2);

    // The texture gets the bitmap row for row, then its mips.
    device->clear_log();
    video_update(video, 1.0f);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(video->texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(memcmp(locked.pBits, video->bitmap, W * 4), 0);
    EXPECT_EQ(frame_number(static_cast<const uint8_t*>(locked.pBits)), 25);
    video->texture->UnlockRect(0);
    bool mips = false;
    for (const RecCall& c : device->calls) mips |= c.op == REC_GenerateMipSubLevels;
    EXPECT_TRUE(mips);

    video->texture->Release();
    video_close(video);
    video_close(nullptr);
}

// The header's size need not be the stream's: the decoder scales every frame
// to the size the header declares. No size may make it write outside the
// bitmap (the scaler writes whole blocks of pixels, so widths that are not a
// multiple of the block are the ones at risk).
TEST_F(VideoTest, EveryFrameSizeStaysInsideTheBitmap) {
    auto bytes = make_video(1);
    std::vector<std::pair<int32_t, int32_t>> sizes;
    for (int32_t w = 2; w <= 64; w++) sizes.push_back({w, 3 + w % 5});
    sizes.insert(sizes.end(), {{1, 1}, {322, 7}, {324, 240}, {1366, 3}, {4094, 2}, {4096, 4}});
    constexpr size_t GUARD = 256;
    constexpr uint8_t MARK = 0xA5;
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        memcpy(&bytes[8], &w, 4);
        memcpy(&bytes[12], &h, 4);
        write("sized.kpg", bytes);
        Video* video = video_open(device, "sized.kpg");
        ASSERT_NE(video, nullptr);
        size_t picture = (size_t)w * h * 4;
        std::vector<uint8_t> memory(GUARD + picture + GUARD, MARK);
        ASSERT_EQ(video_decode_to(video, memory.data() + GUARD, 0.0f), 1);
        size_t outside = 0, unwritten = 0;
        for (size_t i = 0; i < GUARD; i++) outside += (memory[i] != MARK) + (memory[GUARD + picture + i] != MARK);
        for (size_t i = 3; i < picture; i += 4) unwritten += memory[GUARD + i] != 0xFF;  // X is written as 255
        EXPECT_EQ(outside, 0u);
        EXPECT_EQ(unwritten, 0u);
        video->texture->Release();
        video_close(video);
    }
}

// A clock that is not a time decodes a frame of the video, never a frame
// index from nowhere.
TEST_F(VideoTest, TimesThatAreNotTimesGiveAFrameOfTheVideo) {
    write("test.kpg", make_video(10));
    Video* video = video_open(device, "test.kpg");
    ASSERT_NE(video, nullptr);
    for (float t : {NAN, INFINITY, -INFINITY, -1.0f, 1e30f, FLT_MAX, 0.39f}) {
        SCOPED_TRACE(t);
        video_decode_to(video, video->bitmap, t);
        EXPECT_GE(video->current, 0);
        EXPECT_LT(video->current, 10);
    }
    video->texture->Release();
    video_close(video);
}

TEST_F(VideoTest, RefusesBadFiles) {
    const auto good = make_video(4);
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    auto with = [&](size_t offset, const void* value, size_t size) {
        auto b = good;
        memcpy(&b[offset], value, size);
        return b;
    };
    int32_t zero = 0, negative = -1, huge = 5000;
    float nan = NAN, inf = INFINITY, fzero = 0.0f;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
    for (int i = 0; i < 8; i++) {
        auto b = good;
        b[i] ^= 0x20;
        cases.push_back({"magic byte " + std::to_string(i), b});
    }
    cases.push_back({"width 0", with(8, &zero, 4)});
    cases.push_back({"width -1", with(8, &negative, 4)});
    cases.push_back({"width 5000", with(8, &huge, 4)});
    cases.push_back({"height 0", with(12, &zero, 4)});
    cases.push_back({"frames 0", with(16, &zero, 4)});
    cases.push_back({"frames -1", with(16, &negative, 4)});
    cases.push_back({"fps 0", with(20, &fzero, 4)});
    cases.push_back({"fps nan", with(20, &nan, 4)});
    cases.push_back({"fps inf", with(20, &inf, 4)});
    cases.push_back({"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 20)});
    for (const auto& [what, bytes] : cases) {
        write("bad.kpg", bytes);
        EXPECT_EQ(video_open(device, "bad.kpg"), nullptr) << what;
    }
    EXPECT_EQ(video_open(device, "missing.kpg"), nullptr);
}

TEST_F(VideoTest, DamagedRecordsAreFailedFrames) {
    auto bytes = make_video(4);
    // Frame 1's length runs past the end of the file; frame 2 is cut off.
    uint32_t first;
    memcpy(&first, &bytes[24], 4);
    size_t second = 24 + 4 + first;
    uint32_t absurd = 0x7FFFFFF0;
    auto oversize = bytes;
    memcpy(&oversize[second], &absurd, 4);
    write("oversize.kpg", oversize);
    Video* video = video_open(device, "oversize.kpg");
    ASSERT_NE(video, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(video_decode_to(video, video->bitmap, 0.0f), 1);
    EXPECT_EQ(video_decode_to(video, video->bitmap, 1 / 25.0f), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "jalla-error\n");
    video->texture->Release();
    video_close(video);

    auto cut = std::vector<uint8_t>(bytes.begin(), bytes.begin() + second + 10);
    write("cut.kpg", cut);
    video = video_open(device, "cut.kpg");
    ASSERT_NE(video, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(video_decode_to(video, video->bitmap, 1 / 25.0f), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "jalla-error\n");
    video->texture->Release();
    video_close(video);
}

}  // namespace
