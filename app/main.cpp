// trevalon: plays the show. See `trevalon --help` for the options.
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "app/data_search.h"
#include "app/live.h"
#include "app/player.h"
#include "app/shell.h"
#include "assets/asset.h"
#include "audio/sound_stream.h"
#include "display/display.h"
#include "platform/render_scale.h"
#include "platform/screen.h"
#include "resources/texture_table.h"

// Whether `path` can be written, tried without harming what is there.
static int writable(const char* path) {
    // The probe opens for append, which neither truncates nor writes, and stat first records
    // whether the path already existed, so that only a file the probe itself created is removed
    // again.
    struct stat info;
    int existed = stat(path, &info) == 0;
    FILE* file = fopen(path, "ab");
    if (!file) return 0;
    fclose(file);
    if (!existed) unlink(path);
    return 1;
}

int main(int argc, char** argv) {
    ShellOptions options;
    int exit_code;
    // A zero return means the run ends here (help, a bad option), with the exit code already set
    // by the parser.
    if (!shell_parse_options(argc, argv, &options, &exit_code, stdout, stderr)) return exit_code;
    shell_set_release_hooks(tex_release_all, sound_shutdown);
    // The data folder is settled before anything reads content, so both the recording paths and
    // the live shell see the same root.
    data_search_apply(&options);

    // Only one output is made, chosen in this order: a recording, then a screenshot, then a
    // contact sheet.
    const char* output = options.capture      ? options.capture
                         : options.screenshot ? options.screenshot
                                              : options.contact_sheet;
    if (output) {
        // The path is probed before the headless device opens, so an unwritable path fails at once
        // with exit code 2 instead of after a long render.
        if (!writable(output)) {
            fprintf(stderr, "trevalon: cannot write \"%s\"\n", output);
            return 2;
        }
        if (options.data) asset_set_root(options.data);
        // Nothing is shown: the largest scale that fits is that of the
        // recording's size, if one was asked for.
        int scale = options.scale;
        // A scale of 0 means none was asked for: a recording with a given width fits that size,
        // anything else renders at scale 1.
        if (scale == 0)
            scale = options.capture && options.capture_width
                        ? render_scale_fit(options.capture_width, options.capture_height, SCREEN_WIDTH, SCREEN_HEIGHT)
                        : 1;
        display_set_scale(scale);
        if (options.capture) {
            CaptureOptions capture = {options.capture,        options.fps,   options.capture_width,
                                      options.capture_height, options.start, options.frames};
            return player_capture(capture);
        }
        if (options.screenshot) return player_screenshot(options.screenshot_time, options.screenshot, options.fps);
        return player_contact_sheet(options.contact_sheet, options.fps);
    }

    // The offset arrives in milliseconds and live play takes seconds.
    live_set_options(options.start, options.av_offset_ms / 1000.0f, options.mute, options.stats);
    shell_set_hooks(live_hooks());
    return shell_run(&options);
}
