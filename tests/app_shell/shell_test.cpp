/*
 * Tests the shell in three ways: shell_parse_options is called directly with its two output
 * streams captured in memory, the built program is run as a child process on SDL's offscreen video
 * driver, and shell_run is driven in-process against a recording Direct3D adapter. For the
 * in-process runs, display_set_factory hands the display that adapter, and ShellHooks callbacks
 * append to the shared trace so hook calls and device calls can be checked in one ordered list.
 * The globals adapter, trace and frame are shared between the hooks and each test. The Shell
 * fixture resets them and clears all hooks before every test, then removes the factory and drops
 * its adapter reference afterwards.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/frame.h"
#include "app/shell.h"
#include "app/timeline.h"
#include "display/display.h"
#include "platform/recording_device.h"
#include "platform/window.h"
#include "platform/window_sdl.h"

namespace {

// ---------------------------------------------------------------- the command line

struct Parsed {
    // Nonzero means the program should go on to run; when it is 0, exit_code holds the code to
    // exit with, which is 2 for a bad option and 0 for --help in the cases below.
    int run;
    int exit_code;
    ShellOptions options;
    std::string out, err;
};

// Puts "trevalon" in front as argv[0], so callers pass only options. The parsed options may point
// into argv (options.data), which stays valid here only because every argument is a string
// literal.
Parsed parse(std::vector<const char*> args) {
    args.insert(args.begin(), "trevalon");
    std::vector<char*> argv;
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    Parsed p{};
    char *out_text = nullptr, *err_text = nullptr;
    size_t out_size = 0, err_size = 0;
    // open_memstream buffers are filled and their sizes set by fclose, so the texts are read only
    // after both streams are closed; the buffers belong to the caller and are freed once copied.
    FILE* out = open_memstream(&out_text, &out_size);
    FILE* err = open_memstream(&err_text, &err_size);
    p.run = shell_parse_options((int)argv.size(), argv.data(), &p.options, &p.exit_code, out, err);
    fclose(out);
    fclose(err);
    p.out = out_text;
    p.err = err_text;
    free(out_text);
    free(err_text);
    return p;
}

TEST(Options, DefaultsAreTheFullScreenShow) {
    Parsed p = parse({});
    EXPECT_EQ(p.run, 1);
    EXPECT_EQ(p.options.headless, 0);
    EXPECT_EQ(p.options.windowed, 0);
    EXPECT_EQ(p.options.no_intro, 0);
    // -1 is the value the loop tests below set to run with no frame limit until some way out.
    EXPECT_EQ(p.options.frames, -1);
    EXPECT_EQ(p.options.data, nullptr);
}

TEST(Options, AcceptedForms) {
    // Covers both the "--opt value" form and the "--opt=value" form.
    Parsed p = parse({"--headless", "--windowed", "--no-intro", "--frames", "12", "--data=/tmp"});
    ASSERT_EQ(p.run, 1) << p.err;
    EXPECT_EQ(p.options.headless, 1);
    EXPECT_EQ(p.options.windowed, 1);
    EXPECT_EQ(p.options.no_intro, 1);
    EXPECT_EQ(p.options.frames, 12);
    EXPECT_STREQ(p.options.data, "/tmp");
    p = parse({"--frames=0", "--data", "."});
    ASSERT_EQ(p.run, 1) << p.err;
    EXPECT_EQ(p.options.frames, 0);
    EXPECT_STREQ(p.options.data, ".");
    // The picture's own size unless a scale is asked for; auto is 0.
    EXPECT_EQ(p.options.scale, 1);
    EXPECT_EQ(p.options.capture_width, 0);
    // scale 0 is the parser's value for "auto".
    for (auto [arg, scale] : {std::pair{"--scale=4", 4}, {"--scale=auto", 0}, {"--scale=1", 1}})
        EXPECT_EQ(parse({arg}).options.scale, scale) << arg;
}

TEST(Options, BadOnesSayWhatIsWrongThenTheUsage) {
    const struct {
        std::vector<const char*> args;
        const char* first_line;
    } cases[] = {
        {{"--bogus"}, "trevalon: unknown option \"--bogus\""},
        {{"show"}, "trevalon: unknown option \"show\""},
        {{"--frames"}, "trevalon: --frames needs a number"},
        {{"--frames", "3x"}, "trevalon: --frames wants a whole number of frames, 0 or more, not \"3x\""},
        {{"--frames", "-1"}, "trevalon: --frames wants a whole number of frames, 0 or more, not \"-1\""},
        {{"--frames", "99999999999999999999"},
         "trevalon: --frames wants a whole number of frames, 0 or more, not \"99999999999999999999\""},
        {{"--frames="}, "trevalon: --frames wants a whole number of frames, 0 or more, not \"\""},
        {{"--data"}, "trevalon: --data needs a folder"},
        {{"--data", "/no/such/folder"}, "trevalon: --data wants an existing folder, not \"/no/such/folder\""},
        {{"--headlessx"}, "trevalon: unknown option \"--headlessx\""},
        {{"--scale"}, "trevalon: --scale needs a number or auto"},
        {{"--scale", "5"}, "trevalon: --scale wants a whole number from 1 to 4 or auto, not \"5\""},
        {{"--scale", "0"}, "trevalon: --scale wants a whole number from 1 to 4 or auto, not \"0\""},
        {{"--scale", "2x"}, "trevalon: --scale wants a whole number from 1 to 4 or auto, not \"2x\""},
    };
    // Every bad case must give run 0 and exit code 2, with the message as the first stderr line,
    // the usage text after it, and nothing on stdout.
    for (auto& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_EQ(p.run, 0) << c.first_line;
        EXPECT_EQ(p.exit_code, 2) << c.first_line;
        EXPECT_EQ(p.err.substr(0, p.err.find('\n')), c.first_line);
        EXPECT_NE(p.err.find("usage: trevalon"), std::string::npos);
        EXPECT_TRUE(p.out.empty());
    }
    // The unknown option after --help yields no error: usage goes to stdout as its first text,
    // with code 0.
    Parsed help = parse({"--windowed", "--help", "--bogus"});
    EXPECT_EQ(help.run, 0);
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind("usage: trevalon", 0), 0u);
    EXPECT_TRUE(help.err.empty());
}

// The defaults of the command line, headless, full screen, no opening box.
ShellOptions headless_run(long frames) {
    // Parsing the real flags keeps every other field at its parser default; only the frame limit
    // is then overwritten.
    Parsed p = parse({"--headless", "--no-intro"});
    p.options.frames = frames;
    return p.options;
}

// ---------------------------------------------------------------- the program

struct ProgramRun {
    int code;
    std::string out, err;
};

// Gives an empty string when the file cannot be opened, so a run that wrote nothing reads as empty
// output.
std::string slurp(const std::string& path) {
    std::string s;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        fclose(f);
    }
    return s;
}

// args are pasted into a shell command unquoted. The KILL after 60 s ends a hung run by signal,
// which WIFEXITED rejects, and the code then becomes -1.
ProgramRun run_program(const std::string& args) {
    const std::string dir = ::testing::TempDir();
    // Named by process: other builds on the machine run this test too.
    const std::string tag = std::to_string(getpid());
    const std::string out = dir + "trevalon_out_" + tag + ".txt", err = dir + "trevalon_err_" + tag + ".txt";
    // The offscreen driver whatever the caller's environment: nothing may
    // block. No audio driver is named: a headless run must not need a sound card.
    std::string command = "env -u SDL_AUDIODRIVER SDL_VIDEODRIVER=offscreen timeout -s KILL 60 " +
                          std::string(TREVALON_EXE) + " " + args + " >" + out + " 2>" + err + " </dev/null";
    int status = system(command.c_str());
    ProgramRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    remove(out.c_str());
    remove(err.c_str());
    return r;
}

// The generated content, when this build made it.
std::string content_folder() {
    // Returns "" (the test then skips) unless TREVALON_DATA_DIR is set and holds either data.dat
    // or all four listed files under data/.
    const char* dir = getenv("TREVALON_DATA_DIR");
    if (!dir) return "";
    const std::string root = dir;
    if (FILE* f = fopen((root + "/data.dat").c_str(), "rb")) {
        fclose(f);
        return root;
    }
    for (const char* name :
         {"zovaduzezuduzav.ogg", "test.kpg", "bare_paa_lissom/bare_paa_lissom.krs", "metaballs.png"}) {
        FILE* f = fopen((root + "/data/" + name).c_str(), "rb");
        // One missing file is enough to treat the folder as not generated.
        if (!f) return "";
        fclose(f);
    }
    return root;
}

TEST(Program, HeadlessFramesEndNormally) {
    const std::string data = content_folder();
    if (data.empty()) GTEST_SKIP() << "the show's content has not been generated in this build";
    // No --no-intro on this run, so the opening box text must appear on stderr; the second run
    // passes --no-intro and must not show it.
    ProgramRun r = run_program("--headless --frames 3 --data " + data);
    EXPECT_EQ(r.code, 0) << r.err;
    // The opening box goes to standard error on a headless run and does not wait.
    EXPECT_NE(r.err.find("zub in da house: checking d3dcaps is for lamers"), std::string::npos) << r.err;
    r = run_program("--headless --frames 1 --no-intro --windowed --data " + data);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("zub in da house"), std::string::npos);
}

TEST(Program, StartUpFailureEndsWithItsMessageAndCodeOne) {
    // An empty data folder: the display opens on the real device, start-up
    // fails at the music, and the message comes after the display is gone.
    const std::string empty = ::testing::TempDir() + "trevalon_no_data_" + std::to_string(getpid());
    // The folder is removed straight after the run whether or not the program used it.
    mkdir(empty.c_str(), 0700);
    ProgramRun r = run_program("--headless --no-intro --frames 1 --data " + empty);
    rmdir(empty.c_str());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("failed to load music-file\n"), std::string::npos) << r.err;
}

TEST(Program, BadOptionExitsWithTwo) {
    ProgramRun r = run_program("--no-such-option");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.rfind("trevalon: unknown option \"--no-such-option\"\n", 0), 0u) << r.err;
    r = run_program("--help");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("--frames N"), std::string::npos);
}

// ---------------------------------------------------------------- the run, on a recording adapter

RecordingD3D* adapter;
std::vector<std::string> trace;  // hooks and device calls, merged in order
int frame;

// Adds a reference before handing the adapter out, so the display's release of it leaves the
// fixture's own reference for TearDown. The UINT argument is ignored.
IDirect3D9* factory(UINT) {
    adapter->AddRef();
    return adapter;
}

void send_window_close() {
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    // The window ID comes from the open display window, so the close event matches that window.
    e.window.windowID = SDL_GetWindowID(display_window->sdl);
    SDL_PushEvent(&e);
}

void send_escape_tap() {
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = SDLK_ESCAPE;
    e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    // Both the press and the release are queued; the tests below count the pair as one Escape.
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

class Shell : public ::testing::Test {
  protected:
    // Five headless frames with no intro, unless a test changes frames.
    ShellOptions options = headless_run(5);
    void SetUp() override {
        // The threadsafe style makes EXPECT_EXIT re-run the test binary for its child instead of
        // forking this process as it is.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // A fresh recording adapter per test, so its devices and calls hold only this test's run.
        adapter = recording_d3d_create();
        display_set_factory(factory);
        trace.clear();
        frame = 0;
        // Clears any hooks a previous test left, including the release hooks that the fatal tests
        // set.
        shell_set_hooks(nullptr);
        shell_set_release_hooks(nullptr, nullptr);
    }
    void TearDown() override {
        display_set_factory(nullptr);
        shell_set_hooks(nullptr);
        adapter->Release();
        adapter = nullptr;
    }
    // The first device the shell created, or null if none was made.
    RecordingDevice* device() { return adapter->devices.empty() ? nullptr : adapter->devices[0]; }
};

TEST_F(Shell, FrameStepsRunInOrder) {
    // Logs every device call by name and lets it succeed, so device calls land in the same trace
    // as the hooks.
    adapter->device_inject = [](const RecCall& c) {
        trace.push_back(c.name);
        return D3D_OK;
    };
    ShellHooks hooks = {};
    hooks.startup = [](IDirect3DDevice9*) { trace.push_back("startup"); };
    hooks.shutdown = [](IDirect3DDevice9*) { trace.push_back("shutdown"); };
    hooks.frame = [](IDirect3DDevice9*) { trace.push_back("frame"); };
    shell_set_hooks(&hooks);
    options.frames = 2;
    EXPECT_EQ(shell_run(&options), 0);

    const std::vector<std::string> want = {
        "Clear", "Present", "startup", "frame", "Present", "frame", "Present", "shutdown", "EvictManagedResources"};
    EXPECT_EQ(trace, want);  // display_open blanks the screen first
    EXPECT_EQ(shell_frame_count(), 2);
}

TEST_F(Shell, FallsBackToTheNextFormat) {
    // Only A8R8G8B8 is listed at 640x480, and X8R8G8B8 only at 1024x768; the back buffer must come
    // out A8R8G8B8.
    adapter->modes = {{640, 480, 60, D3DFMT_A8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8}};
    EXPECT_EQ(shell_run(&options), 0);
    ASSERT_EQ(adapter->devices.size(), 1u);
    D3DSURFACE_DESC desc;
    device()->back_buffer()->GetDesc(&desc);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(shell_frame_count(), 5);
}

TEST_F(Shell, LastFormatsOfTheChainAreTried) {
    adapter->modes = {{640, 480, 60, D3DFMT_R5G6B5}};
    EXPECT_EQ(shell_run(&options), 0);
    std::vector<uint32_t> asked;
    for (const RecCall& c : adapter->calls)
        if (c.op == REC_GetAdapterModeCount) asked.push_back(c.a[1]);
    EXPECT_EQ(asked, (std::vector<uint32_t>{22, 21, 24, 23}));
}

// These print, so the death tests' stderr pattern can check that both release hooks run, in this
// order, before the fatal message.
void print_textures() { fprintf(stderr, "tex_release_all\n"); }
void print_sound() { fprintf(stderr, "sound_shutdown\n"); }

TEST_F(Shell, NoFormatAtAllIsFatal) {
    // Only an 800x600 mode is offered, so no format matches and start-up must exit.
    adapter->modes = {{800, 600, 60, D3DFMT_X8R8G8B8}};
    shell_set_release_hooks(print_textures, print_sound);
    // Anchored at both ends, so stderr must be exactly these three lines.
    EXPECT_EXIT(shell_run(&options), ::testing::ExitedWithCode(1),
                "^tex_release_all\nsound_shutdown\nfailed to initialize Direct3D9\n$");
}

TEST_F(Shell, LostDeviceIsFatal) {
    // Only Present fails, with DEVICELOST, which already happens on the blanking Present.
    adapter->device_inject = [](const RecCall& c) { return c.op == REC_Present ? D3DERR_DEVICELOST : D3D_OK; };
    shell_set_release_hooks(print_textures, print_sound);
    EXPECT_EXIT(shell_run(&options), ::testing::ExitedWithCode(1),
                "^tex_release_all\nsound_shutdown\nfakkin lost device. keep your hands off alt-tab, looser.\n$");
}

TEST_F(Shell, OtherPresentFailuresAreIgnored) {
    // A plain E_FAIL from Present must not stop the run: all five frames still count.
    adapter->device_inject = [](const RecCall& c) { return c.op == REC_Present ? E_FAIL : D3D_OK; };
    EXPECT_EQ(shell_run(&options), 0);
    EXPECT_EQ(shell_frame_count(), 5);
}

// Each way out ends the loop in the frame where it happened, after that
// frame was presented, and runs the normal shutdown.
TEST_F(Shell, WindowCloseEscapeAndEndTestEndTheLoop) {
    const struct {
        const char* what;
        void (*during_frame_2)();
    } cases[] = {
        {"window closed", send_window_close},
        {"Escape pressed and released", send_escape_tap},
        {"end test", [] { post_quit_message(0); }},
    };
    for (auto& c : cases) {
        // Static because the frame hook is a captureless lambda stored as a plain function pointer
        // and cannot capture c.
        static void (*action)();
        action = c.during_frame_2;
        frame = 0;
        trace.clear();
        ShellHooks hooks = {};
        hooks.frame = [](IDirect3DDevice9*) {
            if (++frame == 2) action();
        };
        hooks.shutdown = [](IDirect3DDevice9*) { trace.push_back("shutdown"); };
        shell_set_hooks(&hooks);
        // No frame limit, so only the action sent in frame 2 can end the loop.
        options.frames = -1;
        EXPECT_EQ(shell_run(&options), 0) << c.what;
        EXPECT_EQ(shell_frame_count(), 2) << c.what;
        EXPECT_EQ(trace, std::vector<std::string>{"shutdown"}) << c.what;
        // The display window is gone once shell_run returns.
        EXPECT_EQ(display_window, nullptr) << c.what;
    }
    int presents = 0;
    for (RecordingDevice* d : adapter->devices)
        for (const RecCall& c : d->calls) presents += c.op == REC_Present;
    // Each of the 3 cases opens its own device: one blanking Present and 2 frame Presents, 9 in
    // all.
    EXPECT_EQ(presents, 3 * (1 + 2));  // the blank screen, then both frames
}

// F11 in frame 2 and Alt-Enter in frame 4 switch the running show to the
// window and back: the same device presents every frame, the cursor follows,
// and the show goes on to its end.
void send_key(SDL_Keycode key, Uint16 mod) {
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

TEST_F(Shell, FullScreenSwitchesWhileTheShowPlays) {
    ShellHooks hooks = {};
    hooks.frame = [](IDirect3DDevice9*) {
        Uint32 flags = SDL_GetWindowFlags(display_window->sdl);
        // SDL_WINDOW_FULLSCREEN_DESKTOP includes the FULLSCREEN bit, so the whole mask is compared
        // to tell desktop full screen apart.
        int fs = (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
        trace.push_back(std::string(fs ? "full screen" : "window") +
                        (SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE ? ", cursor" : ""));
        ++frame;
        // A key queued during frame 2 is handled before frame 3, which already reports the window.
        if (frame == 2) send_key(SDLK_F11, KMOD_NONE);
        if (frame == 4) send_key(SDLK_RETURN, KMOD_LALT);
    };
    shell_set_hooks(&hooks);
    options.frames = 5;
    EXPECT_EQ(shell_run(&options), 0);
    const std::vector<std::string> want = {"full screen", "full screen", "window, cursor", "window, cursor",
                                           "full screen"};
    EXPECT_EQ(trace, want);
    EXPECT_EQ(shell_frame_count(), 5);
    EXPECT_EQ(adapter->devices.size(), 1u);
    int presents = 0;
    for (const RecCall& c : device()->calls) presents += c.op == REC_Present;
    // One device throughout: its blanking Present plus one per frame, 1 + 5.
    EXPECT_EQ(presents, 1 + 5);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE) << "the cursor is back after the show";
}

// The same loop on the OpenGL device with the show's frame: before the first
// part nothing is drawn, and the frame's clear reaches the back buffer as
// black with alpha 0.
uint32_t first_pixel_after_clear = 0xDEADBEEF;
// 0xDEADBEEF stays only if no successful ReadSurface ever ran.
uint32_t last_pixel_after_clear = 0xDEADBEEF;

TEST(ShellOnTheDevice, PresentsClearedFrames) {
    // No factory, so the display opens its own device rather than the recording adapter.
    display_set_factory(nullptr);
    ShellHooks hooks = {};
    hooks.startup = [](IDirect3DDevice9* device) {
        frame_setup(device);
        timeline_reset();
    };
    hooks.frame = [](IDirect3DDevice9* device) {
        frame_draw_at(device, 0.1f, 0.1f);
        // Filled with the same marker value, with a stride of 640 pixels of 4 bytes; the globals
        // are updated only when the read succeeds.
        std::vector<uint32_t> pixels(640 * 480, 0xDEADBEEF);
        if (SUCCEEDED(device->ReadSurface(back_surface, pixels.data(), 640 * 4))) {
            first_pixel_after_clear = pixels.front();
            last_pixel_after_clear = pixels.back();
        }
    };
    hooks.shutdown = [](IDirect3DDevice9*) { timeline_release(); };
    shell_set_hooks(&hooks);
    ShellOptions options = headless_run(3);
    EXPECT_EQ(shell_run(&options), 0);
    // This plain TEST has no fixture TearDown, so it clears its hooks itself.
    shell_set_hooks(nullptr);
    EXPECT_EQ(shell_frame_count(), 3);
    EXPECT_EQ(first_pixel_after_clear, 0u);
    EXPECT_EQ(last_pixel_after_clear, 0u);
}

}  // namespace
