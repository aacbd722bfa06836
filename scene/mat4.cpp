/*
 * Builds and combines 4x4 float matrices in the Direct3D row-vector layout: a point multiplies a
 * matrix from the left, and translation sits in row 4 (_41, _42, _43). Each builder overwrites
 * every element of out and returns it, so calls can be nested.
 */
#include "scene/mat4.h"

#include <cmath>
#include <cstring>

static Mat4* mat4_zero(Mat4* out) {
    memset(out, 0, sizeof(*out));
    return out;
}

Mat4* mat4_identity(Mat4* out) {
    mat4_zero(out);
    out->_11 = out->_22 = out->_33 = out->_44 = 1.0f;
    return out;
}

// The result equals the X rotation times the Y rotation times the Z rotation, so a row vector is
// turned about X first, then Y, then Z.
Mat4* mat4_rotation_euler(Mat4* out, float angle_x, float angle_y, float angle_z) {
    float c1 = cosf(angle_x), s1 = sinf(angle_x);
    float c2 = cosf(angle_y), s2 = sinf(angle_y);
    float c3 = cosf(angle_z), s3 = sinf(angle_z);
    mat4_zero(out);
    out->_11 = c2 * c3;
    out->_12 = c2 * s3;
    out->_13 = -s2;
    out->_21 = s1 * s2 * c3 - c1 * s3;
    out->_22 = s1 * s2 * s3 + c1 * c3;
    out->_23 = s1 * c2;
    out->_31 = c1 * s2 * c3 + s1 * s3;
    out->_32 = c1 * s2 * s3 - s1 * c3;
    out->_33 = c1 * c2;
    out->_44 = 1.0f;
    return out;
}

// The formula assumes a unit quaternion; (0, 0, 0, 1) gives the identity.
Mat4* mat4_rotation_quaternion(Mat4* out, float x, float y, float z, float w) {
    float x2 = x + x, y2 = y + y, z2 = z + z;
    float xx = x * x2, yy = y * y2, zz = z * z2;
    float xy = x * y2, xz = x * z2, yz = y * z2;
    float wx = w * x2, wy = w * y2, wz = w * z2;
    mat4_zero(out);
    out->_11 = 1.0f - yy - zz;
    out->_12 = xy + wz;
    out->_13 = xz - wy;
    out->_21 = xy - wz;
    out->_22 = 1.0f - xx - zz;
    out->_23 = yz + wx;
    out->_31 = xz + wy;
    out->_32 = yz - wx;
    out->_33 = 1.0f - xx - yy;
    out->_44 = 1.0f;
    return out;
}

Mat4* mat4_translation(Mat4* out, float x, float y, float z) {
    mat4_identity(out);
    out->_41 = x;
    out->_42 = y;
    out->_43 = z;
    return out;
}

Mat4* mat4_scaling(Mat4* out, float sx, float sy, float sz) {
    mat4_zero(out);
    out->_11 = sx;
    out->_22 = sy;
    out->_33 = sz;
    out->_44 = 1.0f;
    return out;
}

Mat4* mat4_rotation_z(Mat4* out, float angle) {
    float c = cosf(angle), s = sinf(angle);
    mat4_zero(out);
    out->_11 = c;
    out->_12 = s;
    out->_21 = -s;
    out->_22 = c;
    out->_33 = 1.0f;
    out->_44 = 1.0f;
    return out;
}

// The offsets go in row 3 because two-component texture coordinates are transformed as (u0, v0,
// 1), so the third row adds (u, v).
Mat4* mat4_texture_translation(Mat4* out, float u, float v) {
    mat4_identity(out);
    out->_31 = u;
    out->_32 = v;
    return out;
}

Mat4* mat4_scaling_2d(Mat4* out, float sx, float sy) { return mat4_scaling(out, sx, sy, 1.0f); }

Mat4* mat4_perspective(Mat4* out, float fov_degrees, float aspect, float near_plane, float far_plane) {
    // Intermediates in double, each element rounded once when stored: this is
    // what gives the default projection its m22 = 2.4142137 (all-float
    // arithmetic lands one ulp lower).
    const float degrees_to_radians = 0.017453292f;
    // Depth maps to 0 at the near plane and 1 at the far plane. With near 1 and far 100, q =
    // 100/99: z = 1 gives (q - q) / 1 = 0, and z = 100 gives (100q - q) / 100 = 1.
    double ys = 1.0 / tan((double)fov_degrees * (double)degrees_to_radians * 0.5);
    double q = (double)far_plane / ((double)far_plane - (double)near_plane);
    mat4_zero(out);
    out->_11 = (float)((1.0 / (double)aspect) * ys);
    out->_22 = (float)ys;
    out->_33 = (float)q;
    out->_34 = 1.0f;
    out->_43 = (float)(-(double)near_plane * q);
    return out;
}

// Row 3 holds the translation; row must be 0 to 3, since it indexes m directly.
Vec3* mat4_get_row(Vec3* out, const Mat4* m, int row) {
    out->x = m->m[row][0];
    out->y = m->m[row][1];
    out->z = m->m[row][2];
    return out;
}

void mat4_set_row(Mat4* m, int row, float x, float y, float z) {
    m->m[row][0] = x;
    m->m[row][1] = y;
    m->m[row][2] = z;
}

// Only the upper 3x3 is used, so a translation in row 4 does not move the direction.
Vec3* vec3_transform_normal(Vec3* out, const Mat4* m, float x, float y, float z) {
    Vec3 r;
    r.x = x * m->_11 + y * m->_21 + z * m->_31;
    r.y = x * m->_12 + y * m->_22 + z * m->_32;
    r.z = x * m->_13 + y * m->_23 + z * m->_33;
    *out = r;
    return out;
}

// Each element sums b's row times a's column, so out = b × a: a row vector is transformed by b
// first, then by a.
void mat4_multiply(Mat4* out, const Mat4* a, const Mat4* b) {
    // A local product so that out may be a, b or both.
    float t[4][4];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            t[i][j] =
                b->m[i][0] * a->m[0][j] + b->m[i][1] * a->m[1][j] + b->m[i][2] * a->m[2][j] + b->m[i][3] * a->m[3][j];
    memcpy(out->m, t, sizeof(t));
}
