// The show's calls, frozen: the show runs from the start on the recording
// device at a coarse fixed frame rate, and the call log of chosen frames (at
// least one in every section, several where a section branches) is compared
// with digests taken when the show was known to be right. The sections whose
// picture depends on earlier frames are reached by playing every frame before
// them, as a run from the start does; the same frames reached by the replay
// alone must match.
//
// An intended change of the picture changes digests. Print the logs of the
// chosen frames with TREVALON_FRAME_LOG=print, and the table below with
// TREVALON_FRAME_LOG=update (paste it over the old one).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/frame.h"
#include "app/live.h"
#include "app/show.h"
#include "app/timeline.h"
#include "assets/asset.h"
#include "audio/music.h"
#include "audio/sound_stream.h"
#include "platform/crt_rand.h"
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
    {1, "part 0: the cleared screen", 0xbc022fe0655b812bull, 0xcbf29ce484222325ull},
    {3, "opening pictures", 0x77e8098455e4c413ull, 0xeedae9d612c9a065ull},
    {40, "rippling picture", 0x8ccaefd72e8f169aull, 0xb0cfec4e07f7b20cull},
    {52, "tearing picture", 0x8ccaefd72e8f169aull, 0xfbc9416f8d60b919ull},
    {77, "tearing picture, greeting picture", 0xb1743826cf23f720ull, 0x10b1a5813584d10dull},
    {110, "tearing picture, rippling greeting", 0x235e897e9b1144adull, 0xe420b0f193d78b26ull},
    {120, "tearing picture, tearing greeting", 0x235e897e9b1144adull, 0x16fb64975a18327eull},
    {190, "abstract scene", 0x1c540d4a4461b219ull, 0x7da2af033fd66428ull},
    {285, "abstract scene, part 51's lead into the blob", 0x85e11591208d0145ull, 0x971418389ca4ecf8ull},
    {350, "blob scene", 0xd501a946aaf869e5ull, 0x3b76be2a5633d903ull},
    {429, "blob scene, blurred with credits", 0x5893bc125e350eb0ull, 0x053333dc7325a39full},
    {447, "blob scene, pixel flash", 0xcf2da34d004604bcull, 0xeabcf07504ee7d5dull},
    {750, "corridor metaballs", 0xfbec5007bdaf2778ull, 0x720443ae626e305aull},
    {1025, "corridor metaballs, swarm picture fading in", 0x13d24c81e219b85full, 0x0fc12e337b1102bbull},
    {1080, "code swarms before they move", 0xc8bfb020191d1614ull, 0xe91e6fc401ecc9a5ull},
    {1110, "code swarms attracted", 0x537e98af5f789e87ull, 0x7549842dd8fa3899ull},
    {1250, "screen room", 0xdf30fa361815badaull, 0x080d05a02e942b4dull},
    {1310, "tunnel", 0x4ce36c2b92f839d1ull, 0x55467a084fb72282ull},
    {1330, "tunnel with a picture", 0xce4c7320b0c2228bull, 0x63c9f91133155ed7ull},
    {1440, "tunnel, metaball finale", 0x171ba76dd359ce9eull, 0x53e5aa5fc1943354ull},
    {1600, "tunnel, metaball finale with its title", 0x93cca266ee436d26ull, 0xce98378f8e7c3320ull},
    {1750, "corridor backwards", 0x1a9efb8de4a5a137ull, 0xc25b860d4a5b7753ull},
    {1860, "closing scene", 0x15e2e2be2e4708f7ull, 0x2e22437b98732a31ull},
    {1910, "the black end", 0xbc022fe0655b812bull, 0xcbf29ce484222325ull},
};
// clang-format on

uint64_t fnv(uint64_t h, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; i++) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}
constexpr uint64_t FNV_START = 0xcbf29ce484222325ull;

struct Digests {
    uint64_t calls, data;
};

// The frame just drawn on `device`. Reference counts and queries are left
// out: how a device keeps its references is its own business, not the show's.
Digests digest(const RecordingDevice* device, std::vector<std::string>* lines) {
    *lines = device->texts();
    Digests d = {FNV_START, FNV_START};
    for (const std::string& line : *lines) d.calls = fnv(d.calls, line.c_str(), line.size() + 1);
    for (const RecCall& c : device->calls) {
        d.data = fnv(d.data, c.vertices.data(), c.vertices.size());
        d.data = fnv(d.data, c.indices.data(), c.indices.size() * sizeof(uint32_t));
    }
    return d;
}

// The show started once on a recording device for the suite.
class FrameLog : public ::testing::Test {
  protected:
    static inline RecordingDevice* device;
    static void SetUpTestSuite() {
        asset_set_root(getenv("TREVALON_DATA_DIR"));
        sound_use_silent_output(1);
        crt_srand(1);  // the sequence a fresh process starts with
        device = recording_device_create();
        testing::internal::CaptureStdout();  // the loaders' messages
        show_startup(device, nullptr, 0.0f, 0);
        show_load_all();  // up front, so no frame's calls include loading
        testing::internal::GetCapturedStdout();
    }
    static void TearDownTestSuite() {
        show_shutdown();
        device->Release();
        asset_set_root("");
    }
    // Back to the state start-up left, whatever ran before.
    void SetUp() override { frame_replay(0.0f, FPS); }
};

TEST_F(FrameLog, EverySectionDrawsAsBefore) {
    const char* mode = getenv("TREVALON_FRAME_LOG");
    const bool print = mode && !strcmp(mode, "print"), update = mode && !strcmp(mode, "update");
    std::string table;
    for (long k = 0, next = 0; next < (long)std::size(expected); k++) {
        const Expected& e = expected[next];
        device->clear_log();
        frame_draw_grid(device, k, FPS);
        if (k != e.frame) continue;
        next++;
        std::vector<std::string> lines;
        Digests d = digest(device, &lines);
        if (print) {
            printf("---- frame %ld (%.1f s, part %d): %s\n", k, (double)k / FPS, current_part, e.what);
            for (const std::string& line : lines) printf("%s\n", line.c_str());
        }
        char row[160];
        snprintf(row, sizeof row, "    {%ld, \"%s\", 0x%016llxull, 0x%016llxull},\n", e.frame, e.what,
                 (unsigned long long)d.calls, (unsigned long long)d.data);
        table += row;
        if (!print && !update) {
            EXPECT_EQ(d.calls, e.calls) << "the calls of frame " << k << " (" << e.what << ") changed";
            EXPECT_EQ(d.data, e.data) << "the vertices of frame " << k << " (" << e.what << ") changed";
        }
    }
    if (update) printf("%s", table.c_str());
}

// Every frame reached by the replay alone, without the frames before it
// being drawn, is the frame of the run from the start above. Latest first,
// so each replay also has to undo what the one before left.
TEST_F(FrameLog, ReplayGivesTheFramesOfARunFromTheStart) {
    for (size_t i = std::size(expected); i-- > 0;) {
        const Expected& e = expected[i];
        frame_replay_to_frame(e.frame, FPS);
        device->clear_log();
        frame_draw_grid(device, e.frame, FPS);
        std::vector<std::string> lines;
        Digests d = digest(device, &lines);
        EXPECT_EQ(d.calls, e.calls) << "frame " << e.frame << " (" << e.what << ")";
        EXPECT_EQ(d.data, e.data) << "frame " << e.frame << " (" << e.what << ")";
    }
}

// A device that cannot make the default state's block: the frames that
// restore the default state in their middle (the swarms, the finale) go on
// without it instead of crashing.
TEST(FrameWithoutStateBlock, SectionsDrawOn) {
    asset_set_root(getenv("TREVALON_DATA_DIR"));
    sound_use_silent_output(1);
    RecordingDevice* device = recording_device_create();
    device->inject = [](const RecCall& c) { return c.op == REC_CreateStateBlock ? E_OUTOFMEMORY : D3D_OK; };
    testing::internal::CaptureStdout();
    show_startup(device, nullptr, 0.0f, 0);
    show_load_all();  // up front, so no frame's calls include loading
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(frame_state, nullptr);
    for (float t : {110.0f, 150.0f, 160.0f}) {
        frame_replay(t, FPS);
        device->clear_log();
        frame_draw_at(device, t, 1.0f / FPS);
        int draws = 0;
        for (const RecCall& c : device->calls) draws += c.op == REC_DrawPrimitive || c.op == REC_DrawIndexedPrimitive;
        EXPECT_GT(draws, 2) << t;
    }
    show_shutdown();
    device->Release();
    asset_set_root("");
}

// The picture's offset through the live clock: with the music at 10 s, a
// positive offset shows an earlier moment of the show (the picture comes
// later), a negative one a later moment.
TEST(LiveClock, OffsetDelaysThePicture) {
    asset_set_root(getenv("TREVALON_DATA_DIR"));
    sound_use_silent_output(1);
    ASSERT_EQ(sound_init(nullptr), 1);
    ASSERT_EQ(music_open("zovaduzezuduzav.ogg", 10.0f), 1);
    ASSERT_EQ(stream_start(), 1);
    while (!audio_playing()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(audio_time(), 10.0);
    for (float offset_ms : {-200.0f, 0.0f, 200.0f}) {
        live_set_options(0.0f, offset_ms / 1000.0f, 0, 0);
        timeline_reset();
        live_tick();
        EXPECT_NEAR(show_time, 10.05f - offset_ms / 1000.0f, 1e-5f) << offset_ms;
    }
    live_set_options(0.0f, 0.0f, 0, 0);
    sound_shutdown();
    asset_set_root("");
}

}  // namespace
