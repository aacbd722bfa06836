// trevalon: plays the show. See `trevalon --help` for the options.
#include "app/shell.h"
#include "app/show.h"
#include "audio/sound_stream.h"
#include "resources/texture_table.h"

int main(int argc, char** argv) {
    ShellOptions options;
    int exit_code;
    if (!shell_parse_options(argc, argv, &options, &exit_code, stdout, stderr)) return exit_code;
    shell_set_release_hooks(tex_release_all, sound_shutdown);
    shell_set_hooks(show_hooks());
    return shell_run(&options);
}
