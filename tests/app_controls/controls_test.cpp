// The keys of play, driven through the shell as a user presses them, on the
// generated content. The music runs on the virtual output, whose cursor this
// test moves by one frame of sound a frame, so the clock is exact. After
// every key the frame shown must be, byte for byte, the program's own
// screenshot of that time; the clock, the cursor and the sound heard must
// keep the step a start gives them.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/controls.h"
#include "app/frame.h"
#include "app/live.h"
#include "app/shell.h"
#include "app/timeline.h"
#include "audio/sound_stream.h"
#include "display/display.h"
#include "platform/crt_rand.h"
#include "platform/screen.h"
#include "platform/video_writer.h"
#include "platform/window.h"
#include "platform/window_sdl.h"

namespace {

using namespace std::chrono_literals;

constexpr long SOUND_PER_FRAME = SOUND_RATE / FRAME_RATE;  // the cursor's move each frame
constexpr float START = 100.0f;                            // in the corridor: a trail behind the balls

std::string data_dir() { return getenv("TREVALON_DATA_DIR") ? getenv("TREVALON_DATA_DIR") : "."; }

void press(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(display_window->sdl);
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

// One step of the script: keys pressed after a frame; the frame after them
// is kept (with the time it shows) and compared with a screenshot.
struct Step {
    const char* what;
    std::vector<std::pair<SDL_Keycode, Uint16>> keys;
    int compare;  // 0: the on-screen display is up, the frame is kept for a look only
};

const std::vector<Step> script = {
    {"forward 5 s while playing", {{SDLK_RIGHT, KMOD_NONE}}, 1},
    {"pause", {{SDLK_SPACE, KMOD_NONE}}, 1},
    {"a frame forward", {{SDLK_PERIOD, KMOD_NONE}}, 1},
    {"another frame forward", {{SDLK_PERIOD, KMOD_NONE}}, 1},
    {"a frame back", {{SDLK_COMMA, KMOD_NONE}}, 1},
    {"forward 30 s, paused", {{SDLK_RIGHT, KMOD_LSHIFT}}, 1},
    {"the next part", {{SDLK_PAGEDOWN, KMOD_NONE}}, 1},
    {"the part before", {{SDLK_UP, KMOD_NONE}}, 1},
    {"back 5 s", {{SDLK_LEFT, KMOD_NONE}}, 1},
    {"to the start, then forward 3 times 5 s in one go",
     {{SDLK_HOME, KMOD_NONE}, {SDLK_RIGHT, KMOD_NONE}, {SDLK_RIGHT, KMOD_NONE}, {SDLK_RIGHT, KMOD_NONE}},
     1},
    {"the display on", {{SDLK_TAB, KMOD_NONE}}, 0},
    {"the display off", {{SDLK_TAB, KMOD_NONE}}, 1},
    {"resume", {{SDLK_SPACE, KMOD_NONE}}, 1},
    {"the next part while playing", {{SDLK_DOWN, KMOD_NONE}}, 1},
};

struct Kept {
    float time;
    int part;
    std::vector<uint8_t> bgra;
};

// What the run saw, filled in by the frame hook.
struct Run {
    long frame = 0;
    size_t next_step = 0;
    long step_sent_at = -1;  // the frame after which the step's keys went out
    long play_frames = 0;    // frames played since the last step
    std::vector<Kept> kept;
    // From the resume to the next step: where the clock stood, then every
    // frame's clock, its show time, the sound frames the cursor had passed
    // before it, and that sound.
    int following = 0;
    double resumed_at = -1;
    std::vector<double> clock;
    std::vector<float> shown;
    std::vector<size_t> passed;
    std::vector<int16_t> heard;
    double paused_clock_before = -1, paused_clock_after = -1;
    size_t paused_step_moved = 99;
};
Run run;

void read_back(IDirect3DDevice9* device, std::vector<uint8_t>& bgra) {
    bgra.resize((size_t)SCREEN_WIDTH * SCREEN_HEIGHT * 4);
    ASSERT_EQ(device->ReadSurface(back_surface, bgra.data(), SCREEN_WIDTH * 4), D3D_OK);
}

void frame_hook(IDirect3DDevice9* device) {
    live_hooks()->frame(device);
    if (run.step_sent_at >= 0 && run.frame == run.step_sent_at + 1) {
        Kept k;
        k.time = controls_held_time();
        k.part = current_part;
        read_back(device, k.bgra);
        run.kept.push_back(std::move(k));
        const Step& step = script[run.next_step - 1];
        if (!strcmp(step.what, "pause")) {
            // A pause of some length: nothing moves, nothing is heard.
            run.paused_clock_before = audio_time();
            std::this_thread::sleep_for(300ms);
            run.paused_step_moved = sound_step(SOUND_PER_FRAME, nullptr);
            run.paused_clock_after = audio_time();
        }
        if (!strcmp(step.what, "resume")) {
            run.resumed_at = audio_time();
            run.following = 1;
        }
        run.play_frames = 0;
    }
    if (run.following) {
        run.clock.push_back(audio_time());
        run.shown.push_back(show_time);
        run.passed.push_back(run.heard.size() / SOUND_CHANNELS);
    }
    // The sound card plays one frame's worth of sound while the frame is on screen.
    std::vector<int16_t> pcm(SOUND_PER_FRAME * SOUND_CHANNELS);
    size_t moved = sound_step(SOUND_PER_FRAME, pcm.data());
    if (run.following) run.heard.insert(run.heard.end(), pcm.begin(), pcm.begin() + (long)(moved * SOUND_CHANNELS));
    run.frame++;
    run.play_frames++;

    // Each step after a few frames of its own; playing, only once the music
    // plays again (the clock has moved), so every step starts from a moving show.
    const int playing = !controls_paused();
    if (run.next_step < script.size() && run.play_frames >= 3 && (!playing || moved > 0)) {
        for (auto& [key, mod] : script[run.next_step].keys) press(key, mod);
        run.following = 0;
        run.step_sent_at = run.frame - 1;
        run.next_step++;
    } else if (run.next_step == script.size() && run.play_frames >= 8) {
        post_quit_message(0);
    }
}

// The program's own screenshot of `time`, as BGR... read back to BGRA order.
std::vector<uint8_t> screenshot(float time) {
    const std::string png = testing::TempDir() + "controls_shot_" + std::to_string(getpid()) + ".png";
    char when[32];
    snprintf(when, sizeof when, "%.9g", (double)time);
    std::string command = std::string(TREVALON_EXE) + " --headless --no-intro --data " + data_dir() + " --screenshot " +
                          when + " " + png + " >/dev/null 2>&1 </dev/null";
    std::vector<uint8_t> bgr;
    if (system(command.c_str()) != 0) return bgr;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, png.c_str())) {
        image.format = PNG_FORMAT_BGR;
        bgr.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, bgr.data(), 0, nullptr)) bgr.clear();
    }
    remove(png.c_str());
    return bgr;
}

// Whether the two pictures agree in every colour byte (alpha is not shown).
long differing_pixels(const std::vector<uint8_t>& bgra, const std::vector<uint8_t>& bgr, int first_row = 0,
                      int end_row = SCREEN_HEIGHT) {
    if (bgr.size() != (size_t)SCREEN_WIDTH * SCREEN_HEIGHT * 3) return -1;
    long differ = 0;
    for (size_t p = (size_t)first_row * SCREEN_WIDTH; p < (size_t)end_row * SCREEN_WIDTH; p++)
        differ += bgra[p * 4] != bgr[p * 3] || bgra[p * 4 + 1] != bgr[p * 3 + 1] || bgra[p * 4 + 2] != bgr[p * 3 + 2];
    return differ;
}

// The show's music from sample frame `from` on, as the music source decodes it.
std::vector<int16_t> music_from(double seconds, size_t frames) {
    std::vector<int16_t> pcm(frames * SOUND_CHANNELS, 0);
    OggVorbis_File vf;
    if (ov_fopen((data_dir() + "/data/zovaduzezuduzav.ogg").c_str(), &vf) != 0) return {};
    ov_pcm_seek(&vf, (ogg_int64_t)std::llround((double)(float)seconds * SOUND_RATE));
    size_t have = 0;
    int section;
    while (have < pcm.size()) {
        long n = ov_read(&vf, (char*)(pcm.data() + have), (int)((pcm.size() - have) * 2), 0, 2, 1, &section);
        if (n <= 0) break;
        have += (size_t)n / 2;
    }
    ov_clear(&vf);
    return pcm;
}

TEST(Controls, KeysGiveTheFramesOfARunFromTheStartAndKeepTheMusicInStep) {
    ShellOptions options;
    int exit_code;
    std::string data = data_dir();
    const char* argv[] = {"trevalon", "--headless", "--no-intro", "--data", data.c_str()};
    ASSERT_EQ(shell_parse_options(5, const_cast<char**>(argv), &options, &exit_code, stdout, stderr), 1);
    // The virtual output, its cursor moved by the frame hook alone (not the
    // wall clock of a muted run), and the random sequence of a fresh process.
    sound_use_silent_output(1);
    crt_srand(1);
    live_set_options(START, 0.0f, 0, 0);
    ShellHooks hooks = *live_hooks();
    hooks.frame = frame_hook;
    shell_set_hooks(&hooks);
    testing::internal::CaptureStdout();  // the loaders' messages
    EXPECT_EQ(shell_run(&options), 0);
    testing::internal::GetCapturedStdout();
    shell_set_hooks(nullptr);

    ASSERT_EQ(run.kept.size(), script.size()) << "every step ran";
    for (size_t i = 0; i < script.size(); i++) {
        const Kept& k = run.kept[i];
        if (!script[i].compare) continue;
        std::vector<uint8_t> shot = screenshot(k.time);
        EXPECT_EQ(differing_pixels(k.bgra, shot), 0) << script[i].what << " at " << k.time << " s";
    }

    // Where the keys went: the times the steps showed.
    auto time_of = [](const char* what) {
        for (size_t i = 0; i < script.size(); i++)
            if (!strcmp(script[i].what, what)) return run.kept[i].time;
        return -1.0f;
    };
    const float paused = time_of("pause");
    EXPECT_GT(time_of("forward 5 s while playing"), START + 5.0f);
    EXPECT_FLOAT_EQ(time_of("a frame forward"), paused + 1.0f / FRAME_RATE);
    EXPECT_FLOAT_EQ(time_of("a frame back"), paused + 1.0f / FRAME_RATE);
    EXPECT_FLOAT_EQ(time_of("forward 30 s, paused"), time_of("a frame back") + 30.0f);
    const int part = part_walk(0, time_of("forward 30 s, paused"));
    EXPECT_EQ(time_of("the next part"), std::nextafter(sync_times[part], SHOW_END)) << "just inside part " << part + 1;
    EXPECT_EQ(time_of("the part before"), std::nextafter(sync_times[part - 1], SHOW_END));
    EXPECT_FLOAT_EQ(time_of("to the start, then forward 3 times 5 s in one go"), 15.0f);
    EXPECT_EQ(time_of("resume"), 15.0f) << "the picture holds until the music plays";

    // However long the pause, the clock stood and nothing played.
    EXPECT_EQ(run.paused_clock_after, run.paused_clock_before);
    EXPECT_EQ(run.paused_step_moved, 0u);

    // After the resume the music stood at 15 s less the picture's lead, then
    // played on from there: each frame's show time is the clock plus the
    // lead, and the sound heard is the music from there, faded in.
    ASSERT_GE(run.resumed_at, 0.0);
    EXPECT_NEAR(run.resumed_at, 15.0 - SHOW_LEAD, 1e-6);
    ASSERT_GE(run.clock.size(), 3u);
    for (size_t i = 0; i < run.clock.size(); i++) {
        EXPECT_EQ(run.shown[i], (float)run.clock[i] + SHOW_LEAD) << i;
        EXPECT_NEAR(run.clock[i] - run.resumed_at, (double)run.passed[i] / SOUND_RATE, 1e-7)
            << "frame " << i << ": the clock moves exactly as the cursor";
    }
    EXPECT_GT(run.passed.back(), 0u) << "the music played again";
    std::vector<int16_t> music = music_from(run.resumed_at, run.heard.size() / SOUND_CHANNELS);
    ASSERT_EQ(music.size(), run.heard.size());
    for (size_t f = 0; f < SOUND_FADE_FRAMES; f++)
        for (size_t ch = 0; ch < SOUND_CHANNELS; ch++)
            music[f * SOUND_CHANNELS + ch] = (int16_t)(music[f * SOUND_CHANNELS + ch] * ((float)f / SOUND_FADE_FRAMES));
    EXPECT_TRUE(music == run.heard) << "the sound heard is the music from where it stood";

    // The display covers its band at the bottom and nothing else; a copy of
    // that frame goes where TREVALON_ARTEFACTS says, for a look.
    for (size_t i = 0; i < script.size(); i++) {
        if (script[i].compare) continue;
        const Kept& k = run.kept[i];
        std::vector<uint8_t> shot = screenshot(k.time);
        EXPECT_EQ(differing_pixels(k.bgra, shot, 0, SCREEN_HEIGHT - 60), 0) << "above the display";
        EXPECT_GT(differing_pixels(k.bgra, shot, SCREEN_HEIGHT - 60, SCREEN_HEIGHT), 20000) << "the display is up";
        if (const char* dir = getenv("TREVALON_ARTEFACTS"))
            png_write_bgra((std::string(dir) + "/on_screen_display.png").c_str(), k.bgra.data(), SCREEN_WIDTH,
                           SCREEN_HEIGHT, SCREEN_WIDTH * 4);
    }
}

}  // namespace
