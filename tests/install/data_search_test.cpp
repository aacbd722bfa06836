/*
 * Tests the search for the show's content. data_search_folders builds an ordered list of folders
 * without repeats from the working folder, the program's folder, a share folder beside a bin
 * folder, INSTALLED_DATA and the XDG entries. data_search_first returns the index of the first
 * folder that holds a data.dat file or a data folder, and data_search_note turns the list into the
 * message shown when nothing is found. The last tests run the built program through the shell
 * inside scratch folders, with an offscreen video driver, and check its exit code and output.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/data_search.h"

namespace {

using Folders = std::vector<std::string>;

TEST(DataSearch, FoldersInOrderWithoutRepeats) {
    const struct {
        const char* working;
        const char* program;
        const char* xdg;
        Folders before_installed, after_installed;
    } cases[] = {
        // An install under any prefix finds the content beside its binary folder.
        {"/home/u",
         "/opt/show/bin/",
         "/a:/b/",
         {"/home/u", "/opt/show/bin", "/opt/show/share/trevalon"},
         {"/a/trevalon", "/b/trevalon"}},
        // A build tree's program is not in a binary folder: nothing beside it.
        {"/home/u", "/home/u/build/app/", "/a", {"/home/u", "/home/u/build/app"}, {"/a/trevalon"}},
        // Started from its own folder: searched once.
        {"/opt/show/bin", "/opt/show/bin/", "/a", {"/opt/show/bin", "/opt/show/share/trevalon"}, {"/a/trevalon"}},
        // No program folder known; relative and empty entries of the variable are not searched.
        {"/", "", "relative::/c//:./d", {"/"}, {"/c/trevalon"}},
        // Unset or empty variable: its standard value.
        {"/w", "", nullptr, {"/w"}, {"/usr/local/share/trevalon", "/usr/share/trevalon"}},
        {"/w", "", "", {"/w"}, {"/usr/local/share/trevalon", "/usr/share/trevalon"}},
    };
    // Each case expects before_installed, then INSTALLED_DATA, then after_installed with any entry
    // equal to INSTALLED_DATA dropped, so a repeat appears once, in the installed position; if
    // INSTALLED_DATA were /usr/share/trevalon, the unset case would expect /w,
    // /usr/share/trevalon, /usr/local/share/trevalon.
    for (const auto& c : cases) {
        Folders expected = c.before_installed;
        expected.push_back(INSTALLED_DATA);
        // The installed folder may well be one of the variable's.
        for (const std::string& f : c.after_installed)
            if (f != INSTALLED_DATA) expected.push_back(f);
        EXPECT_EQ(data_search_folders(c.working, c.program, c.xdg), expected)
            << c.working << " | " << c.program << " | " << (c.xdg ? c.xdg : "(unset)");
    }
}

// A scratch folder removed with everything in it at the end of the test.
struct Scratch {
    std::string root;
    Scratch() {
        // mkdtemp fills in the XXXXXX of name in place and returns null on failure; root then
        // stays empty, which each test checks before using it.
        char name[] = "/tmp/trevalon_search_XXXXXX";
        root = mkdtemp(name) ? name : "";
    }
    ~Scratch() {
        // The (void)! discards system's result, and nothing is removed when creation failed.
        if (!root.empty()) (void)!system(("rm -rf '" + root + "'").c_str());
    }
    std::string folder(const std::string& name) const {
        const std::string path = root + "/" + name;
        // mkdir's result is ignored, so a folder that already exists still yields its path.
        mkdir(path.c_str(), 0700);
        return path;
    }
};

void touch(const std::string& path) {
    // An existing file is truncated; a file that cannot be opened is silently skipped.
    if (FILE* f = fopen(path.c_str(), "wb")) fclose(f);
}

TEST(DataSearch, FirstFolderWithAnArchiveFileOrADataFolder) {
    Scratch s;
    ASSERT_FALSE(s.root.empty());
    const std::string empty = s.folder("empty"), archive = s.folder("archive"), tree = s.folder("tree");
    const std::string wrong_kinds = s.folder("wrong_kinds"), missing = s.root + "/missing";
    touch(archive + "/data.dat");
    mkdir((tree + "/data").c_str(), 0700);
    // A folder named data.dat and a file named data are neither source.
    mkdir((wrong_kinds + "/data.dat").c_str(), 0700);
    touch(wrong_kinds + "/data");

    // Index 3 is tree: the first match wins, so archive, listed later, is never reached, and
    // missing, empty and wrong_kinds are passed over.
    EXPECT_EQ(data_search_first({empty, missing, wrong_kinds, tree, archive}), 3);
    EXPECT_EQ(data_search_first({archive + "/", tree}), 0);
    EXPECT_EQ(data_search_first({empty, wrong_kinds, missing}), -1);
    // An empty list finds nothing.
    EXPECT_EQ(data_search_first({}), -1);
}

TEST(DataSearch, NoteNamesEveryFolderAndTheOption) {
    EXPECT_EQ(data_search_note({"/w", "/opt/show/bin", "/usr/share/trevalon"}),
              "trevalon: looked for data.dat or data/ in /w, /opt/show/bin, /usr/share/trevalon; use --data DIR to "
              "name the folder that holds them");
}

// ---------------------------------------------------------------- the program

struct Outcome {
    int code;
    std::string out, err;
};

std::string slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs `program args` headless in `working`, with `environment` in front.
Outcome run_program(const std::string& working, const std::string& environment, const std::string& program,
                    const std::string& args) {
    // The capture files live in the working folder, so a scratch folder's removal takes them away
    // too.
    const std::string out = working + "/.out", err = working + "/.err";
    // env -u drops SDL_AUDIODRIVER, the caller's assignments follow the offscreen driver, and
    // timeout kills a program that hangs after 120 seconds.
    const std::string command = "cd '" + working + "' && env -u SDL_AUDIODRIVER SDL_VIDEODRIVER=offscreen " +
                                environment + " timeout -s KILL 120 '" + program + "' " + args + " >" + out + " 2>" +
                                err + " </dev/null";
    const int status = system(command.c_str());
    // system returns a wait status; code is -1 when the shell did not exit normally.
    Outcome r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    unlink(out.c_str());
    unlink(err.c_str());
    return r;
}

bool content_built() {
    struct stat info;
    const char* dir = getenv("TREVALON_DATA_DIR");
    // Content counts as built only when TREVALON_DATA_DIR names a folder with a data.dat file in
    // it.
    return dir && stat((std::string(dir) + "/data.dat").c_str(), &info) == 0;
}

TEST(Program, VersionIsOneLine) {
    Scratch s;
    // --bogus follows --version, and the test expects exit 0 with nothing on stderr.
    Outcome r = run_program(s.root, "", TREVALON_EXE, "--version --bogus");
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.err.empty()) << r.err;
    // rfind at position 0 matches only a prefix.
    ASSERT_EQ(r.out.rfind("trevalon ", 0), 0u) << r.out;
    // Exactly one newline, and it is the last character.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    EXPECT_GT(r.out.size(), std::string("trevalon \n").size());
}

TEST(Program, BuiltProgramFindsItsContentFromAnyFolder) {
    if (!content_built()) GTEST_SKIP() << "the show's content has not been generated in this build";
    Scratch s;
    // The working folder is empty and the XDG entry does not exist, so only the program's own
    // folders can supply the content.
    Outcome r = run_program(s.folder("elsewhere"), "XDG_DATA_DIRS=/nonexistent", TREVALON_EXE,
                            "--headless --no-intro --frames 2");
    EXPECT_EQ(r.code, 0) << r.err;
}

TEST(Program, NothingFoundSaysWhereItLooked) {
    struct stat info;
    // An installed data.dat would always be found, which would defeat this test.
    if (stat((std::string(INSTALLED_DATA) + "/data.dat").c_str(), &info) == 0)
        GTEST_SKIP() << "the show is installed on this machine, so its content is always found";
    // The program alone in a folder, with nothing beside it.
    Scratch s;
    const std::string alone = s.folder("copy"), working = s.folder("working");
    // TREVALON_EXE joins the neighbouring string literals at compile time.
    ASSERT_EQ(system(("cp '" TREVALON_EXE "' '" + alone + "/trevalon'").c_str()), 0);
    Outcome r = run_program(working, "XDG_DATA_DIRS=/nonexistent/a:/nonexistent/b", alone + "/trevalon",
                            "--headless --no-intro --frames 2");
    EXPECT_EQ(r.code, 1);
    // The note lists working, the copy's folder, INSTALLED_DATA and each XDG entry with trevalon
    // appended; no share folder appears, because the copy's folder is not a bin folder.
    EXPECT_EQ(r.err, "failed to load music-file\nzovaduzezuduzav.ogg: not found in data.dat or under data/\n" +
                         data_search_note(
                             {working, alone, INSTALLED_DATA, "/nonexistent/a/trevalon", "/nonexistent/b/trevalon"}) +
                         "\n");
}

}  // namespace
