#include "app/live.h"

#include <chrono>
#include <cstdio>

#include "app/controls.h"
#include "app/frame.h"
#include "app/shell.h"
#include "app/show.h"
#include "app/stats.h"
#include "app/timeline.h"
#include "audio/sound_stream.h"
#include "display/display.h"
#include "platform/window.h"

static float play_start;
static int silent;

// The run as played: each frame's time from its start to the next one's
// (drawing, presenting and the message pump), counted in its part.
static int keep_stats;
static FrameStats stats;
static std::chrono::steady_clock::time_point frame_began;
static int frame_part = -1;  // the part of the frame being timed; -1: none (before the first, a key's)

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
    if (play_start > 0) frame_bring_to(play_start, FRAME_RATE);
    controls_reset();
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
