// Matrices and vectors of the scene engine. A Mat4 *is* a D3DMATRIX (same
// type, no cast needed): 16 floats row by row in the row-vector convention,
// a point transforms as v x M, translation in the fourth row, and in a
// product A x B the transform A acts first. Angles are radians except the
// field of view of mat4_perspective, which is degrees.
#pragma once

#include "platform/d3d9.h"

typedef D3DMATRIX Mat4;
typedef D3DVECTOR Vec3;  // x, y, z: also what a D3DLIGHT9 position takes

Mat4* mat4_identity(Mat4* out);
// Rx x Ry x Rz: about x first, then y, then z.
Mat4* mat4_rotation_euler(Mat4* out, float angle_x, float angle_y, float angle_z);
// Not normalised: a quaternion of length 2 gives a matrix that is no rotation,
// the zero quaternion gives the identity.
Mat4* mat4_rotation_quaternion(Mat4* out, float x, float y, float z, float w);
Mat4* mat4_translation(Mat4* out, float x, float y, float z);
Mat4* mat4_scaling(Mat4* out, float sx, float sy, float sz);
Mat4* mat4_rotation_z(Mat4* out, float angle);
// Translation of two-component texture coordinates sits in m31, m32.
Mat4* mat4_texture_translation(Mat4* out, float u, float v);
Mat4* mat4_scaling_2d(Mat4* out, float sx, float sy);
// Left-handed, vertical field of view, depth 0 at near and 1 at far.
Mat4* mat4_perspective(Mat4* out, float fov_degrees, float aspect, float near_plane, float far_plane);

// Row 0..3 of m, its fourth element ignored / left alone.
Vec3* mat4_get_row(Vec3* out, const Mat4* m, int row);
void mat4_set_row(Mat4* m, int row, float x, float y, float z);

// (x, y, z) times the upper-left 3x3 of m: directions, no translation.
Vec3* vec3_transform_normal(Vec3* out, const Mat4* m, float x, float y, float z);

// out = b x a: b acts first. mat4_multiply(M, M, X) puts X in front of M.
// out may alias a, b or both.
void mat4_multiply(Mat4* out, const Mat4* a, const Mat4* b);
