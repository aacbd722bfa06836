// The Ogg Vorbis source on its own: fills, the end of the music, refusals,
// seeking to a start time, and a decoder that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "assets/load_error.h"
#include "audio/music.h"
#include "audio/music_internal.h"
#include "tests/audio/audio_env.h"

namespace {

class Music : public ::testing::Test {
  protected:
    void SetUp() override { fx = &audio_fixtures(); }
    void TearDown() override { audio_reset(); }
    const AudioFixtures* fx = nullptr;
};

bool all_zero(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

TEST_F(Music, FillStopsWithAtMost4096BytesLeftAndLeavesSmallRangesAlone) {
    ASSERT_EQ(music_open("tone3.ogg", 0), 1);
    EXPECT_EQ(music_start_offset(), 0.0f);

    std::vector<uint8_t> buf(8192, 0xAB);
    EXPECT_EQ(music_decode(buf.data(), 4096), 0);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == 0xAB; }));

    int32_t n = music_decode(buf.data(), 4097);
    ASSERT_GT(n, 0);
    EXPECT_LE(4097 - n, 4096);
    EXPECT_EQ(n % 4, 0);
    EXPECT_EQ(memcmp(buf.data(), fx->tone3_pcm.data(), (size_t)n), 0);
    EXPECT_TRUE(std::all_of(buf.begin() + n, buf.end(), [](uint8_t b) { return b == 0xAB; }));

    // The next fill goes on exactly where this one stopped.
    std::vector<uint8_t> more(100000);
    int32_t m = music_decode(more.data(), (int32_t)more.size());
    ASSERT_GE(m, 100000 - 4096);
    EXPECT_EQ(memcmp(more.data(), fx->tone3_pcm.data() + n, (size_t)m), 0);
}

TEST_F(Music, EndOfMusicFillsTheWholeRangeWithASilentTail) {
    const auto& ref = fx->short_pcm;
    ASSERT_GT(ref.size(), 80000u);
    ASSERT_EQ(music_open("short.ogg", 0), 1);
    std::vector<uint8_t> buf(ref.size() + 20000, 0xAB);
    EXPECT_EQ(music_decode(buf.data(), (int32_t)buf.size()), (int32_t)buf.size());
    EXPECT_EQ(memcmp(buf.data(), ref.data(), ref.size()), 0);
    EXPECT_TRUE(all_zero(buf.data() + ref.size(), 20000));

    // Every later fill is silence, counted in full: the music does not loop.
    std::fill(buf.begin(), buf.end(), 0xAB);
    EXPECT_EQ(music_decode(buf.data(), 5000), 5000);
    EXPECT_TRUE(all_zero(buf.data(), 5000));

    // With nothing open, a fill is silence too.
    music_close();
    std::fill(buf.begin(), buf.end(), 0xAB);
    EXPECT_EQ(music_decode(buf.data(), 5000), 5000);
    EXPECT_TRUE(all_zero(buf.data(), 5000));
}

std::string load_error() {
    char text[512];
    load_error_get(text, sizeof text);
    return text;
}

// Every refusal says which file and why; with or without a start time,
// damaged music is refused before the decoder's seeking can trip over it.
TEST_F(Music, RefusesWhatCannotPlay) {
    struct Case {
        const char* name;
        const char* says;
    } cases[] = {
        {"no_such_music.ogg", "no_such_music.ogg: not found"},
        {"text.ogg", "text.ogg: no Ogg page where one should start, at byte 0"},
        {"empty.ogg", "empty.ogg: the file is empty"},
        {"truncated.ogg", "truncated.ogg: the Ogg page at byte 58 runs past the end of the file"},
        {"mono22k.ogg", "22050 Hz with 1 channel"},
        {"mono44k.ogg", "44100 Hz with 1 channel"},
        {"stereo48k.ogg", "48000 Hz with 2 channel"},
        {"spliced.ogg", "spliced.ogg: the Ogg page at byte"},
        {"headless_splice.ogg", "does not follow the page before it"},
        {"gap.ogg", "does not follow the page before it"},
        {"flipped.ogg", "fails its checksum"},
        {"cut.ogg", "runs past the end of the file"},
    };
    for (const Case& c : cases) {
        for (float start : {0.0f, 1.5f}) {
            SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(start));
            load_error_clear();
            EXPECT_EQ(music_open(c.name, start), 0);
            EXPECT_NE(load_error().find(c.says), std::string::npos) << load_error();
            // A refused music leaves nothing open: fills are silence.
            std::vector<uint8_t> buf(8192, 0xAB);
            EXPECT_EQ(music_decode(buf.data(), 8192), 8192);
            EXPECT_TRUE(all_zero(buf.data(), 8192));
        }
    }
    EXPECT_EQ(music_open("tone3.ogg", -1.0f), 0);
    EXPECT_NE(load_error().find("tone3.ogg: start time -1 s"), std::string::npos) << load_error();
}

// One stream after another is a well-formed file: it plays through, and a
// start time in the second stream lands on the exact frame.
TEST_F(Music, ChainedStreamsPlayAndSeek) {
    const auto& ref = fx->chained_pcm;
    ASSERT_EQ(ref.size(), 16u * 44100 * 4);
    ASSERT_EQ(music_open("chained.ogg", 0), 1);
    std::vector<uint8_t> all(ref.size() + 8192);
    int32_t n = music_decode(all.data(), (int32_t)all.size());
    EXPECT_EQ(n, (int32_t)all.size());
    EXPECT_EQ(memcmp(all.data(), ref.data(), ref.size()), 0);

    ASSERT_EQ(music_open("chained.ogg", 12.5f), 1);
    std::vector<uint8_t> buf(50000);
    n = music_decode(buf.data(), (int32_t)buf.size());
    ASSERT_GT(n, 40000);
    const size_t at = (size_t)(12.5 * 44100) * 4;
    EXPECT_EQ(memcmp(buf.data(), ref.data() + at, (size_t)n), 0);
}

TEST_F(Music, StartTimeSeeksToTheExactFrame) {
    ASSERT_EQ(music_open("long.ogg", 30), 1);
    EXPECT_EQ(music_start_offset(), 30.0f);
    std::vector<uint8_t> buf(50000);
    int32_t n = music_decode(buf.data(), (int32_t)buf.size());
    ASSERT_GT(n, 40000);
    const size_t at = 30 * 44100 * 4;
    ASSERT_GT(fx->long_pcm.size(), at + (size_t)n);
    EXPECT_EQ(memcmp(buf.data(), fx->long_pcm.data() + at, (size_t)n), 0);

    // A start past the end opens and plays silence.
    testing::internal::CaptureStderr();
    ASSERT_EQ(music_open("tone3.ogg", 10), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("past the end"), std::string::npos);
    EXPECT_EQ(music_decode(buf.data(), 8192), 8192);
    EXPECT_TRUE(all_zero(buf.data(), 8192));
}

long failing_read(OggVorbis_File*, char*, int, int, int, int, int*) { return OV_EBADLINK; }

int hole_once_calls;
long hole_once_read(OggVorbis_File* vf, char* buf, int len, int be, int word, int sgned, int* section) {
    if (hole_once_calls++ == 1) return OV_HOLE;
    return ov_read(vf, buf, len, be, word, sgned, section);
}

TEST_F(Music, DecoderErrorsAreReportedAndNeverStallTheFill) {
    // One damaged packet: reported, and decoding goes on with the rest.
    hole_once_calls = 0;
    music_set_read_fn(hole_once_read);
    ASSERT_EQ(music_open("tone3.ogg", 0), 1);
    std::vector<uint8_t> buf(60000);
    testing::internal::CaptureStdout();
    int32_t n = music_decode(buf.data(), (int32_t)buf.size());
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("error in bitstream\n"), 0u);
    ASSERT_GE(n, 60000 - 4096);
    EXPECT_EQ(memcmp(buf.data(), fx->tone3_pcm.data(), (size_t)n), 0);

    // A decoder that only fails: the fill ends in silence, as do later ones.
    music_set_read_fn(failing_read);
    std::fill(buf.begin(), buf.end(), 0xAB);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(music_decode(buf.data(), 60000), 60000);
    EXPECT_EQ(music_decode(buf.data() + 30000, 30000), 30000);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("keeps failing"), std::string::npos);
    EXPECT_TRUE(all_zero(buf.data(), buf.size()));
}

}  // namespace
