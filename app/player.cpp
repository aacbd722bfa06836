#include "app/player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "app/frame.h"
#include "app/show.h"
#include "app/timeline.h"
#include "audio/sound_stream.h"
#include "platform/screen.h"
#include "platform/video_writer.h"

namespace {

constexpr int W = SCREEN_WIDTH, H = SCREEN_HEIGHT;

volatile std::sig_atomic_t interrupted;
void on_interrupt(int) { interrupted = 1; }

int read_back(IDirect3DDevice9* device, std::vector<uint8_t>& pixels) {
    pixels.resize(W * H * 4);
    return SUCCEEDED(device->ReadSurface(back_surface, pixels.data(), W * 4));
}

void progress(long done, long total, double wall_seconds, float show_seconds) {
    double speed = wall_seconds > 0 ? show_seconds / wall_seconds : 0.0;
    double left = speed > 0 ? (total - done) * (show_seconds / std::fmax(1, done)) / speed : 0.0;
    int width = 30, filled = (int)(width * done / std::fmax(1, total));
    fprintf(stderr, "\r[%.*s%*s] %3d%%  frame %ld/%ld  %.2fx real time  %02d:%02d left ", filled,
            "##############################", width - filled, "", (int)(100 * done / std::fmax(1, total)), done, total,
            speed, (int)left / 60, (int)left % 60);
    fflush(stderr);
}

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int player_capture(const CaptureOptions& o) {
    // Frame j shows j / fps with the music from sample j * rate / fps on. A
    // recording from a later start begins at the first such frame not before
    // it, with the stateful sections replayed, so its frames are exactly
    // those of a recording from the beginning.
    long first = (long)std::ceil(o.start * o.fps), end = (long)std::ceil(SHOW_END * o.fps);
    IDirect3DDevice9* device = show_open_headless((float)first / o.fps, 1);
    frame_replay_to_frame(first, o.fps);
    while (!audio_playing()) usleep(1000);  // the first fill puts the cursor at the start

    VideoWriterSettings settings = {W, H, o.width, o.height, o.fps, SOUND_RATE, SOUND_CHANNELS};
    char error[256] = "";
    VideoWriter* writer = video_writer_open(o.path, settings, error, sizeof error);
    if (!writer) {
        fprintf(stderr, "trevalon: %s: %s\n", o.path, error);
        show_close_headless();
        return 2;
    }
    interrupted = 0;
    auto previous_handler = std::signal(SIGINT, on_interrupt);

    long total = end - first;
    if (o.frames >= 0 && o.frames < total) total = o.frames;
    std::vector<uint8_t> pixels;
    std::vector<int16_t> pcm;
    double began = now_seconds();
    int ok = 1;
    long frame = 0;
    for (; frame < total && ok && !interrupted; frame++) {
        long j = first + frame;
        frame_draw_grid(device, j, o.fps);
        ok = read_back(device, pixels) && video_writer_add_frame(writer, pixels.data(), W * 4);
        // This frame's share of the sound, in whole sample frames; the shares
        // add up exactly, whatever the frame rate.
        long from = (long)((int64_t)j * SOUND_RATE / o.fps), to = (long)((int64_t)(j + 1) * SOUND_RATE / o.fps);
        pcm.resize((to - from) * SOUND_CHANNELS);
        ok = ok && sound_step(to - from, pcm.data()) == (size_t)(to - from) &&
             video_writer_add_audio(writer, pcm.data(), to - from);
        if (o.progress && (frame % 10 == 0 || frame + 1 == total))
            progress(frame + 1, total, now_seconds() - began, (float)(frame + 1) / o.fps);
    }
    if (o.progress) fprintf(stderr, "\n");
    std::signal(SIGINT, previous_handler);
    ok = video_writer_close(writer) && ok;
    show_close_headless();
    if (!ok) {
        fprintf(stderr, "trevalon: writing %s failed\n", o.path);
        return 1;
    }
    if (interrupted) fprintf(stderr, "trevalon: interrupted after %ld frames; %s is playable\n", frame, o.path);
    return 0;
}

// The frame at `time` as a run from the start at `fps` draws it, in the back buffer.
static void draw_as_played(IDirect3DDevice9* device, float time, int fps) {
    frame_draw_at(device, time, frame_replay(time, fps));
}

int player_screenshot(float time, const char* path, int fps) {
    IDirect3DDevice9* device = show_open_headless(0.0f, 0);
    draw_as_played(device, time, fps);
    std::vector<uint8_t> pixels;
    int ok = read_back(device, pixels) && png_write_bgra(path, pixels.data(), W, H, W * 4);
    show_close_headless();
    if (!ok) {
        fprintf(stderr, "trevalon: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

namespace {

// Digits and a point in 3 x 5 cells, for the sheet's labels.
const char* const glyphs[11] = {
    "111101101101111", "010110010010111", "111001111100111", "111001111001111", "101101111001001", "111100111001111",
    "111100111101111", "111001001001001", "111101111101111", "111101111001111", "000000000000010",
};

void draw_label(std::vector<uint8_t>& sheet, int sheet_w, int x, int y, const char* text, int scale) {
    for (; *text; text++, x += 4 * scale) {
        int g = *text == '.' ? 10 : (*text >= '0' && *text <= '9') ? *text - '0' : -1;
        if (g < 0) continue;
        for (int row = 0; row < 5; row++)
            for (int col = 0; col < 3; col++) {
                if (glyphs[g][row * 3 + col] != '1') continue;
                for (int dy = 0; dy < scale; dy++)
                    for (int dx = 0; dx < scale; dx++) {
                        uint8_t* p = &sheet[((size_t)(y + row * scale + dy) * sheet_w + x + col * scale + dx) * 4];
                        p[0] = 0x40, p[1] = 0xB0, p[2] = 0xFF, p[3] = 0xFF;  // amber
                    }
            }
    }
}

// A 4:1 box-filtered copy of the back buffer into the sheet at (x, y).
void place_thumbnail(std::vector<uint8_t>& sheet, int sheet_w, int x, int y, const std::vector<uint8_t>& frame) {
    for (int ty = 0; ty < H / 4; ty++)
        for (int tx = 0; tx < W / 4; tx++)
            for (int c = 0; c < 3; c++) {
                int sum = 0;
                for (int dy = 0; dy < 4; dy++)
                    for (int dx = 0; dx < 4; dx++) sum += frame[((size_t)(ty * 4 + dy) * W + tx * 4 + dx) * 4 + c];
                sheet[((size_t)(y + ty) * sheet_w + x + tx) * 4 + c] = (uint8_t)(sum / 16);
            }
}

}  // namespace

int player_contact_sheet(const char* path, int fps) {
    constexpr int columns = 10, rows = 11, cell_w = W / 4 + 8, cell_h = H / 4 + 22;
    const int sheet_w = columns * cell_w + 8, sheet_h = rows * cell_h + 8;
    std::vector<uint8_t> sheet((size_t)sheet_w * sheet_h * 4, 0);
    for (size_t i = 0; i < sheet.size(); i += 4) sheet[i] = 0x18, sheet[i + 1] = 0x0C, sheet[i + 2] = 0x06;

    IDirect3DDevice9* device = show_open_headless(0.0f, 0);
    std::vector<uint8_t> frame;
    for (int part = 1; part <= SYNC_COUNT; part++) {
        float begin = sync_times[part - 1];
        float end = part < SYNC_COUNT ? sync_times[part] : SHOW_END;
        // The thumbnail is the screenshot of the middle of the part.
        draw_as_played(device, 0.5f * (begin + end), fps);
        read_back(device, frame);
        int x = 8 + ((part - 1) % columns) * cell_w, y = 8 + ((part - 1) / columns) * cell_h;
        place_thumbnail(sheet, sheet_w, x, y, frame);
        char label[32];
        snprintf(label, sizeof label, "%d  %.2f", part, begin);
        draw_label(sheet, sheet_w, x, y + H / 4 + 5, label, 2);
    }
    show_close_headless();
    if (!png_write_bgra(path, sheet.data(), sheet_w, sheet_h, sheet_w * 4)) {
        fprintf(stderr, "trevalon: cannot write %s\n", path);
        return 1;
    }
    return 0;
}
