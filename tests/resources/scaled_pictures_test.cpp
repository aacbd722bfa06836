// On a device that renders at a multiple of the picture, the texture table
// takes each picture from the set drawn for that scale, falling back to the
// finest set below it that has the picture and at last to the show's own.
#include <gtest/gtest.h>

#include <string>

#include "assets/load_error.h"
#include "platform/headless.h"
#include "platform/render_scale.h"
#include "tests/resources/table_fixture.h"

namespace {

struct ScaledPictures : ::testing::Test {
    HeadlessDevice h{};
    std::string root;

    void SetUp() override {
        if (!headless_open(&h, 640, 480)) GTEST_SKIP() << "no headless OpenGL device";
        char pattern[] = "/tmp/trevalon-scaled-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        asset_set_root(root.c_str());
    }
    void TearDown() override {
        tex_release_all();
        if (h.device) headless_close(&h);
        asset_set_root("");
        if (!root.empty()) std::filesystem::remove_all(root);
    }
    void put(const std::string& name, const Bytes& bytes) {
        std::filesystem::path path = root + "/data/" + name;
        std::filesystem::create_directories(path.parent_path());
        ASSERT_TRUE(write_file(path.string(), bytes));
    }
    // Width and height of the texture tex_load makes of `name`.
    std::string loaded(const char* name, int screen_image) {
        int id = tex_load(h.device, name, screen_image);
        if (id < 0) return "none";
        D3DSURFACE_DESC d;
        tex_get(id)->GetLevelDesc(0, &d);
        return std::to_string(d.Width) + "x" + std::to_string(d.Height);
    }
};

TEST_F(ScaledPictures, EachScaleTakesTheSetDrawnForItOrTheFinestBelow) {
    put("both.png", png_pattern(32, 16, true));
    put("@2x/both.png", png_pattern(64, 32, true));
    put("@4x/both.png", png_pattern(128, 64, true));
    put("plain.png", png_pattern(20, 20, false));
    put("screen.png", png_pattern(64, 48, false));
    put("@2x/screen.png", png_pattern(128, 96, false));
    put("scene/wall.jpg", jpeg_pattern(16, 16));
    put("@4x/scene/wall.jpg", jpeg_pattern(64, 64));
    put("@2x/broken.png", Bytes{1, 2, 3});
    put("broken.png", png_pattern(8, 8, false));
    struct {
        int scale;
        const char *both, *plain, *screen, *wall;
    } cases[] = {
        {1, "32x16", "20x20", "640x480", "16x16"},
        {2, "64x32", "20x20", "1280x960", "16x16"},
        {3, "128x64", "20x20", "1280x960", "64x64"},
        {4, "128x64", "20x20", "1280x960", "64x64"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.scale));
        ASSERT_EQ(render_scale_set(h.device, c.scale), 1);
        EXPECT_EQ(loaded("both.png", 0), c.both);
        EXPECT_EQ(loaded("plain.png", 0), c.plain);
        EXPECT_EQ(loaded("screen.png", 1), c.screen);
        EXPECT_EQ(loaded("scene/wall.jpg", 0), c.wall);
        // The entry keeps the name asked for.
        EXPECT_EQ(tex_load(h.device, "both.png", 0), 0);
        EXPECT_STREQ(texture_table.entries[0].name, "both.png");
        // A damaged picture of a set is a damaged install: refused, and said so.
        if (c.scale == 2) {
            EXPECT_EQ(loaded("broken.png", 0), "none");
            char why[256];
            ASSERT_TRUE(load_error_get(why, sizeof why));
            EXPECT_EQ(std::string(why).rfind("@2x/broken.png: ", 0), 0u) << why;
        }
        tex_release_all();
    }
    EXPECT_EQ(tex_picture_scale(1), 1);
    EXPECT_EQ(tex_picture_scale(3), 4);
    char name[64];
    tex_picture_name("korridor/plating.jpg", 4, name, sizeof name);
    EXPECT_STREQ(name, "@4x/korridor/plating.jpg");
}

}  // namespace
