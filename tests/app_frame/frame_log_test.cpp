// The show's calls, frozen: the show runs from the start on the recording
// device at a coarse fixed frame rate, and the call log of chosen frames (at
// least one in every section, several where a section branches) is compared
// with digests taken when the show was known to be right. The sections whose
// picture depends on earlier frames are reached by playing every frame before
// them, as a run from the start does.
//
// An intended change of the picture changes digests. Print the logs of the
// chosen frames with TREVALON_FRAME_LOG=print, and the table below with
// TREVALON_FRAME_LOG=update (paste it over the old one).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/show.h"
#include "app/timeline.h"
#include "assets/asset.h"
#include "platform/crt_rand.h"
#include "platform/dsound.h"
#include "platform/recording_device.h"

namespace {

// 10 frames a second: coarse enough to play the whole show on the
// recording device in seconds, fine enough for the trails and swarms.
constexpr int FPS = 10;

struct Expected {
    long frame;        // the frame's time is frame / FPS
    const char* what;  // the section and branch it shows
    uint64_t calls;    // digest of the log's text lines
    uint64_t data;     // digest of the vertices and indices the draws read
};

// clang-format off
const Expected expected[] = {
    {1, "part 0: the cleared screen", 0x0112906dc87f074cull, 0xcbf29ce484222325ull},
    {3, "opening pictures", 0xc626cf0e2b72b85full, 0xeedae9d612c9a065ull},
    {40, "rippling picture", 0x0ed62c28893cb284ull, 0xb0cfec4e07f7b20cull},
    {52, "tearing picture", 0x0ed62c28893cb284ull, 0xfbc9416f8d60b919ull},
    {77, "tearing picture, greeting picture", 0x60946c65c64c29d9ull, 0x10b1a5813584d10dull},
    {110, "tearing picture, rippling greeting", 0x65fe3fd6d4d57ddeull, 0xe420b0f193d78b26ull},
    {120, "tearing picture, tearing greeting", 0x65fe3fd6d4d57ddeull, 0x16fb64975a18327eull},
    {190, "abstract scene", 0x1db1e685167113dbull, 0x7da2af033fd66428ull},
    {285, "abstract scene, part 51's lead into the blob", 0xe2b95b70387df908ull, 0x971418389ca4ecf8ull},
    {350, "blob scene", 0x3b60021c97e850b5ull, 0x3b76be2a5633d903ull},
    {429, "blob scene, blurred with credits", 0xf631124505672525ull, 0x053333dc7325a39full},
    {447, "blob scene, pixel flash", 0x9510f693a030837full, 0xeabcf07504ee7d5dull},
    {750, "corridor metaballs", 0xee8536b0bb74a84cull, 0x720443ae626e305aull},
    {1025, "corridor metaballs, swarm picture fading in", 0x3767cd96ca65f689ull, 0x0fc12e337b1102bbull},
    {1080, "code swarms before they move", 0x8882a4035bdb0720ull, 0xe91e6fc401ecc9a5ull},
    {1110, "code swarms attracted", 0xb9b835183c398840ull, 0x7549842dd8fa3899ull},
    {1250, "screen room", 0xd2cb36f488a63f12ull, 0x080d05a02e942b4dull},
    {1310, "tunnel", 0x149ffd31682940e7ull, 0x55467a084fb72282ull},
    {1330, "tunnel with a picture", 0x58b11c19627c9750ull, 0x63c9f91133155ed7ull},
    {1440, "tunnel, metaball finale", 0xa0157746210d2a53ull, 0x53e5aa5fc1943354ull},
    {1600, "tunnel, metaball finale with its title", 0xa5b1a3b683acb638ull, 0xce98378f8e7c3320ull},
    {1750, "corridor backwards", 0x098f48e62e72f327ull, 0xc25b860d4a5b7753ull},
    {1860, "closing scene", 0x57c62fa7821a8671ull, 0x2e22437b98732a31ull},
    {1910, "the black end", 0x0112906dc87f074cull, 0xcbf29ce484222325ull},
};
// clang-format on

uint64_t fnv(uint64_t h, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; i++) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}
constexpr uint64_t FNV_START = 0xcbf29ce484222325ull;

TEST(FrameLog, EverySectionDrawsAsBefore) {
    const char* mode = getenv("TREVALON_FRAME_LOG");
    const bool print = mode && !strcmp(mode, "print"), update = mode && !strcmp(mode, "update");
    asset_set_root(getenv("TREVALON_DATA_DIR"));
    dsound_use_virtual(1);
    crt_srand(1);  // the sequence a fresh process starts with
    RecordingDevice* device = recording_device_create();
    testing::internal::CaptureStdout();  // the loaders' messages
    show_startup(device, nullptr, 0.0f, 0);
    testing::internal::GetCapturedStdout();
    timeline_reset();

    std::string table;
    for (long k = 0, next = 0; next < (long)std::size(expected); k++) {
        const Expected& e = expected[next];
        device->clear_log();
        frame_draw_at(device, (float)k / FPS, k == 0 ? 0.0f : 1.0f / FPS);
        if (k != e.frame) continue;
        next++;
        uint64_t calls = FNV_START, data = FNV_START;
        // Reference counts and queries are left out: how a device keeps its
        // references is its own business, not the show's.
        const std::vector<std::string> lines = device->texts();
        for (const std::string& line : lines) calls = fnv(calls, line.c_str(), line.size() + 1);
        for (const RecCall& c : device->calls) {
            data = fnv(data, c.vertices.data(), c.vertices.size());
            data = fnv(data, c.indices.data(), c.indices.size() * sizeof(uint32_t));
        }
        if (print) {
            printf("---- frame %ld (%.1f s, part %d): %s\n", k, (double)k / FPS, current_part, e.what);
            for (const std::string& line : lines) printf("%s\n", line.c_str());
        }
        char row[160];
        snprintf(row, sizeof row, "    {%ld, \"%s\", 0x%016llxull, 0x%016llxull},\n", e.frame, e.what,
                 (unsigned long long)calls, (unsigned long long)data);
        table += row;
        if (!print && !update) {
            EXPECT_EQ(calls, e.calls) << "the calls of frame " << k << " (" << e.what << ") changed";
            EXPECT_EQ(data, e.data) << "the vertices of frame " << k << " (" << e.what << ") changed";
        }
    }
    if (update) printf("%s", table.c_str());
    show_shutdown();
    device->Release();
    asset_set_root("");
}

}  // namespace
