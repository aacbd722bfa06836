// display_open / display_close against a recording adapter, in a hidden
// window of SDL's offscreen driver.
#include <gtest/gtest.h>

#include <SDL.h>

#include "display/display.h"
#include "platform/recording_device.h"
#include "platform/window.h"
#include "platform/window_sdl.h"

namespace {

RecordingD3D* adapter;

// Stands in for the Direct3D factory and ignores its argument. A null `adapter` makes it return
// null, as if no adapter were present. Otherwise each call adds a reference, so the display code
// can release the adapter it was given while the test keeps its own.
IDirect3D9* recording_factory(UINT) {
    if (!adapter) return nullptr;
    adapter->AddRef();
    return adapter;
}

class Display : public ::testing::Test {
  protected:
    // Video is started, the adapter made and the factory installed in that order, so every
    // `display_open` in a test reaches this test's adapter.
    void SetUp() override {
        ASSERT_TRUE(platform_video_init(1));
        adapter = recording_d3d_create();
        display_set_factory(recording_factory);
    }
    // The display is closed while the factory is still installed, before the test drops its own
    // reference. Pending window messages are drained so events from one test never reach the next.
    void TearDown() override {
        display_close();
        display_set_factory(nullptr);
        adapter->Release();
        adapter = nullptr;
        WindowMessage m;
        while (window_peek_message(&m)) {}
    }
    // The i-th device the adapter has created, or null when fewer exist.
    RecordingDevice* device(size_t i = 0) { return i < adapter->devices.size() ? adapter->devices[i] : nullptr; }
};

TEST_F(Display, FullScreenNeedsAModeOfThatSizeInThatFormat) {
    // Only 800x600 comes in X8R8G8B8 and 640x480 only in A8R8G8B8, so a full-screen 640x480
    // X8R8G8B8 request walks the one X8R8G8B8 mode (format 22 in the log) and finds no match.
    adapter->modes = {{800, 600, 60, D3DFMT_X8R8G8B8}, {640, 480, 60, D3DFMT_A8R8G8B8}};
    EXPECT_EQ(display_open("t", 640, 480, D3DFMT_X8R8G8B8, 1), nullptr);
    EXPECT_EQ(display_window, nullptr) << "a failed open closes its window";
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE) << "and shows the cursor again";
    EXPECT_TRUE(adapter->devices.empty());
    const std::vector<std::string> walk = {"GetAdapterModeCount(0, 22) -> 1", "EnumAdapterModes(0, 22, 0)"};
    EXPECT_EQ(adapter->texts(), walk);

    // Cleared so the checks below see only the second open.
    adapter->calls.clear();
    IDirect3DDevice9* d = display_open("t", 640, 480, D3DFMT_A8R8G8B8, 1);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(display_window, nullptr);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << "no cursor over the full-screen show";
    ASSERT_EQ(adapter->calls.back().op, REC_CreateDevice);
    EXPECT_EQ(adapter->texts().back(),
              "CreateDevice(0, 1, window, 0x20, {640x480, format 21, count 0, ms 0 0, swap 1, window NULL, "
              "windowed 0, depth 1 75, flags 0x0, rate 0, interval 0x0}) -> device");
    // The screen goes black at once.
    const std::vector<std::string> first = {"Clear(0, NULL, 0x1, 0xff000000, 1, 0)", "Present(NULL, NULL, NULL, NULL)"};
    // The first device's log holds exactly these two calls: nothing else runs on it during the
    // open.
    EXPECT_EQ(device()->texts(), first);
    D3DSURFACE_DESC desc;
    device()->back_buffer()->GetDesc(&desc);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
}

// With a count of 0 the open gives up before any `EnumAdapterModes` call.
TEST_F(Display, NoModesAtAllFailsBeforeTheWalk) {
    adapter->modes.clear();
    EXPECT_EQ(display_open("t", 640, 480, D3DFMT_X8R8G8B8, 1), nullptr);
    const std::vector<std::string> only_count = {"GetAdapterModeCount(0, 22) -> 0"};
    EXPECT_EQ(adapter->texts(), only_count);
}

TEST_F(Display, WindowTakesTheDesktopFormat) {
    // A windowed open asks for the desktop mode first and takes its R5G6B5 format for the back
    // buffer in place of the requested X8R8G8B8.
    adapter->desktop = {1280, 1024, 60, D3DFMT_R5G6B5};
    adapter->modes.clear();  // not consulted for a window
    ASSERT_NE(display_open("t", 640, 480, D3DFMT_X8R8G8B8, 0), nullptr);
    EXPECT_EQ(adapter->calls[0].op, REC_GetAdapterDisplayMode);
    const D3DPRESENT_PARAMETERS& p = adapter->calls.back().params;
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_R5G6B5);
    EXPECT_EQ(p.Windowed, 1);
    EXPECT_EQ(p.BackBufferWidth, 640u);
    EXPECT_EQ(p.BackBufferHeight, 480u);
    int w = 0, h = 0;
    SDL_GetWindowSize(display_window->sdl, &w, &h);
    EXPECT_EQ(w, 640);  // the client area, whatever the frame adds
    EXPECT_EQ(h, 480);
}

TEST_F(Display, FailuresLeaveNothingBehind) {
    // Only `CreateDevice` fails; the window opened before it must still be gone afterwards.
    adapter->inject = [](const RecCall& c) { return c.op == REC_CreateDevice ? E_FAIL : D3D_OK; };
    EXPECT_EQ(display_open("t", 640, 480, D3DFMT_X8R8G8B8, 1), nullptr);
    EXPECT_EQ(display_window, nullptr);

    // No adapter at all, then a working one: the next open starts clean.
    RecordingD3D* keep = adapter;
    // With the adapter null the factory returns null, so the open fails before any device call.
    adapter = nullptr;
    EXPECT_EQ(display_open("t", 640, 480, D3DFMT_X8R8G8B8, 1), nullptr);
    adapter = keep;
    adapter->inject = nullptr;
    EXPECT_NE(display_open("t", 640, 480, D3DFMT_X8R8G8B8, 1), nullptr);
}

TEST_F(Display, CloseReleasesOnceHoweverOftenItIsCalled) {
    // Closing with nothing open must be harmless.
    display_close();  // before anything was opened
    ASSERT_NE(display_open("t", 640, 480, D3DFMT_X8R8G8B8, 1), nullptr);
    RecordingDevice* d = device();
    // The open's own calls are cleared so only what `display_close` does is compared.
    d->clear_log();
    display_close();
    display_close();
    EXPECT_EQ(display_window, nullptr);
    const std::vector<std::string> once = {"EvictManagedResources()", "Release(device) -> 1"};
    EXPECT_EQ(d->texts(REC_WITH_REFCOUNTS), once);  // the last reference is the adapter's record
}

TEST_F(Display, ClosingTheWindowOnlyRequestsTheQuit) {
    ASSERT_NE(display_open("t", 640, 480, D3DFMT_X8R8G8B8, 1), nullptr);
    HWND window = display_window;
    WindowMessage m;
    // Messages from the open are drained so the next peek sees only the pushed close event.
    while (window_peek_message(&m)) {}
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = SDL_GetWindowID(window->sdl);
    // An ID of 0 would mean SDL found no window for the handle, and the event would reach nobody.
    ASSERT_NE(e.window.windowID, 0u);
    SDL_PushEvent(&e);

    ASSERT_TRUE(window_peek_message(&m));
    EXPECT_EQ(m.message, WM_CLOSE);
    EXPECT_EQ(m.window, window);
    // Dispatching `WM_CLOSE` returns 0 and posts a `WM_QUIT` with wparam 0, leaving the window
    // open.
    EXPECT_EQ(window_dispatch_message(&m), 0);
    ASSERT_TRUE(window_peek_message(&m));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wparam, 0u);
    EXPECT_EQ(display_window, window) << "the window stays until display_close";
    EXPECT_FALSE(window_peek_message(&m));
}

}  // namespace
