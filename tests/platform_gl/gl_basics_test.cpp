// Device creation, targets, Clear, Present, read-back, pixel centres,
// orientation and culling.
#include <cstring>
#include <string>
#include <utility>

#include "tests/platform_gl/gl_test.h"

// Red is x and green is y, each kept to its low byte, and blue mixes both as (7x + 13y) & 255. The
// level and context are ignored, so the test can call it again with the same x and y to get each
// expected pixel. For (1, 2) it gives 0xFF000000 | 0x01 << 16 | 0x02 << 8 | 33, which is
// 0xFF010221.
static uint32_t pattern(UINT, UINT x, UINT y, void*) {
    // every texel different, alpha opaque
    return 0xFF000000u | (x & 255) << 16 | (y & 255) << 8 | ((x * 7 + y * 13) & 255);
}

// An odd x + y gives opaque white. An even one gives opaque black plus green x * 16 and blue y *
// 16, which stay in their own bytes while x and y are below 16. For (2, 4) that is 0xFF002040.
// Neighbouring texels always differ strongly in red, so any half-texel shift under linear
// filtering changes the read colours.
static uint32_t checker(UINT, UINT x, UINT y, void*) {
    return ((x + y) & 1) ? 0xFFFFFFFFu : 0xFF000000u | x * 16 << 8 | y * 16;
}

TEST_F(Gl, CreationGivesBackBufferTargetAndModes) {
    D3DSURFACE_DESC d;
    ASSERT_EQ(r->back->GetDesc(&d), D3D_OK);
    EXPECT_EQ(d.Width, 640u);
    EXPECT_EQ(d.Height, 480u);
    EXPECT_EQ(d.Format, D3DFMT_X8R8G8B8);
    // The same object each time, one reference per call.
    IDirect3DSurface9 *a = nullptr, *b = nullptr;
    ASSERT_EQ(dev->GetRenderTarget(0, &a), D3D_OK);
    ASSERT_EQ(dev->GetRenderTarget(0, &b), D3D_OK);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, r->back);
    a->Release();
    b->Release();
    // Only target index 0 exists on this device, so index 1 is refused.
    EXPECT_EQ(dev->GetRenderTarget(1, &a), D3DERR_INVALIDCALL);
    // Headless: one 640x480 mode per back-buffer format.
    for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5}) {
        ASSERT_EQ(r->d3d->GetAdapterModeCount(D3DADAPTER_DEFAULT, f), 1u);
        D3DDISPLAYMODE m;
        ASSERT_EQ(r->d3d->EnumAdapterModes(D3DADAPTER_DEFAULT, f, 0, &m), D3D_OK);
        EXPECT_EQ(m.Width, 640u);
        EXPECT_EQ(m.Height, 480u);
        EXPECT_EQ(m.Format, f);
        // Index 1 lies past the single mode, so it is refused.
        EXPECT_EQ(r->d3d->EnumAdapterModes(D3DADAPTER_DEFAULT, f, 1, &m), D3DERR_INVALIDCALL);
    }
    D3DDISPLAYMODE desk;
    // The desktop mode is queried apart from the per-format list and reports X8R8G8B8.
    EXPECT_EQ(r->d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &desk), D3D_OK);
    EXPECT_EQ(desk.Format, D3DFMT_X8R8G8B8);
}

TEST_F(Gl, ClearAndPresent) {
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), D3D_OK);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Present leaves the back buffer as it was.
    std::vector<uint32_t> px = rig_read(r, r->back);
    ASSERT_EQ(px.size(), 640u * 480u);
    // Index 479 * 640 + 639 = 307199 is the bottom-right pixel, so both ends of the buffer are
    // checked for the clear colour.
    EXPECT_RGB(px[0], 0x336699u);
    EXPECT_RGB(px[479 * 640 + 639], 0x336699u);
}

TEST_F(Gl, ClearKeepsToViewportAndIgnoresWriteStates) {
    dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    D3DVIEWPORT9 vp = {100, 50, 200, 100, 0, 1};
    ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
    // Colour and depth are both cleared inside the viewport only. The quad further down checks the
    // 0.25 depth.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000, 0.25f, 0);
    std::vector<uint32_t> px = rig_read(r, r->back);
    // (100, 50) and (299, 149) are the first and last pixels of the 200 x 100 viewport. The next
    // four reads sit one pixel beyond each edge and must stay black.
    EXPECT_RGB(px[50 * 640 + 100], 0xFF0000u);
    EXPECT_RGB(px[149 * 640 + 299], 0xFF0000u);
    EXPECT_RGB(px[49 * 640 + 100], 0u);
    EXPECT_RGB(px[50 * 640 + 99], 0u);
    EXPECT_RGB(px[150 * 640 + 299], 0u);
    EXPECT_RGB(px[149 * 640 + 300], 0u);
    // The depth inside the viewport is 0.25 although z writes are off: a quad
    // at 0.5 fails LESSEQUAL there and passes outside.
    vp = {0, 0, 640, 480, 0, 1};
    dev->SetViewport(&vp);
    rig_pixel_space(r, 640, 480);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Colour comes from the green texture factor alone, so each pixel's colour shows only whether
    // the depth test passed.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF00FF00);
    // The quad runs from -0.5 to 639.5, so it covers every pixel centre of the screen at depth
    // 0.5.
    rig_quad(r, -0.5f, -0.5f, 639.5f, 479.5f, 0, 0, 1, 1, 0.5f);
    px = rig_read(r, r->back);
    // (200, 100) lies inside the viewport. The stored depth of 0.25 is nearer than 0.5, so the red
    // clear survives there.
    EXPECT_RGB(px[100 * 640 + 200], 0xFF0000u);
    // (10, 10) lies outside the viewport, where this clear left the depth alone, so the green quad
    // draws.
    EXPECT_RGB(px[10 * 640 + 10], 0x00FF00u);
}

// Point and linear filtering must both reproduce the 640 x 480 pattern within TOL at every pixel.
// The half-pixel shift puts each texel centre on a pixel centre, so linear filtering gives the
// whole weight to one texel.
TEST_F(Gl, ScreenSizedTextureLandsTexelForTexel) {
    IDirect3DTexture9* t = rig_texture(r, 640, 480, 1, D3DFMT_A8R8G8B8, pattern);
    ASSERT_NE(t, nullptr);
    rig_pixel_space(r, 640, 480);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetTexture(0, t);
    for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        // Cleared between filters so that pixels left by the point pass cannot hide a failed
        // linear pass.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
        ASSERT_EQ(rig_quad(r, -0.5f, -0.5f, 639.5f, 479.5f), D3D_OK);
        std::vector<uint32_t> px = rig_read(r, r->back);
        int bad = 0;
        for (UINT y = 0; y < 480; y++)
            for (UINT x = 0; x < 640; x++)
                if (rgb_distance(px[y * 640 + x], pattern(0, x, y, nullptr)) > TOL) bad++;
        EXPECT_EQ(bad, 0) << "filter " << filter;
    }
    dev->SetTexture(0, nullptr);
    t->Release();
}

// Setting a 16 x 16 target makes the viewport 16 x 16, and setting the back buffer again makes it
// 640 x 480. In between, the checker must land texel for texel under both filters, compared
// exactly with EXPECT_ARGB.
TEST_F(Gl, SmallTargetPixelCentresAndRowOrder) {
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    IDirect3DSurface9* s = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &s), D3D_OK);
    IDirect3DTexture9* t = rig_texture(r, 16, 16, 1, D3DFMT_A8R8G8B8, checker);
    ASSERT_EQ(dev->SetRenderTarget(0, s), D3D_OK);
    D3DVIEWPORT9 vp;
    dev->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 16u);
    EXPECT_EQ(vp.Height, 16u);
    rig_pixel_space(r, 16, 16);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetTexture(0, t);
    for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
        rig_quad(r, -0.5f, -0.5f, 15.5f, 15.5f);
        // Read from the small surface itself, so the result is 256 words.
        std::vector<uint32_t> px = rig_read(r, s);
        ASSERT_EQ(px.size(), 256u);
        for (UINT y = 0; y < 16; y++)
            for (UINT x = 0; x < 16; x++) EXPECT_ARGB(px[y * 16 + x], checker(0, x, y, nullptr)) << x << "," << y;
    }
    // Edges on whole pixels: 0..8 covers rows and columns 0..7 only.
    dev->SetTexture(0, nullptr);
    // With no texture, lighting off and FVF 0x102 carrying no colour, covered pixels come out
    // white, 0xFFFFFF.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
    // The pixel centre 7.5 lies inside the edge at 8 and 8.5 does not, so exactly an 8 x 8 block
    // lights.
    rig_quad(r, 0, 0, 8, 8);
    std::vector<uint32_t> px = rig_read(r, s);
    for (UINT y = 0; y < 16; y++)
        for (UINT x = 0; x < 16; x++)
            EXPECT_EQ(px[y * 16 + x] & 0xFFFFFF, (x < 8 && y < 8) ? 0xFFFFFFu : 0u) << x << "," << y;
    // Row 0 is the top: a strip drawn at y 0..1 is the first row read.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
    rig_quad(r, 0, 0, 16, 1);
    px = rig_read(r, s);
    EXPECT_EQ(px[0] & 0xFFFFFF, 0xFFFFFFu);
    // Index 15 * 16 is the first pixel of the bottom row, which the strip must not reach.
    EXPECT_EQ(px[15 * 16] & 0xFFFFFF, 0u);
    EXPECT_EQ(dev->SetRenderTarget(0, r->back), D3D_OK);
    dev->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 640u);
    EXPECT_EQ(vp.Height, 480u);
    s->Release();
    t->Release();
    target->Release();
}

// Each cull mode is tried with one clockwise and one counter-clockwise triangle, both drawn white
// on black. A mode removes the triangles of its own winding, so CCW keeps the clockwise one and
// NONE keeps both.
TEST_F(Gl, CullModesUseTheOnScreenWinding) {
    rig_pixel_space(r, 640, 480);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // Clockwise on screen (y down): top-left, top-right, bottom-left.
    V102 cw[3] = {{10, 10, 0.5f, 0, 0}, {60, 10, 0.5f, 0, 0}, {10, 60, 0.5f, 0, 0}};
    // The same shape turned the other way (top-left, bottom-left, top-right) runs
    // counter-clockwise on screen, placed 100 pixels to the right.
    V102 ccw[3] = {{110, 10, 0.5f, 0, 0}, {110, 60, 0.5f, 0, 0}, {160, 10, 0.5f, 0, 0}};
    struct Case {
        DWORD mode;
        bool cw_drawn, ccw_drawn;
    } cases[] = {{D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}, {D3DCULL_NONE, true, true}};
    for (const Case& c : cases) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
        dev->SetRenderState(D3DRS_CULLMODE, c.mode);
        rig_draw(r, 0x102, cw, sizeof(V102), 3, D3DPT_TRIANGLELIST, 1);
        rig_draw(r, 0x102, ccw, sizeof(V102), 3, D3DPT_TRIANGLELIST, 1);
        std::vector<uint32_t> px = rig_read(r, r->back);
        // (20, 20) lies inside the clockwise triangle and (120, 20) inside the other one. Any
        // colour that is not black counts as drawn.
        EXPECT_EQ((px[20 * 640 + 20] & 0xFFFFFF) != 0, c.cw_drawn) << "mode " << c.mode;
        EXPECT_EQ((px[20 * 640 + 120] & 0xFFFFFF) != 0, c.ccw_drawn) << "mode " << c.mode;
    }
}

// A pitch of 100 bytes is below the 2560 that a 640-pixel row needs, so it is refused, and so is a
// null surface.
TEST_F(Gl, ReadSurfaceRejectsBadArguments) {
    std::vector<uint32_t> px(640 * 480);
    EXPECT_EQ(dev->ReadSurface(r->back, px.data(), 100), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->ReadSurface(nullptr, px.data(), 2560), D3DERR_INVALIDCALL);
    // A wider pitch leaves the gap alone.
    std::vector<uint8_t> wide(480 * 2564, 0xAB);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF010203, 1, 0);
    ASSERT_EQ(dev->ReadSurface(r->back, wide.data(), 2564), D3D_OK);
    // Bytes 2560..2563 are row 0's gap and keep 0xAB. Row 1 begins at 2564 with the blue byte
    // 0x03, then the green byte 0x02 of the clear colour 0xFF010203, so memory holds B, G, R, A in
    // that order.
    EXPECT_EQ(wide[2560], 0xAB);
    EXPECT_EQ(wide[2564], 0x03);
    EXPECT_EQ(wide[2565], 0x02);
}

struct KeptSample {
    DrawSample sample;
    std::string what;  // the probe's text lasts only for the call
};

// Probe callback. user is the vector handed to draw_probe_set, and each report is appended with
// its text copied into a std::string.
static void keep_sample(const DrawSample& s, void* user) {
    static_cast<std::vector<KeptSample>*>(user)->push_back({s, s.what});
}

// The probe reports the clear as 640 x 480 pixels with no primitives. It then reports the fan as
// its 32 x 16 covered pixels and two triangles, and the blend set here shows up in the second
// report's text.
TEST_F(Gl, DrawProbeCountsEachDrawAndClear) {
    std::vector<KeptSample> seen;
    ASSERT_TRUE(draw_probe_set(dev, keep_sample, &seen));
    rig_pixel_space(r, 640, 480);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
    rig_quad(r, 10, 20, 42, 36);  // 32 x 16 pixels
    // A null callback stops the reports, so the quad after it adds nothing to seen.
    draw_probe_set(dev, nullptr, nullptr);
    rig_quad(r, 0, 0, 8, 8);  // not seen
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].sample.pixels, 640u * 480u);
    EXPECT_EQ(seen[0].sample.primitives, 0u);
    // rfind at position 0 returns 0 only when the text starts with the given words. This is a
    // prefix test, so whatever follows may vary.
    EXPECT_EQ(seen[0].what.rfind("clear 640x480 colour depth", 0), 0u) << seen[0].what;
    EXPECT_EQ(seen[1].sample.pixels, 32u * 16u);
    EXPECT_EQ(seen[1].sample.primitives, 2u);
    EXPECT_EQ(seen[1].what.rfind("fan fvf 102 640x480 blend sa,1", 0), 0u) << seen[1].what;
    // The test only checks that the timings are not negative, since their size depends on the
    // machine.
    EXPECT_GE(seen[1].sample.ms, 0.0);
    EXPECT_GE(seen[1].sample.cpu_ms, 0.0);
}

// While rehearsing, a clear changes nothing and a draw marks only pixel (0, 0). The 0xFF405060
// clear never shows, and the 64 x 64 quad leaves its other pixels at the first clear colour.
TEST_F(Gl, RehearsalDrawsOnePixelAndClearsNothing) {
    rig_pixel_space(r, 640, 480);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1, 0);
    ASSERT_TRUE(device_rehearse(dev, 1));
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF405060, 1, 0);
    rig_quad(r, 0, 0, 64, 64);  // untextured: white
    device_rehearse(dev, 0);
    // Only (0, 0) took the quad's white. Its right neighbour, its lower neighbour and the far
    // corner keep 0xFF102030.
    EXPECT_EQ(rig_pixel(r, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(rig_pixel(r, 1, 0), 0xFF102030u);
    EXPECT_EQ(rig_pixel(r, 0, 1), 0xFF102030u);
    EXPECT_EQ(rig_pixel(r, 63, 63), 0xFF102030u);
    // Rehearsal is off again, so the same quad fills its whole area.
    rig_quad(r, 0, 0, 64, 64);  // drawn for real again
    EXPECT_EQ(rig_pixel(r, 63, 63), 0xFFFFFFFFu);
}

// Rehearsal in slices: a combination met once is never drawn again, and an
// allowance lets only that many new ones through; the rest wait, unremembered,
// for the next slice.
TEST_F(Gl, RehearsalDrawsEachCombinationOnceWithinItsAllowance) {
    rig_pixel_space(r, 640, 480);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    // The device remembers for its whole life: two blends no other case
    // draws with.
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVDESTALPHA);
    auto plain = [&] { dev->SetRenderState(D3DRS_BLENDOP, 1); };     // add
    auto additive = [&] { dev->SetRenderState(D3DRS_BLENDOP, 5); };  // max
    auto slice = [&] {
        RehearsalSlice s = device_rehearse_slice(dev);
        return std::make_pair(s.drawn, s.left_out);
    };
    // Rehearsal is turned on with room for one new combination in this slice.
    ASSERT_TRUE(device_rehearse(dev, 1));
    ASSERT_TRUE(device_rehearse_allow(dev, 1));
    plain();
    rig_quad(r, 0, 0, 64, 64);
    additive();
    rig_quad(r, 0, 0, 64, 64);  // new, but over the allowance
    // The add blend is new and within the allowance, so it is drawn and remembered. The max blend
    // is new but past the allowance, so it is left out and stays unremembered.
    EXPECT_EQ(slice(), std::make_pair(1, 1));

    // With a fresh allowance of one, the max blend, still new, now gets in: one drawn, none left
    // out.
    device_rehearse_allow(dev, 1);
    plain();
    rig_quad(r, 0, 0, 64, 64);  // met before: nothing at all
    additive();
    rig_quad(r, 0, 0, 64, 64);
    EXPECT_EQ(slice(), std::make_pair(1, 0));
    device_rehearse(dev, 0);

    // Both met now: a rehearsal of either leaves the picture alone.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1, 0);
    device_rehearse(dev, 1);
    plain();
    rig_quad(r, 0, 0, 64, 64);
    additive();
    rig_quad(r, 0, 0, 64, 64);
    // With both combinations met, the slice counts neither as drawn nor as left out.
    EXPECT_EQ(slice(), std::make_pair(0, 0));
    device_rehearse(dev, 0);
    // (0, 0) is the pixel a rehearsal draw would mark, so finding the clear colour there shows
    // nothing was drawn.
    EXPECT_EQ(rig_pixel(r, 0, 0), 0xFF102030u);
}

#include "platform/gl_internal.h"

// gl_letterbox fits a 640 x 480 picture into a dw x dh drawable at the largest 4:3 size, centred
// with bars on the spare axis. 1920 x 1080 is limited by height to 1440 x 1080, which leaves (1920
// - 1440) / 2 = 240 on each side. 640 x 800 leaves (800 - 480) / 2 = 160 above. 1280 x 960 fills
// the drawable, and a 1 x 1 drawable still gives a 1 x 1 rectangle.
TEST(GlPresent, LetterboxKeepsTheShapeCentred) {
    struct Case {
        int dw, dh, x, y, w, h;
    } cases[] = {
        {640, 480, 0, 0, 640, 480},   {1920, 1080, 240, 0, 1440, 1080}, {800, 480, 80, 0, 640, 480},
        {640, 800, 0, 160, 640, 480}, {1280, 960, 0, 0, 1280, 960},     {1, 1, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        int x, y, w, h;
        gl_letterbox(c.dw, c.dh, 640, 480, &x, &y, &w, &h);
        EXPECT_EQ(x, c.x) << c.dw << "x" << c.dh;
        EXPECT_EQ(y, c.y) << c.dw << "x" << c.dh;
        EXPECT_EQ(w, c.w) << c.dw << "x" << c.dh;
        EXPECT_EQ(h, c.h) << c.dw << "x" << c.dh;
    }
}
