/*
 * Checks render_defaults against a recording device. The first test requires the exact ordered
 * list of calls it issues: the same eight texture-stage and sampler settings for each of stages 0
 * to 7, then a projection and an identity view. The projection is compared by value, within one
 * float step. A second test captures the defaults in a state block and shows that applying it
 * undoes later changes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "display/render_defaults.h"
#include "platform/recording_device.h"

namespace {

// True when got equals want or the next float either way, so one rounding step in building the
// matrix is tolerated.
bool within_ulp(float got, float want) {
    return got == want || got == std::nextafter(want, INFINITY) || got == std::nextafter(want, -INFINITY);
}

TEST(RenderDefaults, IssuesExactlyTheDefaultSequence) {
    RecordingDevice* d = recording_device_create();
    render_defaults(d);

    std::vector<std::string> want = {
        "SetVertexShader(NULL)",
        "SetRenderState(D3DRS_CULLMODE, 3)",
        "SetRenderState(D3DRS_LIGHTING, 1)",
        "SetRenderState(D3DRS_ZENABLE, 1)",
        "SetRenderState(D3DRS_SPECULARENABLE, 1)",
        "SetRenderState(D3DRS_NORMALIZENORMALS, 1)",
    };
    for (int s = 0; s < 8; s++) {
        const std::string n = std::to_string(s);
        for (const char* line :
             {"SetTextureStageState(#, D3DTSS_COLOROP, 1)", "SetTextureStageState(#, D3DTSS_COLORARG1, 2)",
              "SetTextureStageState(#, D3DTSS_COLORARG2, 1)", "SetTextureStageState(#, D3DTSS_ALPHAOP, 1)",
              "SetTextureStageState(#, D3DTSS_ALPHAARG1, 1)", "SetSamplerState(#, D3DSAMP_MAGFILTER, 2)",
              "SetSamplerState(#, D3DSAMP_MINFILTER, 2)", "SetSamplerState(#, D3DSAMP_MIPFILTER, 1)"}) {
            std::string l = line;
            // Each template holds exactly one '#', replaced by the stage number.
            l.replace(l.find('#'), 1, n);
            want.push_back(l);
        }
    }
    std::vector<std::string> got = d->texts();
    // The two extra calls are the projection and view transforms that follow the 70 listed texts
    // (6 + 8 stages × 8).
    ASSERT_EQ(got.size(), want.size() + 2);
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(got[i], want[i]) << "call " << i;

    const RecCall& proj = d->calls[want.size()];
    ASSERT_EQ(proj.op, REC_SetTransform);
    EXPECT_EQ(proj.a[0], (uint32_t)D3DTS_PROJECTION);
    const D3DMATRIX& p = proj.matrix;
    // _22 is 1/tan(22.5°), and _11 is _22 × 3/4, a 4:3 aspect.
    EXPECT_TRUE(within_ulp(p._11, 1.8106601f)) << p._11;
    EXPECT_TRUE(within_ulp(p._22, 2.4142137f)) << p._22;
    EXPECT_TRUE(within_ulp(p._33, 1.001001f)) << p._33;
    EXPECT_EQ(p._34, 1.0f);
    EXPECT_TRUE(within_ulp(p._43, -1.001001f)) << p._43;
    EXPECT_EQ(p._44, 0.0f);
    // A point on the axis at the near plane lands at depth 0, at the far plane at 1.
    EXPECT_NEAR((1.0f * p._33 + p._43) / 1.0f, 0.0f, 1e-6f);
    // (1000 × 1.001001 − 1.001001) / 1000 = 999 × 1.001001 / 1000 ≈ 1.
    EXPECT_NEAR((1000.0f * p._33 + p._43) / 1000.0f, 1.0f, 1e-6f);

    const RecCall& view = d->calls[want.size() + 1];
    EXPECT_EQ(view.text, "SetTransform(D3DTS_VIEW, [1 0 0 0; 0 1 0 0; 0 0 1 0; 0 0 0 1])");

    // Nothing else changed: the world and blending keep the device defaults.
    DWORD v;
    d->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
    EXPECT_EQ(v, (DWORD)FALSE);
    d->GetRenderState(D3DRS_ZWRITEENABLE, &v);
    EXPECT_EQ(v, (DWORD)TRUE);
    d->Release();
}

TEST(RenderDefaults, CapturedWholeThenRestoredAfterAFrameChangedThings) {
    // How every frame gets its start state back.
    RecordingDevice* d = recording_device_create();
    IDirect3DStateBlock9* frame_state = nullptr;
    ASSERT_EQ(d->CreateStateBlock(D3DSBT_ALL, &frame_state), D3D_OK);
    render_defaults(d);
    // Capturing after render_defaults makes the block hold the defaults rather than the state it
    // had when created.
    frame_state->Capture();

    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_MODULATE);
    D3DMATRIX other = {};
    d->SetTransform(D3DTS_PROJECTION, &other);
    frame_state->Apply();

    DWORD v;
    d->GetRenderState(D3DRS_CULLMODE, &v);
    EXPECT_EQ(v, (DWORD)D3DCULL_CCW);
    d->GetTextureStageState(2, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, (DWORD)D3DTOP_DISABLE);
    D3DMATRIX p;
    d->GetTransform(D3DTS_PROJECTION, &p);
    // The zeroed matrix had _34 = 0, so 1 here shows the projection came back.
    EXPECT_EQ(p._34, 1.0f);
    frame_state->Release();
    d->Release();
}

}  // namespace
