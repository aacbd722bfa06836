// The frame's own steps around the sections, on the recording device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frame.h"
#include "app/timeline.h"
#include "platform/recording_device.h"

namespace {

// Before the first part nothing is drawn: the back buffer with the default
// state, the clear (colour, depth and stencil; black with alpha 0, depth 1)
// and an empty scene. Without the state block (a device that could not make
// it) the frame is the same minus its Apply.
TEST(Frame, StepsAroundTheSections) {
    for (bool state_block : {true, false}) {
        RecordingDevice* device = recording_device_create();
        if (!state_block)
            device->inject = [](const RecCall& c) { return c.op == REC_CreateStateBlock ? E_OUTOFMEMORY : D3D_OK; };
        frame_setup(device);
        timeline_reset();
        device->clear_log();
        frame_draw_at(device, 0.1f, 0.1f);
        std::vector<std::string> want = {"SetRenderTarget(0, backbuffer)", "Clear(0, NULL, 0x7, 0x00000000, 1, 0)",
                                         "BeginScene()", "EndScene()"};
        if (state_block) want.insert(want.begin() + 1, device->name_of(frame_state).insert(0, "Apply(") + ")");
        EXPECT_EQ(device->texts(), want) << state_block;
        EXPECT_EQ(previous_time, 0.1f);  // the next frame's step is measured from this one
        timeline_release();
        device->Release();
    }
}

}  // namespace
