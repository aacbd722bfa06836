// The SDL output, headless: the dummy driver consumes sound at real-time pace,
// so the clock must follow the wall clock, smoothly and never backwards.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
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

struct Measure {
    double advance = 0, wall = 0;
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
    sound_shutdown();
    return m;
}

TEST(RealTime, FiveSecondsOnTheDummyDriver) {
    audio_fixtures();
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // SDL's dummy driver keeps real time only while its thread gets the CPU
    // on time; on a machine busy with other work the driver itself runs slow
    // or stalls for a moment, and the clock rightly follows it. So pace and
    // smoothness get three chances (a clock that steps in callback-sized
    // jumps would stand still hundreds of times in every one); running
    // backwards gets none.
    Measure m;
    for (int attempt = 0; attempt < 3; attempt++) {
        m = five_seconds();
        EXPECT_EQ(m.backwards, 0);
        if (m.standstills == 0 && std::abs(m.advance - 5.0) <= 0.1) break;
    }
    EXPECT_EQ(m.standstills, 0) << "of " << m.reads << " reads";
    EXPECT_NEAR(m.advance, 5.0, 0.1) << "wall " << m.wall;
}

}  // namespace
