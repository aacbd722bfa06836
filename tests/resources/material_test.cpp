// The material library on the recording device: KRM0 files written with the
// format writer into a data folder made per test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "tests/resources/table_fixture.h"
#include "tools/formats/krm_writer.h"

namespace {

// Adds to DataFolderTest's data folder and recording device, whose `calls` log each call made on
// the device.
struct MaterialTest : DataFolderTest {
    void put_krm(const std::string& name, const KrmMaterial& m) { put(name, krm_encode(m)); }

    // Runs f with standard output captured and returns what it printed.
    template <class F>
    std::string printed(F f) {
        // Flushing before capture keeps earlier buffered output out; flushing after makes sure
        // everything f printed is in the captured text.
        fflush(stdout);
        ::testing::internal::CaptureStdout();
        f();
        fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }

    // The calls recorded into the state block, in order.
    std::vector<std::string> recorded() {
        // Keeps only the calls between BeginStateBlock and EndStateBlock, without the two markers.
        // Calls from every block in the log are joined, so tests clear the log before loading one
        // material.
        std::vector<RecCall> inside;
        bool in = false;
        for (const RecCall& c : device->calls) {
            if (c.op == REC_BeginStateBlock) in = true;
            else if (c.op == REC_EndStateBlock) in = false;
            else if (in) inside.push_back(c);
        }
        return describe(inside);
    }

    // The nine calls expected for one texture stage. COLOROP is first set to MODULATE and then
    // overwritten with `colour_op`, and alpha is passed through from CURRENT.
    static std::vector<std::string> stage(int s, const std::string& texture, const std::string& coords,
                                          const char* colour_op) {
        std::string n = std::to_string(s);
        return {"SetTexture(" + n + ", " + texture + ")",
                "SetTextureStageState(" + n + ", COLOROP, MODULATE)",
                "SetTextureStageState(" + n + ", ALPHAOP, MODULATE)",
                "SetTextureStageState(" + n + ", TEXCOORDINDEX, " + coords + ")",
                "SetTextureStageState(" + n + ", COLOROP, " + colour_op + ")",
                "SetTextureStageState(" + n + ", COLORARG1, TEXTURE)",
                "SetTextureStageState(" + n + ", COLORARG2, CURRENT)",
                "SetTextureStageState(" + n + ", ALPHAOP, SELECTARG1)",
                "SetTextureStageState(" + n + ", ALPHAARG1, CURRENT)"};
    }
    // Each stage from `first` to 7 gets no texture, both ops disabled and coordinate index 0. With
    // first = 8 the list is empty.
    static std::vector<std::string> disabled_from(int first) {
        std::vector<std::string> out;
        for (int s = first; s < 8; s++) {
            std::string n = std::to_string(s);
            out.insert(out.end(), {"SetTexture(" + n + ", NULL)", "SetTextureStageState(" + n + ", COLOROP, DISABLE)",
                                   "SetTextureStageState(" + n + ", ALPHAOP, DISABLE)",
                                   "SetTextureStageState(" + n + ", TEXCOORDINDEX, 0)"});
        }
        return out;
    }
    // The render states recorded for a material with neither the two-sided nor the additive flag
    // set.
    static const std::vector<std::string>& opaque_states() {
        static const std::vector<std::string> s = {
            "SetRenderState(CULLMODE, 3)",     "SetRenderState(LIGHTING, 1)",
            "SetRenderState(ZENABLE, 1)",      "SetRenderState(ZWRITEENABLE, 1)",
            "SetRenderState(ZWRITEENABLE, 1)", "SetRenderState(ALPHABLENDENABLE, 0)"};
        return s;
    }
};

// `a` is taken by value, so the left list is copied and extended, and expected call lists can be
// chained with +.
template <class T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(MaterialTest, SharedByNameWithOneMessage) {
    KrmMaterial k;
    k.ambient[0] = 0.25f;
    k.diffuse[2] = 0.75f;
    put_krm("scene/wall.krm", k);
    Material* a = nullptr;
    Material* b = nullptr;
    std::string out = printed([&] {
        a = material_get(device, "scene/wall.krm");
        b = material_get(device, "scene/wall.krm");
    });
    ASSERT_NE(a, nullptr);
    // A second lookup of the same name returns the same pointer with no second message, no second
    // entry and no second state block.
    EXPECT_EQ(a, b);
    EXPECT_EQ(out, "*** LOADING MATERIAL: scene/wall.krm\n");
    EXPECT_EQ(material_library.count, 1);
    int blocks = 0;
    for (const RecCall& c : device->calls) blocks += c.op == REC_EndStateBlock;
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(a->surface.Ambient.r, 0.25f);
    EXPECT_EQ(a->surface.Diffuse.b, 0.75f);
    EXPECT_EQ(a->surface.Diffuse.a, 0.0f);

    // A material without textures records the plain states and switches
    // every stage off, so the lit colour goes straight through.
    EXPECT_EQ(recorded(), opaque_states() + disabled_from(0));
    // `recording` marks calls captured into a block rather than sent to the device.
    for (const RecCall& c : device->calls) {
        if (c.op == REC_SetRenderState || c.op == REC_SetTextureStageState || c.op == REC_SetTexture) {
            EXPECT_TRUE(c.recording) << c.text;  // nothing reaches the live device at load
        }
    }
}

TEST_F(MaterialTest, EmptyNameAndBareFolder) {
    // An empty name returns null before printing anything or allocating the library.
    std::string out = printed([&] { EXPECT_EQ(material_get(device, ""), nullptr); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(material_library.entries, nullptr);

    // What a subset with an empty stored name asks for: the folder alone.
    out = printed([&] {
        EXPECT_EQ(material_get(device, "korridor/"), nullptr);
        EXPECT_EQ(material_get(device, "korridor/"), nullptr);
    });
    EXPECT_EQ(out, "*** LOADING MATERIAL: korridor/\n");
    EXPECT_EQ(material_library.count, 1);
    EXPECT_EQ(material_library.entries[0].material, nullptr);
}

TEST_F(MaterialTest, CullingAndBlendingFollowTheFlags) {
    // two_sided_after is the flag expected on the loaded material. An additive material is
    // expected to come out two-sided, with the same CULLMODE as the two-sided case, depth writes
    // off and blend states added.
    struct {
        const char* name;
        int32_t two_sided, additive;
        std::vector<std::string> states;
        int32_t two_sided_after;
    } cases[] = {
        {"plain", 0, 0, opaque_states(), 0},
        {"two-sided",
         1,
         0,
         {"SetRenderState(CULLMODE, 1)", "SetRenderState(LIGHTING, 1)", "SetRenderState(ZENABLE, 1)",
          "SetRenderState(ZWRITEENABLE, 1)", "SetRenderState(ZWRITEENABLE, 1)", "SetRenderState(ALPHABLENDENABLE, 0)"},
         1},
        {"additive",
         0,
         1,
         {"SetRenderState(CULLMODE, 1)", "SetRenderState(LIGHTING, 1)", "SetRenderState(ZENABLE, 1)",
          "SetRenderState(ZWRITEENABLE, 1)", "SetRenderState(ZWRITEENABLE, 0)", "SetRenderState(SRCBLEND, 2)",
          "SetRenderState(DESTBLEND, 2)", "SetRenderState(ALPHABLENDENABLE, 1)"},
         1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        KrmMaterial k;
        k.two_sided = c.two_sided;
        k.additive = c.additive;
        std::string name = std::string(c.name) + ".krm";
        put_krm(name, k);
        // Clearing the log leaves only this material's block for recorded().
        device->clear_log();
        Material* m = nullptr;
        printed([&] { m = material_get(device, name.c_str()); });
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->two_sided, c.two_sided_after);
        EXPECT_EQ(m->additive, c.additive);
        EXPECT_EQ(recorded(), c.states + disabled_from(0));
    }
}

// Stages are filled in the order additive, base, reflection, and missing textures leave no gap.
TEST_F(MaterialTest, StagesArePackedInTheOrderAdditiveBaseReflection) {
    put("room/base.png", png_pattern(8, 8, false));
    put("room/glow.jpg", jpeg_pattern(8, 8));
    put("refmap.jpg", jpeg_pattern(16, 16));
    // A live texture registered under an image name stands in for the image.
    IDirect3DTexture9* live = nullptr;
    device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &live, nullptr);
    // tex_register returns 0 because the table is empty at this point, so the material's
    // reflection_texture is expected to be 0.
    ASSERT_EQ(tex_register(device, "room/live.jpg", live), 0);

    KrmMaterial all;
    all.base_texture = "base.png";
    all.reflection_texture = "live.jpg";
    all.additive_texture = "glow.jpg";
    put_krm("room/all.krm", all);
    // The base texture is missing: the reflection moves down to stage 0.
    KrmMaterial reflection_only;
    reflection_only.base_texture = "nothere.png";
    reflection_only.reflection_texture = "live.jpg";
    put_krm("room/reflect.krm", reflection_only);

    device->clear_log();
    Material* m = nullptr;
    printed([&] { m = material_get(device, "room/all.krm"); });
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->reflection_texture, 0);
    // The base and additive images are loaded after the registered texture, so their ids are at
    // least 1.
    ASSERT_GE(m->base_texture, 1);
    ASSERT_GE(m->additive_texture, 1);
    std::string glow = device->name_of(tex_get(m->additive_texture));
    std::string base = device->name_of(tex_get(m->base_texture));
    std::string refl = device->name_of(live);
    // Stage 0 adds the glow, stage 1 modulates by the base and stage 2 adds the reflection, using
    // reflection-vector coordinates. Stages 3 to 7 are switched off.
    EXPECT_EQ(recorded(), opaque_states() + stage(0, glow, "0", "ADD") + stage(1, base, "0", "MODULATE") +
                              stage(2, refl, "REFLECTIONVECTOR", "ADD") + disabled_from(3));

    device->clear_log();
    printed([&] { m = material_get(device, "room/reflect.krm"); });
    ASSERT_NE(m, nullptr);
    // A base name whose file is missing and an absent additive name both give -1.
    EXPECT_EQ(m->base_texture, -1);
    EXPECT_EQ(m->additive_texture, -1);
    EXPECT_EQ(recorded(), opaque_states() + stage(0, refl, "REFLECTIONVECTOR", "ADD") + disabled_from(1));
}

// Specular is scaled by specular_level (0.5 x 2 = 1.0 in each channel), alpha stays 0, and Power
// takes the glossiness value.
TEST_F(MaterialTest, ApplySetsScaledSpecularAndGlossiness) {
    KrmMaterial k;
    k.ambient[0] = 0.1f;
    k.diffuse[1] = 0.6f;
    k.specular[0] = k.specular[1] = k.specular[2] = 0.5f;
    k.specular_level = 2;
    k.glossiness = 30;
    put_krm("shiny.krm", k);
    Material* m = nullptr;
    printed([&] { m = material_get(device, "shiny.krm"); });
    ASSERT_NE(m, nullptr);
    device->clear_log();
    material_apply(device, m);
    std::vector<std::string> calls = describe(device->calls);
    ASSERT_GE(calls.size(), 2u);
    // material_apply applies the state block first and sets the material last.
    EXPECT_EQ(calls.front(), "Apply");
    EXPECT_EQ(calls.back(), "SetMaterial");
    const D3DMATERIAL9& s = device->calls.back().material;
    EXPECT_EQ(s.Specular.r, 1.0f);
    EXPECT_EQ(s.Specular.g, 1.0f);
    EXPECT_EQ(s.Specular.b, 1.0f);
    EXPECT_EQ(s.Specular.a, 0.0f);
    EXPECT_EQ(s.Power, 30.0f);
    EXPECT_EQ(s.Ambient.r, 0.1f);
    EXPECT_EQ(s.Diffuse.g, 0.6f);
    EXPECT_EQ(s.Emissive.r + s.Emissive.g + s.Emissive.b + s.Emissive.a, 0.0f);
    // Applying the block puts the recorded states on the device.
    DWORD cull = 0;
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    // Reading the state back after applying shows the block's CULLMODE reached the device.
    EXPECT_EQ(cull, (DWORD)D3DCULL_CCW);
}

TEST_F(MaterialTest, ShortOrWrongFilesFailOnceAndAreRemembered) {
    KrmMaterial k;
    k.base_texture = "base.png";
    Bytes whole = krm_encode(k);
    struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty.krm", {}},
        {"magic-cut.krm", Bytes(whole.begin(), whole.begin() + 3)},
        {"magic-only.krm", Bytes(whole.begin(), whole.begin() + 4)},
        {"in-colours.krm", Bytes(whole.begin(), whole.begin() + 30)},
        {"in-additive.krm", Bytes(whole.begin(), whole.begin() + 59)},
        {"wrong-magic.krm",
         [&] {
             Bytes b = whole;
             b[3] = '1';
             return b;
         }()},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.name, c.bytes);
        device->clear_log();
        // The second call prints nothing, because the failure is kept under that name.
        std::string out = printed([&] {
            EXPECT_EQ(material_get(device, c.name), nullptr);
            EXPECT_EQ(material_get(device, c.name), nullptr);
        });
        EXPECT_EQ(out, std::string("*** LOADING MATERIAL: ") + c.name + "\n");
        // No device call at all is made for a file that fails to parse.
        EXPECT_TRUE(describe(device->calls).empty());  // no state block begun
    }

    // Ending right after the fixed fields is whole: the names are just absent.
    put("no-names.krm", Bytes(whole.begin(), whole.begin() + 60));
    Material* m = nullptr;
    printed([&] { m = material_get(device, "no-names.krm"); });
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->base_texture, -1);

    // A device that cannot finish the block: null, remembered.
    put("fine.krm", whole);
    // Only EndStateBlock fails; every other call succeeds.
    device->inject = [](const RecCall& c) { return c.op == REC_EndStateBlock ? E_FAIL : D3D_OK; };
    std::string out = printed([&] {
        EXPECT_EQ(material_get(device, "fine.krm"), nullptr);
        EXPECT_EQ(material_get(device, "fine.krm"), nullptr);
    });
    EXPECT_EQ(out, "*** LOADING MATERIAL: fine.krm\n");
    // The refused EndStateBlock left the recording device mid-block; close it.
    device->inject = nullptr;
    IDirect3DStateBlock9* stray = nullptr;
    ASSERT_EQ(device->EndStateBlock(&stray), D3D_OK);
    stray->Release();
}

TEST_F(MaterialTest, ReleaseAllFreesBlocksButLeavesTexturesToTheTable) {
    put("m/base.png", png_pattern(4, 4, false));
    KrmMaterial k;
    k.base_texture = "base.png";
    put_krm("m/a.krm", k);
    Material* m = nullptr;
    printed([&] { m = material_get(device, "m/a.krm"); });
    ASSERT_NE(m, nullptr);
    // The block and texture pointers are taken before the release, which frees the material.
    IDirect3DStateBlock9* block = m->state_block;
    IDirect3DTexture9* base = tex_get(m->base_texture);
    materials_release_all();
    EXPECT_EQ(material_library.entries, nullptr);
    EXPECT_EQ(material_library.count, 0);
    // The library held the only reference to the block. The texture keeps the one reference the
    // texture table holds.
    EXPECT_EQ(device->refcount(block), 0);
    EXPECT_EQ(device->refcount(base), 1);
    // Freeing null is exercised here; the test expects it to return normally.
    material_free(nullptr);
}

}  // namespace
