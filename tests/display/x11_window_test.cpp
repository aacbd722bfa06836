// Full screen on a bare X server, the way a kiosk or a party machine runs the
// show: no window manager acts on the full-screen request, so the program
// must cover the screen itself, and the picture must be letterboxed into the
// window as the server really has it. A private Xvfb (its display number
// picked by the server itself, so parallel runs never collide) stands in for
// the screen; what reaches the screen is read back from the root window.
#include <gtest/gtest.h>

#include <SDL_syswm.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "display/display.h"
#include "platform/window.h"
#include "platform/window_sdl.h"

namespace {

constexpr int SCREEN_W = 1280, SCREEN_H = 800;

pid_t server;
Display* screen;  // the test's own connection, to look at what the server shows

// Starts Xvfb and waits until it names its display; "" when it cannot.
std::string start_server(std::string* why) {
    int fds[2];
    if (pipe(fds) != 0) return *why = "no pipe", "";
    server = fork();
    if (server == 0) {
        close(fds[0]);
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a crashed test
        std::string fd = std::to_string(fds[1]);
        std::string size = std::to_string(SCREEN_W) + "x" + std::to_string(SCREEN_H) + "x24";
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(), "-nolisten", "tcp", "-br",
               (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 30000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) *why = "Xvfb did not start (scripts/setup installs it)";
    return number.empty() ? "" : ":" + number;
}

class BareX : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string why;
        std::string name = start_server(&why);
        ASSERT_FALSE(name.empty()) << why;
        setenv("DISPLAY", name.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        screen = XOpenDisplay(name.c_str());
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(platform_video_init(0));
    }
    static void TearDownTestSuite() {
        display_close();
        if (screen) XCloseDisplay(screen);
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }
    void TearDown() override { display_close(); }
};

struct Rect {
    int x, y, w, h;
};

// Where the show's window is and how big, as the server has it.
Rect window_geometry() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!display_window || !SDL_GetWindowWMInfo(display_window->sdl, &info)) return {-1, -1, -1, -1};
    Window id = info.info.x11.window, root, child;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border, depth;
    XGetGeometry(screen, id, &root, &x, &y, &w, &h, &border, &depth);
    XTranslateCoordinates(screen, id, root, 0, 0, &x, &y, &child);
    return {x, y, (int)w, (int)h};
}

// The back buffer's top half red and bottom half blue, presented.
void present_halves(IDirect3DDevice9* device) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    D3DVIEWPORT9 top = {0, 0, 640, 240, 0.0f, 1.0f};
    device->SetViewport(&top);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
    D3DVIEWPORT9 all = {0, 0, 640, 480, 0.0f, 1.0f};
    device->SetViewport(&all);
    device->Present(nullptr, nullptr, nullptr, nullptr);
}

// What the screen shows at a few points: the picture must fill `picture`
// (red above its middle, blue below) and everything else on screen is black.
// Points a few pixels inside each edge, so filtering at the border does not
// matter. Returns "" when all agree, or the first disagreement.
std::string screen_shows(Rect picture) {
    XImage* image = XGetImage(screen, DefaultRootWindow(screen), 0, 0, SCREEN_W, SCREEN_H, AllPlanes, ZPixmap);
    if (!image) return "no screen image";
    std::string wrong;
    auto expect = [&](int x, int y, unsigned long want, const char* what) {
        unsigned long got = XGetPixel(image, x, y) & 0xFFFFFF;
        if (wrong.empty() && got != want) {
            char text[128];
            snprintf(text, sizeof text, "%s at (%d, %d) is %06lx, not %06lx", what, x, y, got, want);
            wrong = text;
        }
    };
    const int m = 4;
    const int cx = picture.x + picture.w / 2;
    expect(cx, picture.y + m, 0xFF0000, "the picture's top");
    expect(picture.x + m, picture.y + picture.h / 4, 0xFF0000, "the picture's upper left");
    expect(picture.x + picture.w - 1 - m, picture.y + picture.h / 4, 0xFF0000, "the picture's upper right");
    expect(picture.x + m, picture.y + picture.h * 3 / 4, 0x0000FF, "the picture's lower left");
    expect(picture.x + picture.w - 1 - m, picture.y + picture.h * 3 / 4, 0x0000FF, "the picture's lower right");
    expect(cx, picture.y + picture.h - 1 - m, 0x0000FF, "the picture's bottom");
    if (picture.x >= m) expect(picture.x - m, SCREEN_H / 2, 0, "left of the picture");
    if (picture.x + picture.w + m < SCREEN_W) expect(picture.x + picture.w + m, SCREEN_H / 2, 0, "right of it");
    if (picture.y + picture.h + m < SCREEN_H) expect(cx, picture.y + picture.h + m, 0, "below it");
    XDestroyImage(image);
    return wrong;
}

// The server shows a swapped frame a moment later; wait for it, up to a
// generous bound, rather than guess how long that takes.
std::string wait_for_screen(IDirect3DDevice9* device, Rect picture) {
    std::string wrong;
    for (int tries = 0; tries < 100; tries++) {
        WindowMessage m;
        while (window_peek_message(&m)) window_dispatch_message(&m);
        present_halves(device);
        wrong = screen_shows(picture);
        if (wrong.empty()) return wrong;
        usleep(50000);
    }
    return wrong;
}

TEST_F(BareX, FullScreenCoversTheScreenAndLetterboxesThePicture) {
    IDirect3DDevice9* device = display_open("t", 640, 480, D3DFMT_X8R8G8B8, 1);
    ASSERT_NE(device, nullptr);
    Rect w = window_geometry();
    EXPECT_EQ(w.x, 0);
    EXPECT_EQ(w.y, 0);
    EXPECT_EQ(w.w, SCREEN_W);
    EXPECT_EQ(w.h, SCREEN_H);
    int dw = 0, dh = 0;
    window_drawable_size(display_window->sdl, &dw, &dh);
    EXPECT_EQ(dw, SCREEN_W);
    EXPECT_EQ(dh, SCREEN_H);
    // 640 x 480 scaled to the screen's height: 1067 x 800, centred.
    EXPECT_EQ(wait_for_screen(device, {106, 0, 1067, 800}), "");

    // Into a window and back: the window takes its own size again, and then
    // the whole screen once more, with the same device.
    ASSERT_TRUE(window_set_fullscreen(display_window, 0));
    w = window_geometry();
    EXPECT_EQ(w.w, 640);
    EXPECT_EQ(w.h, 480);
    EXPECT_EQ(wait_for_screen(device, {w.x, w.y, 640, 480}), "");
    ASSERT_TRUE(window_set_fullscreen(display_window, 1));
    w = window_geometry();
    EXPECT_EQ(w.w, SCREEN_W);
    EXPECT_EQ(w.h, SCREEN_H);
    EXPECT_EQ(wait_for_screen(device, {106, 0, 1067, 800}), "");
}

}  // namespace
