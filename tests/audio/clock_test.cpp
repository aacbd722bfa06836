// The music clock and the streaming thread on the virtual device, whose play
// cursor moves only when the test moves it: every value is exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "audio/music.h"
#include "audio/sound_stream.h"
#include "platform/dsound.h"
#include "tests/audio/audio_env.h"

namespace {

using namespace std::chrono_literals;

class Clock : public ::testing::Test {
  protected:
    void SetUp() override {
        fx = &audio_fixtures();
        sound_use_silent_output(1);
        ASSERT_EQ(sound_init(nullptr), 1);
    }
    void TearDown() override { audio_reset(); }

    // Starts the thread and waits until the ring plays.
    void start() {
        ASSERT_EQ(stream_start(), 1);
        for (int i = 0; i < 2000 && !audio_playing(); ++i) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(audio_playing());
    }
    // Moves the cursor on by `frames` and returns the bytes heard.
    std::vector<uint8_t> advance(size_t frames) {
        std::vector<int16_t> pcm(frames * SOUND_CHANNELS);
        EXPECT_EQ(sound_step(frames, pcm.data()), frames);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
        return std::vector<uint8_t>(bytes, bytes + frames * SOUND_FRAME_BYTES);
    }
    // Waits for the thread's next refill.
    void wait_refill() {
        uint64_t before = audio_bytes_written();
        for (int i = 0; i < 2000 && audio_bytes_written() == before; ++i) std::this_thread::sleep_for(1ms);
        EXPECT_GT(audio_bytes_written(), before);
    }
    const AudioFixtures* fx = nullptr;
};

// One frame is 22.7 us; this is far below it and far above double rounding.
constexpr double EXACT = 1e-7;

TEST_F(Clock, RunsWithThePlayCursorAndOnlyWithIt) {
    const auto& ref = fx->tone3_pcm;
    ASSERT_EQ(music_open("tone3.ogg", 0), 1);
    EXPECT_EQ(audio_time(), 0.0);  // before stream_start
    start();
    EXPECT_EQ(audio_time(), 0.0);  // the first instant of playback

    std::vector<uint8_t> heard = advance(22050);  // 88200 bytes
    EXPECT_NEAR(audio_time(), 0.5, EXACT);

    // A refill writes more music but does not move the clock.
    double before = audio_time();
    wait_refill();
    EXPECT_EQ(audio_time(), before);

    // Across several refills, past the end of the music and on into its
    // silence: n frames move the clock by n / 44100 s and yield the music.
    size_t frames = 22050;
    for (size_t step : {1u, 17u, 44100u, 30001u, 44100u, 44100u, 44100u}) {
        std::vector<uint8_t> more = advance(step);
        heard.insert(heard.end(), more.begin(), more.end());
        frames += step;
        EXPECT_NEAR(audio_time(), (double)frames / 44100.0, EXACT) << frames;
    }
    ASSERT_GT(heard.size(), ref.size() + 44100 * 4);
    EXPECT_EQ(memcmp(heard.data(), ref.data(), ref.size()), 0);
    EXPECT_TRUE(std::all_of(heard.begin() + (long)ref.size(), heard.end(), [](uint8_t b) { return b == 0; }));

    sound_release();
    EXPECT_EQ(audio_time(), 0.0);
    sound_shutdown();  // twice is fine
}

TEST_F(Clock, StartsAtTheStartOffset) {
    ASSERT_EQ(music_open("long.ogg", 30), 1);
    start();
    EXPECT_EQ(audio_time(), 30.0);
    std::vector<uint8_t> heard = advance(50000);
    EXPECT_NEAR(audio_time(), 30.0 + 50000.0 / 44100.0, EXACT);
    EXPECT_EQ(memcmp(heard.data(), fx->long_pcm.data() + 30 * 44100 * 4, heard.size()), 0);
}

TEST_F(Clock, AFullRingIsNotRefilledUntilTheCursorMoves) {
    // Half a second of music: the first fill tops the ring up exactly to the
    // cursor (music, then silence), so the ring is full, not empty.
    const auto& ref = fx->short_pcm;
    ASSERT_EQ(music_open("short.ogg", 0), 1);
    start();
    std::this_thread::sleep_for(350ms);  // several refill periods, cursor still
    EXPECT_EQ(audio_bytes_written(), 176400u);
    EXPECT_EQ(audio_time(), 0.0);

    std::vector<uint8_t> heard = advance(44100);
    EXPECT_NEAR(audio_time(), 1.0, EXACT);
    EXPECT_EQ(memcmp(heard.data(), ref.data(), ref.size()), 0);
    EXPECT_TRUE(std::all_of(heard.begin() + (long)ref.size(), heard.end(), [](uint8_t b) { return b == 0; }));
    advance(44100);
    EXPECT_NEAR(audio_time(), 2.0, EXACT);
}

TEST_F(Clock, ALostBufferIsRestoredAndNothingIsSkipped) {
    const auto& ref = fx->tone3_pcm;
    ASSERT_EQ(music_open("tone3.ogg", 0), 1);
    start();
    std::vector<uint8_t> heard = advance(11025);
    dsound_virtual_lose(0);
    wait_refill();
    std::vector<uint8_t> more = advance(66150);
    heard.insert(heard.end(), more.begin(), more.end());
    EXPECT_NEAR(audio_time(), 77175.0 / 44100.0, EXACT);
    EXPECT_EQ(memcmp(heard.data(), ref.data(), heard.size()), 0);

    // A buffer that cannot be restored must not keep shutdown waiting.
    dsound_virtual_lose(1);
    advance(4410);
    std::this_thread::sleep_for(150ms);  // the thread is now retrying
    auto t0 = std::chrono::steady_clock::now();
    sound_shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
}

// Played muted, the clock keeps the wall clock's time since stream_start.
TEST_F(Clock, FollowsTheWallClockWhenMuted) {
    ASSERT_EQ(music_open("long.ogg", 0), 1);
    auto before_start = std::chrono::steady_clock::now();
    start();
    auto after_start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(100ms);
    auto before_call = std::chrono::steady_clock::now();
    sound_follow_wall_clock();
    auto after_call = std::chrono::steady_clock::now();
    double t = audio_time();
    EXPECT_GE(t, std::chrono::duration<double>(before_call - after_start).count() - 1.0 / SOUND_RATE);
    EXPECT_LE(t, std::chrono::duration<double>(after_call - before_start).count());
}

// What a seek or a resume to `seconds` plays first: the music from that
// sample frame on, ramped up from silence over the fade, silence past the end.
std::vector<uint8_t> expected_after_jump(const std::vector<uint8_t>& ref, double seconds, size_t frames) {
    std::vector<uint8_t> want(frames * SOUND_FRAME_BYTES, 0);
    size_t from = (size_t)std::llround((double)(float)seconds * SOUND_RATE) * SOUND_FRAME_BYTES;
    if (from < ref.size()) memcpy(want.data(), ref.data() + from, std::min(want.size(), ref.size() - from));
    auto* samples = reinterpret_cast<int16_t*>(want.data());
    for (size_t f = 0; f < std::min<size_t>(frames, SOUND_FADE_FRAMES); f++)
        for (size_t c = 0; c < SOUND_CHANNELS; c++)
            samples[f * SOUND_CHANNELS + c] =
                (int16_t)(samples[f * SOUND_CHANNELS + c] * ((float)f / SOUND_FADE_FRAMES));
    return want;
}

void wait_playing() {
    for (int i = 0; i < 2000 && !audio_playing(); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(audio_playing());
}

// However long the pause, the clock stands, nothing plays, and the music goes
// on from the very frame where it stood, as after a start there.
TEST_F(Clock, PauseStandsForAnyLengthAndResumesWhereItStood) {
    ASSERT_EQ(music_open("long.ogg", 0), 1);
    start();
    advance(44100 + 300);
    const double playing = audio_time();
    sound_pause();
    EXPECT_EQ(sound_paused(), 1);
    // It stands where it was, to the precision the music's start offset keeps.
    const double stood = audio_time();
    EXPECT_NEAR(stood, playing, 1e-6);
    std::this_thread::sleep_for(350ms);  // several refill periods
    EXPECT_EQ(sound_step(4410, nullptr), 0u) << "nothing plays while paused";
    EXPECT_EQ(audio_time(), stood);

    sound_resume();
    EXPECT_EQ(sound_paused(), 0);
    EXPECT_EQ(audio_time(), stood);  // standing until the music plays again
    wait_playing();
    EXPECT_EQ(audio_time(), stood);
    std::vector<uint8_t> heard = advance(30000);
    EXPECT_NEAR(audio_time(), stood + 30000.0 / SOUND_RATE, EXACT);
    EXPECT_EQ(heard, expected_after_jump(fx->long_pcm, stood, 30000));
}

// A hundred jumps back and forth, some while paused, some past the end of the
// music: after each the clock starts at the new time, the sound heard is the
// music from there, and the two keep step, exactly as after a start.
TEST_F(Clock, RandomSeeksLandOnTheirFrameAndKeepStep) {
    ASSERT_EQ(music_open("long.ogg", 0), 1);
    start();
    std::mt19937 random(22);
    std::uniform_real_distribution<double> anywhere(0.0, 33.0);  // the music lasts 31 s
    std::uniform_int_distribution<size_t> some(1, 6000);
    for (int i = 0; i < 100; i++) {
        const double to = anywhere(random);
        const bool paused = i % 7 == 3;
        if (paused) sound_pause();
        sound_seek(to);
        EXPECT_EQ(audio_time(), (double)(float)to) << i;
        if (paused) {
            EXPECT_EQ(sound_step(100, nullptr), 0u) << i;
            sound_resume();
        }
        wait_playing();
        const size_t frames = some(random);
        std::vector<uint8_t> heard = advance(frames);
        EXPECT_NEAR(audio_time(), (double)(float)to + (double)frames / SOUND_RATE, EXACT) << i << ": " << to;
        EXPECT_EQ(heard, expected_after_jump(fx->long_pcm, to, frames)) << i << ": " << to;
    }
    sound_seek(-3.0);  // before the beginning is the beginning
    wait_playing();
    EXPECT_EQ(audio_time(), 0.0);
    EXPECT_EQ(advance(5000), expected_after_jump(fx->long_pcm, 0.0, 5000));
}

TEST(ClockLifecycle, ShutdownWithoutStartReturnsAtOnceAndIsSafeTwice) {
    audio_fixtures();
    auto t0 = std::chrono::steady_clock::now();
    sound_shutdown();  // nothing was ever started
    dsound_use_virtual(1);
    ASSERT_EQ(sound_init(nullptr), 1);
    ASSERT_EQ(music_open("tone3.ogg", 0), 1);
    EXPECT_EQ(audio_time(), 0.0);
    sound_shutdown();  // initialised, thread never started
    sound_shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
    EXPECT_EQ(stream_start(), 0);  // nothing to stream into any more
    audio_reset();
}

}  // namespace
