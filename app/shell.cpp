/*
 * Runs the program's life: it reads the command line into ShellOptions, opens the display with
 * fallback back-buffer formats, and drives a frame loop through hooks the presentation installs
 * beforehand. What is set before shell_run (the release hooks, the ShellHooks and a fatal note)
 * lives in file statics that fatal_error and the loop read. Each pass of the loop checks the frame
 * limit, calls the frame hook, presents, counts the frame, pumps messages and tests Escape. The
 * startup and shutdown hooks bracket the loop. fatal_error releases textures and sound, closes the
 * display, reports and exits with 1.
 */
#include "app/shell.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "app/frame.h"
#include "app/timeline.h"
#include "app/version.h"
#include "assets/asset.h"
#include "assets/load_error.h"
#include "display/display.h"
#include "platform/render_scale.h"
#include "platform/screen.h"
#include "platform/window.h"

// Null until shell_set_release_hooks runs, so a fatal_error before then skips these releases.
static void (*release_textures)();
static void (*release_sound)();
static ShellHooks hooks;
// Reset at the start of shell_run and counted by it; shell_frame_count reads it after the run.
static long frames_done;
// Only the pointer is kept, not the text.
static const char* fatal_note;

void shell_set_release_hooks(void (*tex_release_all)(), void (*sound_shutdown)()) {
    release_textures = tex_release_all;
    release_sound = sound_shutdown;
}

void shell_set_hooks(const ShellHooks* h) {
    // Copied by value, so the caller's struct need not outlive the call; a null pointer sets every
    // hook to null.
    if (h) hooks = *h;
    else hooks = ShellHooks{};
}

void shell_set_fatal_note(const char* line) { fatal_note = line; }

long shell_frame_count() { return frames_done; }

void fatal_error(const char* message) {
    if (release_textures) release_textures();
    if (release_sound) release_sound();
    display_close();
    // No owner: the window is gone by now.
    message_box(message, nullptr);
    // The show's message never says which file failed or why; the loader
    // that gave up recorded both.
    char detail[512];
    // Printed after the box, so the loader's detail and then the note follow the show's own
    // message.
    if (load_error_get(detail, sizeof detail)) fprintf(stderr, "%s\n", detail);
    if (fatal_note) fprintf(stderr, "%s\n", fatal_note);
    // exit, not return: fatal_error is [[noreturn]], and shell_open_display relies on it never
    // coming back.
    exit(1);
}

void shell_usage(FILE* to) {
    fprintf(to,
            "usage: trevalon [options]\n"
            "  --windowed     play in a resizable window instead of full screen\n"
            "                 (F11 or Alt-Enter switches between the two while the show plays)\n"
            "  --headless     run without a display or a sound device (messages go to standard error)\n"
            "  --frames N     stop after N frames\n"
            "  --data DIR     look for data.dat and data/ in DIR only (without it: the working directory, the\n"
            "                 program's folder, the installed data folder, $XDG_DATA_DIRS/trevalon)\n"
            "  --no-intro     skip the opening message box\n"
            "  --start S      start at S seconds into the show\n"
            "  --mute         play without sound (the music still keeps the time)\n"
            "  --stats        when the show ends, print its frame times by section and the dropped frames\n"
            "  --av-offset MS show the picture MS milliseconds later (negative: earlier), for outputs with latency\n"
            "  --capture FILE record the show (from --start) into a video file, e.g. show.mp4 or show.mkv\n"
            "  --fps N        frame rate of --capture, --screenshot and --contact-sheet (default 30)\n"
            "  --size WxH     frame size of --capture (default: the size rendered, 640x480 at --scale 1)\n"
            "  --scale N      render at N times 640x480 (N from 1 to 4; default 1), sharper on large screens and in\n"
            "                 --capture, --screenshot and --contact-sheet; auto: the largest that fits the screen\n"
            "                 (for --capture, the --size)\n"
            "  --screenshot S FILE  write the frame at S seconds to a PNG\n"
            "  --contact-sheet FILE write a thumbnail of every part to a PNG\n"
            "  --version      print the program's name and version\n"
            "  --help         show this text\n"
            "keys while the show plays:\n"
            "  Escape         end the show\n"
            "  F11, Alt-Enter switch between full screen and a window\n"
            "  Space          pause or resume (the music falls silent, the picture holds)\n"
            "  Left, Right    back or forward 5 seconds; with Shift, 30 seconds\n"
            "  Page Up/Down   to the start of the previous or the next part (also Up and Down)\n"
            "  Home           back to the start\n"
            "  Comma, Period  while paused, one frame (1/30 s) back or forward\n"
            "  Tab            show or hide the time, the part and a timeline over the picture\n");
}

// "--name value" or "--name=value". Returns the value, or null when the
// option is not `name`; *missing is set when it is but has no value.
static const char* option_value(int argc, char** argv, int* i, const char* name, int* missing) {
    // Matches the name as a prefix first; the character after it then decides. '=' gives the
    // inline value, and anything but the end of the string means a longer option such as
    // --framesX, which is not this one.
    const char* arg = argv[*i];
    size_t n = strlen(name);
    if (strncmp(arg, name, n) != 0) return nullptr;
    if (arg[n] == '=') return arg + n + 1;
    if (arg[n] != '\0') return nullptr;
    // The name was the last argument, so there is no value to take; the caller reports it instead
    // of calling the option unknown.
    if (*i + 1 >= argc) {
        *missing = 1;
        return nullptr;
    }
    // Moves the caller's index past the value, so the loop does not read it again as an option.
    // E.g. argv {"x", "--fps", "60"} with *i at 1 returns "60" and leaves *i at 2.
    return argv[++*i];
}

// A finite decimal number, nothing after it.
static int parse_seconds(const char* text, float* out) {
    char* end = nullptr;
    // Cleared so that only an ERANGE from this strtod is seen below.
    errno = 0;
    double v = strtod(text, &end);
    // Rejects empty text, trailing characters ("5s"), overflow, NaN (the only value not equal to
    // itself) and anything beyond ±1e6, which also rules out infinity; "12.5" passes as 12.5f.
    if (!*text || *end || errno || !(v == v) || v > 1e6 || v < -1e6) return 0;
    *out = (float)v;
    return 1;
}

// Always returns 0 with exit code 2, so callers return its result directly as
// shell_parse_options's stop-and-exit answer.
static int bad_option(FILE* err, int* exit_code, const char* format, const char* what) {
    fprintf(err, "trevalon: ");
    fprintf(err, format, what);
    fprintf(err, "\n");
    shell_usage(err);
    *exit_code = 2;
    return 0;
}

int shell_parse_options(int argc, char** argv, ShellOptions* o, int* exit_code, FILE* out, FILE* err) {
    *o = ShellOptions{};
    o->frames = -1;
    o->fps = FRAME_RATE;
    o->scale = 1;
    *exit_code = 0;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        int missing = 0;
        const char* value;
        // Parsing stops here, so options after --help or --version are never checked.
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            shell_usage(out);
            *exit_code = 0;
            return 0;
        } else if (strcmp(arg, "--version") == 0) {
            fprintf(out, "trevalon %s\n", program_version());
            *exit_code = 0;
            return 0;
        } else if (strcmp(arg, "--headless") == 0) {
            o->headless = 1;
        } else if (strcmp(arg, "--windowed") == 0) {
            o->windowed = 1;
        } else if (strcmp(arg, "--no-intro") == 0) {
            o->no_intro = 1;
        } else if ((value = option_value(argc, argv, &i, "--frames", &missing)) || missing) {
            if (missing) return bad_option(err, exit_code, "%s needs a number", "--frames");
            char* end = nullptr;
            errno = 0;
            long n = strtol(value, &end, 10);
            // n < 0 refuses "-5"; 0 is allowed and makes shell_run present no frame at all.
            if (!*value || *end || errno || n < 0)
                return bad_option(err, exit_code, "--frames wants a whole number of frames, 0 or more, not \"%s\"",
                                  value);
            o->frames = n;
        } else if (strcmp(arg, "--mute") == 0) {
            o->mute = 1;
        } else if (strcmp(arg, "--stats") == 0) {
            o->stats = 1;
        } else if ((value = option_value(argc, argv, &i, "--start", &missing)) || missing) {
            if (missing) return bad_option(err, exit_code, "%s needs a time in seconds", "--start");
            // The start must lie below SHOW_END, while a screenshot time may equal it.
            if (!parse_seconds(value, &o->start) || o->start < 0 || o->start >= SHOW_END)
                return bad_option(err, exit_code, "--start wants seconds from 0 to 193, not \"%s\"", value);
        } else if ((value = option_value(argc, argv, &i, "--av-offset", &missing)) || missing) {
            if (missing) return bad_option(err, exit_code, "%s needs milliseconds", "--av-offset");
            if (!parse_seconds(value, &o->av_offset_ms) || o->av_offset_ms < -1000 || o->av_offset_ms > 1000)
                return bad_option(err, exit_code, "--av-offset wants milliseconds from -1000 to 1000, not \"%s\"",
                                  value);
        } else if ((value = option_value(argc, argv, &i, "--fps", &missing)) || missing) {
            if (missing) return bad_option(err, exit_code, "%s needs a number", "--fps");
            char* end = nullptr;
            long n = strtol(value, &end, 10);
            if (!*value || *end || n < 1 || n > 240)
                return bad_option(err, exit_code, "--fps wants a whole number from 1 to 240, not \"%s\"", value);
            o->fps = (int)n;
        } else if ((value = option_value(argc, argv, &i, "--size", &missing)) || missing) {
            if (missing) return bad_option(err, exit_code, "%s needs WIDTHxHEIGHT", "--size");
            int w = 0, h = 0;
            char tail = 0;
            // %c matches only when something follows the height, which makes the count 3:
            // "640x480" yields 2 and passes, "640x480p" yields 3 and fails. Odd sizes such as
            // 641x480 are refused as well.
            if (sscanf(value, "%dx%d%c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 7680 || h > 4320 || w % 2 ||
                h % 2)
                return bad_option(err, exit_code, "--size wants even WIDTHxHEIGHT from 16x16 to 7680x4320, not \"%s\"",
                                  value);
            o->capture_width = w;
            o->capture_height = h;
        } else if ((value = option_value(argc, argv, &i, "--scale", &missing)) || missing) {
            if (missing) return bad_option(err, exit_code, "%s needs a number or auto", "--scale");
            char* end = nullptr;
            long n = strtol(value, &end, 10);
            // strtol gives 0 for "auto". The explicit test makes 0 mean the largest scale that
            // fits, which digits alone never reach, since 0 fails the range test.
            if (strcmp(value, "auto") == 0) n = 0;
            else if (!*value || *end || n < 1 || n > RENDER_SCALE_MAX)
                return bad_option(err, exit_code, "--scale wants a whole number from 1 to 4 or auto, not \"%s\"",
                                  value);
            o->scale = (int)n;
        } else if ((value = option_value(argc, argv, &i, "--capture", &missing)) || missing) {
            // An empty inline value, as in "--capture=", is refused like a missing one.
            if (missing || !*value) return bad_option(err, exit_code, "%s needs a file name", "--capture");
            o->capture = value;
        } else if ((value = option_value(argc, argv, &i, "--contact-sheet", &missing)) || missing) {
            if (missing || !*value) return bad_option(err, exit_code, "%s needs a file name", "--contact-sheet");
            o->contact_sheet = value;
        } else if ((value = option_value(argc, argv, &i, "--screenshot", &missing)) || missing) {
            // Takes two values: the time from option_value, then the file name in the next
            // argument. So "--screenshot 12 a.png" and "--screenshot=12 a.png" both work.
            if (missing || i + 1 >= argc)
                return bad_option(err, exit_code, "%s needs a time in seconds and a file name", "--screenshot");
            if (!parse_seconds(value, &o->screenshot_time) || o->screenshot_time < 0 || o->screenshot_time > SHOW_END)
                return bad_option(err, exit_code, "--screenshot wants seconds from 0 to 193, not \"%s\"", value);
            // The pre-increment consumes the file name, so the loop does not take it for an
            // option.
            o->screenshot = argv[++i];
        } else if ((value = option_value(argc, argv, &i, "--data", &missing)) || missing) {
            if (missing || !*value) return bad_option(err, exit_code, "%s needs a folder", "--data");
            // Said now, rather than as a missing asset after the display opened.
            struct stat info;
            // A path to a plain file fails here just like a path that does not exist.
            if (stat(value, &info) != 0 || !S_ISDIR(info.st_mode))
                return bad_option(err, exit_code, "--data wants an existing folder, not \"%s\"", value);
            o->data = value;
        } else {
            return bad_option(err, exit_code, "unknown option \"%s\"", arg);
        }
    }
    // Reached only when every argument was accepted.
    return 1;
}

IDirect3DDevice9* shell_open_display(int fullscreen) {
    // Tried in this order, the 32-bit formats before the 16-bit ones; the first device that
    // display_open returns is used.
    static const D3DFORMAT formats[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5};
    for (D3DFORMAT f : formats)
        if (IDirect3DDevice9* device = display_open("zub : trevalon", SCREEN_WIDTH, SCREEN_HEIGHT, f, fullscreen))
            return device;
    // Reached only when every format failed. fatal_error does not return, so no value is needed
    // after it.
    fatal_error("failed to initialize Direct3D9");
}

// One pass of the message pump; 0 once the quit request came out.
static int pump_messages() {
    WindowMessage message;
    // Drains every waiting message before the frame goes on.
    while (window_peek_message(&message)) {
        // The quit message goes neither to the hook nor to a window, and any messages behind it
        // stay in the queue.
        if (message.message == WM_QUIT) return 0;
        if (hooks.message) hooks.message(&message);
        window_dispatch_message(&message);
    }
    return 1;
}

int shell_run(const ShellOptions* options) {
    frames_done = 0;
    if (options->headless) {
        // Nothing to see and, as a rule, nothing to hear either: a machine
        // without a sound card must run too. The silent output still keeps the
        // music clock at the real rate. An explicit choice in the environment wins.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        // Headless runs switch the platform to its offscreen video before anything opens the
        // display.
        platform_video_init(1);
    }
    // Set before the startup hook, which is where assets get loaded.
    if (options->data) asset_set_root(options->data);

    if (!options->no_intro) message_box("checking d3dcaps is for lamers", "zub in da house");

    // Called before shell_open_display, so the device opens at the chosen scale.
    display_set_scale(options->scale);
    IDirect3DDevice9* device = shell_open_display(options->windowed ? 0 : 1);

    if (hooks.startup) hooks.startup(device);

    for (;;) {
        // Checked before each frame: --frames 3 presents exactly three frames, --frames 0 presents
        // none, and -1 never stops here.
        if (options->frames >= 0 && frames_done >= options->frames) break;
        if (hooks.frame) hooks.frame(device);
        // Losing the device is the one result acted on; nothing tries to reset it.
        if (device->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST)
            fatal_error("fakkin lost device. keep your hands off alt-tab, looser.");
        // Counted after Present and before the pump, so a frame followed by the quit message or
        // Escape still counts.
        frames_done++;
        if (!pump_messages()) break;
        if (escape_pressed()) break;
    }

    // Reached on the frame limit, the quit message or Escape; the shutdown hook runs while the
    // device still exists.
    if (hooks.shutdown) hooks.shutdown(device);
    display_close();
    return 0;
}
