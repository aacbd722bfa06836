// Where the show's content is found when no --data names it: the working
// directory first (so a run beside its data behaves as it always has), then
// the program's own folder (a build tree), then the installed data folder,
// then each $XDG_DATA_DIRS entry's "trevalon" folder.
#pragma once

#include <string>
#include <vector>

struct ShellOptions;

// The folders to try, in order, without repeats; the first is `working`, the
// working directory. program: the executable's folder ("" when unknown);
// xdg_data_dirs: the variable's value (null or empty: the standard
// /usr/local/share:/usr/share). Relative entries of the variable are skipped,
// as the variable's rules say.
std::vector<std::string> data_search_folders(const std::string& working, const std::string& program,
                                             const char* xdg_data_dirs);

// Nonzero when `folder` holds a data.dat file or a data/ folder.
int data_search_holds_data(const std::string& folder);

// The index of the first folder that holds the data, or -1.
int data_search_first(const std::vector<std::string>& folders);

// The one line that follows the start-up failure when no folder held the data:
// every folder searched and --data.
std::string data_search_note(const std::vector<std::string>& folders);

// Without --data: points options->data at the first folder that holds the
// content (left null when it is the working directory, as it always was). When
// none does, the note is handed to fatal_error to follow the start-up failure.
void data_search_apply(ShellOptions* options);
