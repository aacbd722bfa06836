// Rendering at a multiple of the resolution: which surfaces scale, and that
// what the show sets in its own pixels (viewports, clears, pixel-space quads
// with their half-pixel offset, copies through screen-sized targets, points)
// lands on exactly N times the pixels.
#include "platform/recording_device.h"
#include "platform/render_scale.h"
#include "tests/platform_gl/gl_test.h"

namespace {

// The same texel formula as in the basics test. It is called again with show or device coordinates
// to predict each read pixel.
uint32_t pattern(UINT, UINT x, UINT y, void*) {
    return 0xFF000000u | (x & 255) << 16 | (y & 255) << 8 | ((x * 7 + y * 13) & 255);
}

class GlScale : public Gl {
  protected:
    // Returns the scale to 1 and resets before the base teardown, so a case that fails midway
    // cannot leave later tests rendering at a multiple. render_scale_set reports success as 1.
    void TearDown() override {
        if (r) {
            EXPECT_EQ(render_scale_set(dev, 1), 1);
            rig_reset(r);
        }
        Gl::TearDown();
    }
    // The 2D layer's setting: pixel projection, no lighting, depth off.
    void flat(IDirect3DTexture9* t, DWORD filter, float w = 640, float h = 480) {
        rig_pixel_space(r, w, h);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_ZENABLE, FALSE);
        dev->SetTexture(0, t);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        // Mip filtering is off, so only level 0 is sampled.
        dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
};

// The caller owns the returned reference and must Release it.
IDirect3DSurface9* level0(IDirect3DTexture9* t) {
    IDirect3DSurface9* s = nullptr;
    t->GetSurfaceLevel(0, &s);
    return s;
}

}  // namespace

// early is made before any scale is set here, yet it follows the scale like the back buffer and
// each new 640 x 480 target. The 16 x 16 target and the picture, which is not a target, keep scale
// 1. The list ends at 1 so the unscaled case is checked as well.
TEST_F(GlScale, ScreenSizedTargetsFollowTheScaleOthersKeepTheirSize) {
    IDirect3DTexture9 *early = nullptr, *screen = nullptr, *small = nullptr;
    ASSERT_EQ(dev->CreateTexture(640, 480, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &early, nullptr),
              D3D_OK);
    IDirect3DTexture9* picture = rig_texture(r, 640, 480, 1, D3DFMT_X8R8G8B8, pattern);
    for (int n : {2, 3, 4, 1}) {
        ASSERT_EQ(render_scale_set(dev, n), 1);
        EXPECT_EQ(render_scale_of(dev), n);
        ASSERT_EQ(
            dev->CreateTexture(640, 480, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &screen, nullptr),
            D3D_OK);
        ASSERT_EQ(
            dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &small, nullptr),
            D3D_OK);
        struct {
            IDirect3DSurface9* surface;
            UINT size, scale;
        } cases[] = {{r->back, 640, (UINT)n},
                     {level0(early), 640, (UINT)n},
                     {level0(screen), 640, (UINT)n},
                     {level0(small), 16, 1},
                     {level0(picture), 640, 1}};
        for (auto& c : cases) {
            EXPECT_EQ(render_scale_of_surface(c.surface), (int)c.scale) << "at " << n;
            // Direct3D still sees the sizes the show asked for; read-back
            // gives the device's pixels.
            D3DSURFACE_DESC d;
            c.surface->GetDesc(&d);
            EXPECT_EQ(d.Width, c.size);
            // Read-back holds width x height x scale squared words, so 640 x 480 x 4 = 1228800 at
            // scale 2.
            EXPECT_EQ(rig_read(r, c.surface).size(), (size_t)d.Width * d.Height * c.scale * c.scale);
            // The back buffer belongs to the rig and was not taken through level0, so it is not
            // released.
            if (c.surface != r->back) c.surface->Release();
        }
        // A target's viewport stays in the show's pixels; read-back wants the device's.
        IDirect3DSurface9* s = level0(screen);
        ASSERT_EQ(dev->SetRenderTarget(0, s), D3D_OK);
        D3DVIEWPORT9 vp;
        dev->GetViewport(&vp);
        EXPECT_EQ(vp.Width, 640u);
        EXPECT_EQ(vp.Height, 480u);
        std::vector<uint32_t> px(640u * n * 480u * n);
        // The pitch must cover a device row of 640 * n * 4 bytes. A pitch sized for a show row is
        // refused once n is above 1.
        EXPECT_EQ(dev->ReadSurface(s, px.data(), 640 * n * 4), D3D_OK);
        if (n > 1) {
            EXPECT_EQ(dev->ReadSurface(s, px.data(), 640 * 4), D3DERR_INVALIDCALL);
        }
        s->Release();
        dev->SetRenderTarget(0, r->back);
        screen->Release();
        small->Release();
    }
    early->Release();
    picture->Release();
    // Refused without a change: out of range, or a device that only records.
    ASSERT_EQ(render_scale_set(dev, 2), 1);
    EXPECT_EQ(render_scale_set(dev, 0), 0);
    EXPECT_EQ(render_scale_set(dev, RENDER_SCALE_MAX + 1), 0);
    EXPECT_EQ(render_scale_of(dev), 2);
    RecordingDevice* rec = recording_device_create();
    // A recording device refuses any scale and reports 1 for itself and for its back buffer.
    EXPECT_EQ(render_scale_set(rec, 2), 0);
    EXPECT_EQ(render_scale_of(rec), 1);
    EXPECT_EQ(render_scale_of_surface(rec->back_buffer()), 1);
    rec->Release();
}

// For each scale, a 1x picture point-sampled must fill n x n blocks, so device pixel (x, y) shows
// texel (x / n, y / n). A picture made at device size must map one texel per device pixel under
// linear filtering, within one step. Both hold only if the -0.5 offset, given in show pixels,
// lands texel centres on device pixel centres.
TEST_F(GlScale, ScreenQuadPutsTexelCentresOnPixelCentres) {
    for (int n : {2, 3, 4}) {
        ASSERT_EQ(render_scale_set(dev, n), 1);
        // Reset after the scale change so the clear covers the enlarged back buffer.
        rig_reset(r);
        // A 1x picture point-sampled: each texel is an n x n block, the last
        // row and column included.
        IDirect3DTexture9* small = rig_texture(r, 640, 480, 1, D3DFMT_X8R8G8B8, pattern);
        flat(small, D3DTEXF_POINT);
        rig_quad(r, -0.5f, -0.5f, 639.5f, 479.5f);
        std::vector<uint32_t> px = rig_read(r, r->back);
        const int w = 640 * n, h = 480 * n;
        ASSERT_EQ(px.size(), (size_t)w * h);
        int wrong = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) wrong += px[(size_t)y * w + x] != pattern(0, x / n, y / n, nullptr);
        EXPECT_EQ(wrong, 0) << "at " << n;
        small->Release();
        // A picture made at the scale, filtered: one texel per pixel exactly.
        IDirect3DTexture9* sharp = rig_texture(r, w, h, 1, D3DFMT_X8R8G8B8, pattern);
        flat(sharp, D3DTEXF_LINEAR);
        rig_quad(r, -0.5f, -0.5f, 639.5f, 479.5f);
        px = rig_read(r, r->back);
        wrong = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) wrong += rgb_distance(px[(size_t)y * w + x], pattern(0, x, y, nullptr)) > 1;
        EXPECT_EQ(wrong, 0) << "at " << n;
        sharp->Release();
    }
}

// At scale 3, a viewport, a rectangle clear clipped to it and a pixel-space quad are all given in
// show pixels. Each must cover exactly its own area times three.
TEST_F(GlScale, ViewportsAndClearsCoverTheScaledPixels) {
    const int n = 3, w = 640 * n;
    ASSERT_EQ(render_scale_set(dev, n), 1);
    rig_reset(r);
    D3DVIEWPORT9 vp = {100, 50, 200, 100, 0, 1};
    ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1, 0);
    D3DRECT rect = {0, 0, 150, 60};  // clipped to the viewport: 100..150 x 50..60
    dev->Clear(1, &rect, D3DCLEAR_TARGET, 0xFF00FF00u, 1, 0);
    // A quad over the viewport's whole pixel space, drawn into its middle.
    IDirect3DTexture9* white = rig_solid(r, 4, 4, 0xFFFFFFFFu);
    // The projection spans the viewport's 200 x 100, so quad coordinates are relative to the
    // viewport. 49.5..149.5 by 24.5..74.5 covers viewport pixels 50..149 by 25..74, which are
    // screen pixels 150..249 by 75..124.
    flat(white, D3DTEXF_POINT, 200, 100);
    rig_quad(r, 49.5f, 24.5f, 149.5f, 74.5f);
    std::vector<uint32_t> px = rig_read(r, r->back);
    auto expect = [&](int x, int y) -> uint32_t {  // in show pixels
        if (x < 100 || x >= 300 || y < 50 || y >= 150) return 0;
        if (x >= 150 && x < 250 && y >= 75 && y < 125) return 0xFFFFFF;
        if (x < 150 && y < 60) return 0x00FF00;
        return 0x0000FF;
    };
    int wrong = 0;
    // Each device pixel is judged by the show pixel it belongs to, x / n and y / n. At n 3, device
    // x 450 to 452 all belong to show x 150.
    for (int y = 0; y < 480 * n; y++)
        for (int x = 0; x < w; x++) wrong += (px[(size_t)y * w + x] & 0xFFFFFF) != expect(x / n, y / n);
    EXPECT_EQ(wrong, 0);
    white->Release();
}

TEST_F(GlScale, CopiesThroughScreenTargetsAreExactAndCoarseTargetsStayCoarse) {
    const int n = 2, w = 640 * n, h = 480 * n;
    ASSERT_EQ(render_scale_set(dev, n), 1);
    rig_reset(r);
    IDirect3DTexture9 *screen = nullptr, *small = nullptr;
    ASSERT_EQ(
        dev->CreateTexture(640, 480, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &screen, nullptr),
        D3D_OK);
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &small, nullptr),
              D3D_OK);
    IDirect3DSurface9 *screen_s = level0(screen), *small_s = level0(small);
    // sharp has one texel per device pixel, 1280 x 960, so any shift or blur from the two copies
    // shows up against pattern.
    IDirect3DTexture9* sharp = rig_texture(r, w, h, 1, D3DFMT_X8R8G8B8, pattern);
    // Into the screen-sized target and back out, filtered, as the blur and
    // the finale do: nothing moves or blurs.
    dev->SetRenderTarget(0, screen_s);
    flat(sharp, D3DTEXF_LINEAR);
    rig_quad(r, -0.5f, -0.5f, 639.5f, 479.5f);
    dev->SetRenderTarget(0, r->back);
    flat(screen, D3DTEXF_LINEAR);
    rig_quad(r, -0.5f, -0.5f, 639.5f, 479.5f);
    std::vector<uint32_t> px = rig_read(r, r->back);
    int wrong = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) wrong += rgb_distance(px[(size_t)y * w + x], pattern(0, x, y, nullptr)) > 1;
    EXPECT_EQ(wrong, 0);
    // The 16 x 16 target renders 16 x 16 pixels and enlarges into blocks of
    // 40 x 30 show pixels.
    dev->SetRenderTarget(0, small_s);
    IDirect3DTexture9* tiny = rig_texture(r, 16, 16, 1, D3DFMT_X8R8G8B8, pattern);
    flat(tiny, D3DTEXF_POINT, 16, 16);
    rig_quad(r, -0.5f, -0.5f, 15.5f, 15.5f);
    // The read gives 256 words because the small target has no scaled pixels.
    std::vector<uint32_t> coarse = rig_read(r, small_s);
    ASSERT_EQ(coarse.size(), 256u);
    dev->SetRenderTarget(0, r->back);
    flat(small, D3DTEXF_POINT);
    rig_quad(r, -0.5f, -0.5f, 639.5f, 479.5f);
    px = rig_read(r, r->back);
    wrong = 0;
    // Each of the 16 columns spans 640 / 16 = 40 show pixels and each row spans 480 / 16 = 30. At
    // n 2, device x 100 is show x 50, which is column 1.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            wrong += (px[(size_t)y * w + x] & 0xFFFFFF) != (coarse[(y / n / 30) * 16 + x / n / 40] & 0xFFFFFF);
    EXPECT_EQ(wrong, 0);
    for (IDirect3DTexture9* t : {screen, small, sharp, tiny}) t->Release();
    screen_s->Release();
    small_s->Release();
}

// A point drawn at show pixel (10, 20) must light n x n device pixels, all inside that show pixel,
// at scale 1 and at scale 3.
TEST_F(GlScale, APointCoversOneShowPixel) {
    for (int n : {1, 3}) {
        ASSERT_EQ(render_scale_set(dev, n), 1);
        rig_reset(r);
        IDirect3DTexture9* white = rig_solid(r, 4, 4, 0xFFFFFFFFu);
        flat(white, D3DTEXF_POINT);
        V102 p = {10, 20, 0, 0.5f, 0.5f};
        ASSERT_EQ(rig_draw(r, 0x102, &p, sizeof p, 1, D3DPT_POINTLIST, 1), D3D_OK);
        std::vector<uint32_t> px = rig_read(r, r->back);
        const int w = 640 * n;
        int lit = 0, outside = 0;
        for (int y = 0; y < 480 * n; y++)
            for (int x = 0; x < w; x++) {
                if (!(px[(size_t)y * w + x] & 0xFFFFFF)) continue;
                lit++;
                outside += x / n != 10 || y / n != 20;
            }
        // At n 3 that is nine device pixels.
        EXPECT_EQ(lit, n * n);
        EXPECT_EQ(outside, 0);
        white->Release();
    }
}

// render_scale_fit gives the largest whole n for which 640n fits the width and 480n fits the
// height, and the cases expect at least 1 and at most 4. 2560 x 1440 gives min(4, 3) = 3, and 1279
// x 960 falls one pixel short of 2. 320 x 240 is below 1x yet gives 1, and 7680 x 4320 would fit 9
// but gives 4.
TEST(RenderScale, FitsTheLargestWholeScale) {
    struct {
        int area_w, area_h, scale;
    } cases[] = {{640, 480, 1},   {1279, 960, 1},  {1920, 1080, 2}, {2560, 1440, 3},
                 {3840, 2160, 4}, {7680, 4320, 4}, {320, 240, 1},   {1920, 1439, 2}};
    for (auto& c : cases)
        EXPECT_EQ(render_scale_fit(c.area_w, c.area_h, 640, 480), c.scale) << c.area_w << "x" << c.area_h;
}
