// The 2D layer, the warp grid and the radial blur: what they ask of the
// device (recording device) and the grid arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/layer2d.h"
#include "effects/radial_blur.h"
#include "effects/warp_grid.h"
#include "platform/crt_rand.h"
#include "platform/recording_device.h"
#include "resources/texture_table.h"

namespace {

class Layer : public ::testing::Test {
  protected:
    void SetUp() override {
        device = recording_device_create();
        ASSERT_EQ(layer2d_init(device), 1);
        IDirect3DTexture9* texture = nullptr;
        device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
        picture = tex_register(device, "picture.png", texture);
        device->clear_log();
    }
    void TearDown() override {
        layer2d_release();
        tex_release_all();
        device->Release();
    }
    // The last value set for a render state in the log, or -1.
    long last_state(D3DRENDERSTATETYPE state) const {
        long value = -1;
        for (const RecCall& c : device->calls)
            if (c.op == REC_SetRenderState && c.a[0] == (uint32_t)state) value = c.a[1];
        return value;
    }
    int count(RecOp op) const {
        int n = 0;
        for (const RecCall& c : device->calls) n += c.op == op;
        return n;
    }
    RecordingDevice* device = nullptr;
    int picture = -1;
};

// layer2d_init registers the two blur targets just before SetUp registers the picture, so with the
// picture last the targets hold ids tex_count()-3 and tex_count()-2.
TEST_F(Layer, RegistersTheBlurTargets) {
    EXPECT_EQ(layer2d.blur_ids[0], tex_count() - 3);
    // Loading a registered name returns its existing id, so both targets can be found by name
    // instead of being loaded a second time.
    EXPECT_EQ(tex_load(device, "radialblur_rtt_dill0.jpg", 0), layer2d.blur_ids[0]);
    EXPECT_EQ(tex_load(device, "radialblur_rtt_dill1.jpg", 0), layer2d.blur_ids[1]);
}

TEST_F(Layer, OverlayBlendModes) {
    // Only an alpha of exactly 0 records nothing; the -0.5 case below still draws, with its alpha
    // clamped to 0.
    overlay_draw(device, picture, 0, 0, 0.0f, 0);
    EXPECT_TRUE(device->calls.empty());  // alpha 0: not even the state block

    struct Case {
        float alpha;
        int additive;
        long factor, src, dst;
    };
    // The factor's top byte is the clamped alpha truncated to 0..255: 0.5 gives 127 (0x7F), 2.0
    // gives 0xFF and -0.5 gives 0. Additive mode at 0.5 zeroes the colour bytes and blends
    // SRCALPHA/ONE. At alpha 1 it switches to ONE/ONE and sets no factor, so last_state returns
    // -1.
    const Case cases[] = {
        {0.5f, 0, 0x7FFFFFFF, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
        {2.0f, 0, 0xFFFFFFFF, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
        {-0.5f, 0, 0x00FFFFFF, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
        {0.5f, 1, 0x7F000000, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
        {1.0f, 1, -1, D3DBLEND_ONE, D3DBLEND_ONE},
    };
    for (const Case& c : cases) {
        device->clear_log();
        overlay_draw(device, picture, 0.25f, 0, c.alpha, c.additive);
        EXPECT_EQ(last_state(D3DRS_TEXTUREFACTOR), c.factor) << c.alpha << " " << c.additive;
        EXPECT_EQ(last_state(D3DRS_SRCBLEND), c.src);
        EXPECT_EQ(last_state(D3DRS_DESTBLEND), c.dst);
        EXPECT_EQ(last_state(D3DRS_ALPHABLENDENABLE), TRUE);
        EXPECT_EQ(count(REC_DrawPrimitive), 1);
        // Every draw begins by applying the state block before it sets anything else.
        ASSERT_EQ(device->calls.front().op, REC_Apply);
        // The scroll argument, 0.25 here, lands in element _31 of the texture-stage-0 transform.
        for (const RecCall& call : device->calls)
            if (call.op == REC_SetTransform && call.a[0] == D3DTS_TEXTURE0) {
                EXPECT_EQ(call.matrix._31, 0.25f);
            }
    }
}

TEST_F(Layer, OverlayFadeWindow) {
    struct Case {
        float time;
        int draws;
        long factor;
    };
    // The window starts at 10 and lasts 2. At 9.9 and at 12 nothing draws, so the end is
    // exclusive. The factor falls from full at 10 to 0x7F at 11, halfway through.
    for (Case c : {Case{9.9f, 0, -1}, Case{10.0f, 1, 0xFFFFFFFF}, Case{11.0f, 1, 0x7FFFFFFF}, Case{12.0f, 0, -1}}) {
        device->clear_log();
        overlay_fade(device, picture, c.time, 10.0f, 2.0f);
        EXPECT_EQ(count(REC_DrawPrimitive), c.draws) << c.time;
        EXPECT_EQ(last_state(D3DRS_TEXTUREFACTOR), c.factor) << c.time;
    }
    device->clear_log();
    // A zero duration records nothing, even at the start time.
    overlay_fade(device, picture, 10.0f, 10.0f, 0.0f);
    EXPECT_TRUE(device->calls.empty());
}

TEST(WarpGrid, ResetRippleJitter) {
    // Static storage keeps these two large arrays off the stack.
    static WarpVertex grid[WARP_POINTS], before[WARP_POINTS];
    // Reset spreads u and v from 0 at the first point to 1 at the last, and makes every colour
    // opaque white.
    warp_grid_reset(grid, 0, 0);
    EXPECT_FLOAT_EQ(grid[WARP_POINTS - 1].u, 1.0f);
    EXPECT_FLOAT_EQ(grid[WARP_POINTS - 1].v, 1.0f);
    EXPECT_EQ(grid[0].colour, 0xFFFFFFFFu);

    // Frequency 7: nothing moves at pi/7 screen widths or more, nor the centre.
    std::copy(grid, grid + WARP_POINTS, before);
    warp_grid_ripple(grid, 0, 0, 7, 0.5f);
    int moved = 0;
    // The grid is 61 rows by 81 columns, 8 pixels apart on a 640 by 480 screen. dx and dy are
    // offsets from the centre (320, 240) in screen widths. For example, column 45 of row 30 gives
    // dx = 40/640 = 0.0625, and 0.0625 * 7 = 0.44 < pi, so that point moves.
    for (int r = 0; r < 61; r++)
        for (int c = 0; c < 81; c++) {
            int i = 81 * r + c;
            float dx = (8 * c - 320) / 640.0f, dy = (8 * r - 240) / 640.0f;
            bool inside = std::sqrt(dx * dx + dy * dy) * 7 < 3.1415927f;
            if (!inside || (dx == 0 && dy == 0)) {
                EXPECT_EQ(grid[i].u, before[i].u);
                EXPECT_EQ(grid[i].v, before[i].v);
            } else {
                moved++;
            }
        }
    EXPECT_GT(moved, 0);

    // Jitter 0 changes nothing but takes two values per point.
    std::copy(grid, grid + WARP_POINTS, before);
    crt_srand(5);
    warp_grid_jitter(grid, 0);
    int next = crt_rand();
    crt_srand(5);
    // Jitter draws two values for each of the 81 * 61 = 4941 points, which makes 9882 draws before
    // the value that jitter left next.
    for (int i = 0; i < 9882; i++) crt_rand();
    EXPECT_EQ(crt_rand(), next);
    for (int i = 0; i < WARP_POINTS; i++) EXPECT_EQ(grid[i].u, before[i].u);

    // Skipping jitters moves the sequence exactly as jittering does, from
    // any point of it, whatever the count.
    for (unsigned seed : {1u, 5u, 0xFFFFFFFFu})
        for (long count : {0L, 1L, 3L, 1300L}) {
            crt_srand(seed);
            for (long k = 0; k < count; k++) warp_grid_jitter(grid, 0.1f);
            unsigned jittered = crt_rand_state();
            crt_srand(seed);
            warp_grid_jitter_skip(count);
            EXPECT_EQ(crt_rand_state(), jittered) << seed << ", " << count;
        }
}

TEST(WarpGrid, TunnelWithTheIdentityCamera) {
    static WarpVertex grid[WARP_POINTS];
    dot_plane_init();
    // Zeroing first lets the centre check below tell "left untouched" (u still 0) from "written".
    warp_grid_zero(grid);
    Mat4 camera;
    mat4_identity(&camera);
    warp_grid_tunnel(grid, &camera);
    // From the axis every hit lies behind the eye (t < 0): the brightness is
    // s = 1.06 - |1.3 t + 0.5| with t = -5 / |ray.xy|.
    for (int r = 0; r < 61; r++)
        for (int c = 0; c < 81; c++) {
            const WarpVertex& g = grid[81 * r + c];
            // The distance is in grid units from the centre point, column 40 of row 30.
            float len = std::hypot((float)(c - 40), (float)(30 - r));
            if (len == 0.0f) {
                // The ray along the axis meets no wall: dark, coordinates untouched.
                EXPECT_EQ(g.colour, 0u);
                EXPECT_EQ(g.u, 0.0f);
                continue;
            }
            float t = -5.0f / len;
            ASSERT_LT(t, 0.0f);
            EXPECT_FALSE(std::isnan(g.u) || std::isnan(g.v));
            EXPECT_EQ(g.colour >> 24, 0u);
        }
    // Row 18, column 45: ray (5, 12), |xy| = 13, t = -5/13, s = 1.06 -> k = 255.
    EXPECT_EQ(grid[81 * 18 + 45].colour, 0x00FEFEFEu);
}

TEST_F(Layer, RadialBlurPassOrder) {
    IDirect3DSurface9* before = nullptr;
    // GetRenderTarget adds a reference to the surface, which is why both surfaces are released at
    // the end.
    device->GetRenderTarget(0, &before);
    device->clear_log();
    radial_blur_draw(device, 0, 0, 0.5f, 0, picture, 0);
    std::vector<const void*> targets, stage0;
    for (const RecCall& c : device->calls) {
        if (c.op == REC_SetRenderTarget) targets.push_back(c.object);
        if (c.op == REC_SetTexture && c.a[0] == 0) stage0.push_back(c.object);
    }
    const void* t0 = layer2d.blur_surfaces[0];
    const void* t1 = layer2d.blur_surfaces[1];
    // The passes alternate between targets 0 and 1 twice, and then the render target that was
    // current before the call is restored.
    EXPECT_EQ(targets, (std::vector<const void*>{t0, t1, t0, t1, before}));
    ASSERT_FALSE(stage0.empty());
    EXPECT_EQ(stage0.back(), (const void*)layer2d.blur_targets[1]);  // the final copy reads target 1
    // Nine draws are expected across the four target passes and the final copy.
    EXPECT_EQ(count(REC_DrawPrimitive), 9);
    IDirect3DSurface9* after = nullptr;
    device->GetRenderTarget(0, &after);
    EXPECT_EQ(after, before);
    after->Release();
    before->Release();
}

}  // namespace
