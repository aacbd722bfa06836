/*
 * Checks the matrix helpers against hand-worked numbers and against helpers written independently
 * here. transform_point multiplies a row vector by the matrix, so translation sits in row 3.
 * product is a plain triple-loop multiply. within_ulps bounds a float to n representable steps.
 * The tests fix the projection's depth range, the operand order of mat4_multiply, and that its
 * output may alias an input. They also fix the Euler axis order, the unnormalised quaternion
 * formula, and where row, normal and texture helpers read or write.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "scene/mat4.h"

namespace {

// Within n representable floats of the expected value.
::testing::AssertionResult within_ulps(float got, float want, int n) {
    // Each nextafter moves one representable float outward, so after n steps [lo, hi] holds
    // exactly the values within n ulps of want.
    float lo = want, hi = want;
    for (int i = 0; i < n; i++) {
        lo = std::nextafter(lo, -INFINITY);
        hi = std::nextafter(hi, INFINITY);
    }
    if (got >= lo && got <= hi) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " is not within " << n << " ulp of " << want;
}

// Row vector (x, y, z, 1) times m.
void transform_point(const Mat4& m, float x, float y, float z, float out[4]) {
    for (int j = 0; j < 4; j++) out[j] = x * m.m[0][j] + y * m.m[1][j] + z * m.m[2][j] + m.m[3][j];
}

// Plain a x b, written independently of mat4_multiply.
Mat4 product(const Mat4& a, const Mat4& b) {
    Mat4 r = {};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 4; k++) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

void expect_near(const Mat4& got, const Mat4& want, float tolerance) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) EXPECT_NEAR(got.m[i][j], want.m[i][j], tolerance) << "element " << i << j;
}

Mat4 filled(float seed) {
    Mat4 m;
    // This fills the matrix with distinct, unsymmetric values; for seed 0.5, element 1 is 0.5 +
    // 0.37 - 1 = -0.13.
    for (int i = 0; i < 16; i++) m.m[i / 4][i % 4] = seed + (float)i * 0.37f - (float)(i % 3);
    return m;
}

TEST(Projection, DefaultPerspectiveRowsAndDepthRange) {
    Mat4 p;
    for (int i = 0; i < 16; i++) p.m[i / 4][i % 4] = 99.0f;  // every element must be written
    mat4_perspective(&p, 45.0f, 1.3333334f, 1.0f, 1000.0f);
    // With a 45 degree fov and 4:3 aspect, the y scale is cot 22.5 = 2.4142137 and the x scale is
    // that divided by the aspect, 1.8106601. _33 = far/(far-near) = 1000/999, and _43 is its
    // negative times near.
    EXPECT_TRUE(within_ulps(p._11, 1.8106601f, 1));
    EXPECT_TRUE(within_ulps(p._22, 2.4142137f, 1));
    EXPECT_TRUE(within_ulps(p._33, 1.001001f, 1));
    EXPECT_EQ(p._34, 1.0f);
    EXPECT_TRUE(within_ulps(p._43, -1.001001f, 1));
    const float zeros[] = {p._12, p._13, p._14, p._21, p._23, p._24, p._31, p._32, p._41, p._42, p._44};
    for (float z : zeros) EXPECT_EQ(z, 0.0f);

    float v[4];
    transform_point(p, 0, 0, 1.0f, v);
    // After the divide by w, depth near maps to (1.001001 - 1.001001)/1 = 0, and depth far maps to
    // (1001.001 - 1.001001)/1000 = 1.
    EXPECT_NEAR(v[2] / v[3], 0.0f, 1e-6f);
    transform_point(p, 0, 0, 1000.0f, v);
    EXPECT_NEAR(v[2] / v[3], 1.0f, 1e-6f);
    transform_point(p, 0, 0, 10.0f, v);  // in between: inside (0, 1), growing with distance
    EXPECT_GT(v[2] / v[3], 0.0f);
    EXPECT_LT(v[2] / v[3], 1.0f);
}

TEST(Projection, NinetyDegreesGivesUnitScale) {
    Mat4 p;
    // At 90 degrees, cot 45 = 1, so _22 is 1 and _11 is 1/aspect = 0.5. _43 = -near*far/(far-near)
    // = -5/9.5.
    mat4_perspective(&p, 90.0f, 2.0f, 0.5f, 10.0f);
    EXPECT_NEAR(p._22, 1.0f, 1e-6f);
    EXPECT_NEAR(p._11, 0.5f, 1e-6f);
    EXPECT_NEAR(p._43, -0.5f * 10.0f / 9.5f, 1e-6f);
}

TEST(Multiply, SecondArgumentActsLast) {
    Mat4 t, s, out;
    mat4_translation(&t, 1, 0, 0);
    mat4_scaling(&s, 2, 2, 2);
    mat4_multiply(&out, &t, &s);  // s first, then t
    float v[4];
    transform_point(out, 1, 0, 0, v);
    EXPECT_FLOAT_EQ(v[0], 3.0f);
    EXPECT_FLOAT_EQ(v[1], 0.0f);
    // Zero tolerance: mat4_multiply(out, a, b) must equal the plain product b x a, so on row
    // vectors b acts first.
    expect_near(out, product(s, t), 0);
}

TEST(Multiply, OutputMayAliasEitherInput) {
    const Mat4 a = filled(0.5f), b = filled(-1.25f);
    Mat4 m = a;
    // Each call reads an operand that is also the output; the results must match products taken
    // from unaliased copies.
    mat4_multiply(&m, &m, &m);
    expect_near(m, product(a, a), 1e-4f);
    m = a;
    mat4_multiply(&m, &m, &b);
    expect_near(m, product(b, a), 1e-4f);
    m = b;
    mat4_multiply(&m, &a, &m);
    expect_near(m, product(b, a), 1e-4f);
}

TEST(Multiply, PoseIdiomScalesThenRotatesThenTranslates) {
    Mat4 m, t, r, s;
    mat4_translation(&t, 10, 20, 30);
    mat4_rotation_z(&r, (float)M_PI / 2);
    mat4_scaling(&s, 2, 3, 4);
    mat4_identity(&m);
    // Each call sets m to new x m. The final m is s x r x t, so a row vector is scaled, then
    // rotated, then translated.
    mat4_multiply(&m, &m, &t);
    mat4_multiply(&m, &m, &r);
    mat4_multiply(&m, &m, &s);
    float v[4];
    transform_point(m, 1, 0, 0, v);  // scaled to (2,0,0), turned to (0,2,0), moved
    EXPECT_NEAR(v[0], 10.0f, 1e-5f);
    EXPECT_NEAR(v[1], 22.0f, 1e-5f);
    EXPECT_NEAR(v[2], 30.0f, 1e-5f);
    // The fourth column stays (0,0,0,1), so w comes out exactly 1.
    EXPECT_EQ(v[3], 1.0f);
}

TEST(Rotation, EulerIsXThenYThenZ) {
    const float angles[][3] = {{0.3f, 0, 0}, {0, -1.1f, 0}, {0, 0, 2.5f}, {0.7f, -0.4f, 1.9f}, {-3.0f, 2.0f, -0.5f}};
    for (auto& a : angles) {
        float c1 = cosf(a[0]), s1 = sinf(a[0]), c2 = cosf(a[1]), s2 = sinf(a[1]), c3 = cosf(a[2]), s3 = sinf(a[2]);
        Mat4 rx = {}, ry = {}, rz = {}, got;
        // Reference rotations use the row-vector sign layout, for example +sin at _23 for x. The
        // expected result rx x ry x rz applies x first.
        rx._11 = 1, rx._22 = c1, rx._23 = s1, rx._32 = -s1, rx._33 = c1, rx._44 = 1;
        ry._11 = c2, ry._13 = -s2, ry._22 = 1, ry._31 = s2, ry._33 = c2, ry._44 = 1;
        rz._11 = c3, rz._12 = s3, rz._21 = -s3, rz._22 = c3, rz._33 = 1, rz._44 = 1;
        mat4_rotation_euler(&got, a[0], a[1], a[2]);
        expect_near(got, product(product(rx, ry), rz), 1e-6f);
    }
    Mat4 e, z;
    // With only a z angle, the Euler result must equal the plain z rotation.
    mat4_rotation_euler(&e, 0, 0, 0.8f);
    mat4_rotation_z(&z, 0.8f);
    expect_near(e, z, 1e-7f);
}

TEST(Rotation, QuaternionIsNotNormalised) {
    Mat4 m, id;
    mat4_identity(&id);
    // The zero quaternion gives identity, since the unnormalised formula leaves 1 - 2(y^2 + z^2) =
    // 1 on the diagonal and zeros elsewhere.
    mat4_rotation_quaternion(&m, 0, 0, 0, 0);
    expect_near(m, id, 0);

    const float a = 1.2f;
    Mat4 z;
    mat4_rotation_z(&z, a);
    mat4_rotation_quaternion(&m, 0, 0, sinf(a / 2), cosf(a / 2));
    expect_near(m, z, 1e-6f);

    // Twice the unit quaternion of a quarter turn about z: m11 = 1 - 2*(2 sin 45)^2 = -3.
    const float h = 2.0f * sinf((float)M_PI / 4);
    mat4_rotation_quaternion(&m, 0, 0, h, h);
    EXPECT_NEAR(m._11, -3.0f, 1e-5f);
    // For a z-axis quaternion, _12 = 2zw, and with z = w = sqrt 2 that is 2*2 = 4.
    EXPECT_NEAR(m._12, 4.0f, 1e-5f);
}

TEST(Rows, SetAndGetLeaveTheFourthColumn) {
    Mat4 m;
    mat4_identity(&m);
    // Setting row 3 gives the same matrix as a translation, and _44 keeps its 1.
    mat4_set_row(&m, 3, 4, 5, 6);
    Mat4 t;
    mat4_translation(&t, 4, 5, 6);
    expect_near(m, t, 0);
    EXPECT_EQ(m._44, 1.0f);

    Mat4 f = filled(2.0f);
    Vec3 r;
    // Only the first three floats of row 2 are read.
    mat4_get_row(&r, &f, 2);
    EXPECT_EQ(r.x, f._31);
    EXPECT_EQ(r.y, f._32);
    EXPECT_EQ(r.z, f._33);
}

TEST(Vectors, TransformNormalIgnoresTranslation) {
    Mat4 t;
    mat4_translation(&t, 7, 8, 9);
    Vec3 v;
    // A normal passes through the upper 3x3 alone, so the translation row leaves it unchanged.
    vec3_transform_normal(&v, &t, 1, -2, 3);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, -2.0f);
    EXPECT_EQ(v.z, 3.0f);

    Mat4 f = filled(1.0f);
    vec3_transform_normal(&v, &f, 1, 2, 3);
    EXPECT_FLOAT_EQ(v.x, f._11 + 2 * f._21 + 3 * f._31);
    EXPECT_FLOAT_EQ(v.y, f._12 + 2 * f._22 + 3 * f._32);
    EXPECT_FLOAT_EQ(v.z, f._13 + 2 * f._23 + 3 * f._33);
}

TEST(Texture, TranslationAndScalingPlaces) {
    Mat4 m;
    mat4_texture_translation(&m, 0.25f, -0.5f);
    // Texture offsets go in row 2 (_31, _32), not the translation row 3. The diagonal sum of 4 is
    // what an identity diagonal gives.
    EXPECT_EQ(m._31, 0.25f);
    EXPECT_EQ(m._32, -0.5f);
    EXPECT_EQ(m._41, 0.0f);
    EXPECT_EQ(m._11 + m._22 + m._33 + m._44, 4.0f);
    // 2D scaling must match 3D scaling with z left at 1.
    mat4_scaling_2d(&m, 3, 5);
    Mat4 s;
    mat4_scaling(&s, 3, 5, 1);
    expect_near(m, s, 0);
}

}  // namespace
