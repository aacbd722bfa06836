/*
 * Collects per-draw timings from the device's draw probe and totals them per show section and per
 * draw kind, then prints them as tables. draw_report_open installs on_draw as the probe callback,
 * and on_draw appends each draw to the report's current frame. draw_report_frame must be called at
 * the end of each frame: it moves those draws under a section, adds them to the kind totals and
 * keeps that section's heaviest frames. draw_report_print writes the totals, and draw_report_close
 * removes the callback before it frees the report.
 */
#include "bench/show/draw_report.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/draw_probe.h"

namespace {

struct Draw {
    std::string what;
    unsigned primitives;
    double ms, cpu_ms, gpu_ms;
    uint64_t pixels;
};

struct Frame {
    float time = 0;
    double ms = 0, draw_cpu_ms = 0;
    std::vector<Draw> draws;
};

struct Kind {
    double cpu_ms = 0;
    uint64_t pixels = 0;
    long draws = 0;
};

struct SectionDraws {
    long frames = 0;
    double frame_ms = 0, draw_ms = 0, draw_cpu_ms = 0;
    std::map<std::string, Kind> kinds;
    std::vector<Frame> heaviest;  // at most frames_kept, heaviest first
};

void on_draw(const DrawSample& s, void* user);

}  // namespace

// frames_kept caps the heaviest list of each section. current collects draws until the next
// draw_report_frame call.
struct DrawReport {
    IDirect3DDevice9* device;
    int frames_kept;
    std::vector<SectionDraws> sections;
    Frame current;
};

namespace {

void on_draw(const DrawSample& s, void* user) {
    auto* r = static_cast<DrawReport*>(user);
    // Every draw lands in current, including draws made before the first frame call.
    r->current.draws.push_back({s.what, s.primitives, s.ms, s.cpu_ms, s.gpu_ms, s.pixels});
}

}  // namespace

DrawReport* draw_report_open(IDirect3DDevice9* device, int section_count, int frames_kept) {
    // One SectionDraws per section index. The report itself is passed to the probe as its user
    // pointer.
    auto* r = new DrawReport{device, frames_kept, std::vector<SectionDraws>(section_count), {}};
    if (!draw_probe_set(device, on_draw, r)) {
        delete r;
        return nullptr;
    }
    return r;
}

void draw_report_frame(DrawReport* r, int section, float time, double frame_ms) {
    Frame frame = std::move(r->current);
    // current is emptied before the section check. A frame with an out-of-range section is
    // therefore dropped instead of merging into the next frame.
    r->current = Frame{};
    if (section < 0 || section >= (int)r->sections.size()) return;
    frame.time = time;
    frame.ms = frame_ms;
    SectionDraws& s = r->sections[section];
    s.frames++;
    s.frame_ms += frame_ms;
    for (const Draw& d : frame.draws) {
        // operator[] creates a zeroed Kind the first time a draw name appears in the section.
        Kind& k = s.kinds[d.what];
        k.cpu_ms += d.cpu_ms;
        k.pixels += d.pixels;
        k.draws++;
        s.draw_ms += d.ms;
        s.draw_cpu_ms += d.cpu_ms;
        frame.draw_cpu_ms += d.cpu_ms;
    }
    // Heaviest by the processor time of their draws: on a shared machine the
    // wall clock also counts whoever else had the processor.
    auto heavier = [](const Frame& a, const Frame& b) { return a.draw_cpu_ms > b.draw_cpu_ms; };
    // Example with frames_kept 2 and kept frames of 5 and 3 ms: a 4 ms frame replaces the 3 ms one
    // and the sort gives 5, 4, while a 2 ms frame is dropped.
    if ((int)s.heaviest.size() < r->frames_kept) {
        s.heaviest.push_back(std::move(frame));
    } else if (!s.heaviest.empty() && frame.draw_cpu_ms > s.heaviest.back().draw_cpu_ms) {
        s.heaviest.back() = std::move(frame);
    }
    std::sort(s.heaviest.begin(), s.heaviest.end(), heavier);
}

void draw_report_print(const DrawReport* r, const char* const* names, FILE* out) {
    fprintf(out,
            "\nPer draw, fenced by a finish on both sides (frames run slower than in play). cpu: processor time\n"
            "of the whole process, every rasteriser thread added up; wall: elapsed; gpu: the timer query.\n");
    for (size_t i = 0; i < r->sections.size(); i++) {
        const SectionDraws& s = r->sections[i];
        // Sections without frames are skipped, so the per-frame divisions below never divide by
        // zero.
        if (!s.frames) continue;
        fprintf(out,
                "\n== %s: %ld frames; a frame %.1f ms wall, %.1f ms wall and %.1f ms cpu of it in draws and clears\n",
                names[i], s.frames, s.frame_ms / s.frames, s.draw_ms / s.frames, s.draw_cpu_ms / s.frames);
        // Copied out of the map so the kinds can be ordered by processor time instead of by name.
        std::vector<std::pair<std::string, Kind>> kinds(s.kinds.begin(), s.kinds.end());
        std::sort(kinds.begin(), kinds.end(),
                  [](const auto& a, const auto& b) { return a.second.cpu_ms > b.second.cpu_ms; });
        fprintf(out, "  %9s %6s %8s %12s  %s\n", "cpu ms/f", "share", "draws/f", "pixels/draw", "kind");
        for (const auto& [what, k] : kinds)
            fprintf(out, "  %9.2f %5.1f%% %8.1f %12.0f  %s\n", k.cpu_ms / s.frames, 100 * k.cpu_ms / s.draw_cpu_ms,
                    (double)k.draws / s.frames, (double)k.pixels / k.draws, what.c_str());
        for (const Frame& f : s.heaviest) {
            fprintf(out, "  -- frame at %.3f s: %.1f ms wall, %.1f ms cpu in %zu draws and clears\n", f.time, f.ms,
                    f.draw_cpu_ms, f.draws.size());
            fprintf(out, "     %7s %7s %7s %9s %6s  %s\n", "cpu ms", "wall ms", "gpu ms", "pixels", "prims", "draw");
            for (const Draw& d : f.draws)
                fprintf(out, "     %7.2f %7.2f %7.2f %9llu %6u  %s\n", d.cpu_ms, d.ms, d.gpu_ms,
                        (unsigned long long)d.pixels, d.primitives, d.what.c_str());
        }
    }
}

void draw_report_close(DrawReport* r) {
    if (!r) return;
    // The callback is removed before the delete, so no later draw reaches the freed report.
    draw_probe_set(r->device, nullptr, nullptr);
    delete r;
}
