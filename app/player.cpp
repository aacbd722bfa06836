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
#include "platform/render_scale.h"
#include "platform/screen.h"
#include "platform/video_writer.h"

namespace {

constexpr int W = SCREEN_WIDTH, H = SCREEN_HEIGHT;

volatile std::sig_atomic_t interrupted;
void on_interrupt(int) { interrupted = 1; }

// The back buffer's pixels, which are the show's at the device's scale.
int read_back(IDirect3DDevice9* device, std::vector<uint8_t>& pixels) {
    const int n = render_scale_of(device);
    pixels.resize((size_t)W * n * H * n * 4);
    return SUCCEEDED(device->ReadSurface(back_surface, pixels.data(), W * n * 4));
}

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A progress line on standard error, redrawn in place while a long job runs:
// only on a terminal, so logs and pipes get none of it.
struct Progress {
    int shown;
    const char* unit;  // what is counted: "frame", "part"
    long total;
    float show_step;  // show time per unit when the units are frames of the show (the speed is said); else 0
    double began, printed;
    int percent;
};

Progress progress_begin(const char* unit, long total, float show_step) {
    return {isatty(STDERR_FILENO), unit, total, show_step, now_seconds(), 0.0, -1};
}

void progress_update(Progress* p, long done) {
    if (!p->shown) return;
    double now = now_seconds(), elapsed = now - p->began;
    int percent = (int)(100 * done / std::max(1L, p->total));
    // Redrawn when the figure changes, or twice a second for the times.
    if (percent == p->percent && done < p->total && now - p->printed < 0.5) return;
    p->percent = percent;
    p->printed = now;
    double left = done > 0 ? elapsed / done * (p->total - done) : 0.0;
    const int width = 30;
    int filled = (int)(width * done / std::max(1L, p->total));
    fprintf(stderr, "\r[%.*s%*s] %3d%%  %s %ld/%ld", filled, "##############################", width - filled, "",
            percent, p->unit, done, p->total);
    if (p->show_step > 0 && elapsed > 0) fprintf(stderr, "  %.2fx real time", done * p->show_step / elapsed);
    fprintf(stderr, "  %02d:%02d left ", (int)left / 60, (int)left % 60);
    fflush(stderr);
}

void progress_end(Progress* p) {
    if (p->shown && p->percent >= 0) fprintf(stderr, "\n");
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

    const int n = render_scale_of(device);
    VideoWriterSettings settings = {
        W * n, H * n, o.width ? o.width : W * n, o.height ? o.height : H * n, o.fps, SOUND_RATE, SOUND_CHANNELS};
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
    std::vector<int16_t> pcm;
    Progress progress = progress_begin("frame", total, 1.0f / o.fps);
    int ok = 1;
    long frame = 0;
    for (; frame < total && ok && !interrupted; frame++) {
        long j = first + frame;
        frame_draw_grid(device, j, o.fps);
        // Read straight into the writer's buffer: the encoder takes it from
        // there on its own thread while the next frame renders.
        uint8_t* picture = video_writer_frame(writer);
        ok = SUCCEEDED(device->ReadSurface(back_surface, picture, W * n * 4)) &&
             video_writer_add_frame(writer, picture, W * n * 4);
        // This frame's share of the sound, in whole sample frames; the shares
        // add up exactly, whatever the frame rate.
        long from = (long)((int64_t)j * SOUND_RATE / o.fps), to = (long)((int64_t)(j + 1) * SOUND_RATE / o.fps);
        pcm.resize((to - from) * SOUND_CHANNELS);
        ok = ok && sound_step(to - from, pcm.data()) == (size_t)(to - from) &&
             video_writer_add_audio(writer, pcm.data(), to - from);
        progress_update(&progress, frame + 1);
    }
    progress_end(&progress);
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

// A screenshot's frames: those its replay advances, then its own.
static Progress* replay_progress;
static void on_replayed(long done, long total) {
    replay_progress->total = total + 1;
    progress_update(replay_progress, done);
}

int player_screenshot(float time, const char* path, int fps) {
    IDirect3DDevice9* device = show_open_headless(0.0f, 0);
    Progress progress = progress_begin("frame", 1, 0.0f);
    replay_progress = &progress;
    frame_draw_at(device, time, frame_replay(time, fps, on_replayed));
    std::vector<uint8_t> pixels;
    const int n = render_scale_of(device);
    int ok = read_back(device, pixels) && png_write_bgra(path, pixels.data(), W * n, H * n, W * n * 4);
    progress_update(&progress, progress.total);
    progress_end(&progress);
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

// A 4:1 box-filtered copy of the back buffer (w wide) into the sheet at (x, y).
void place_thumbnail(std::vector<uint8_t>& sheet, int sheet_w, int x, int y, const std::vector<uint8_t>& frame, int w,
                     int h) {
    for (int ty = 0; ty < h / 4; ty++)
        for (int tx = 0; tx < w / 4; tx++)
            for (int c = 0; c < 3; c++) {
                int sum = 0;
                for (int dy = 0; dy < 4; dy++)
                    for (int dx = 0; dx < 4; dx++) sum += frame[((size_t)(ty * 4 + dy) * w + tx * 4 + dx) * 4 + c];
                sheet[((size_t)(y + ty) * sheet_w + x + tx) * 4 + c] = (uint8_t)(sum / 16);
            }
}

}  // namespace

int player_contact_sheet(const char* path, int fps) {
    IDirect3DDevice9* device = show_open_headless(0.0f, 0);
    // The whole sheet grows with the scale: thumbnails, margins and labels.
    const int n = render_scale_of(device), w = W * n, h = H * n;
    const int columns = 10, rows = 11, cell_w = w / 4 + 8 * n, cell_h = h / 4 + 22 * n;
    const int sheet_w = columns * cell_w + 8 * n, sheet_h = rows * cell_h + 8 * n;
    std::vector<uint8_t> sheet((size_t)sheet_w * sheet_h * 4, 0);
    for (size_t i = 0; i < sheet.size(); i += 4) sheet[i] = 0x18, sheet[i + 1] = 0x0C, sheet[i + 2] = 0x06;

    std::vector<uint8_t> frame;
    Progress progress = progress_begin("part", SYNC_COUNT, 0.0f);
    for (int part = 1; part <= SYNC_COUNT; part++) {
        float begin = sync_times[part - 1];
        float end = part < SYNC_COUNT ? sync_times[part] : SHOW_END;
        // The thumbnail is the screenshot of the middle of the part.
        draw_as_played(device, 0.5f * (begin + end), fps);
        read_back(device, frame);
        int x = 8 * n + ((part - 1) % columns) * cell_w, y = 8 * n + ((part - 1) / columns) * cell_h;
        place_thumbnail(sheet, sheet_w, x, y, frame, w, h);
        char label[32];
        snprintf(label, sizeof label, "%d  %.2f", part, begin);
        draw_label(sheet, sheet_w, x, y + h / 4 + 5 * n, label, 2 * n);
        progress_update(&progress, part);
    }
    progress_end(&progress);
    show_close_headless();
    if (!png_write_bgra(path, sheet.data(), sheet_w, sheet_h, sheet_w * 4)) {
        fprintf(stderr, "trevalon: cannot write %s\n", path);
        return 1;
    }
    return 0;
}
