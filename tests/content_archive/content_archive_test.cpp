// data.dat, as the build packs it, read back through the asset store with no
// data folder beside it: every file byte for byte. Debian's lsar checks the
// archive independently.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "assets/asset.h"

namespace fs = std::filesystem;

namespace {

// The folder holding data.dat and data/, taken from TREVALON_DATA_DIR, or the working directory
// when that is unset.
fs::path build_dir() { return fs::path(getenv("TREVALON_DATA_DIR") ? getenv("TREVALON_DATA_DIR") : "."); }

std::vector<uint8_t> slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(Archive, ServesEveryFileOfTheDataFolder) {
    // A per-process folder holding only a link to data.dat, so the asset store finds no data
    // folder and must serve every file from the archive.
    fs::path only_archive = fs::temp_directory_path() / ("trevalon_dat_" + std::to_string(getpid()));
    fs::create_directories(only_archive);
    fs::create_symlink(fs::absolute(build_dir() / "data.dat"), only_archive / "data.dat");
    asset_set_root(only_archive.c_str());
    int files = 0;
    const fs::path data = build_dir() / "data";
    for (auto& entry : fs::recursive_directory_iterator(data)) {
        if (!entry.is_regular_file()) continue;
        // Relative and with forward slashes, the form of name asset_open is given.
        std::string name = fs::relative(entry.path(), data).generic_string();
        MemFile* file = asset_open(name.c_str());
        ASSERT_NE(file, nullptr) << name;
        std::vector<uint8_t> want = slurp(entry.path());
        EXPECT_EQ((size_t)file->size, want.size()) << name;
        // The size test comes first so std::equal never reads past file->data.
        EXPECT_TRUE(file->size == (int32_t)want.size() && std::equal(want.begin(), want.end(), file->data)) << name;
        asset_close(file);
        files++;
    }
    // Keeps an empty or wrong data folder from passing with nothing checked.
    EXPECT_GT(files, 60);
    // Resets the root before the folder it names is removed.
    asset_set_root("");
    fs::remove_all(only_archive);
}

TEST(Archive, PassesAnIndependentReader) {
    // lsar's exit status is the verdict; its listing is discarded.
    if (system("command -v lsar >/dev/null 2>&1") != 0) GTEST_SKIP() << "lsar missing (scripts/setup installs unar)";
    std::string command = "lsar -t " + (build_dir() / "data.dat").string() + " >/dev/null 2>&1";
    EXPECT_EQ(system(command.c_str()), 0);
}

}  // namespace
