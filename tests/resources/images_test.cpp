// Image decoding into 32-bit B, G, R, A pixels, and the two texture creation
// variants on the recording device.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/d3dx.h"
#include "platform/d3dx_image.h"
#include "platform/recording_device.h"
#include "tests/resources/image_fixtures.h"

namespace {

// Decodes on construction and frees in the destructor; ok holds image_decode's result. px
// addresses pixel (x, y) in the 4-byte-a-pixel buffer.
struct Decoded {
    DecodedImage image{};
    int ok = 0;
    Decoded(const Bytes& b) { ok = image_decode(b.data(), b.size(), &image); }
    ~Decoded() { image_free(&image); }
    const uint8_t* px(uint32_t x, uint32_t y) const { return image.pixels + 4 * ((size_t)y * image.width + x); }
};

// 16-bit samples are divided by 257 and rounded, so 0xFFFF becomes 255 and 0x8080 becomes 128.
// Other depths scale by 255 over the largest value and truncate; 7 at depth 4 gives 7 * 255 / 15 =
// 119.
uint8_t to8(uint16_t v, int depth) {
    if (depth == 16) return (uint8_t)std::floor(v / 257.0 + 0.5);
    return (uint8_t)(v * 255 / ((1 << depth) - 1));
}

// One PNG case: the file's samples and the B, G, R, A it must decode to.
struct PngCase {
    const char* name;
    uint32_t w, h;
    int colour_type, depth;
    bool interlaced;
    std::vector<uint16_t> samples;
    PngPalette palette;
    std::vector<uint16_t> trns_key;
};

// A reference decoder that turns a case's samples into B, G, R, A bytes. has_alpha is set by an
// alpha channel, a tRNS key or palette alphas.
std::vector<uint8_t> expected_bgra(const PngCase& c, int* has_alpha) {
    std::vector<uint8_t> out;
    size_t n = (size_t)c.w * c.h;
    int ch = c.colour_type == PNG_COLOR_TYPE_GRAY         ? 1
             : c.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
             : c.colour_type == PNG_COLOR_TYPE_RGB        ? 3
             : c.colour_type == PNG_COLOR_TYPE_RGBA       ? 4
                                                          : 1;
    *has_alpha = (c.colour_type & PNG_COLOR_MASK_ALPHA) || !c.trns_key.empty() || !c.palette.alpha.empty();
    for (size_t i = 0; i < n; i++) {
        const uint16_t* s = &c.samples[i * ch];
        uint8_t r, g, b, a = 255;
        if (c.colour_type == PNG_COLOR_TYPE_PALETTE) {
            r = c.palette.rgb[3 * s[0]];
            g = c.palette.rgb[3 * s[0] + 1];
            b = c.palette.rgb[3 * s[0] + 2];
            // Palette indices beyond the alpha list stay opaque at 255.
            if (s[0] < c.palette.alpha.size()) a = c.palette.alpha[s[0]];
        } else if (ch <= 2) {
            r = g = b = to8(s[0], c.depth);
            if (ch == 2) a = to8(s[1], c.depth);
            else if (!c.trns_key.empty() && s[0] == c.trns_key[0]) a = 0;
        } else {
            r = to8(s[0], c.depth);
            g = to8(s[1], c.depth);
            b = to8(s[2], c.depth);
            if (ch == 4) a = to8(s[3], c.depth);
            else if (!c.trns_key.empty() && s[0] == c.trns_key[0] && s[1] == c.trns_key[1] && s[2] == c.trns_key[2])
                a = 0;
        }
        // Bytes are appended in B, G, R, A order, the layout image_decode is held to.
        out.insert(out.end(), {b, g, r, a});
    }
    return out;
}

// Samples of n pixels x ch channels, a spread of values over the depth's range.
std::vector<uint16_t> ramp(size_t n, int ch, int depth) {
    uint32_t max = (1u << depth) - 1;
    std::vector<uint16_t> s(n * ch);
    // Each sample is a scrambled function of its position, reduced modulo max + 1 so it stays
    // within the depth's range.
    for (size_t i = 0; i < s.size(); i++) s[i] = (uint16_t)((i * 2654435761u >> 7) % (max + 1));
    return s;
}

// Each case is built with png_make, decoded, and compared byte for byte with expected_bgra. Widths
// such as 11 at 1 bit leave partly filled row bytes, and the odd interlaced sizes 13 x 11 and 9 x
// 7 leave some passes short or empty.
TEST(ImageDecode, EveryPngColourTypeDecodesToTheExpectedPixels) {
    const int G = PNG_COLOR_TYPE_GRAY, GA = PNG_COLOR_TYPE_GRAY_ALPHA, P = PNG_COLOR_TYPE_PALETTE,
              RGB = PNG_COLOR_TYPE_RGB, RGBA = PNG_COLOR_TYPE_RGBA;
    PngPalette pal3{{255, 0, 0, 0, 255, 0, 10, 20, 30}, {}};
    PngPalette pal3_trns{{255, 0, 0, 0, 255, 0, 10, 20, 30}, {255, 128}};
    std::vector<PngCase> cases = {
        {"grey 1-bit", 11, 3, G, 1, false, ramp(33, 1, 1), {}, {}},
        {"grey 2-bit", 5, 4, G, 2, false, ramp(20, 1, 2), {}, {}},
        {"grey 4-bit", 7, 2, G, 4, false, ramp(14, 1, 4), {}, {}},
        {"grey 8-bit", 6, 5, G, 8, false, ramp(30, 1, 8), {}, {}},
        {"grey 16-bit",
         4,
         4,
         G,
         16,
         false,
         {0, 0x8080, 0xFFFF, 0x1234, 0x00FF, 0x0180, 0xFEFF, 0x7F7F, 1, 2, 3, 4, 5, 6, 7, 0xABCD},
         {},
         {}},
        {"grey + tRNS", 4, 2, G, 8, false, {0, 85, 170, 255, 85, 85, 1, 2}, {}, {85}},
        {"grey + alpha 8-bit", 5, 3, GA, 8, false, ramp(15, 2, 8), {}, {}},
        {"grey + alpha 16-bit", 3, 3, GA, 16, false, ramp(9, 2, 16), {}, {}},
        {"palette 2-bit", 6, 2, P, 2, false, {0, 1, 2, 2, 1, 0, 1, 1, 0, 0, 2, 2}, pal3, {}},
        {"palette 8-bit + tRNS", 3, 2, P, 8, false, {0, 1, 2, 2, 1, 0}, pal3_trns, {}},
        {"RGB 8-bit", 5, 4, RGB, 8, false, ramp(20, 3, 8), {}, {}},
        {"RGB 16-bit", 3, 3, RGB, 16, false, ramp(9, 3, 16), {}, {}},
        {"RGB + tRNS", 2, 2, RGB, 8, false, {1, 2, 3, 4, 5, 6, 1, 2, 3, 1, 2, 4}, {}, {1, 2, 3}},
        {"RGBA 8-bit", 5, 3, RGBA, 8, false, ramp(15, 4, 8), {}, {}},
        {"RGBA 16-bit", 3, 4, RGBA, 16, false, ramp(12, 4, 16), {}, {}},
        {"RGBA 8-bit interlaced", 13, 11, RGBA, 8, true, ramp(143, 4, 8), {}, {}},
        {"grey 4-bit interlaced", 9, 7, G, 4, true, ramp(63, 1, 4), {}, {}},
    };
    for (const PngCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = png_make(c.w, c.h, c.colour_type, c.depth, c.interlaced, c.samples,
                              c.colour_type == P ? &c.palette : nullptr, c.trns_key);
        Decoded d(file);
        ASSERT_TRUE(d.ok);
        int has_alpha;
        std::vector<uint8_t> want = expected_bgra(c, &has_alpha);
        EXPECT_EQ(d.image.width, c.w);
        EXPECT_EQ(d.image.height, c.h);
        EXPECT_EQ(d.image.has_alpha, has_alpha);
        // The comparison is exact: PNG decoding allows no tolerance.
        EXPECT_EQ(0, memcmp(d.image.pixels, want.data(), want.size()));
    }
}

// Flat 8 x 8 blocks survive JPEG almost exactly, so the decoded pixels can be
// held against the source with a small tolerance (colour conversion rounding).
TEST(ImageDecode, JpegBaselineProgressiveAndGreyMatchTheirSource) {
    const uint32_t w = 32, h = 24;
    const uint8_t colours[6][3] = {{255, 0, 0},     {0, 255, 0},  {0, 0, 255},
                                   {255, 255, 255}, {20, 40, 60}, {200, 150, 100}};
    std::vector<uint8_t> rgb(w * h * 3), grey(w * h);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            // Block (bx, by) takes colour (bx + 4 * by) mod 6, so neighbouring 8 x 8 blocks
            // differ. The grey value for the same block is (bx * 60 + by * 25) mod 256.
            const uint8_t* c = colours[(x / 8 + y / 8 * 4) % 6];
            memcpy(&rgb[(y * w + x) * 3], c, 3);
            grey[y * w + x] = (uint8_t)((x / 8 * 60 + y / 8 * 25) % 256);
        }
    struct {
        const char* name;
        bool grey, progressive;
    } cases[] = {{"baseline RGB", false, false},
                 {"progressive RGB", false, true},
                 {"baseline grey", true, false},
                 {"progressive grey", true, true}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // quality is left at its default of 100.
        Decoded d(jpeg_make(w, h, c.grey ? grey : rgb, c.grey, c.progressive));
        ASSERT_TRUE(d.ok);
        ASSERT_EQ(d.image.width, w);
        ASSERT_EQ(d.image.height, h);
        EXPECT_EQ(d.image.has_alpha, 0);
        int worst = 0;
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++) {
                const uint8_t* p = d.px(x, y);
                uint8_t r = c.grey ? grey[y * w + x] : rgb[(y * w + x) * 3];
                uint8_t g = c.grey ? r : rgb[(y * w + x) * 3 + 1];
                uint8_t b = c.grey ? r : rgb[(y * w + x) * 3 + 2];
                worst = std::max({worst, std::abs(p[0] - b), std::abs(p[1] - g), std::abs(p[2] - r)});
                EXPECT_EQ(p[3], 255);
            }
        // The worst channel error over all pixels may be at most 3.
        EXPECT_LE(worst, 3);
    }
}

// Every case must fail, leave pixels null and set a non-empty image_failure. The size limits in
// the message are 4096 a side and 8388608 pixels, which is 4096 x 2048.
TEST(ImageDecode, CorruptTruncatedAndOversizedFilesFail) {
    Bytes png = png_pattern(40, 30, true);
    Bytes jpeg = jpeg_pattern(40, 30);
    Bytes progressive = jpeg_make(16, 16, std::vector<uint8_t>(16 * 16 * 3, 77), false, true);
    auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + (std::ptrdiff_t)n); };
    // XOR with 0x55 changes one byte without recomputing any checksum. At 18 that byte is inside
    // the IHDR width field, so the IHDR CRC no longer matches.
    auto flip = [](Bytes b, size_t at) {
        b[at] ^= 0x55;
        return b;
    };
    auto png_sized = [&](uint32_t w, uint32_t h) {
        Bytes b = png;
        png_set_declared_size(b, w, h);
        return b;
    };
    auto jpeg_sized = [&](uint16_t w, uint16_t h) {
        Bytes b = jpeg;
        jpeg_set_declared_size(b, w, h);
        return b;
    };

    struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
        {"GIF", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}},
        {"PNG signature only", cut(png, 8)},
        {"PNG cut inside IHDR", cut(png, 20)},
        {"PNG cut in the pixel data", cut(png, png.size() / 2)},
        {"PNG missing its last byte", cut(png, png.size() - 1)},
        {"PNG with a damaged data byte", flip(png, png.size() / 2)},
        {"PNG with a damaged IHDR", flip(png, 18)},
        {"PNG declaring 100000 x 100000", png_sized(100000, 100000)},
        {"PNG declaring 16384 x 16384", png_sized(16384, 16384)},
        {"PNG declaring 16384 x 4096", png_sized(16384, 4096)},
        {"PNG declaring 4097 x 1", png_sized(4097, 1)},
        {"PNG declaring 4096 x 2049 (over the pixel budget)", png_sized(4096, 2049)},
        {"JPEG declaring 4097 x 16", jpeg_sized(4097, 16)},
        {"PNG declaring 0 x 30", png_sized(0, 30)},
        {"JPEG markers only", cut(jpeg, 2)},
        {"JPEG cut in the header", cut(jpeg, 100)},
        {"JPEG cut in the entropy data", cut(jpeg, jpeg.size() * 2 / 3)},
        {"progressive JPEG cut short", cut(progressive, progressive.size() - 40)},
        {"JPEG declaring 65000 x 65000", jpeg_sized(65000, 65000)},
        {"JPEG declaring 0 x 30", jpeg_sized(0, 30)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d(c.bytes);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.image.pixels, nullptr);
        EXPECT_NE(image_failure()[0], '\0');
    }

    // Oversized pictures are refused from their header, and say so; at the
    // budget the header passes and only the (missing) data fails.
    Decoded huge(png_sized(16384, 4096));
    // 16384 x 4096 breaks the side limit, and the message names the declared size and both limits.
    EXPECT_STREQ(image_failure(),
                 "declares 16384 x 4096 pixels; pictures here are at most 4096 a side and 8388608 pixels in all");
    // 4096 x 2048 is exactly 8388608 pixels, so the header passes and only the 40 x 30 data behind
    // it fails.
    Decoded at_budget(png_sized(4096, 2048));
    EXPECT_FALSE(at_budget.ok);
    EXPECT_EQ(std::string(image_failure()).find("declares"), std::string::npos) << image_failure();
    Decoded fine(png);
    EXPECT_TRUE(fine.ok);
    // A successful decode clears the failure text to empty.
    EXPECT_STREQ(image_failure(), "");
}

TEST(ImageResample, ShrinkingAveragesInsteadOfSkippingPixels) {
    // A one-pixel checkerboard halved: a point sampler keeps black or white,
    // a proper filter gives the mean everywhere.
    const uint32_t w = 64, h = 48;
    std::vector<uint8_t> src(w * h * 4);
    for (uint32_t i = 0; i < w * h; i++) {
        // Pixel values alternate with the parity of x + y, 255 or 0 in all four channels.
        uint8_t v = ((i % w + i / w) % 2) ? 255 : 0;
        memset(&src[i * 4], v, 4);
    }
    uint8_t* half = image_resample(src.data(), w, h, w / 2, h / 2);
    ASSERT_NE(half, nullptr);
    // (The outermost ring leans towards the repeated edge pixel.)
    for (uint32_t y = 1; y + 1 < h / 2; y++)
        for (uint32_t x = 1; x + 1 < w / 2; x++)
            for (int c = 0; c < 4; c++) ASSERT_NEAR(half[(y * (w / 2) + x) * 4 + c], 128, 1) << x << ", " << y;
    free(half);

    // Enlarging two pixels (black, white) to 8: ends keep their colour, the
    // middle rises monotonically.
    uint8_t two[8] = {0, 0, 0, 255, 255, 255, 255, 255};
    uint8_t* wide = image_resample(two, 2, 1, 8, 1);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(wide[7 * 4], 255);
    // Only channel 0 is checked: 0 at the left end, 255 at the right, never falling in between.
    for (int x = 1; x < 8; x++) EXPECT_GE(wide[x * 4], wide[(x - 1) * 4]);
    free(wide);
}

TEST(ImageMips, HalvingKeepsEveryPixelAndReachesOneByOne) {
    // Levels run down to 1 x 1 along the longer side. 256 gives 9 levels, 8 x 2 gives 8, 4, 2, 1,
    // and 640 halves 9 times to 1, giving 10.
    EXPECT_EQ(image_full_levels(256, 256), 9u);
    EXPECT_EQ(image_full_levels(8, 2), 4u);
    EXPECT_EQ(image_full_levels(640, 480), 10u);
    EXPECT_EQ(image_full_levels(1, 1), 1u);

    // 3 x 1 of grey 0, 30, 90: halving folds the odd column in (mean 40).
    uint8_t row[12] = {0, 0, 0, 0, 30, 30, 30, 30, 90, 90, 90, 90}, out[4];
    image_half(row, 3, 1, out);
    // (0 + 30 + 90) / 3 = 40.
    EXPECT_EQ(out[0], 40);
    // 2 x 2 rounds to nearest.
    uint8_t block[16] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    image_half(block, 2, 2, out);
    // The four values 0, 1, 1, 1 average 0.75, which rounds to 1.
    EXPECT_EQ(out[0], 1);
}

// ---------------------------------------------------------------- textures

struct TextureCreation : ::testing::Test {
    // Each test gets a new recording device; TearDown requires every object released and none
    // released too often.
    RecordingDevice* device = recording_device_create();
    void TearDown() override {
        EXPECT_EQ(device->live_objects(), 0);
        EXPECT_EQ(device->over_releases, 0);
        device->Release();
    }
    const RecCall* find(RecOp op, size_t nth = 0) {
        for (const RecCall& c : device->calls)
            if (c.op == op && nth-- == 0) return &c;
        return nullptr;
    }
    // Copies a mip level row by row using Pitch, and hands back its size through w and h.
    std::vector<uint8_t> level(IDirect3DTexture9* t, UINT level, UINT* w, UINT* h) {
        D3DSURFACE_DESC desc;
        EXPECT_EQ(t->GetLevelDesc(level, &desc), D3D_OK);
        *w = desc.Width;
        *h = desc.Height;
        D3DLOCKED_RECT r;
        EXPECT_EQ(t->LockRect(level, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<uint8_t> px((size_t)desc.Width * desc.Height * 4);
        for (UINT y = 0; y < desc.Height; y++)
            memcpy(&px[(size_t)y * desc.Width * 4], (uint8_t*)r.pBits + (size_t)y * r.Pitch, desc.Width * 4);
        t->UnlockRect(level);
        return px;
    }
};

// A 10 x 4 PNG gives a managed A8R8G8B8 texture of 4 levels. Its top level equals the decoded
// pixels, and each lower level equals image_half of the one above.
TEST_F(TextureCreation, DefaultVariantKeepsTheSizeWithAFullBoxFilteredChain) {
    Bytes file = png_pattern(10, 4, true);
    Decoded d(file);
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(device, file.data(), (UINT)file.size(), &t), D3D_OK);
    ASSERT_NE(t, nullptr);
    const RecCall* create = find(REC_CreateTexture);
    ASSERT_NE(create, nullptr);
    // width, height, levels, usage, format, pool
    EXPECT_EQ(create->a[0], 10u);
    EXPECT_EQ(create->a[1], 4u);
    EXPECT_EQ(create->a[2], 4u);  // 10x4, 5x2, 2x1, 1x1
    EXPECT_EQ(create->a[4], (uint32_t)D3DFMT_A8R8G8B8);
    EXPECT_EQ(create->a[5], (uint32_t)D3DPOOL_MANAGED);

    UINT w, h;
    std::vector<uint8_t> top = level(t, 0, &w, &h);
    EXPECT_EQ(0, memcmp(top.data(), d.image.pixels, top.size()));
    // Each level is the 2 x 2 box of the one above it, down to 1 x 1.
    std::vector<uint8_t> above = top;
    UINT aw = w, ah = h;
    for (UINT l = 1; l < 4; l++) {
        std::vector<uint8_t> px = level(t, l, &w, &h);
        // Halving floors at 1, so the chain runs 10 x 4, 5 x 2, 2 x 1, 1 x 1.
        EXPECT_EQ(w, std::max(1u, aw / 2));
        EXPECT_EQ(h, std::max(1u, ah / 2));
        std::vector<uint8_t> want(px.size());
        image_half(above.data(), aw, ah, want.data());
        EXPECT_EQ(px, want) << "level " << l;
        above = px;
        aw = w;
        ah = h;
    }
    EXPECT_EQ(w, 1u);
    EXPECT_EQ(h, 1u);
    t->Release();
}

TEST_F(TextureCreation, ScreenVariantIsExactly640By480WithOneLevel) {
    // A flat 100 x 50 JPEG asked for at 640 x 480 with one level becomes an X8R8G8B8 texture in
    // the default pool. The JPEG has no alpha, so the format is X8R8G8B8.
    Bytes file = jpeg_make(100, 50, std::vector<uint8_t>(100 * 50 * 3, 0x80), false, false);
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(
        D3DXCreateTextureFromFileInMemoryEx(device, file.data(), (UINT)file.size(), 640, 480, 1, 0, D3DFMT_UNKNOWN,
                                            D3DPOOL_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &t),
        D3D_OK);
    const RecCall* create = find(REC_CreateTexture);
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->a[0], 640u);
    EXPECT_EQ(create->a[1], 480u);
    EXPECT_EQ(create->a[2], 1u);
    EXPECT_EQ(create->a[4], (uint32_t)D3DFMT_X8R8G8B8);
    EXPECT_EQ(create->a[5], (uint32_t)D3DPOOL_DEFAULT);
    EXPECT_EQ(t->GetLevelCount(), 1u);
    UINT w, h;
    std::vector<uint8_t> px = level(t, 0, &w, &h);
    ASSERT_EQ(w, 640u);
    ASSERT_EQ(h, 480u);
    // A flat picture stays flat when stretched; X reads 255.
    for (size_t i = 0; i < px.size(); i += 4) {
        // Only the first byte and the X byte are checked; the first must stay within 2 of 0x80.
        ASSERT_NEAR(px[i], 0x80, 2) << "pixel " << i / 4;
        ASSERT_EQ(px[i + 3], 255) << "pixel " << i / 4;
    }
    t->Release();
}

TEST_F(TextureCreation, ColourKeyMakesMatchingPixelsTransparent) {
    // Opaque black and red; keying black gives an alpha texture.
    Bytes file = png_make(2, 1, PNG_COLOR_TYPE_RGB, 8, false, {0, 0, 0, 255, 0, 0});
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, file.data(), (UINT)file.size(), D3DX_DEFAULT, D3DX_DEFAULT, 1,
                                                  0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                                  0xFF000000, nullptr, nullptr, &t),
              D3D_OK);
    EXPECT_EQ(find(REC_CreateTexture)->a[4], (uint32_t)D3DFMT_A8R8G8B8);
    UINT w, h;
    EXPECT_EQ(level(t, 0, &w, &h), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 255, 255}));
    t->Release();
}

TEST_F(TextureCreation, FailuresCreateNothingAndLeakNothing) {
    Bytes junk = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // t starts non-null so that the failure must actively clear it.
    IDirect3DTexture9* t = (IDirect3DTexture9*)&junk;  // must come back null
    // A negative HRESULT means failure.
    EXPECT_LT(D3DXCreateTextureFromFileInMemory(device, junk.data(), (UINT)junk.size(), &t), 0);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(find(REC_CreateTexture), nullptr);

    // A device that cannot lock: the texture made for the image is released.
    Bytes file = png_pattern(8, 8, false);
    // inject returns the result of each recorded call; here only LockRect fails, after the texture
    // was already created.
    device->inject = [](const RecCall& c) { return c.op == REC_LockRect ? E_FAIL : D3D_OK; };
    EXPECT_LT(D3DXCreateTextureFromFileInMemory(device, file.data(), (UINT)file.size(), &t), 0);
    EXPECT_EQ(t, nullptr);
    const RecCall* create = find(REC_CreateTexture);
    ASSERT_NE(create, nullptr);
    // The texture made before the failed lock must have been released to 0.
    EXPECT_EQ(device->refcount(create->object), 0);

    // A device that cannot create.
    device->inject = [](const RecCall& c) { return c.op == REC_CreateTexture ? E_OUTOFMEMORY : D3D_OK; };
    // The device's error comes back unchanged, and no texture is returned.
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device, file.data(), (UINT)file.size(), &t), E_OUTOFMEMORY);
    EXPECT_EQ(t, nullptr);
}

}  // namespace
