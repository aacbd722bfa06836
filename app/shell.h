// The life of the program: the opening box, the display with its fallback
// formats, the presentation's start-up, the frame loop, shutdown, and
// fatal_error, the one way a failure ends the program.
#pragma once

#include <cstdio>

#include "platform/d3d9.h"

struct WindowMessage;

// Releases the texture table and the sound output (through the hooks below),
// closes the display, shows `message` in a box with the default caption (on
// standard error on a headless run) and exits with code 1.
[[noreturn]] void fatal_error(const char* message);

// What fatal_error calls before it closes the display: the texture table's
// release and the sound output's shutdown, in that order. Each must cope with
// its subsystem never having been started. Null: nothing to call.
void shell_set_release_hooks(void (*tex_release_all)(), void (*sound_shutdown)());

// A line fatal_error writes on standard error after its message, saying what
// may lie behind the failure (null: nothing). The text must outlive the run.
void shell_set_fatal_note(const char* line);

// The presentation plugs its pieces into the shell here; any may be null.
// A frame of the loop is: the presentation's frame (clock, target, clear,
// BeginScene, drawing, end test, EndScene), Present with the lost-device
// check, the message pump and the Escape test. The end test ends the show
// with post_quit_message(0).
struct ShellHooks {
    void (*startup)(IDirect3DDevice9* device);      // between display_open and the loop
    void (*shutdown)(IDirect3DDevice9* device);     // after the loop, before display_close
    void (*frame)(IDirect3DDevice9* device);        // everything of a frame before Present
    void (*message)(const WindowMessage* message);  // each message of the pump, before its window sees it
};
void shell_set_hooks(const ShellHooks* hooks);  // null: no hooks (the blank screen presented)

// The display with the show's title at its size, the back-buffer formats
// tried in their fixed order; failing all of them is fatal.
IDirect3DDevice9* shell_open_display(int fullscreen);

struct ShellOptions {
    int headless;            // no display: SDL's offscreen driver, boxes on standard error
    int windowed;            // a window instead of full screen
    int no_intro;            // skip the opening box
    long frames;             // end the loop after this many frames (a normal end); -1: no limit
    const char* data;        // where data.dat / data/ are looked up; null: the working directory
    float start;             // show time to start at (the music's start offset)
    int mute;                // play silently, the clock still running at real time
    int stats;               // print the frame times of the run when it ends
    float av_offset_ms;      // how much later the picture is shown than its fixed lead over the sound
    const char* capture;     // record the show into this video file (headless)
    const char* screenshot;  // write the frame at screenshot_time to this PNG (headless)
    float screenshot_time;
    const char* contact_sheet;          // a thumbnail of every part into this PNG (headless)
    int fps;                            // frame rate of recordings and of the replay behind pictures
    int capture_width, capture_height;  // 0: the size the show is rendered at
    int scale;                          // render at this many times the picture a side; 0: the largest that fits
};

// Reads the command line into `options` (defaults first). Returns 1 to run,
// 0 when the program should exit with *exit_code: 0 after --help (usage on
// `out`) or --version (one line on `out`), 2 after a bad option (one line saying what is wrong, then the
// usage, on `err`).
int shell_parse_options(int argc, char** argv, ShellOptions* options, int* exit_code, FILE* out, FILE* err);
void shell_usage(FILE* to);

// The whole run; returns the exit code of a normal end (0). Start-up
// failures and a lost device do not return: they end in fatal_error.
int shell_run(const ShellOptions* options);

// How many frames the last shell_run presented (tests).
long shell_frame_count();
