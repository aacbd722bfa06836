// The show rendered at twice the resolution is the same picture with finer
// detail: at the middle of every part (the contact sheet's times, played up
// to as a run at 30 frames a second), the 2x frame reduced by 2 x 2 boxes
// against the 1x frame. Over all parts the mean absolute difference stays
// within 3 of 255 in every channel, and no part is off by more than 6 but
// those of the torn title. The tear squeezes its pictures a dozen times and
// more below the pixel size, unevenly, so the mip level every pixel samples
// (picked per pixel for its widest squeeze, and one level finer at twice
// the resolution) is what that picture looks like: there the reduced frame
// keeps the finer level's detail, and differs by up to 9. The table's last
// column is the same comparison with both frames halved once more.
//
// TREVALON_SCALE_TABLE=FILE writes the table of every part's figures there
// (Markdown), so the comparison can be rerun and looked at;
// TREVALON_SCALE_PICTURES=DIR writes each part's 1x frame and reduced 2x
// frame there as PNGs (part_NNN_1x.png, part_NNN_2x_reduced.png).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/show.h"
#include "app/timeline.h"
#include "assets/asset.h"
#include "display/display.h"
#include "platform/crt_rand.h"
#include "platform/render_scale.h"
#include "platform/screen.h"
#include "platform/video_writer.h"

namespace {

constexpr int FPS = FRAME_RATE;
// The parts that draw the torn title (with its greeting on top from 21 on).
constexpr int TORN_FIRST = 19, TORN_LAST = 39;
constexpr int W = SCREEN_WIDTH, H = SCREEN_HEIGHT;

float part_middle(int part) {
    float end = part < SYNC_COUNT ? sync_times[part] : SHOW_END;
    return 0.5f * (sync_times[part - 1] + end);
}

// Renders the middle of every part at `scale` and hands each frame (B, G, R,
// A bytes, W * scale wide) to `take`, from a start-up of its own.
template <typename Take>
void render_parts(int scale, unsigned random_state, Take take) {
    // Both runs scatter their particles from the same point of the sequence.
    crt_srand(random_state);
    display_set_scale(scale);
    IDirect3DDevice9* device = show_open_headless(0.0f, 0);
    ASSERT_EQ(render_scale_of(device), scale);
    const int w = W * scale, h = H * scale;
    std::vector<uint8_t> pixels((size_t)w * h * 4);
    for (int part = 1; part <= SYNC_COUNT; part++) {
        float time = part_middle(part);
        frame_draw_at(device, time, frame_replay(time, FPS));
        ASSERT_EQ(device->ReadSurface(back_surface, pixels.data(), w * 4), D3D_OK);
        take(part, pixels);
    }
    show_close_headless();
    display_set_scale(1);
}

struct Difference {
    double mean[3];  // B, G, R: mean absolute difference, of 255
    double worst() const { return std::max({mean[0], mean[1], mean[2]}); }
};

// A w x h frame reduced by n x n boxes (rounded means).
std::vector<uint8_t> reduce(const std::vector<uint8_t>& fine, int w, int h, int n) {
    const int rw = w / n, rh = h / n;
    std::vector<uint8_t> out((size_t)rw * rh * 4, 255);
    for (int y = 0; y < rh; y++)
        for (int x = 0; x < rw; x++)
            for (int c = 0; c < 3; c++) {
                int box = 0;
                for (int dy = 0; dy < n; dy++)
                    for (int dx = 0; dx < n; dx++) box += fine[((size_t)(y * n + dy) * w + x * n + dx) * 4 + c];
                out[((size_t)y * rw + x) * 4 + c] = (uint8_t)((box + n * n / 2) / (n * n));
            }
    return out;
}

Difference compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w, int h) {
    uint64_t sum[3] = {};
    for (size_t i = 0; i < (size_t)w * h; i++)
        for (int c = 0; c < 3; c++) sum[c] += std::abs(a[i * 4 + c] - b[i * 4 + c]);
    Difference d;
    for (int c = 0; c < 3; c++) d.mean[c] = (double)sum[c] / ((double)w * h);
    return d;
}

void write_picture(const char* dir, int part, const char* what, const std::vector<uint8_t>& px) {
    if (!dir) return;
    char path[512];
    snprintf(path, sizeof path, "%s/part_%03d_%s.png", dir, part, what);
    png_write_bgra(path, px.data(), W, H, W * 4);
}

TEST(Scale, TwiceTheResolutionReducedIsTheSamePicture) {
    const char* data = getenv("TREVALON_DATA_DIR");
    ASSERT_NE(data, nullptr);
    asset_set_root(data);
    const unsigned random_state = crt_rand_state();

    std::vector<std::vector<uint8_t>> coarse(SYNC_COUNT + 1);
    render_parts(1, random_state, [&](int part, const std::vector<uint8_t>& px) { coarse[part] = px; });
    std::vector<Difference> diff(SYNC_COUNT + 1), half(SYNC_COUNT + 1);
    const char* pictures = getenv("TREVALON_SCALE_PICTURES");
    render_parts(2, random_state, [&](int part, const std::vector<uint8_t>& px) {
        std::vector<uint8_t> reduced = reduce(px, 2 * W, 2 * H, 2);
        diff[part] = compare(coarse[part], reduced, W, H);
        half[part] = compare(reduce(coarse[part], W, H, 2), reduce(reduced, W, H, 2), W / 2, H / 2);
        write_picture(pictures, part, "1x", coarse[part]);
        write_picture(pictures, part, "2x_reduced", reduced);
    });
    asset_set_root("");

    std::string table = "| part | time (s) | R | G | B | at half size |\n|---:|---:|---:|---:|---:|---:|\n";
    double total[3] = {};
    int worst_part = 1;
    for (int part = 1; part <= SYNC_COUNT; part++) {
        const Difference& d = diff[part];
        char row[96];
        snprintf(row, sizeof row, "| %d | %.2f | %.2f | %.2f | %.2f | %.2f |\n", part, part_middle(part), d.mean[2],
                 d.mean[1], d.mean[0], half[part].worst());
        table += row;
        for (int c = 0; c < 3; c++) total[c] += d.mean[c] / SYNC_COUNT;
        if (d.worst() > diff[worst_part].worst()) worst_part = part;
        const bool torn = part >= TORN_FIRST && part <= TORN_LAST;
        EXPECT_LE(d.worst(), torn ? 9.0 : 6.0) << "part " << part;
    }
    char summary[160];
    snprintf(summary, sizeof summary, "| all | | %.2f | %.2f | %.2f |\n\nworst: part %d, %.2f of 255\n", total[2],
             total[1], total[0], worst_part, diff[worst_part].worst());
    table += summary;
    printf("%s", table.c_str());
    if (const char* path = getenv("TREVALON_SCALE_TABLE")) {
        if (FILE* f = fopen(path, "w")) {
            fputs(table.c_str(), f);
            fclose(f);
        }
    }
    for (int c = 0; c < 3; c++) EXPECT_LE(total[c], 3.0) << "channel " << c;
}

}  // namespace
