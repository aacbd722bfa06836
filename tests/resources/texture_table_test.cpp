// The texture table on the recording device, over a data folder made per test.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <tuple>

#include "assets/asset.h"
#include "assets/load_error.h"
#include "platform/recording_device.h"
#include "resources/texture_table.h"
#include "tests/resources/image_fixtures.h"
#include "tests/resources/table_fixture.h"

namespace {

// Helpers that count texture creations on the log and make textures outside the table, each with
// one reference owned by the caller.
struct TextureTableTest : DataFolderTest {
    // Counts every CreateTexture in the log since it was last cleared, which shows whether a load
    // reached the device or was answered by name.
    int creations() const {
        int n = 0;
        for (const RecCall& c : device->calls) n += c.op == REC_CreateTexture;
        return n;
    }
    IDirect3DTexture9* make_texture() {
        IDirect3DTexture9* t = nullptr;
        device->CreateTexture(4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
        return t;
    }
};

// The file is deleted after the first load, so the later requests can only succeed by finding the
// name; flag 1 on a known name does not make a second texture. The created sizes differ by flag: a
// 32x16 picture with flag 0 gets 6 levels (32, 16, 8, 4, 2, 1) in the managed pool, while flag 1
// always gets 640x480, 1 level, A8R8G8B8 in the default pool, whatever the source size.
TEST_F(TextureTableTest, OneNameLoadsOnceAndChoosesTheVariantByFlag) {
    put("a.png", png_pattern(32, 16, false));
    put("pictures/b.png", png_pattern(20, 20, true));

    int a = tex_load(device, "a.png", 0);
    ASSERT_EQ(a, 0);
    // The second request finds the name: the file is not needed any more.
    std::filesystem::remove(root + "/data/a.png");
    EXPECT_EQ(tex_load(device, "a.png", 0), a);
    EXPECT_EQ(tex_load(device, "a.png", 1), a);
    EXPECT_EQ(creations(), 1);

    int b = tex_load(device, "pictures/b.png", 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(tex_count(), 2);
    const RecCall* first = nullptr;
    const RecCall* second = nullptr;
    for (const RecCall& c : device->calls)
        if (c.op == REC_CreateTexture) (first ? second : first) = &c;
    ASSERT_TRUE(first && second);
    EXPECT_EQ(std::vector<uint32_t>(first->a, first->a + 6),
              (std::vector<uint32_t>{32, 16, 6, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED}));
    EXPECT_EQ(std::vector<uint32_t>(second->a, second->a + 6),
              (std::vector<uint32_t>{640, 480, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT}));
    EXPECT_EQ(tex_get(a), first->object);
    EXPECT_EQ(tex_get(b), second->object);
}

// A list loads exactly as its names one by one would: the same ids, the same
// device calls in the same order, repeats and names taken before included;
// it stops at the first picture that fails, with that one's load error. So
// does a list loaded a piece at a time, never waiting for the decoding.
TEST_F(TextureTableTest, ListLoadsAsOneByOneUpToTheFirstFailure) {
    put("a.png", png_pattern(32, 16, false));
    put("b.jpg", jpeg_pattern(20, 12));
    put("c.png", png_pattern(48, 30, true));
    // A file that starts like a PNG but cannot be decoded, which gives the decoding-failure case.
    put("broken.png", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});
    struct Case {
        std::vector<TexRequest> list;
        int loaded;
        const char* error;  // the load error's start after the list
    };
    // Case one loads all seven, including a repeat with another flag and live.jpg, which each run
    // registers. Case two stops at index 2 with two loaded, case three stops at index 1, and case
    // four stops at once on the empty name.
    const Case cases[] = {
        {{{"a.png", 0}, {"b.jpg", 1}, {"a.png", 1}, {"live.jpg", 0}, {"c.png", 1}, {"c.png", 0}, {"b.jpg", 0}}, 7, ""},
        {{{"a.png", 0}, {"b.jpg", 1}, {"missing.png", 0}, {"c.png", 1}}, 2, "missing.png: not found"},
        {{{"a.png", 0}, {"broken.png", 0}, {"c.png", 1}}, 1, "broken.png: "},
        {{{"", 0}, {"a.png", 0}}, 0, ""},
    };
    for (const Case& c : cases) {
        const int n = (int)c.list.size();
        enum Way { AS_LIST, ONE_BY_ONE, IN_PIECES };
        // Every run starts from the same state: live.jpg re-registered, the load error and call
        // log cleared. It ends with the table emptied, so the three ways create the same objects
        // in the same order. Slots start at -2 so any slot a way never writes stays visible.
        auto run = [&](Way way) {
            tex_register(device, "live.jpg", make_texture());
            load_error_clear();
            device->clear_log();
            std::vector<int> ids(n, -2);
            int loaded = 0;
            if (way == AS_LIST) {
                loaded = tex_load_list(device, c.list.data(), n, ids.data());
            } else if (way == IN_PIECES) {
                TexLoader* loader = tex_loader_start(device, c.list.data(), n, ids.data());
                while (loaded < n && !tex_loader_failed(loader)) loaded = tex_loader_make(loader, loaded + 1, 0);
                EXPECT_EQ(tex_loader_finish(loader), loaded);
            } else {
                // The loop stores each id and stops at the first negative one; loaded is then the
                // number of successes before the failure.
                for (; loaded < n &&
                       (ids[loaded] = tex_load(device, c.list[loaded].name, c.list[loaded].screen_image)) >= 0;
                     loaded++) {}
            }
            // From the failed slot on, every way has its slots forced to -1, so ids compare equal
            // no matter what each way left there.
            for (int i = loaded; i < n; i++) ids[i] = -1;
            char error[256];
            load_error_get(error, sizeof error);
            // Objects are numbered for the device's whole life: name them by
            // their first appearance in this run instead.
            std::vector<std::string> calls = device->texts();
            std::map<std::string, std::string> names;
            std::regex object("tex[0-9]+");
            for (std::string& call : calls) {
                std::smatch m;
                if (!std::regex_search(call, m, object)) continue;
                // Each distinct texture name gets "texture k" in order of first appearance in this
                // run, e.g. tex7 then tex9 become texture 0 and texture 1, so device-wide
                // numbering does not break the comparison.
                auto it = names.emplace(m.str(), "texture " + std::to_string(names.size())).first;
                call = std::regex_replace(call, object, it->second);
            }
            // The table is emptied here so that the next run loads from scratch and its ids
            // restart at the same values.
            tex_release_all();
            return std::make_tuple(loaded, ids, calls, std::string(error));
        };
        // The one-by-one run is the reference: it alone is checked against the case, and the list
        // and piecewise runs must then match it in every part.
        auto one_by_one = run(ONE_BY_ONE);
        EXPECT_EQ(std::get<0>(one_by_one), c.loaded) << c.error;
        // rfind with position 0 finds the expected text only at the start, so this checks that the
        // error begins with it.
        EXPECT_EQ(std::get<3>(one_by_one).rfind(c.error, 0), 0u) << std::get<3>(one_by_one);
        for (Way way : {AS_LIST, IN_PIECES}) {
            auto [loaded, ids, calls, error] = run(way);
            EXPECT_EQ(loaded, std::get<0>(one_by_one)) << c.error << " way " << way;
            EXPECT_EQ(ids, std::get<1>(one_by_one)) << c.error << " way " << way;
            EXPECT_EQ(calls, std::get<2>(one_by_one)) << c.error << " way " << way;
            EXPECT_EQ(error, std::get<3>(one_by_one)) << c.error << " way " << way;
        }
    }
}

// A registered name answers every later load of that name without touching the device, and the
// table keeps the first texture given for a name.
TEST_F(TextureTableTest, RegisteredNameWinsOverLaterLoads) {
    IDirect3DTexture9* video = make_texture();
    int id = tex_register(device, "skjerm_rom/skjerm_tom.jpg", video);
    ASSERT_EQ(id, 0);
    device->clear_log();
    // No such asset exists: the name alone answers, for either variant.
    EXPECT_EQ(tex_load(device, "skjerm_rom/skjerm_tom.jpg", 0), id);
    EXPECT_EQ(tex_load(device, "skjerm_rom/skjerm_tom.jpg", 1), id);
    EXPECT_EQ(creations(), 0);
    EXPECT_EQ(tex_get(id), video);
    EXPECT_EQ(device->refcount(video), 1);  // the table took the caller's reference

    // A second registration under the taken name leaves the new texture with the caller.
    IDirect3DTexture9* other = make_texture();
    EXPECT_EQ(tex_register(device, "skjerm_rom/skjerm_tom.jpg", other), id);
    EXPECT_EQ(tex_get(id), video);
    EXPECT_EQ(device->refcount(other), 1);
    other->Release();

    IDirect3DTexture9* spare = make_texture();
    // An empty name is refused with -1 and the table does not take the texture, so the caller
    // still releases it.
    EXPECT_EQ(tex_register(device, "", spare), -1);
    spare->Release();
}

// Sixteen registrations fill the first allocation; the seventeenth entry, added by a load, doubles
// the capacity to 32, and every earlier id still maps to the same texture and name.
TEST_F(TextureTableTest, GrowthFrom16To32KeepsIds) {
    std::vector<IDirect3DTexture9*> made;
    for (int i = 0; i < 16; i++) {
        made.push_back(make_texture());
        ASSERT_EQ(tex_register(device, ("t" + std::to_string(i)).c_str(), made.back()), i);
    }
    EXPECT_EQ(texture_table.capacity, 16);
    put("17th.png", png_pattern(4, 4, false));
    EXPECT_EQ(tex_load(device, "17th.png", 0), 16);
    EXPECT_EQ(texture_table.capacity, 32);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(tex_get(i), made[i]);
        EXPECT_EQ(tex_load(device, ("t" + std::to_string(i)).c_str(), 0), i);
    }
}

// Missing files, undecodable files and folder-like names all return -1 without taking an id, so
// the next good load gets id 1 right after a.png's 0.
TEST_F(TextureTableTest, FailedLoadsTakeNoId) {
    EXPECT_EQ(tex_load(device, "", 0), -1);
    EXPECT_EQ(texture_table.entries, nullptr);  // the empty name allocates nothing

    put("a.png", png_pattern(8, 8, false));
    put("b.jpg", jpeg_pattern(8, 8));
    put("broken.png", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});
    EXPECT_EQ(tex_load(device, "a.png", 0), 0);
    EXPECT_EQ(tex_load(device, "missing.png", 0), -1);
    EXPECT_EQ(tex_load(device, "broken.png", 0), -1);
    EXPECT_EQ(tex_load(device, "somefolder/", 0), -1);
    // Only a.png holds an entry after the three failures.
    EXPECT_EQ(tex_count(), 1);
    EXPECT_EQ(tex_load(device, "b.jpg", 0), 1);
    // A failure is not remembered: the image can still arrive later.
    put("missing.png", png_pattern(8, 8, false));
    EXPECT_EQ(tex_load(device, "missing.png", 0), 2);
}

// A valid id binds the texture and sets colour and alpha to modulate; -1 unbinds and disables
// both. Both -2 and 1 lie outside the one-entry table and record nothing.
TEST_F(TextureTableTest, BindSwitchesTheStageOrLeavesItAlone) {
    IDirect3DTexture9* t = make_texture();
    int id = tex_register(device, "t.png", t);
    device->clear_log();

    tex_bind(device, 3, id);
    tex_bind(device, 3, -1);
    tex_bind(device, 3, -2);  // outside the table: nothing
    tex_bind(device, 3, 1);
    std::vector<std::string> want = {
        "SetTexture(3, " + device->name_of(t) + ")",  "SetTextureStageState(3, COLOROP, MODULATE)",
        "SetTextureStageState(3, ALPHAOP, MODULATE)", "SetTexture(3, NULL)",
        "SetTextureStageState(3, COLOROP, DISABLE)",  "SetTextureStageState(3, ALPHAOP, DISABLE)",
    };
    EXPECT_EQ(describe(device->calls), want);
}

// Releasing empties the table, frees its storage and drops both the registered and the loaded
// texture to zero references, after which id 0 no longer resolves.
TEST_F(TextureTableTest, ReleaseAllReleasesEveryTextureOnce) {
    put("a.png", png_pattern(8, 8, false));
    IDirect3DTexture9* t = make_texture();
    tex_register(device, "target", t);
    ASSERT_EQ(tex_load(device, "a.png", 0), 1);
    IDirect3DTexture9* loaded = tex_get(1);
    tex_release_all();
    EXPECT_EQ(texture_table.entries, nullptr);
    EXPECT_EQ(tex_count(), 0);
    EXPECT_EQ(device->refcount(t), 0);
    EXPECT_EQ(device->refcount(loaded), 0);
    EXPECT_EQ(tex_get(0), nullptr);
}

}  // namespace
