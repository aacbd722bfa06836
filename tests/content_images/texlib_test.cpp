// The texture kit's promises that generated content leans on: tileable noise
// meets itself, blurs stop exactly at their reach, text layout agrees with
// what is drawn, and files come out the same every time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "tools/texlib/texlib.h"

namespace {

// Mean |difference| between columns a and b of a mask.
double column_diff(const TlMask& m, int a, int b) {
    double s = 0;
    for (int y = 0; y < m.h; ++y) s += std::fabs(tl_mask_get(m, a, y) - tl_mask_get(m, b, y));
    return s / m.h;
}

TEST(Texlib, WrappedNoiseMeetsItselfAndPlainNoiseDoesNot) {
    // Across the wrap edge a tileable mask changes no more than between
    // neighbours inside; the same noise without wrap has a visible cliff.
    for (uint32_t seed : {1u, 7u, 99u}) {
        TlMask tiled = tl_fbm_mask(128, 64, 4, seed, 5, true);
        TlMask plain = tl_fbm_mask(128, 64, 4.5f, seed, 5, false);
        double inner_max = 0;
        for (int x = 0; x + 1 < 128; ++x) inner_max = std::max(inner_max, column_diff(tiled, x, x + 1));
        EXPECT_LE(column_diff(tiled, 127, 0), inner_max) << seed;
        double plain_inner = 0;
        for (int x = 0; x + 1 < 128; ++x) plain_inner = std::max(plain_inner, column_diff(plain, x, x + 1));
        EXPECT_GT(column_diff(plain, 127, 0), 2 * plain_inner) << seed;
    }
}

TEST(Texlib, BlurKeepsEnergyAndStopsAtItsReach) {
    // One lit pixel: after a blur of sigma 2 (reach 3 sigma = 6), pixels
    // further than 6 away on either axis are exactly 0, and the sum is kept.
    // With wrap, the same blur next to an edge continues on the other side.
    TlMask m = tl_mask(32, 32, 0.0f);
    m.v[16 * 32 + 16] = 1.0f;
    tl_blur_mask(m, 2, 2, false);
    double sum = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            float v = tl_mask_get(m, x, y);
            sum += v;
            if (std::abs(x - 16) > 6 || std::abs(y - 16) > 6) {
                ASSERT_EQ(v, 0.0f) << x << "," << y;
            }
        }
    EXPECT_NEAR(sum, 1.0, 1e-4);

    TlMask w = tl_mask(32, 32, 0.0f);
    w.v[16 * 32 + 0] = 1.0f;
    tl_blur_mask(w, 2, 2, true);
    EXPECT_GT(tl_mask_get(w, 31, 16), 0.0f);
    EXPECT_FLOAT_EQ(tl_mask_get(w, 31, 16), tl_mask_get(w, 1, 16));
}

TEST(Texlib, TextMeasureMatchesWhatIsDrawn) {
    TlFont* font = tl_font_open(tl_font_default_path());
    ASSERT_NE(font, nullptr) << "no house font installed";
    TlTextStyle st;
    st.size_x = st.size_y = 40;
    TlTextBox box;
    ASSERT_TRUE(tl_text_measure(font, "zub 2003", st, &box));
    TlMask m = tl_mask(400, 100, 0.0f);
    ASSERT_TRUE(tl_text_draw(font, m, "zub 2003", 20.25f, 70.5f, st));
    int x0 = 400, x1 = -1, y0 = 100, y1 = -1;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 400; ++x)
            if (tl_mask_get(m, x, y) > 0) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    // Measured bounds are whole bitmap boxes: the ink lies within them.
    EXPECT_GE(x0, static_cast<int>(std::floor(20.25f + box.ink_x0)));
    EXPECT_LE(x1 + 1, static_cast<int>(std::ceil(20.25f + box.ink_x1)) + 1);
    EXPECT_GE(y0, static_cast<int>(std::floor(70.5f + box.ink_y0)));
    EXPECT_LE(y1 + 1, static_cast<int>(std::ceil(70.5f + box.ink_y1)) + 1);

    // Tracking adds its share of the em between letters, not after the last.
    TlTextStyle tracked = st;
    tracked.tracking = 0.25f;
    TlTextBox wide;
    ASSERT_TRUE(tl_text_measure(font, "zub 2003", tracked, &wide));
    EXPECT_NEAR(wide.advance - box.advance, 7 * 0.25f * 40, 0.01f);

    // Broken UTF-8 is drawn as replacement glyphs, never read past its end.
    const char bad[] = {'a', '\xE2', '\x82', '\0'};
    EXPECT_TRUE(tl_text_measure(font, bad, st, &box));
    EXPECT_EQ(tl_text_measure(nullptr, "a", st, &box), 0);
    tl_font_close(font);
    EXPECT_EQ(tl_font_open("/nonexistent/font.ttf"), nullptr);
}

TEST(Texlib, FilesRoundTripAndRepeat) {
    TlImage img = tl_image(37, 21, TlColor{0.1f, 0.5f, 0.9f, 0.5f});
    tl_disc(img, 18, 10, 6, 2, tl_rgb(1, 0.6f, 0.1f), TL_OVER, false);
    std::string dir = std::filesystem::temp_directory_path() / ("texlib-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string png = dir + "/a.png";
    ASSERT_TRUE(tl_write_png(png.c_str(), img, 4));
    TlImage back;
    ASSERT_TRUE(tl_read_png(png.c_str(), back));
    std::vector<uint8_t> a, b;
    tl_to_bytes(img, 4, a);
    tl_to_bytes(back, 4, b);
    EXPECT_EQ(a, b);

    std::vector<uint8_t> j1, j2;
    ASSERT_TRUE(tl_encode_jpeg(img, 95, j1));
    ASSERT_TRUE(tl_encode_jpeg(img, 95, j2));
    EXPECT_EQ(j1, j2);
    TlImage dec;
    ASSERT_TRUE(tl_decode_jpeg(j1.data(), j1.size(), dec));
    EXPECT_EQ(dec.w, 37);
    EXPECT_EQ(dec.h, 21);
    // A truncated or foreign file is a failure, not a crash.
    EXPECT_EQ(tl_decode_jpeg(j1.data(), 40, dec), 0);
    EXPECT_EQ(tl_decode_jpeg(a.data(), a.size(), dec), 0);
    EXPECT_EQ(tl_write_png((dir + "/missing/x.png").c_str(), img, 4), 0);
    std::filesystem::remove_all(dir);
}

}  // namespace
