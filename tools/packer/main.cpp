// trevalon_pack DATA_DIR OUT.dat: writes every file below DATA_DIR into a
// RAR 2.x archive, member names relative to DATA_DIR with '\' separators as
// Windows tools write them, in sorted order so the archive is the same on
// every build. Files that are already compressed (JPEG, PNG, Ogg, video)
// are stored; the scene, object and material files are compressed.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/rarwriter/rarwriter.h"

namespace fs = std::filesystem;

static bool read_file(const fs::path& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

static bool worth_compressing(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    return ext != ".jpg" && ext != ".jpeg" && ext != ".png" && ext != ".ogg" && ext != ".kpg";
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: trevalon_pack DATA_DIR OUT.dat\n");
        return 2;
    }
    const fs::path root = argv[1], out = argv[2];
    std::error_code error;
    std::vector<fs::path> files;
    fs::file_time_type newest = fs::file_time_type::min();
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (!it->is_regular_file()) continue;
        files.push_back(it->path());
        newest = std::max(newest, it->last_write_time());
    }
    if (error) {
        fprintf(stderr, "trevalon_pack: cannot read %s: %s\n", root.c_str(), error.message().c_str());
        return 1;
    }
    if (fs::exists(out) && fs::last_write_time(out) >= newest && !files.empty()) return 0;  // up to date
    std::sort(files.begin(), files.end());

    RarwArchive archive;
    for (const fs::path& file : files) {
        RarwMember member;
        member.name = fs::relative(file, root).generic_string();  // the writer turns '/' into '\'
        if (!read_file(file, member.data)) {
            fprintf(stderr, "trevalon_pack: cannot read %s\n", file.c_str());
            return 1;
        }
        member.compress = worth_compressing(file) && !member.data.empty();
        archive.members.push_back(std::move(member));
    }
    // Write beside the target and rename, so a failed run never leaves a
    // half-written archive that the show would try to read.
    fs::path partial = out;
    partial += ".partial";
    if (!rarw_write_file(archive, partial.c_str())) {
        fprintf(stderr, "trevalon_pack: cannot write %s\n", partial.c_str());
        fs::remove(partial, error);
        return 1;
    }
    fs::rename(partial, out, error);
    if (error) {
        fprintf(stderr, "trevalon_pack: cannot write %s: %s\n", out.c_str(), error.message().c_str());
        return 1;
    }
    printf("trevalon_pack: %zu files into %s\n", files.size(), out.c_str());
    return 0;
}
