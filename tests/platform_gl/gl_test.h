// Every test starts from the device's creation-time state on the back buffer.
// Colour comparisons allow 2 of 255 per channel (GL rounds where Direct3D's
// formulas are exact) unless a test says otherwise.
#pragma once

#include <gtest/gtest.h>

#include "platform/gl_internal.h"
#include "tests/platform_gl/gl_fixture.h"

constexpr int TOL = 2;

class Gl : public ::testing::Test {
  protected:
    GlRig* r = nullptr;
    IDirect3DDevice9* dev = nullptr;
    void SetUp() override {
        r = rig_get();
        ASSERT_NE(r, nullptr) << "no headless OpenGL device";
        dev = r->dev;
        rig_reset(r);
        while (glGetError() != GL_NO_ERROR) {}
    }
    // Whatever a case did, the device never fed GL an invalid call.
    void TearDown() override {
        if (r) {
            EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        }
    }
};

#define EXPECT_RGB(got, want) \
    EXPECT_LE(rgb_distance((got), (want)), TOL) << std::hex << "got " << (got) << " want " << (want)
#define EXPECT_ARGB(got, want) \
    EXPECT_LE(argb_distance((got), (want)), TOL) << std::hex << "got " << (got) << " want " << (want)
