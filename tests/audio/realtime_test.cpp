// The SDL output, headless: the dummy driver consumes sound at real-time pace,
// so the clock must follow the wall clock, smoothly and never backwards.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "audio/music.h"
#include "audio/sound_stream.h"
#include "tests/audio/audio_env.h"

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

TEST(RealTime, NoAudioDeviceFailsInit) {
    const char* was = getenv("SDL_AUDIODRIVER");
    std::string saved = was ? was : "";
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(sound_init(nullptr), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("sound:"), std::string::npos);
    sound_shutdown();
    if (was) setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
}

struct Measure {
    double advance = 0, wall = 0;
    double played = 0;  // what the driver took meanwhile, from the ring's refills
    int reads = 0, standstills = 0, backwards = 0;
};

// Five seconds of reads, each at least 5 ms after the one before: on a busy
// machine this thread may wake late, and catching up with a burst of reads
// would compare reads taken microseconds apart.
Measure five_seconds() {
    Measure m;
    EXPECT_EQ(sound_init(nullptr), 1);
    EXPECT_EQ(music_open("long.ogg", 0), 1);
    EXPECT_EQ(stream_start(), 1);
    // Nothing is heard until the output's own buffer has played through;
    // measure from the first moment the clock moves.
    auto give_up = Steady::now() + 2s;
    while (audio_time() == 0.0 && Steady::now() < give_up) std::this_thread::sleep_for(1ms);
    double first = audio_time();
    EXPECT_GT(first, 0.0);
    auto t0 = Steady::now();
    uint64_t written_at_first = audio_bytes_written();
    double previous = first;
    while (Steady::now() - t0 < 5s) {
        std::this_thread::sleep_for(5ms);
        double now = audio_time();
        ++m.reads;
        if (now < previous) ++m.backwards;
        if (now == previous) ++m.standstills;
        previous = now;
    }
    m.wall = std::chrono::duration<double>(Steady::now() - t0).count();
    m.advance = previous - first;
    // The thread keeps the ring a second ahead, so what it wrote meanwhile
    // is what the driver took, to within one 100 ms refill.
    m.played = (double)(audio_bytes_written() - written_at_first) / 176400.0;
    sound_shutdown();
    return m;
}

TEST(RealTime, FiveSecondsOnTheDummyDriver) {
    audio_fixtures();
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // SDL's dummy driver paces itself with sleeps of whole milliseconds, so
    // its own rate is real time only to a few per cent, and less on a busy
    // machine; the clock must follow the driver, not the wall. So the clock
    // is held to what the driver took (within a refill), and the driver to
    // real time within 10 %. The driver's thread also stalls now and then
    // for longer than one callback, which the clock must not run past: a few
    // reads in a thousand may find it standing. A clock that stepped in
    // callback-sized jumps would stand still in most reads, and running
    // backwards is never allowed.
    Measure m;
    for (int attempt = 0; attempt < 3; attempt++) {
        m = five_seconds();
        printf("clock %.3f s, driver %.3f s, wall %.3f s, %d standstills in %d reads\n", m.advance, m.played, m.wall,
               m.standstills, m.reads);
        EXPECT_EQ(m.backwards, 0);
        if (m.standstills * 100 <= m.reads && std::abs(m.advance - m.played) <= 0.2 && std::abs(m.advance - 5.0) <= 0.5)
            break;
    }
    EXPECT_LE(m.standstills * 100, m.reads) << m.standstills << " standstills in " << m.reads << " reads";
    EXPECT_NEAR(m.advance, m.played, 0.2) << "the clock against what the driver took";
    EXPECT_NEAR(m.advance, 5.0, 0.5) << "wall " << m.wall;
}

// Pausing and jumping on the output itself: the clock stands while paused,
// starts again from exactly where it is sent and runs forward from there,
// never back.
TEST(RealTime, PausesAndJumpsOnTheDummyDriver) {
    audio_fixtures();
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_EQ(sound_init(nullptr), 1);
    ASSERT_EQ(music_open("long.ogg", 0), 1);
    ASSERT_EQ(stream_start(), 1);
    auto runs_from = [](double start) {
        auto give_up = Steady::now() + 2s;
        while (audio_time() == start && Steady::now() < give_up) std::this_thread::sleep_for(1ms);
        double previous = audio_time();
        EXPECT_GT(previous, start) << "the clock runs again";
        for (int i = 0; i < 40; i++) {
            std::this_thread::sleep_for(5ms);
            double now = audio_time();
            EXPECT_GE(now, previous) << "never backwards";
            previous = now;
        }
        EXPECT_LT(previous, start + 2.0);
    };
    runs_from(0.0);

    sound_pause();
    const double stood = audio_time();
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(audio_time(), stood);
    sound_seek(20.0);
    EXPECT_EQ(audio_time(), 20.0);
    sound_resume();
    EXPECT_EQ(audio_time(), 20.0);
    runs_from(20.0);

    sound_seek(5.0);  // while playing
    EXPECT_EQ(audio_time(), 5.0);
    runs_from(5.0);
    sound_shutdown();
}

}  // namespace
