// A recording device and a fresh data folder per test; the texture table and
// material library are emptied after each test and every device object must
// have been released exactly as often as it was referenced.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/asset.h"
#include "platform/recording_device.h"
#include "resources/material.h"
#include "resources/texture_table.h"
#include "tests/resources/image_fixtures.h"

// Each test gets its own folder from mkdtemp with a data subfolder that the asset root points at.
// TearDown empties the material library and texture table before it checks the device counts, so
// any object either of them still holds has been released by then; a nonzero live or over-release
// count means a leak or a double release.
struct DataFolderTest : ::testing::Test {
    RecordingDevice* device = nullptr;
    std::string root;

    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // array and not a string literal; the ASSERT ends SetUp early if no folder could be made.
        char pattern[] = "/tmp/trevalon-resources-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        std::filesystem::create_directories(root + "/data");
        // After this, names given to the loaders resolve under root/data, which is where put
        // writes; a test can put "a.png" and then load it as "a.png".
        asset_set_root(root.c_str());
        device = recording_device_create();
    }
    void TearDown() override {
        // Both release calls must come before the live-object check, or the textures and materials
        // they hold would count as leaks.
        materials_release_all();
        tex_release_all();
        EXPECT_EQ(device->live_objects(), 0);
        EXPECT_EQ(device->over_releases, 0);
        device->Release();
        asset_set_root("");
        std::filesystem::remove_all(root);
    }
    // Parent folders are created first, so nested names such as "pictures/b.png" work. An ASSERT
    // in a helper returns only from the helper, not from the calling test.
    void put(const std::string& name, const Bytes& bytes) {
        std::filesystem::path path = root + "/data/" + name;
        std::filesystem::create_directories(path.parent_path());
        ASSERT_TRUE(write_file(path.string(), bytes));
    }
    std::vector<std::string> describe(const std::vector<RecCall>& calls) const;
};

// The meaning of a value depends on the state type, and operation and argument constants can share
// numbers. The type therefore chooses which names apply, and any value without a name falls back
// to decimal.
inline std::string stage_value(DWORD type, DWORD v) {
    if (type == D3DTSS_COLOROP || type == D3DTSS_ALPHAOP) {
        switch (v) {
            case D3DTOP_DISABLE:
                return "DISABLE";
            case D3DTOP_SELECTARG1:
                return "SELECTARG1";
            case D3DTOP_MODULATE:
                return "MODULATE";
            case D3DTOP_ADD:
                return "ADD";
        }
    } else if (type == D3DTSS_COLORARG1 || type == D3DTSS_COLORARG2 || type == D3DTSS_ALPHAARG1) {
        switch (v) {
            case D3DTA_TEXTURE:
                return "TEXTURE";
            case D3DTA_CURRENT:
                return "CURRENT";
        }
    } else if (type == D3DTSS_TEXCOORDINDEX && v == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR) {
        return "REFLECTIONVECTOR";
    }
    return std::to_string(v);
}

// Only the six stage types these tests check get names; any other type comes out as its number.
inline std::string stage_type(DWORD t) {
    switch (t) {
        case D3DTSS_COLOROP:
            return "COLOROP";
        case D3DTSS_COLORARG1:
            return "COLORARG1";
        case D3DTSS_COLORARG2:
            return "COLORARG2";
        case D3DTSS_ALPHAOP:
            return "ALPHAOP";
        case D3DTSS_ALPHAARG1:
            return "ALPHAARG1";
        case D3DTSS_TEXCOORDINDEX:
            return "TEXCOORDINDEX";
    }
    return std::to_string(t);
}

// Names the seven render states the tests compare; any other state prints as its number.
inline std::string render_state(DWORD s) {
    switch (s) {
        case D3DRS_CULLMODE:
            return "CULLMODE";
        case D3DRS_LIGHTING:
            return "LIGHTING";
        case D3DRS_ZENABLE:
            return "ZENABLE";
        case D3DRS_ZWRITEENABLE:
            return "ZWRITEENABLE";
        case D3DRS_SRCBLEND:
            return "SRCBLEND";
        case D3DRS_DESTBLEND:
            return "DESTBLEND";
        case D3DRS_ALPHABLENDENABLE:
            return "ALPHABLENDENABLE";
    }
    return std::to_string(s);
}

// The state-changing calls of a log in a short form of our own, so the
// expectations read like the calls the code makes.
inline std::vector<std::string> DataFolderTest::describe(const std::vector<RecCall>& calls) const {
    std::vector<std::string> out;
    for (const RecCall& c : calls) {
        // Only the state-changing operations are kept. Creations, draws and every other recorded
        // operation hit the default case and are dropped, so the expectations list only what
        // changes device state.
        switch (c.op) {
            case REC_SetTexture:
                // The texture is named with the recording device's own object name; a null texture
                // prints as NULL, which the bind test relies on.
                out.push_back("SetTexture(" + std::to_string(c.a[0]) + ", " + device->name_of(c.object) + ")");
                break;
            case REC_SetTextureStageState:
                out.push_back("SetTextureStageState(" + std::to_string(c.a[0]) + ", " + stage_type(c.a[1]) + ", " +
                              stage_value(c.a[1], c.a[2]) + ")");
                break;
            case REC_SetRenderState:
                out.push_back("SetRenderState(" + render_state(c.a[0]) + ", " + std::to_string(c.a[1]) + ")");
                break;
            case REC_BeginStateBlock:
            case REC_EndStateBlock:
            case REC_SetMaterial:
            // These four are written as their recorded name alone, with no arguments.
            case REC_Apply:
                out.push_back(c.name);
                break;
            default:
                break;
        }
    }
    return out;
}
