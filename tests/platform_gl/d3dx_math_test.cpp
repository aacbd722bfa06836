/*
 * Checks the D3DX matrix helpers: an inverse that also works in place, null for a singular matrix,
 * and the left-handed off-centre orthographic projection.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3dx.h"

TEST(D3dxMath, InverseTimesMatrixIsIdentity) {
    D3DXMATRIX m = {};
    const float v[16] = {2, 0.5f, 0, 0, -1, 3, 0.25f, 0, 0.5f, 0, 1.5f, 0, 10, -20, 30, 1};
    memcpy(&m._11, v, sizeof v);
    D3DXMATRIX inv;
    float det = 0;
    ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &m), &inv);
    // The last column is (0, 0, 0, 1), so det = 2·(3·1.5 − 0.25·0) − 0.5·(−1·1.5 − 0.25·0.5) = 9 +
    // 0.8125.
    EXPECT_NEAR(det, 9.8125f, 1e-4);  // the upper 3x3 block decides it
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            double s = 0;
            for (int k = 0; k < 4; k++) s += m.m[i][k] * inv.m[k][j];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-5) << i << "," << j;
        }
    // In place works too.
    D3DXMATRIX copy = m;
    ASSERT_EQ(D3DXMatrixInverse(&copy, nullptr, &copy), &copy);
    // The in-place result must match the separate output bit for bit.
    EXPECT_EQ(memcmp(&copy, &inv, sizeof copy), 0);
}

TEST(D3dxMath, SingularGivesNull) {
    D3DXMATRIX m = {};
    m._11 = 1;
    m._22 = 1;  // third row all zero
    m._44 = 1;
    D3DXMATRIX out = {};
    out._11 = 42;
    float det = 1;
    // On failure det becomes 0 and out keeps its old contents.
    EXPECT_EQ(D3DXMatrixInverse(&out, &det, &m), nullptr);
    EXPECT_EQ(det, 0.0f);
    EXPECT_EQ(out._11, 42.0f);
}

TEST(D3dxMath, OrthoOffCenterPixelProjection) {
    D3DXMATRIX m;
    // Bottom 480 and top 0 flip y: _22 = 2/(0 − 480) and _42 = 480/480 = 1, so pixel row 0 maps to
    // +1.
    ASSERT_EQ(D3DXMatrixOrthoOffCenterLH(&m, 0, 640, 480, 0, 0, 1), &m);
    EXPECT_FLOAT_EQ(m._11, 2.0f / 640);
    EXPECT_FLOAT_EQ(m._22, -2.0f / 480);
    EXPECT_FLOAT_EQ(m._33, 1.0f);
    EXPECT_FLOAT_EQ(m._41, -1.0f);
    EXPECT_FLOAT_EQ(m._42, 1.0f);
    EXPECT_FLOAT_EQ(m._43, 0.0f);
    EXPECT_FLOAT_EQ(m._44, 1.0f);
    EXPECT_EQ(m._12, 0.0f);
    EXPECT_EQ(m._14, 0.0f);
    // A general box: corners land on -1/1, near on 0, far on 1.
    D3DXMatrixOrthoOffCenterLH(&m, -3, 5, -2, 6, 1, 9);
    // Row vector times matrix, giving column c.
    auto tx = [&](float x, float y, float z, int c) {
        return x * m.m[0][c] + y * m.m[1][c] + z * m.m[2][c] + m.m[3][c];
    };
    EXPECT_FLOAT_EQ(tx(-3, -2, 1, 0), -1);
    EXPECT_FLOAT_EQ(tx(5, 6, 9, 0), 1);
    EXPECT_FLOAT_EQ(tx(-3, -2, 1, 1), -1);
    EXPECT_FLOAT_EQ(tx(5, 6, 9, 1), 1);
    // z maps through _33 = 1/8 and _43 = −1/8: near 1 gives 0 and far 9 gives 1.
    EXPECT_FLOAT_EQ(tx(0, 0, 1, 2), 0);
    EXPECT_FLOAT_EQ(tx(0, 0, 9, 2), 1);
}
