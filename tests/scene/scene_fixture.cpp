/*
 * Provides the scene tests' fixtures: a temporary folder that the asset store reads from, helpers
 * that write encoded files into its data/ subfolder, a flat test square, and stdout capture. The
 * constructor creates the folder and points the asset root at it. The destructor clears that root
 * before deleting the tree. capture_stdout_begin and capture_stdout_end must be called as a pair
 * around the code whose output is wanted.
 */
#include "tests/scene/scene_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "assets/asset.h"
#include "tools/formats/krm_writer.h"

namespace fs = std::filesystem;

DataFolder::DataFolder() {
    char pattern[] = "/tmp/trevalon-scene-XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    // mkdtemp rewrites the local pattern in place, so the name is copied into root before the
    // array goes out of scope.
    root = made ? made : "";
    fs::create_directories(fs::path(root) / "data");
    asset_set_root(root.c_str());
}

DataFolder::~DataFolder() {
    // The root is cleared before the folder is deleted so the store is never left aimed at a
    // removed path.
    asset_set_root("");
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root, ignored);
}

void DataFolder::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    fs::path path = fs::path(root) / "data" / name;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
    // A fatal assertion in a void helper returns only from write, not from the calling test.
    ASSERT_TRUE(out.good()) << path;
}

void DataFolder::write_material(const std::string& name, float r, float g, float b, int additive) const {
    KrmMaterial m;
    m.ambient[0] = m.diffuse[0] = r;
    m.ambient[1] = m.diffuse[1] = g;
    m.ambient[2] = m.diffuse[2] = b;
    m.additive = additive;
    write(name, krm_encode(m));
}

KroObject square_object(float x, float y, float z, float half, const std::string& material) {
    KroObject o;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    // Each corner is offset by ±half in x and z around the centre. For x=0, z=3, half=1 this gives
    // x in -1..1 and z in 2..4, all at height y.
    for (const auto& c : corners) o.vertices.push_back({{x + c[0] * half, y, z + c[1] * half}, {0, 1, 0}, {0, 0}});
    // Seen looking down -y with +z up and +x right, (-1,-1) (-1,1) (1,1)
    // runs clockwise on screen.
    o.subsets.push_back({material, {0, 3, 2, 0, 2, 1}});
    return o;
}

void capture_stdout_begin() {
    // Flushing first keeps earlier buffered output out of the capture; the flush in
    // capture_stdout_end pulls in what the body printed.
    fflush(stdout);
    testing::internal::CaptureStdout();
}

std::string capture_stdout_end() {
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}
