// The generated music, decoded the way a player would: format, length,
// headroom, no dead air, an attack on every cut of the picture, and the same
// bytes on every build.
#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/content_music/onset.h"

namespace {

// The cut times of the picture, written out here on their own so a slip in
// the generator's copy cannot hide itself.
const float CUTS[106] = {
    0.149f,  0.481f,  0.698f,  0.815f,  3.48f,   3.555f,     3.7f,    3.775f,  3.85f,   3.925f,  4.0f,       4.075f,
    4.15f,   4.225f,  4.29f,   4.365f,  4.39f,   4.4649997f, 4.62f,   5.83f,   7.26f,   7.598f,  7.8180003f, 7.92f,
    10.5f,   10.6f,   10.74f,  10.79f,  10.9f,   11.03f,     11.15f,  11.26f,  11.42f,  11.48f,  11.52f,     11.55f,
    11.63f,  11.87f,  12.6f,   14.367f, 14.79f,  15.04f,     17.92f,  18.36f,  18.8f,   19.7f,   24.57f,     26.36f,
    26.78f,  27.24f,  28.14f,  29.03f,  42.81f,  44.59f,     46.37f,  48.15f,  49.92f,  51.7f,   53.48f,     55.26f,
    57.04f,  58.81f,  60.59f,  62.37f,  64.15f,  65.92f,     69.47f,  69.48f,  71.26f,  85.48f,  86.14f,     87.2f,
    88.81f,  90.25f,  90.49f,  91.03f,  91.25f,  101.8f,     105.39f, 106.37f, 106.7f,  107.16f, 107.47f,    107.64f,
    108.03f, 108.25f, 108.59f, 108.81f, 109.03f, 109.46f,    112.6f,  113.93f, 124.15f, 125.92f, 126.36f,    126.81f,
    128.15f, 131.7f,  132.15f, 132.6f,  134.28f, 143.04f,    156.15f, 170.8f,  183.4f,  190.0f,
};

constexpr long RATE = 44100;

std::string music_path() {
    const char* dir = std::getenv("TREVALON_DATA_DIR");
    return std::string(dir ? dir : ".") + "/data/zovaduzezuduzav.ogg";
}

struct Decoded {
    bool ok = false;
    long rate = 0;
    int channels = 0;
    std::vector<float> left, right;
};

Decoded decode(const std::string& path) {
    Decoded d;
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0) return d;
    vorbis_info* vi = ov_info(&vf, -1);
    d.rate = vi->rate;
    d.channels = vi->channels;
    for (;;) {
        float** pcm;
        int section;
        long n = ov_read_float(&vf, &pcm, 4096, &section);
        if (n < 0) {
            ov_clear(&vf);
            return d;
        }
        if (n == 0) break;
        d.left.insert(d.left.end(), pcm[0], pcm[0] + n);
        d.right.insert(d.right.end(), pcm[d.channels > 1 ? 1 : 0], pcm[d.channels > 1 ? 1 : 0] + n);
    }
    ov_clear(&vf);
    d.ok = true;
    return d;
}

class MusicFile : public testing::Test {
  protected:
    static void SetUpTestSuite() { music_ = new Decoded(decode(music_path())); }
    static void TearDownTestSuite() {
        delete music_;
        music_ = nullptr;
    }
    static const Decoded& music() { return *music_; }
    static Decoded* music_;
};

Decoded* MusicFile::music_ = nullptr;

TEST_F(MusicFile, FormatLengthAndHeadroom) {
    const Decoded& m = music();
    ASSERT_TRUE(m.ok) << "cannot decode " << music_path();
    EXPECT_EQ(m.rate, 44100);
    EXPECT_EQ(m.channels, 2);
    EXPECT_GE((double)m.left.size() / RATE, 193.0);
    float peak = 0.0f;
    for (size_t i = 0; i < m.left.size(); ++i) peak = std::max({peak, std::fabs(m.left[i]), std::fabs(m.right[i])});
    // -0.5 dBFS: whatever the encoder adds on top of the limited master
    // stays clear of clipping.
    EXPECT_LE(20.0 * std::log10(peak), -0.5);
}

TEST_F(MusicFile, NoDeadAirBeforeTheEnd) {
    const Decoded& m = music();
    ASSERT_TRUE(m.ok);
    // 10 ms windows quieter than -60 dBFS count as silence.
    const long w = RATE / 100;
    long run = 0, longest = 0;
    double longest_end = 0.0;
    for (long a = 0; a + w <= (long)m.left.size() && a < 190 * RATE; a += w) {
        double e = 0.0;
        for (long i = a; i < a + w; ++i) e += 0.5 * (m.left[i] * m.left[i] + m.right[i] * m.right[i]);
        if (std::sqrt(e / w) < 0.001) {
            run += w;
            if (run > longest) {
                longest = run;
                longest_end = (double)(a + w) / RATE;
            }
        } else {
            run = 0;
        }
    }
    EXPECT_LE((double)longest / RATE, 2.0) << "silence ending at " << longest_end << " s";
}

TEST_F(MusicFile, AnAttackOnTheCuts) {
    const Decoded& m = music();
    ASSERT_TRUE(m.ok);
    std::vector<float> mono(m.left.size());
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5f * (m.left[i] + m.right[i]);
    OnsetDetector det = onset_prepare(mono, RATE);
    int found = 0;
    std::string missed;
    for (int k = 0; k < 106; ++k) {
        if (onset_near(det, CUTS[k], 0.020)) ++found;
        else missed += " " + std::to_string(CUTS[k]);
    }
    EXPECT_GE(found, 100) << "no attack near:" << missed;
}

// Runs the generator once more and compares: the same sources must give the
// same bytes, so the data pack does not change from build to build.
TEST_F(MusicFile, RebuildGivesTheSameBytes) {
    std::string out = testing::TempDir() + "music_again.ogg";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Quiet child: the build log already carries the generator's report.
        if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
        execl(MUSIC_GEN_PATH, MUSIC_GEN_PATH, out.c_str(), (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "generator status " << status;
    auto slurp = [](const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    };
    std::vector<char> built = slurp(music_path()), again = slurp(out);
    std::remove(out.c_str());
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(built.size(), again.size());
    EXPECT_TRUE(built == again);
}

}  // namespace
