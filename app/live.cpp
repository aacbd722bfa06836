#include "app/live.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "app/controls.h"
#include "app/frame.h"
#include "app/shell.h"
#include "app/show.h"
#include "app/stats.h"
#include "app/timeline.h"
#include "app/warmup.h"
#include "audio/sound_stream.h"
#include "display/display.h"
#include "platform/window.h"

static float play_start;
static long frames_shown;
static int silent;

// The run as played: each frame's time from its start to the next one's
// (drawing, presenting and the message pump), counted in its part.
static int keep_stats;
static FrameStats stats;
static std::chrono::steady_clock::time_point frame_began;
static int frame_part = -1;  // the part of the frame being timed; -1: none (before the first, a key's)

// How long after the process began the first frame was shown, in ms: the
// start-up a user waits through. The kernel keeps the start to a clock tick.
static double first_frame_ms = -1;

static double ms_since_process_start() {
    char line[1024] = "";
    FILE* stat = fopen("/proc/self/stat", "r");
    if (!stat) return -1;
    size_t n = fread(line, 1, sizeof line - 1, stat);
    fclose(stat);
    line[n] = 0;
    // Field 22, counted after the command name's closing parenthesis.
    const char* p = strrchr(line, ')');
    unsigned long long start = 0;
    if (!p ||
        sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu", &start) != 1)
        return -1;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6 - start * 1e3 / sysconf(_SC_CLK_TCK);
}

static void count_frame() {
    auto now = std::chrono::steady_clock::now();
    if (frame_part >= 0)
        stats_add(&stats, frame_part, std::chrono::duration<double, std::milli>(now - frame_began).count());
    frame_began = now;
}

void live_set_options(float start, float av_offset, int mute, int stats_wanted) {
    play_start = start;
    // A later picture is a smaller lead: show time = music time + lead - offset.
    timeline_set_lead(SHOW_LEAD - av_offset);
    silent = mute;
    keep_stats = stats_wanted;
}

static void live_startup(IDirect3DDevice9* device) {
    // Muted, nothing is played at all: the virtual output's cursor is moved
    // on by the wall clock, so the music still keeps exact time.
    if (silent) sound_use_silent_output(1);
    show_startup(device, display_window, play_start, 0);
    // Trails, swarms and the tunnel's jitter as they would be after playing
    // up to the start; then the music starts there.
    if (play_start > 0) {
        warmup_jump(device, play_start);
        frame_bring_to(play_start, FRAME_RATE);
    }
    controls_reset();
    frames_shown = 0;
    first_frame_ms = -1;
    if (keep_stats) {
        stats.frames.clear();
        stats_reserve(&stats);
        frame_part = -1;
    }
    stream_start();
}

static void live_shutdown(IDirect3DDevice9*) {
    controls_reset();
    if (keep_stats) {
        if (first_frame_ms < 0) first_frame_ms = ms_since_process_start();
        printf("start-up: the first frame was shown %.0f ms after the program started\n", first_frame_ms);
        count_frame();
        printf("frame times of this run in ms, by section:\n");
        stats_print(stats, stdout);
        printf("dropped frames: %ld\n", stats_dropped_frames(stats));
        fflush(stdout);
    }
    show_shutdown();
}

void live_tick() {
    if (silent) sound_follow_wall_clock();
    timeline_tick((float)audio_time());
}

static void live_frame(IDirect3DDevice9* device) {
    if (keep_stats) count_frame();
    // What start-up left goes in the time after the last frame was shown;
    // the first frame is shown as soon as start-up is done.
    if (frames_shown++ > 0) {
        if (first_frame_ms < 0 && keep_stats) first_frame_ms = ms_since_process_start();
        warmup_step(device, WARMUP_SLICE_MS);
    }
    live_tick();
    // A key may have moved the show (a jump, a pause): then the picture is
    // the one it asked for instead of the clock's, and its time is no
    // frame time of the show as played.
    int asked = controls_frame(device);
    if (!asked) frame_draw(device);
    controls_overlay(device);
    frame_part = asked ? -1 : current_part;
    // The frame is still presented; the quit request ends the loop in this
    // frame's message pump. Paused, the show waits, even at its very end.
    if (timeline_finished() && !controls_paused()) post_quit_message(0);
}

const ShellHooks* live_hooks() {
    static const ShellHooks hooks = {live_startup, live_shutdown, live_frame, controls_message};
    return &hooks;
}
