// The output on SDL's disk driver, which writes exactly what the callback
// produced: stopping the sound ramps it down instead of cutting it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/dsound.h"
#include "platform/sound_format.h"

namespace {

using namespace std::chrono_literals;

// A steady level is the worst case for a click: any cut is a full step.
TEST(SoundOutput, StoppingRampsDownInsteadOfCutting) {
    constexpr int16_t LEVEL = 12000;
    // One file per process: other builds on the machine run this test too.
    const std::string raw = testing::TempDir() + "fade_" + std::to_string(getpid()) + ".raw";
    std::remove(raw.c_str());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    dsound_use_virtual(0);

    IDirectSound* sound = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &sound, nullptr), DS_OK);
    WAVEFORMATEX format = {
        WAVE_FORMAT_PCM, SOUND_CHANNELS, SOUND_RATE, SOUND_BYTES_PER_SECOND, SOUND_FRAME_BYTES, 16, 0};
    DSBUFFERDESC desc = {36, DSBCAPS_GETCURRENTPOSITION2, SOUND_BYTES_PER_SECOND, 0, &format};
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_EQ(sound->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
    void *r1, *r2;
    DWORD l1, l2;
    ASSERT_EQ(buffer->Lock(0, 0, &r1, &l1, &r2, &l2, DSBLOCK_ENTIREBUFFER), DS_OK);
    std::vector<int16_t> level(l1 / 2, LEVEL);
    memcpy(r1, level.data(), l1);
    buffer->Unlock(r1, l1, r2, l2);
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(buffer->Stop(), DS_OK);
    std::this_thread::sleep_for(60ms);  // silence after it reaches the file too
    buffer->Release();
    sound->Release();
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");

    std::ifstream file(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove(raw.c_str());
    std::vector<int16_t> out(bytes.size() / 2);
    memcpy(out.data(), bytes.data(), out.size() * 2);

    // Perhaps some silence before the buffer played, then the level, a ramp
    // down in small steps, and silence to the end.
    size_t at = 0, played = 0, ramp = 0;
    while (at < out.size() && out[at] == 0) at++;
    while (at < out.size() && out[at] == LEVEL) at++, played++;
    ASSERT_GT(played, 0u) << "nothing was played";
    int previous = LEVEL;
    for (; at < out.size() && out[at] > 0; at++, ramp++) {
        EXPECT_LE(previous - out[at], LEVEL / (int)SOUND_FADE_FRAMES + 1) << "a step at sample " << at;
        EXPECT_LE(out[at], previous);
        previous = out[at];
    }
    EXPECT_GE(ramp / SOUND_CHANNELS, SOUND_FADE_FRAMES - 2) << "the ramp lasts the fade";
    EXPECT_GT(out.size() - at, 0u) << "silence after the stop";
    for (; at < out.size(); at++) ASSERT_EQ(out[at], 0) << "sound after the stop, at sample " << at;
}

}  // namespace
