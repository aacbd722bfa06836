// The 2D layer and the radial blur on the OpenGL device, headless: drawn,
// read back and compared with what the Direct3D 9 blend and stage formulas
// give. Tolerance: 2 of 255 per channel unless a case says otherwise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "effects/layer2d.h"
#include "effects/radial_blur.h"
#include "platform/headless.h"
#include "resources/texture_table.h"

namespace {

constexpr int W = 640, H = 480;

HeadlessDevice headless;
IDirect3DDevice9* device;
IDirect3DSurface9* back;
IDirect3DStateBlock9* defaults;  // the device as created

class Gl : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(headless_open(&headless, W, H));
        device = headless.device;
        back = headless.back;
        device->CreateStateBlock(D3DSBT_ALL, &defaults);
        ASSERT_EQ(layer2d_init(device), 1);
    }
    static void TearDownTestSuite() {
        layer2d_release();
        tex_release_all();
        defaults->Release();
        headless_close(&headless);
    }
    void SetUp() override {
        device->SetRenderTarget(0, back);
        defaults->Apply();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    }

    // A texture whose pixel (x, y) is f(x, y) as 0xAARRGGBB, registered under `name`.
    template <class F>
    static int picture(const char* name, int w, int h, D3DFORMAT format, F f) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked;
        texture->LockRect(0, &locked, nullptr, 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = f(x, y);
        texture->UnlockRect(0);
        return tex_register(device, name, texture);
    }

    static std::vector<uint32_t> screen() {
        std::vector<uint32_t> pixels(W * H);
        EXPECT_EQ(device->ReadSurface(back, pixels.data(), W * 4), D3D_OK);
        return pixels;
    }
};

int channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }
void expect_rgb(uint32_t got, double r, double g, double b, int tolerance, const char* what) {
    EXPECT_NEAR(channel(got, 16), r * 255, tolerance) << what;
    EXPECT_NEAR(channel(got, 8), g * 255, tolerance) << what;
    EXPECT_NEAR(channel(got, 0), b * 255, tolerance) << what;
}

uint32_t pattern(int x, int y) { return 0xFF000000u | ((x * 7 + y) & 0xFF) << 16 | ((x ^ y) & 0xFF) << 8 | (y & 0xFF); }

TEST_F(Gl, OpaquePictureLandsTexelForTexel) {
    int id = picture("pattern.png", W, H, D3DFMT_X8R8G8B8, pattern);
    overlay_draw(device, id, 0, 0, 1, 0);
    auto pixels = screen();
    int wrong = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) wrong += (pixels[y * W + x] & 0xFFFFFF) != (pattern(x, y) & 0xFFFFFF);
    EXPECT_EQ(wrong, 0);

    // A quarter-width offset scrolls the picture left, wrapping around.
    overlay_draw(device, id, 0.25f, 0, 1, 0);
    pixels = screen();
    wrong = 0;
    for (int y = 0; y < H; y += 7)
        for (int x = 0; x < W; x += 5)
            wrong += (pixels[y * W + x] & 0xFFFFFF) != (pattern((x + 160) % W, y) & 0xFFFFFF);
    EXPECT_EQ(wrong, 0);
}

TEST_F(Gl, BlendModesFollowTheFormulas) {
    // Picture: colour (0.8, 0.4, 0.2) with alpha 0.6; background (0.1, 0.2, 0.3).
    int id = picture("blend.png", 64, 64, D3DFMT_A8R8G8B8, [](int, int) { return 0x99CC6633u; });
    const double c[3] = {0xCC / 255.0, 0x66 / 255.0, 0x33 / 255.0}, ta = 0x99 / 255.0;
    const double bg[3] = {0x1A / 255.0, 0x33 / 255.0, 0x4D / 255.0};
    // Additive below 1 takes its alpha from the texture factor alone while
    // stage 0's second alpha argument is the current colour; a normal draw
    // leaves that argument on the factor, and the next additive draw then
    // weighs the picture by the factor twice. That leftover is the show's.
    struct Case {
        float alpha;
        int additive;
        double factor_power;  // additive < 1: how often the factor weighs
    };
    for (Case k : {Case{0.5f, 1, 1}, Case{0.5f, 0, 0}, Case{0.5f, 1, 2}, Case{1.0f, 1, 0}}) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF1A334D, 1.0f, 0);
        overlay_draw(device, id, 0, 0, k.alpha, k.additive);
        uint32_t got = screen()[240 * W + 320];
        double a8 = (int)(k.alpha * 255) / 255.0;
        double out[3];
        for (int i = 0; i < 3; i++) {
            if (!k.additive) out[i] = c[i] * (ta * a8) + bg[i] * (1 - ta * a8);          // SRCALPHA / INVSRCALPHA
            else if (k.alpha < 1) out[i] = c[i] * std::pow(a8, k.factor_power) + bg[i];  // SRCALPHA / ONE
            else out[i] = std::min(1.0, c[i] + bg[i]);                                   // ONE / ONE
        }
        std::string what = std::to_string(k.alpha) + (k.additive ? " additive" : " normal");
        expect_rgb(got, out[0], out[1], out[2], 2, what.c_str());
    }
}

TEST_F(Gl, RadialBlurWithoutZoomPassesTheSourceThrough) {
    int id = picture("source.png", W, H, D3DFMT_X8R8G8B8, pattern);
    radial_blur_draw(device, 0, 0, 0, 0, id, 0);
    auto pixels = screen();
    int worst = 0;
    for (int y = 0; y < H; y += 3)
        for (int x = 0; x < W; x += 3) {
            uint32_t want = pattern(x, y), got = pixels[y * W + x];
            for (int s : {0, 8, 16}) worst = std::max(worst, std::abs(channel(got, s) - channel(want, s)));
        }
    EXPECT_LE(worst, 2);
}

// Brightness along a horizontal line of the screen, after blurring a white
// square of 6 x 6 pixels centred on (dot_x - 0.5, 239.5) on black about `centre_u`.
std::vector<int> blurred_line(int id_base, float centre_u, int dot_x) {
    static int serial;
    char name[32];
    snprintf(name, sizeof name, "dot%d.png", id_base + serial++);
    IDirect3DTexture9* texture = nullptr;
    device->CreateTexture(W, H, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                x >= dot_x - 3 && x <= dot_x + 2 && y >= 237 && y <= 242 ? 0xFFFFFFFFu : 0xFF000000u;
    texture->UnlockRect(0);
    int id = tex_register(device, name, texture);
    radial_blur_draw(device, centre_u, 0, 1.0f, 0, id, 0);
    std::vector<uint32_t> pixels(W * H);
    device->ReadSurface(back, pixels.data(), W * 4);
    std::vector<int> line(W);
    for (int x = 0; x < W; x++) line[x] = channel(pixels[240 * W + x], 8);
    return line;
}

int sum(const std::vector<int>& v, int from, int to) {
    int s = 0;
    for (int x = from; x < to; x++) s += v[x];
    return s;
}

TEST_F(Gl, RadialBlurSpreadsOutwardFromItsCentre) {
    // A dot at the centre stays there and spreads evenly both ways.
    auto line = blurred_line(0, 0, 320);
    EXPECT_GT(line[320], 40);
    EXPECT_NEAR(sum(line, 300, 320), sum(line, 320, 340), 0.05 * sum(line, 300, 340) + 10);

    // A dot 60 pixels right of the centre smears outward (further right),
    // not back toward the centre.
    line = blurred_line(10, 0, 380);
    EXPECT_GT(sum(line, 384, 430), 4 * sum(line, 330, 376) + 10);

    // Centre (0.25, 0) lies three quarters across: a dot there stays put and
    // symmetric; one at the screen's middle smears left, away from it.
    line = blurred_line(20, 0.25f, 480);
    EXPECT_GT(line[480], 40);
    EXPECT_NEAR(sum(line, 460, 480), sum(line, 480, 500), 0.05 * sum(line, 460, 500) + 10);
    line = blurred_line(30, 0.25f, 320);
    EXPECT_GT(sum(line, 250, 316), 4 * sum(line, 324, 400) + 10);
}

}  // namespace
