/*
 * Finds the folder that holds the show's data when --data is not given. It builds an ordered list
 * of candidates: the working directory, the program's folder, the data folder of an install beside
 * that program, the configured install folder, and a trevalon folder under each XDG data
 * directory. Trailing slashes are trimmed and duplicates dropped. The first candidate with a
 * data.dat file or a data folder is chosen. If there is none, a fatal note lists every folder
 * searched.
 */
#include "app/data_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "app/shell.h"
#include "platform/program_folder.h"

// TREVALON_INSTALLED_DATA is where `cmake --install` puts the content; the
// install's own layout (TREVALON_INSTALL_BINDIR, _DATADIR) lets an install
// made with another --prefix, moved or staged find the folder beside its binary.

static std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

static void add_folder(std::vector<std::string>& folders, const std::string& folder) {
    // A lone "/" is kept, since trimming stops at one character.
    std::string f = without_trailing_slashes(folder);
    // Only the first occurrence keeps its place, so "/usr/share/" and "/usr/share" count once.
    if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
}

// "<prefix>/bin/" becomes "<prefix>/share/trevalon"; "" when the program is
// not in an install's binary folder.
static std::string data_beside_installed_program(const std::string& program) {
    const std::string bindir = TREVALON_INSTALL_BINDIR, datadir = TREVALON_INSTALL_DATADIR;
    // Both install folders must be relative to the prefix, or no folder is derived.
    if (bindir.empty() || bindir[0] == '/' || datadir.empty() || datadir[0] == '/') return "";
    const std::string folder = without_trailing_slashes(program);
    const std::string tail = "/" + without_trailing_slashes(bindir);
    // For example, "/opt/x/bin" with bindir "bin" and datadir "share" gives
    // "/opt/x/share/trevalon". The folder must be longer than "/bin", so "/bin" itself gives "".
    if (folder.size() <= tail.size() || folder.compare(folder.size() - tail.size(), tail.size(), tail) != 0) return "";
    return folder.substr(0, folder.size() - tail.size()) + "/" + datadir + "/trevalon";
}

std::vector<std::string> data_search_folders(const std::string& working, const std::string& program,
                                             const char* xdg_data_dirs) {
    std::vector<std::string> folders;
    add_folder(folders, working);
    if (!program.empty()) {
        add_folder(folders, program);
        std::string beside = data_beside_installed_program(program);
        if (!beside.empty()) add_folder(folders, beside);
    }
    add_folder(folders, TREVALON_INSTALLED_DATA);
    // An unset or empty XDG_DATA_DIRS falls back to the two usual defaults.
    std::string dirs = xdg_data_dirs && *xdg_data_dirs ? xdg_data_dirs : "/usr/local/share:/usr/share";
    size_t start = 0;
    // Using <= reads the entry after the last colon. Empty entries from "::" or a trailing colon
    // are skipped, as are relative ones.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string entry = dirs.substr(start, end - start);
        if (!entry.empty() && entry[0] == '/') add_folder(folders, without_trailing_slashes(entry) + "/trevalon");
        start = end + 1;
    }
    return folders;
}

int data_search_holds_data(const std::string& folder) {
    if (folder.empty()) return 0;
    const std::string base = folder.back() == '/' ? folder : folder + "/";
    struct stat info;
    // data.dat must be a regular file, and data must be a directory.
    if (stat((base + "data.dat").c_str(), &info) == 0 && S_ISREG(info.st_mode)) return 1;
    return stat((base + "data").c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int data_search_first(const std::vector<std::string>& folders) {
    for (size_t i = 0; i < folders.size(); i++)
        if (data_search_holds_data(folders[i])) return (int)i;
    return -1;
}

std::string data_search_note(const std::vector<std::string>& folders) {
    std::string line = "trevalon: looked for data.dat or data/ in ";
    for (size_t i = 0; i < folders.size(); i++) line += (i ? ", " : "") + folders[i];
    return line + "; use --data DIR to name the folder that holds them";
}

void data_search_apply(ShellOptions* options) {
    if (options->data) return;
    // Kept for the rest of the run: options and fatal_error point into them.
    static std::string found, note;
    char working[PATH_MAX];
    const std::vector<std::string> folders =
        data_search_folders(getcwd(working, sizeof working) ? working : ".", program_folder(), getenv("XDG_DATA_DIRS"));
    const int first = data_search_first(folders);
    // The working directory stays the relative root it always was.
    if (first > 0) {
        found = folders[first];
        options->data = found.c_str();
    } else if (first < 0) {
        note = data_search_note(folders);
        shell_set_fatal_note(note.c_str());
    }
}
