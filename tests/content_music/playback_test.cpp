// The music through the show's own playback chain: the music source decodes
// into the sound ring, the streaming thread keeps it filled and SDL's disk
// driver writes what the output takes. What reaches the output must be the
// decoded file itself, sample for sample, and silence after its end.
#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "assets/asset.h"
#include "audio/music.h"
#include "audio/sound_stream.h"

namespace {

using namespace std::chrono_literals;

std::string data_root() {
    const char* dir = std::getenv("TREVALON_DATA_DIR");
    return dir ? dir : ".";
}

// The whole file as the music source asks for it: 16-bit little-endian
// signed stereo from vorbisfile.
std::vector<int16_t> decode_s16(const std::string& path) {
    std::vector<int16_t> out;
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0) return out;
    char buf[16384];
    int section;
    for (;;) {
        long n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section);
        if (n <= 0) break;
        const int16_t* s = reinterpret_cast<const int16_t*>(buf);
        out.insert(out.end(), s, s + n / 2);
    }
    ov_clear(&vf);
    return out;
}

struct Played {
    std::vector<int16_t> pcm;  // what the disk driver wrote
    double reached = 0.0;      // the music clock when playback was stopped
};

// Plays the music from `start` until the clock passes `until` (or 60 s of
// wall time pass) and returns what SDL's disk driver wrote.
Played play_to_disk(float start, double until) {
    Played p;
    // One file per process: other runs of this test may share the folder.
    std::string raw = testing::TempDir() + "music_disk_" + std::to_string(getpid()) + ".raw";
    std::remove(raw.c_str());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    asset_set_root(data_root().c_str());
    if (sound_init(nullptr) != 1 || music_open("zovaduzezuduzav.ogg", start) != 1 || stream_start() != 1) {
        sound_shutdown();
        return p;
    }
    auto give_up = std::chrono::steady_clock::now() + 60s;
    while (audio_time() < until && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(20ms);
    p.reached = audio_time();
    sound_shutdown();

    std::ifstream f(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::remove(raw.c_str());
    p.pcm.resize(bytes.size() / 2);
    std::memcpy(p.pcm.data(), bytes.data(), p.pcm.size() * 2);
    return p;
}

// Checks that `out` is the decoded file from about `start` on: the output
// may open with silence before the ring starts to play, then every sample
// must be the file's. With to_end, the output must also have reached the
// end of the music and hold only silence after it.
void expect_same_music(const std::vector<int16_t>& out, const std::vector<int16_t>& ref, float start, bool to_end) {
    size_t w0 = 0;
    while (w0 < out.size() && out[w0] == 0) ++w0;
    w0 -= w0 % 2;
    const size_t window = 4096;
    ASSERT_GT(out.size(), w0 + window) << "no music in the output";
    // Find where in the file the output's music begins: near the start asked for.
    size_t lo = start > 1.0f ? (size_t)((start - 1.0f) * 44100) * 2 : 0;
    size_t hi = (size_t)((start + 1.0f) * 44100) * 2;
    size_t r0 = SIZE_MAX;
    for (size_t r = lo; r + window <= ref.size() && r <= hi; r += 2)
        if (std::equal(out.begin() + w0, out.begin() + w0 + window, ref.begin() + r)) {
            r0 = r;
            break;
        }
    ASSERT_NE(r0, SIZE_MAX) << "the output does not match the file near " << start << " s";
    // Nothing audible between the start asked for and the output's first sound.
    for (size_t r = (size_t)(start * 44100) * 2; r < r0; ++r) ASSERT_EQ(ref[r], 0) << "skipped music at " << r;

    size_t compared = 0, mismatches = 0;
    for (size_t j = 0; r0 + j < ref.size() && w0 + j < out.size(); ++j, ++compared)
        if (out[w0 + j] != ref[r0 + j]) ++mismatches;
    EXPECT_EQ(mismatches, 0u) << "of " << compared << " samples";
    if (to_end) {
        EXPECT_EQ(compared, ref.size() - r0) << "the output stops before the end of the music";
        for (size_t j = w0 + compared; j < out.size(); ++j) ASSERT_EQ(out[j], 0) << "noise after the end at " << j;
    }
}

// Playing all 193 s at the driver's real-time pace would take as long; the
// opening seconds (no seek) and the last ten (a seek, the end of the stream
// and the silence after it) go through every stage of the chain.
TEST(MusicPlayback, DiskOutputEqualsTheDecodedFile) {
    const std::string file = data_root() + "/data/zovaduzezuduzav.ogg";
    std::vector<int16_t> ref = decode_s16(file);
    ASSERT_GT(ref.size(), 193u * 44100u * 2u) << file;
    double end = (double)ref.size() / 2.0 / 44100.0;

    Played opening = play_to_disk(0.0f, 5.0);
    ASSERT_GE(opening.reached, 5.0) << "the clock stalled";
    expect_same_music(opening.pcm, ref, 0.0f, false);
    EXPECT_GE(opening.pcm.size(), (size_t)(4.5 * 44100) * 2) << "too little of the opening came out";

    Played last = play_to_disk(183.0f, end + 0.5);
    ASSERT_GE(last.reached, end + 0.5) << "the clock stalled";
    expect_same_music(last.pcm, ref, 183.0f, true);
}

}  // namespace
