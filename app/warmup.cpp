#include "app/warmup.h"

#include <chrono>

#include "app/choreography.h"
#include "app/frame.h"
#include "app/show.h"
#include "app/timeline.h"

static double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Frames of the video decoded in one go towards the screen room.
constexpr int PREROLL_FRAMES = 4;

void warmup_step(IDirect3DDevice9* device, double budget_ms) {
    const double end = now_ms() + budget_ms;
    do {
        int part = frame_rehearsal_part();
        bool can_rehearse = part <= SYNC_COUNT && frame_rehearsal_undoable(current_part);
        if (can_rehearse && part < current_part) {
            frame_rehearse_skip_to(current_part);  // the parts played are past needing it
            continue;
        }
        if (can_rehearse && show_loaded(part)) {
            int drawn = frame_rehearse_step(device, 1);
            if (drawn > 0) return;
            if (drawn == 0) continue;
            // A device that cannot rehearse only loads.
        }
        if (show_load_step()) continue;
        if (video_preroll(PREROLL_FRAMES)) continue;
        return;
    } while (now_ms() < end);
}

void warmup_jump(IDirect3DDevice9* device, float time) {
    show_load_all();
    int part = part_walk(0, time);
    frame_rehearse_skip_to(part);
    // Past the first section that depends on earlier frames the slices can
    // no longer rehearse: the rest of the section jumped to is rehearsed now,
    // before the replay puts the sections in place.
    int section = section_of_part(part);
    if (!frame_rehearsal_undoable(part) && section >= 0) frame_rehearse_through(device, sections[section].last);
}
