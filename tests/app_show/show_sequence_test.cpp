// One frame of every section on the recording device, with the real
// content: which targets and textures the draws go to, in which order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/show.h"
#include "app/timeline.h"
#include "app/warmup.h"
#include "assets/asset.h"
#include "audio/sound_stream.h"
#include "effects/layer2d.h"
#include "platform/recording_device.h"
#include "resources/texture_table.h"

namespace {

RecordingDevice* device;

class Sections : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        asset_set_root(getenv("TREVALON_DATA_DIR"));
        sound_use_silent_output(1);
        device = recording_device_create();
        testing::internal::CaptureStdout();  // the loaders' messages
        show_startup(device, nullptr, 0.0f, 0);
        show_load_all();  // up front, so no frame's calls include loading
        testing::internal::GetCapturedStdout();
        timeline_reset();
    }
    static void TearDownTestSuite() {
        show_shutdown();
        device->Release();
        asset_set_root("");
    }

    // What one frame at show time t does: "target:<texture>" for every
    // render-target switch and "draw:<texture on stage 0>" for every draw,
    // runs of the same event folded.
    static std::vector<std::string> frame(float t) {
        std::vector<std::string> events;
        auto add = [&](const std::string& e) {
            if (events.empty() || events.back() != e) events.push_back(e);
        };
        // Seen as the calls are made, so a draw is named by the texture on
        // stage 0 at that moment (state blocks' applies included). What the
        // sections do comes after BeginScene.
        bool drawing = false;
        auto watch = [&](const RecCall& c) -> HRESULT {
            if (c.op == REC_BeginScene) drawing = true;
            if (c.recording || !drawing) return D3D_OK;
            if (c.op == REC_SetRenderTarget) add("target:" + surface_name(c.object));
            if (c.op == REC_DrawPrimitive || c.op == REC_DrawIndexedPrimitive)
                add("draw:" + texture_name(device->texture(0)));
            return D3D_OK;
        };
        device->inject = watch;
        device->clear_log();
        frame_draw_at(device, t, 1.0f / 30);
        device->inject = nullptr;
        return events;
    }
    static std::string texture_name(const void* texture) {
        for (int id = 0; id < tex_count(); id++)
            if (tex_get(id) == texture) return texture_table.entries[id].name;
        return texture ? "?" : "none";
    }
    static std::string surface_name(const void* surface) {
        if (surface == show.screen_surface) return "rendertexture.jpg";
        if (surface == show.small_surface) return "rendertexture2.jpg";
        if (surface == back_surface) return "back";
        if (surface == layer2d.blur_surfaces[0]) return "blur0";
        if (surface == layer2d.blur_surfaces[1]) return "blur1";
        return "?";
    }
    // `want` appears in `events` in this order (other events may come between).
    static void expect_in_order(const std::vector<std::string>& events, const std::vector<std::string>& want) {
        size_t at = 0;
        for (const std::string& e : events)
            if (at < want.size() && e == want[at]) at++;
        std::string all;
        for (const std::string& e : events) all += e + " ";
        EXPECT_EQ(at, want.size()) << "missing " << (at < want.size() ? want[at] : "") << " in: " << all;
    }
    static int count(const std::vector<std::string>& events, const std::string& e) {
        int n = 0;
        for (const auto& x : events) n += x == e;
        return n;
    }
};

TEST_F(Sections, EverySectionDrawsItsPictures) {
    EXPECT_TRUE(frame(0.1f).empty());  // part 0: the cleared screen only
    expect_in_order(frame(0.5f), {"draw:zub_is_back_again_1.png"});
    expect_in_order(frame(3.5f), {"draw:zub_is_back_again_3.png"});
    expect_in_order(frame(7.7f), {"draw:zub_is_back_again_3.png", "draw:at_the_jamboree_2003_1.png"});
    expect_in_order(frame(11.0f), {"draw:zub_is_back_again_3.png", "draw:at_the_jamboree_2003_3.png"});
    expect_in_order(frame(19.0f), {"draw:z_u_b_in_your_face_2.png", "draw:dilldall.png", "draw:dilldall2.png"});

    // The first frame of part 53: the scene and the code particles into the
    // screen target, through the blur (four passes) onto the back buffer,
    // the first credits on top.
    auto blurred = frame(42.811f);
    expect_in_order(blurred, {"target:rendertexture.jpg", "draw:code-0.jpg", "target:back", "target:blur0",
                              "draw:rendertexture.jpg", "target:blur1", "target:blur0", "target:blur1", "target:back",
                              "draw:radialblur_rtt_dill1.jpg", "draw:cred_0.png"});
    bool zoom = false, credits_opaque = false;
    for (const RecCall& c : device->calls) {
        if (c.op == REC_SetTransform && c.a[0] == D3DTS_TEXTURE0 && std::abs(c.matrix._11 - 0.96875f) < 1e-4f)
            zoom = true;  // the nearer copy of pass 0: 1 - 0.5 / 16 (the blur is just under 0.5)
        if (c.op == REC_SetRenderState && c.a[0] == D3DRS_TEXTUREFACTOR && c.a[1] == 0xFFFFFFFFu) credits_opaque = true;
    }
    EXPECT_TRUE(zoom);
    EXPECT_TRUE(credits_opaque);  // alpha 1.5 is drawn as 1

    // Part 54: the pixel flash through the 16 x 16 target, twice, additive.
    auto flash = frame(44.6f);
    expect_in_order(flash, {"draw:circle_particle.jpg", "target:rendertexture2.jpg", "draw:code-0.jpg", "target:back",
                            "draw:rendertexture2.jpg"});

    expect_in_order(frame(85.6f), {"draw:refmap2.jpg", "draw:mad_props_0.png"});
    auto words = frame(108.1f);
    expect_in_order(words, {"draw:eatyrcode.png", "draw:piss_the_fuck_off_5.png"});
    EXPECT_EQ(count(words, "draw:code-1.jpg"), 0);  // the swarms wait for 109.5 s
    expect_in_order(frame(110.0f),
                    {"draw:eatyrcode.png", "draw:code-0.jpg", "draw:code-1.jpg", "draw:piss_the_fuck_off_10.png"});
    expect_in_order(frame(126.0f), {"draw:skjerm_rom/skjerm_tom.jpg", "draw:dilldall.png", "draw:dilldall2.png",
                                    "draw:zovad_uzezuduzav_1.png"});
    expect_in_order(frame(132.3f), {"draw:circle_particle.jpg", "draw:z_u_b_in_your_face_1.png"});
    expect_in_order(frame(160.0f),
                    {"draw:circle_particle.jpg", "draw:black.png", "target:rendertexture.jpg",
                     "draw:fysikkfjall/refmap.jpg", "target:back", "draw:rendertexture.jpg", "draw:metaballs.png"});
    expect_in_order(frame(175.0f), {"draw:black.png"});
    expect_in_order(frame(186.0f), {"draw:black.png"});
    EXPECT_TRUE(frame(191.0f).empty());
}

// The tunnel wraps its texture around and along the wall and darkens it with
// distance; what the texture adds is how much of that light it lets through.
// Each point of the drawn grid samples the texture at its coordinates, and
// its light is weighed by its brightness, against a white wall's: a small
// spot on black let through under a tenth, and nearly nothing in the frames
// where the wall slid over its black corners.
TEST_F(Sections, TunnelWallsCarryLight) {
    IDirect3DTexture9* texture = tex_get(tex_load(device, "circle_particle.jpg", 0));
    ASSERT_NE(texture, nullptr);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
    ASSERT_TRUE(desc.Format == D3DFMT_X8R8G8B8 || desc.Format == D3DFMT_A8R8G8B8);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    auto texel_light = [&](float u, float v) {
        int x = (int)((u - std::floor(u)) * desc.Width) % (int)desc.Width;
        int y = (int)((v - std::floor(v)) * desc.Height) % (int)desc.Height;
        const uint8_t* p = static_cast<const uint8_t*>(locked.pBits) + (size_t)y * locked.Pitch + (size_t)x * 4;
        return (0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]) / 255;  // blue, green, red in memory
    };
    double sum = 0, darkest = 1;
    int frames = 0;
    timeline_reset();  // the part only moves forward
    for (float t = 128.5f; t < 143.0f; t += 1.0f) {
        frame(t);
        const RecCall* grid = nullptr;
        for (const RecCall& c : device->calls)
            if (c.op == REC_DrawIndexedPrimitive && !grid) grid = &c;
        ASSERT_NE(grid, nullptr) << t;
        ASSERT_EQ(grid->vertices.size() % 24, 0u);  // position, colour, u, v
        double lit = 0, white = 0;
        for (size_t at = 0; at < grid->vertices.size(); at += 24) {
            uint32_t colour;
            float u, v;
            memcpy(&colour, &grid->vertices[at + 12], 4);
            memcpy(&u, &grid->vertices[at + 16], 4);
            memcpy(&v, &grid->vertices[at + 20], 4);
            double k = (colour & 0xFF) / 255.0;
            lit += k * texel_light(u, v);
            white += k;
        }
        double share = white > 0 ? lit / white : 0;
        sum += share;
        darkest = std::min(darkest, share);
        frames++;
    }
    texture->UnlockRect(0);
    EXPECT_GE(sum / frames, 0.2) << "the tunnel's walls on average";
    EXPECT_GE(darkest, 0.1) << "the tunnel's darkest moment";
}

// Start-up leaves the pictures, the video and the scenes for later: a frame
// loads what its part draws with if it has not come yet, and no more; the
// slices between frames load the rest, then decode the video up to the frame
// before the screen room's first, so the room begins by decoding one frame.
TEST(Loading, FramesLoadWhatTheirPartNeedsAndSlicesTheRest) {
    asset_set_root(getenv("TREVALON_DATA_DIR"));
    sound_use_silent_output(1);
    RecordingDevice* rec = recording_device_create();
    testing::internal::CaptureStdout();
    show_startup(rec, nullptr, 0.0f, 0);
    timeline_reset();
    EXPECT_TRUE(show_loaded(0));
    frame_draw_at(rec, 0.5f, 1.0f / 30);
    EXPECT_TRUE(show_loaded(current_part));
    EXPECT_EQ(show.video, nullptr);
    EXPECT_EQ(show.scenes[SCENE_FYSIKKFJALL], nullptr);
    frame_draw_at(rec, 19.0f, 1.0f / 30);  // the abstract scene
    EXPECT_TRUE(show_loaded(SYNC_COUNT));
    for (Scene* scene : show.scenes) EXPECT_NE(scene, nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("kom seg hit i hvertfall"), std::string::npos);

    timeline_reset();
    for (int i = 0; i < 200; i++) warmup_step(rec, 50.0);
    ASSERT_NE(show.video, nullptr);
    const float room = sync_times[91];  // the screen room's first part begins
    const float period = show.video->frame_count / show.video->fps;
    EXPECT_EQ(show.video->current, (int)(std::fmod(room, period) * show.video->fps) - 1);
    show_shutdown();
    rec->Release();
    asset_set_root("");
}

}  // namespace
