// The program run as a user runs it, headless, against the generated
// content in the build folder.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <vorbis/vorbisfile.h>

namespace fs = std::filesystem;

namespace {

fs::path build_dir() { return fs::path(getenv("TREVALON_DATA_DIR") ? getenv("TREVALON_DATA_DIR") : "."); }

struct Outcome {
    int exit_code;
    std::string out, err;
};

// Runs the program with `args` (shell words), capturing both streams.
Outcome run(const std::string& args) {
    fs::path dir = fs::temp_directory_path() / ("trevalon_run_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string command = std::string("SDL_AUDIODRIVER=dummy ") + TREVALON_BINARY + " --headless --no-intro " + args +
                          " >" + (dir / "out").string() + " 2>" + (dir / "err").string() + " </dev/null";
    int status = system(command.c_str());
    auto slurp = [](const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    Outcome r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir / "out"), slurp(dir / "err")};
    fs::remove_all(dir);
    return r;
}

// A data folder like the build's, every file linked, with one file left out
// or replaced.
fs::path data_without(const std::string& missing, const std::string& replace_with = "") {
    fs::path root = fs::temp_directory_path() / ("trevalon_data_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::path source = build_dir() / "data";
    for (auto& entry : fs::recursive_directory_iterator(source)) {
        fs::path relative = fs::relative(entry.path(), source);
        fs::path target = root / "data" / relative;
        if (entry.is_directory()) {
            fs::create_directories(target);
        } else if (relative.generic_string() == missing) {
            fs::create_directories(target.parent_path());
            if (!replace_with.empty()) std::ofstream(target, std::ios::binary) << replace_with;
        } else {
            fs::create_directories(target.parent_path());
            fs::create_symlink(entry.path(), target);
        }
    }
    return root;
}

TEST(Show, StartupFailuresEndWithTheirMessage) {
    struct Case {
        std::string file, replacement, message, detail;
        bool scenes_reached;
    };
    const std::string missing = "not found in data.dat or under data/";
    const Case cases[] = {
        {"black.png", "", "shjit!", missing, false},
        {"cred_2.png", "", "failed to load image", missing, false},
        {"eatyrcode.png", "PNG? no", "shjit!", "not a PNG or JPEG picture", false},
        {"test.kpg", "",
         "f\xc3\xa6"
         "ck!",
         missing, false},
        {"zovaduzezuduzav.ogg", "", "failed to load music-file", missing, false},
        {"korridor/korridor.krs", "KRS0 broken", "failed to load 3d scene",
         "ends at byte 11, inside the clear colour (12 bytes needed, 3 left)", true},
    };
    for (const Case& c : cases) {
        fs::path root = data_without(c.file, c.replacement);
        Outcome r = run("--frames 1 --data " + root.string());
        EXPECT_EQ(r.exit_code, 1) << c.file;
        // The show's own message, then which file and what was wrong with it.
        EXPECT_NE(r.err.find(c.message + "\n" + c.file + ": " + c.detail + "\n"), std::string::npos)
            << c.file << ": " << r.err;
        // Scenes load last: a picture, the video or the music failing stops
        // start-up before any scene is read (and before the music starts).
        EXPECT_EQ(r.out.find("kom seg hit i hvertfall") != std::string::npos, c.scenes_reached) << c.file;
        fs::remove_all(root);
    }
}

TEST(Show, PlaysFromTheArchiveAlone) {
    fs::path root = fs::temp_directory_path() / ("trevalon_archive_" + std::to_string(getpid()));
    fs::create_directories(root);
    fs::create_symlink(build_dir() / "data.dat", root / "data.dat");
    Outcome r = run("--frames 5 --data " + root.string());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    fs::remove_all(root);
}

// How the run went, printed when it ends: every frame counted once, in the
// table the timing harness prints, and the frames lost to hitches.
TEST(Show, StatsOfTheRunAsPlayed) {
    Outcome r = run("--stats --frames 20 --start 100 --data " + build_dir().string());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("section                 frames    median       p95       max\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ncorridor                    20 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nwhole show                  20 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ndropped frames: "), std::string::npos) << r.out;
    EXPECT_EQ(run("--frames 2 --data " + build_dir().string()).out.find("dropped frames"), std::string::npos);
}

TEST(Show, EndsByItselfAfterTheLastPart) {
    // Real music clock on the dummy output, from 186 s: the show ends itself
    // 3 s after the last sync time.
    Outcome r = run("--start 186 --data " + build_dir().string());
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(Show, ScreenshotsAreExactAndShowTheBlob) {
    fs::path a = fs::temp_directory_path() / ("shot_a_" + std::to_string(getpid()) + ".png");
    fs::path b = fs::temp_directory_path() / ("shot_b_" + std::to_string(getpid()) + ".png");
    ASSERT_EQ(run("--screenshot 29.55 " + a.string() + " --data " + build_dir().string()).exit_code, 0);
    ASSERT_EQ(run("--screenshot 29.55 " + b.string() + " --data " + build_dir().string()).exit_code, 0);
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::string ba((std::istreambuf_iterator<char>(fa)), {}), bb((std::istreambuf_iterator<char>(fb)), {});
    EXPECT_GT(ba.size(), 10000u);  // a picture with something in it, not a flat frame
    EXPECT_EQ(ba, bb);
    fs::remove(a);
    fs::remove(b);
}

// A screenshot late in the show replays the tunnel's frames first: on a
// terminal a progress line says how far it is; into a file nothing of it.
TEST(Show, ProgressLineOnlyOnATerminal) {
    fs::path shot = fs::temp_directory_path() / ("shot_p_" + std::to_string(getpid()) + ".png");
    std::string args = "--screenshot 140 " + shot.string() + " --data " + build_dir().string();
    Outcome r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;

    if (system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) for a terminal";
    fs::path out = fs::temp_directory_path() / ("pty_" + std::to_string(getpid()) + ".txt");
    std::string command = "script -qec 'SDL_AUDIODRIVER=dummy " + std::string(TREVALON_BINARY) +
                          " --headless --no-intro " + args + "' /dev/null >" + out.string() + " </dev/null";
    ASSERT_EQ(system(command.c_str()), 0);
    std::ifstream in(out, std::ios::binary);
    std::string terminal((std::istreambuf_iterator<char>(in)), {});
    // 355 frames of the tunnel from 128.15 s at 30 a second, then its own.
    EXPECT_NE(terminal.find("\r[##############################] 100%  frame 356/356"), std::string::npos) << terminal;
    fs::remove(out);
    fs::remove(shot);
}

// Decoded PCM of a media file through the ffmpeg tool: s16le stereo 44100.
std::vector<int16_t> decode_audio(const fs::path& file) {
    std::string command = "ffmpeg -loglevel error -i " + file.string() + " -f s16le -ac 2 -ar 44100 -";
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<int16_t> pcm;
    if (!pipe) return pcm;
    int16_t buffer[4096];
    size_t n;
    while ((n = fread(buffer, 2, 4096, pipe)) > 0) pcm.insert(pcm.end(), buffer, buffer + n);
    pclose(pipe);
    return pcm;
}

std::string probe(const fs::path& file, const std::string& entries) {
    std::string command = "ffprobe -v error -count_frames -select_streams v:0 -show_entries " + entries +
                          " -of default=noprint_wrappers=1:nokey=1 " + file.string();
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char line[256];
    while (pipe && fgets(line, sizeof line, pipe)) out += line;
    if (pipe) pclose(pipe);
    return out;
}

TEST(Show, CaptureIsFrameExactWithTheMusic) {
    if (system("command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffprobe missing (scripts/setup installs ffmpeg)";
    fs::path file = fs::temp_directory_path() / ("capture_" + std::to_string(getpid()) + ".mp4");
    Outcome r = run("--start 60 --frames 60 --fps 30 --capture " + file.string() + " --data " + build_dir().string());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(std::stoi(probe(file, "stream=nb_read_frames")), 60);

    // The sound is the music from 60 s: it lines up with the decoded music
    // at lag 0 better than at any other small lag.
    auto captured = decode_audio(file);
    ASSERT_GE(captured.size(), 2u * 44100);
    FILE* ogg = fopen((build_dir() / "data" / "zovaduzezuduzav.ogg").c_str(), "rb");
    ASSERT_NE(ogg, nullptr);
    OggVorbis_File vf;
    ASSERT_EQ(ov_open(ogg, &vf, nullptr, 0), 0);
    ov_pcm_seek(&vf, 60 * 44100);
    std::vector<int16_t> music(2 * 44100 * 2);
    size_t have = 0;
    int section;
    while (have < music.size()) {
        long n = ov_read(&vf, (char*)(music.data() + have), (int)((music.size() - have) * 2), 0, 2, 1, &section);
        if (n <= 0) break;
        have += n / 2;
    }
    ov_clear(&vf);
    auto correlation = [&](int lag) {
        double sum = 0;
        for (size_t i = 8820; i + 8820 < have && i < captured.size(); i += 2)
            sum += (double)captured[i] * music[i + 2 * lag];
        return sum;
    };
    double at_zero = correlation(0);
    for (int lag : {-400, -100, -20, -3, -1, 1, 3, 20, 100, 400}) EXPECT_GT(at_zero, correlation(lag)) << lag;
    fs::remove(file);
}

TEST(Show, BadOptionsAndOutputs) {
    struct Case {
        std::string args;
        int code;
    };
    const Case cases[] = {
        {"--start -1", 2},
        {"--start 200", 2},
        {"--fps 0", 2},
        {"--size 13x7", 2},
        {"--bogus", 2},
        {"--capture /nonexistent-dir/x.mp4", 2},
        {"--screenshot 10 /nonexistent-dir/x.png", 2},
    };
    for (const Case& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.exit_code, c.code) << c.args;
        EXPECT_NE(r.err.find("trevalon:"), std::string::npos) << c.args;
    }
}

}  // namespace
