// The SDL output, headless: the dummy driver consumes sound at real-time pace,
// so the clock must follow the wall clock, smoothly and never backwards.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "audio/music.h"
#include "audio/sound_stream.h"
#include "audio_env.h"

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

TEST(RealTime, FiveSecondsOnTheDummyDriver) {
    audio_fixtures();
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_EQ(sound_init(nullptr), 1);
    ASSERT_EQ(music_open("long.ogg", 0), 1);
    ASSERT_EQ(stream_start(), 1);

    // Nothing is heard until the output's own buffer has played through;
    // measure from the first moment the clock moves.
    auto give_up = Steady::now() + 2s;
    while (audio_time() == 0.0 && Steady::now() < give_up) std::this_thread::sleep_for(1ms);
    double first = audio_time();
    ASSERT_GT(first, 0.0);

    // Each read at least 5 ms after the one before: on a busy machine this
    // thread may wake late, and catching up with a burst of reads would
    // compare reads taken microseconds apart.
    auto t0 = Steady::now();
    double previous = first;
    int reads = 0, standstills = 0, backwards = 0;
    while (Steady::now() - t0 < 5s) {
        std::this_thread::sleep_for(5ms);
        double now = audio_time();
        ++reads;
        if (now < previous) ++backwards;
        if (now == previous) ++standstills;
        previous = now;
    }
    double wall = std::chrono::duration<double>(Steady::now() - t0).count();
    sound_shutdown();

    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(standstills, 0) << "of " << reads << " reads";
    EXPECT_NEAR(previous - first, 5.0, 0.1) << "wall " << wall;
}

}  // namespace
