// Fixtures for the scene tests: a throw-away data folder that the asset store
// reads from, filled with files made in code by the format writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/kro_writer.h"
#include "tools/formats/krs_writer.h"

// A temporary folder with data/ inside; the asset store is pointed at it for
// the fixture's lifetime and the folder is removed afterwards.
struct DataFolder {
    DataFolder();
    ~DataFolder();
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    // Writes data/<name>, making the folders on the way.
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    // A KRM0 whose ambient and diffuse are `rgb`, no textures.
    void write_material(const std::string& name, float r, float g, float b, int additive) const;

    std::string root;
};

// A square of two triangles in the plane y = `y`, centred on (x, z), `half`
// wide either way, facing +y: normals along +y, and wound clockwise as seen
// by a camera above it looking down -y (+z up), so culling keeps it.
KroObject square_object(float x, float y, float z, float half, const std::string& material);

// Standard output printed while `body` runs.
template <typename F>
std::string captured_stdout(F&& body);

void capture_stdout_begin();
std::string capture_stdout_end();

template <typename F>
std::string captured_stdout(F&& body) {
    capture_stdout_begin();
    body();
    return capture_stdout_end();
}
