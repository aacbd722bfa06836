#include "app/live.h"

#include "app/frame.h"
#include "app/shell.h"
#include "app/show.h"
#include "app/timeline.h"
#include "audio/sound_stream.h"
#include "display/display.h"
#include "platform/window.h"

static float play_start;
static int silent;

void live_set_options(float start, float av_offset, int mute) {
    play_start = start;
    // A later picture is a smaller lead: show time = music time + lead - offset.
    timeline_set_lead(SHOW_LEAD - av_offset);
    silent = mute;
}

static void live_startup(IDirect3DDevice9* device) {
    // Muted, nothing is played at all: the virtual output's cursor is moved
    // on by the wall clock, so the music still keeps exact time.
    if (silent) sound_use_silent_output(1);
    show_startup(device, display_window, play_start, 0);
    // Trails, swarms and the tunnel's jitter as they would be after playing
    // up to the start; then the music starts there.
    if (play_start > 0) frame_bring_to(play_start, 30);
    stream_start();
}

static void live_shutdown(IDirect3DDevice9*) { show_shutdown(); }

void live_tick() {
    if (silent) sound_follow_wall_clock();
    timeline_tick((float)audio_time());
}

static void live_frame(IDirect3DDevice9* device) {
    live_tick();
    frame_draw(device);
    // The frame is still presented; the quit request ends the loop in this
    // frame's message pump.
    if (timeline_finished()) post_quit_message(0);
}

const ShellHooks* live_hooks() {
    static const ShellHooks hooks = {live_startup, live_shutdown, live_frame};
    return &hooks;
}
