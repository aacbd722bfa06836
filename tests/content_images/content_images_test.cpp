// The start-up pictures as the generator writes them. The generator runs twice
// into fresh folders (byte-identical output); every file of the first run is
// decoded here with libpng / libjpeg and checked against what the show needs.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>
// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

#include "app/osd_font.h"
#include "assets/asset.h"
#include "platform/recording_device.h"
#include "resources/texture_table.h"

namespace {

namespace fs = std::filesystem;

enum Kind { SOLID, OVERLAY, ADDITIVE_TEXT, SPRITE, TILE, BACKGROUND };

struct Expect {
    const char* name;
    int screen;  // the flag start-up passes to tex_load
    Kind kind;
    bool tiles;  // wraps without a seam
};

// The start-up list, in loading order.
const Expect PICTURES[] = {
    {"white.png", 0, SOLID, false},
    {"black.png", 0, SOLID, false},
    {"zub_is_back_again_0.png", 0, OVERLAY, false},
    {"zub_is_back_again_1.png", 0, OVERLAY, false},
    {"zub_is_back_again_2.png", 0, OVERLAY, false},
    {"zub_is_back_again_3.png", 0, OVERLAY, false},
    {"at_the_jamboree_2003_0.png", 0, ADDITIVE_TEXT, false},
    {"at_the_jamboree_2003_1.png", 0, ADDITIVE_TEXT, false},
    {"at_the_jamboree_2003_2.png", 0, ADDITIVE_TEXT, false},
    {"at_the_jamboree_2003_3.png", 0, ADDITIVE_TEXT, false},
    {"back_once_again_0.png", 1, OVERLAY, false},
    {"back_once_again_1.png", 1, OVERLAY, false},
    {"back_once_again_2.png", 1, OVERLAY, false},
    {"z_u_b_in_your_face_0.png", 1, OVERLAY, false},
    {"z_u_b_in_your_face_1.png", 1, OVERLAY, false},
    {"z_u_b_in_your_face_2.png", 1, OVERLAY, false},
    {"z_u_b_in_your_face_3.png", 1, OVERLAY, false},
    {"zovad_uzezuduzav_0.png", 1, OVERLAY, false},
    {"zovad_uzezuduzav_1.png", 1, OVERLAY, false},
    {"zovad_uzezuduzav_2.png", 1, OVERLAY, false},
    {"zovad_uzezuduzav_3.png", 1, OVERLAY, false},
    {"were_back.png", 1, OVERLAY, false},
    {"cred_0.png", 1, OVERLAY, false},
    {"cred_1.png", 1, OVERLAY, false},
    {"cred_2.png", 1, OVERLAY, false},
    {"cred_3.png", 1, OVERLAY, false},
    {"mad_props_0.png", 1, OVERLAY, false},
    {"mad_props_1.png", 1, OVERLAY, false},
    {"mad_props_2.png", 1, OVERLAY, false},
    {"mad_props_3.png", 1, OVERLAY, false},
    {"not_qor_0.png", 1, OVERLAY, false},
    {"not_qor_1.png", 1, OVERLAY, false},
    {"not_qor_2.png", 1, OVERLAY, false},
    {"not_qor_3.png", 1, OVERLAY, false},
    {"piss_the_fuck_off_0.png", 1, OVERLAY, false},
    {"piss_the_fuck_off_1.png", 1, OVERLAY, false},
    {"piss_the_fuck_off_2.png", 1, OVERLAY, false},
    {"piss_the_fuck_off_3.png", 1, OVERLAY, false},
    {"piss_the_fuck_off_4.png", 1, OVERLAY, false},
    {"piss_the_fuck_off_5.png", 1, OVERLAY, false},
    {"piss_the_fuck_off_6.png", 1, OVERLAY, false},
    {"piss_the_fuck_off_7.png", 1, OVERLAY, false},
    {"piss_the_fuck_off_8.png", 1, OVERLAY, false},
    {"piss_the_fuck_off_9.png", 1, OVERLAY, false},
    {"piss_the_fuck_off_10.png", 1, OVERLAY, false},
    {"hardcore.png", 1, OVERLAY, false},
    {"eatyrcode.png", 1, BACKGROUND, false},
    {"circle_particle.jpg", 0, SPRITE, true},  // also the tunnel's texture
    {"fysikkfjall/refmap.jpg", 0, TILE, true},
    {"refmap2.jpg", 0, TILE, true},
    {"code-0.jpg", 0, SPRITE, false},
    {"code-1.jpg", 0, SPRITE, false},
    {"overlaytest.jpg", 0, TILE, true},
    {"dilldall.png", 0, TILE, true},
    {"dilldall2.png", 0, TILE, true},
    {"metaballs.png", 1, OVERLAY, false},
};

// Decoded picture: RGBA bytes (JPEG gets alpha 255); has_alpha when the file
// carries an alpha channel.
struct Pic {
    int w = 0, h = 0;
    bool has_alpha = false;
    bool jpeg = false;
    std::vector<uint8_t> px;
    const uint8_t* at(int x, int y) const { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
    int lum(int x, int y) const {
        const uint8_t* p = at(x, y);
        return (p[0] * 3 + p[1] * 6 + p[2]) / 10;
    }
};

std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool decode_png(const fs::path& path, Pic& out) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    out.has_alpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    img.format = PNG_FORMAT_RGBA;
    out.w = static_cast<int>(img.width);
    out.h = static_cast<int>(img.height);
    out.px.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, out.px.data(), 0, nullptr)) {
        png_image_free(&img);
        return false;
    }
    return true;
}

struct JpegErr {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void jpeg_fail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErr*>(c->err)->jump, 1); }

bool decode_jpeg(const fs::path& path, Pic& out) {
    std::vector<uint8_t> file = read_bytes(path);
    if (file.empty()) return false;
    jpeg_decompress_struct cinfo;
    JpegErr err;
    std::vector<uint8_t> rgb;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_fail;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out.w = static_cast<int>(cinfo.output_width);
    out.h = static_cast<int>(cinfo.output_height);
    rgb.resize(static_cast<size_t>(out.w) * out.h * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &rgb[static_cast<size_t>(cinfo.output_scanline) * out.w * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    out.jpeg = true;
    out.px.resize(static_cast<size_t>(out.w) * out.h * 4);
    for (size_t i = 0; i < static_cast<size_t>(out.w) * out.h; ++i) {
        std::memcpy(&out.px[i * 4], &rgb[i * 3], 3);
        out.px[i * 4 + 3] = 255;
    }
    return true;
}

// Runs the generator into <new folder>/data, where the asset store looks;
// returns the new folder, or "" on failure.
std::string run_generator() {
    char pattern[] = "/tmp/trevalon-images-XXXXXX";
    if (!mkdtemp(pattern)) return "";
    std::string data = std::string(pattern) + "/data";
    pid_t pid = fork();
    if (pid == 0) {
        // Quiet child: its one line of timing is not the test's output.
        if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
        execl(TREVALON_IMAGES_EXE, TREVALON_IMAGES_EXE, data.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
    return pattern;
}

// Mean absolute difference across each line between neighbours (k, k + 1)
// and across the wrap edge (last, first); columns, or rows when `rows`.
void seam_profile(const Pic& p, bool rows, std::vector<double>& inner, double& wrap) {
    const int n = rows ? p.h : p.w, len = rows ? p.w : p.h;
    const int ch = p.has_alpha ? 4 : 3;
    auto diff = [&](int a, int b) {
        long sum = 0;
        for (int i = 0; i < len; ++i) {
            const uint8_t* pa = rows ? p.at(i, a) : p.at(a, i);
            const uint8_t* pb = rows ? p.at(i, b) : p.at(b, i);
            for (int c = 0; c < ch; ++c) sum += std::abs(pa[c] - pb[c]);
        }
        return static_cast<double>(sum) / (static_cast<double>(len) * ch);
    };
    inner.clear();
    for (int k = 0; k + 1 < n; ++k) inner.push_back(diff(k, k + 1));
    wrap = diff(n - 1, 0);
}

// The wrap edge may be no rougher than the smoothest interior line. A JPEG's
// wrap edge is always an 8 x 8 block edge, so there it is held against the
// interior block edges, which carry the same quantisation step.
::testing::AssertionResult seamless(const Pic& p, const std::string& name) {
    for (int rows = 0; rows < 2; ++rows) {
        std::vector<double> inner;
        double wrap = 0;
        seam_profile(p, rows != 0, inner, wrap);
        double lowest = 1e9;
        for (size_t k = 0; k < inner.size(); ++k)
            if (!p.jpeg || (k + 1) % 8 == 0) lowest = std::min(lowest, inner[k]);
        if (wrap > lowest)
            return ::testing::AssertionFailure() << name << (rows ? " rows" : " columns") << ": wrap edge " << wrap
                                                 << " above the smoothest interior line " << lowest;
    }
    return ::testing::AssertionSuccess();
}

bool power_of_two(int v) { return v > 0 && (v & (v - 1)) == 0; }

struct Generated : ::testing::Test {
    static std::string first, second;
    static std::map<std::string, Pic> pics;

    static void SetUpTestSuite() {
        first = run_generator();
        second = run_generator();
        if (first.empty()) return;
        for (const Expect& e : PICTURES) {
            Pic p;
            fs::path path = fs::path(first) / "data" / e.name;
            bool ok = std::string(e.name).ends_with(".jpg") ? decode_jpeg(path, p) : decode_png(path, p);
            if (ok) pics[e.name] = std::move(p);
        }
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        if (!first.empty()) fs::remove_all(first, ec);
        if (!second.empty()) fs::remove_all(second, ec);
        pics.clear();
    }
    void SetUp() override { ASSERT_FALSE(first.empty()) << "the generator failed"; }
};

std::string Generated::first, Generated::second;
std::map<std::string, Pic> Generated::pics;

TEST(SeamCheck, CatchesAPictureThatDoesNotWrap) {
    // A left-to-right ramp: smooth inside, a cliff from its last column back
    // to its first. Rolled by half, the same ramp's cliff moves inside.
    Pic ramp;
    ramp.w = 64;
    ramp.h = 8;
    ramp.px.resize(64 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = &ramp.px[(static_cast<size_t>(y) * 64 + x) * 4];
            p[0] = p[1] = p[2] = static_cast<uint8_t>(x * 4);
            p[3] = 255;
        }
    EXPECT_FALSE(seamless(ramp, "ramp"));
    Pic bars = ramp;  // constant along x: every column line is 0, the wrap too
    for (size_t i = 0; i < bars.px.size(); i += 4) bars.px[i] = bars.px[i + 1] = bars.px[i + 2] = 90;
    EXPECT_TRUE(seamless(bars, "flat"));
}

TEST_F(Generated, EveryNameExistsWithItsSize) {
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(first) / "data"))
        if (entry.is_regular_file()) ++files;
    EXPECT_EQ(files, std::size(PICTURES) + 1) << "the folder holds exactly the start-up pictures and the font";
    for (const Expect& e : PICTURES) {
        auto it = pics.find(e.name);
        ASSERT_NE(it, pics.end()) << e.name << " is missing or does not decode";
        const Pic& p = it->second;
        if (e.screen) {
            EXPECT_EQ(p.w, 640) << e.name;
            EXPECT_EQ(p.h, 480) << e.name;
        } else {
            // Kept-size pictures get mipmaps: powers of two.
            EXPECT_TRUE(power_of_two(p.w) && power_of_two(p.h)) << e.name << " " << p.w << "x" << p.h;
        }
    }
}

TEST_F(Generated, SolidsAreSolid) {
    for (const char* name : {"white.png", "black.png"}) {
        const Pic& p = pics.at(name);
        uint8_t v = std::string(name) == "white.png" ? 255 : 0;
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                const uint8_t* c = p.at(x, y);
                ASSERT_TRUE(c[0] == v && c[1] == v && c[2] == v && c[3] == 255) << name;
            }
    }
}

// Light on black: a black frame all round (the additive draw adds nothing
// there, and the tunnel wraps the sprite edge to edge), and something bright.
// Text is mostly black; a soft sprite may glow over much of its square.
// JPEG may leave a level or two of noise on black.
TEST_F(Generated, AdditivePicturesAreLightOnBlack) {
    for (const Expect& e : PICTURES) {
        if (e.kind != ADDITIVE_TEXT && e.kind != SPRITE) continue;
        const Pic& p = pics.at(e.name);
        const int black = p.jpeg ? 3 : 0;
        const int frame = 6;
        size_t dark = 0;
        int brightest = 0;
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                const uint8_t* c = p.at(x, y);
                int m = std::max({c[0], c[1], c[2]});
                bool edge = x < frame || y < frame || x >= p.w - frame || y >= p.h - frame;
                if (edge) {
                    ASSERT_LE(m, black) << e.name << " at " << x << "," << y;
                }
                if (m <= black) ++dark;
                brightest = std::max(brightest, p.lum(x, y));
            }
        if (e.kind == ADDITIVE_TEXT) {
            EXPECT_GE(dark, p.px.size() / 4 / 2) << e.name << ": less than half of it is black";
        }
        EXPECT_GE(brightest, 220) << e.name << ": nothing bright";
    }
    // The sliding overlays are added at half strength over whole scenes:
    // mostly dark, with some light.
    for (const char* name : {"dilldall.png", "dilldall2.png"}) {
        const Pic& p = pics.at(name);
        std::vector<int> l;
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) l.push_back(p.lum(x, y));
        std::nth_element(l.begin(), l.begin() + l.size() / 2, l.end());
        EXPECT_LE(l[l.size() / 2], 24) << name << ": median too bright for an additive overlay";
        EXPECT_GE(*std::max_element(l.begin(), l.end()), 120) << name;
    }
}

// Normal-blend text: alpha 0 around the text (the whole border, and at least
// 40 % of the frame), 255 on the letters, and the letters are light.
TEST_F(Generated, OverlaysHaveRealAlpha) {
    for (const Expect& e : PICTURES) {
        if (e.kind != OVERLAY) continue;
        const Pic& p = pics.at(e.name);
        ASSERT_TRUE(p.has_alpha) << e.name;
        const int border = 6;
        size_t clear = 0, letters = 0, dim_letters = 0;
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                int a = p.at(x, y)[3];
                bool edge = x < border || y < border || x >= p.w - border || y >= p.h - border;
                if (edge) {
                    ASSERT_EQ(a, 0) << e.name << " at " << x << "," << y;
                }
                if (a == 0) ++clear;
                if (a == 255) {
                    ++letters;
                    if (p.lum(x, y) < 150) ++dim_letters;
                }
            }
        EXPECT_GE(clear, static_cast<size_t>(p.w) * p.h * 2 / 5) << e.name << ": alpha 0 on less than 40 %";
        EXPECT_GT(letters, 0u) << e.name << ": no opaque letters";
        EXPECT_EQ(dim_letters, 0u) << e.name << ": opaque pixels that are not light type";
    }
}

// Legibility band: the share of the frame covered by letters lies between
// 0.3 % (a short word still reads) and 35 % (not a filled frame). Letters are
// the opaque pixels of an overlay, the near-white ones of additive text.
TEST_F(Generated, TextCoverageIsInBand) {
    for (const Expect& e : PICTURES) {
        if (e.kind != OVERLAY && e.kind != ADDITIVE_TEXT) continue;
        const Pic& p = pics.at(e.name);
        size_t letters = 0;
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x)
                if (e.kind == OVERLAY ? p.at(x, y)[3] == 255 : p.lum(x, y) >= 200) ++letters;
        double share = static_cast<double>(letters) / (static_cast<double>(p.w) * p.h);
        EXPECT_GE(share, 0.003) << e.name;
        EXPECT_LE(share, 0.35) << e.name;
    }
}

// A full, opaque background with exactly one bright line.
TEST_F(Generated, CodeBackgroundIsOpaqueWithOneBrightLine) {
    const Pic& p = pics.at("eatyrcode.png");
    int first_bright = -1, last_bright = -1;
    for (int y = 0; y < p.h; ++y) {
        int row_max = 0;
        for (int x = 0; x < p.w; ++x) {
            ASSERT_EQ(p.at(x, y)[3], 255);
            row_max = std::max(row_max, p.lum(x, y));
        }
        if (row_max >= 235) {
            if (first_bright < 0) first_bright = y;
            last_bright = y;
        }
    }
    ASSERT_GE(first_bright, 0) << "no bright line";
    EXPECT_LE(last_bright - first_bright, 40) << "bright rows spread over more than one line";
}

TEST_F(Generated, WrappingPicturesHaveNoSeam) {
    for (const Expect& e : PICTURES)
        if (e.tiles) {
            EXPECT_TRUE(seamless(pics.at(e.name), e.name));
        }
}

// The on-screen display's font: every printable letter inked inside its own
// cell and nowhere else, in white, the space empty and the bar cell solid.
TEST_F(Generated, DisplayFontHasEveryLetterInItsCell) {
    Pic font;
    ASSERT_TRUE(decode_png(fs::path(first) / "data" / OSD_FONT_NAME, font));
    ASSERT_EQ(font.w, OSD_FONT_WIDTH);
    ASSERT_EQ(font.h, OSD_FONT_HEIGHT);
    std::vector<int> inked(OSD_SOLID_CHAR + 1, 0);
    for (int y = 0; y < font.h; y++)
        for (int x = 0; x < font.w; x++) {
            const uint8_t* p = font.at(x, y);
            if (p[3] == 0) continue;
            EXPECT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << x << ", " << y << ": white only";
            int c = OSD_FIRST_CHAR + y / OSD_CELL_HEIGHT * OSD_FONT_COLUMNS + x / OSD_CELL_WIDTH;
            ASSERT_LE(c, OSD_SOLID_CHAR) << x << ", " << y << ": ink outside the cells";
            inked[c] += p[3] > 128;
        }
    EXPECT_EQ(inked[' '], 0);
    for (int c = '!'; c < OSD_SOLID_CHAR; c++) EXPECT_GT(inked[c], 2) << "'" << (char)c << "'";
    EXPECT_EQ(inked[OSD_SOLID_CHAR], OSD_CELL_WIDTH * OSD_CELL_HEIGHT);
}

TEST_F(Generated, TwoRunsGiveIdenticalBytes) {
    ASSERT_FALSE(second.empty());
    for (const Expect& e : PICTURES) {
        std::vector<uint8_t> a = read_bytes(fs::path(first) / "data" / e.name);
        std::vector<uint8_t> b = read_bytes(fs::path(second) / "data" / e.name);
        EXPECT_FALSE(a.empty()) << e.name;
        EXPECT_TRUE(a == b) << e.name << " differs between two runs";
    }
}

// Start-up's own loading: every name through the texture table with its
// screen-image flag, in order; screen images come out 640 x 480 with one
// level, the others at their own size with a mip chain.
TEST_F(Generated, EveryNameLoadsThroughTheTextureTable) {
    asset_set_root(first.c_str());
    RecordingDevice* device = recording_device_create();
    int expected_id = 0;
    for (const Expect& e : PICTURES) {
        int id = tex_load(device, e.name, e.screen);
        ASSERT_EQ(id, expected_id++) << e.name;
        IDirect3DTexture9* t = tex_get(id);
        ASSERT_NE(t, nullptr);
        D3DSURFACE_DESC desc;
        ASSERT_EQ(t->GetLevelDesc(0, &desc), D3D_OK) << e.name;
        const Pic& p = pics.at(e.name);
        if (e.screen) {
            EXPECT_EQ(desc.Width, 640u) << e.name;
            EXPECT_EQ(desc.Height, 480u) << e.name;
            EXPECT_EQ(t->GetLevelCount(), 1u) << e.name;
        } else {
            EXPECT_EQ(desc.Width, static_cast<UINT>(p.w)) << e.name;
            EXPECT_EQ(desc.Height, static_cast<UINT>(p.h)) << e.name;
            EXPECT_GT(t->GetLevelCount(), 1u) << e.name;
        }
    }
    tex_release_all();
    EXPECT_EQ(device->live_objects(), 0);
    device->Release();
    asset_set_root("");
}

}  // namespace

// The finer sets the build draws for rendering at 2x and 4x (the start-up
// pictures and the scenes' textures, in the data folder's @2x and @4x):
// each has a picture of the show's own set, at exactly k times its size,
// and reduced by k x k boxes it is that picture.
TEST(FinerSets, AreTheSamePicturesAtKTimesTheSize) {
    const char* built = getenv("TREVALON_DATA_DIR");
    ASSERT_NE(built, nullptr);
    const fs::path data = fs::path(built) / "data";
    for (int k : {2, 4}) {
        const fs::path set = data / ("@" + std::to_string(k) + "x");
        size_t files = 0;
        double worst = 0;
        std::string worst_name;
        for (const auto& entry : fs::recursive_directory_iterator(set)) {
            if (!entry.is_regular_file()) continue;
            const std::string name = fs::relative(entry.path(), set).generic_string();
            const bool jpeg = name.ends_with(".jpg");
            Pic fine, own;
            ASSERT_TRUE(jpeg ? decode_jpeg(entry.path(), fine) : decode_png(entry.path(), fine)) << name;
            ASSERT_TRUE(jpeg ? decode_jpeg(data / name, own) : decode_png(data / name, own)) << name << " at 1x";
            ASSERT_EQ(fine.w, own.w * k) << name;
            ASSERT_EQ(fine.h, own.h * k) << name;
            EXPECT_EQ(fine.has_alpha, own.has_alpha) << name;
            // Colour weighted by alpha, so the colour under clear pixels,
            // which nothing shows, counts for nothing.
            double sum = 0;
            for (int y = 0; y < own.h; ++y)
                for (int x = 0; x < own.w; ++x)
                    for (int c = 0; c < 4; ++c) {
                        double box = 0;
                        for (int dy = 0; dy < k; ++dy)
                            for (int dx = 0; dx < k; ++dx) {
                                const uint8_t* p = fine.at(x * k + dx, y * k + dy);
                                box += c == 3 ? p[3] : p[c] * p[3] / 255.0;
                            }
                        const uint8_t* o = own.at(x, y);
                        sum += std::abs(box / (k * k) - (c == 3 ? o[3] : o[c] * o[3] / 255.0));
                    }
            double mean = sum / (4.0 * own.w * own.h);
            if (mean > worst) worst = mean, worst_name = name;
            EXPECT_LE(mean, 3.0) << name << " at " << k << "x";
            files++;
        }
        // Every picture of the show's own set but the two flat colours and
        // the on-screen display's font, which is no picture of the show.
        size_t own_pictures = 0;
        for (auto it = fs::recursive_directory_iterator(data); it != fs::recursive_directory_iterator(); ++it) {
            if (it->path().filename().string()[0] == '@') it.disable_recursion_pending();
            const std::string ext = it->path().extension().string();
            if (it->is_regular_file() && (ext == ".png" || ext == ".jpg")) own_pictures++;
        }
        EXPECT_EQ(files, own_pictures - 3) << "at " << k << "x";
        printf("%dx: %zu pictures, worst %s, %.2f of 255\n", k, files, worst_name.c_str(), worst);
    }
}
