// The two matrix helpers of the D3DX shape.
#include <cmath>

#include "platform/d3dx.h"

// Inverts a 4 x 4 matrix by the adjugate (cofactor) method and builds a left-handed off-centre
// orthographic projection; both write through `out` and return it, or null when `out` or the input
// is null.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m) {
    if (!out || !m) return nullptr;
    // Cofactor expansion in double precision: camera matrices built from
    // long translations lose visible precision in float.
    double a[16];
    // Reads the sixteen floats in row order from _11 onward, so this relies on _11 to _44 being
    // laid out contiguously.
    for (int i = 0; i < 16; i++) a[i] = (&m->_11)[i];
    // inv[] holds the adjugate, that is, the transposed cofactors; scaling it by 1 / det gives the
    // inverse.
    double inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] -
              a[8] * a[2] * a[5];
    // Expands the determinant along the first row, reusing the cofactors already held in inv[0],
    // inv[4], inv[8] and inv[12]. For the identity matrix, inv[0] = 1 and the other three are 0,
    // so det = 1.
    double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // Stored before the singular check, so a caller sees the zero or non-finite value even when
    // null is returned.
    if (determinant) *determinant = (float)det;
    // A zero, infinite or NaN determinant leaves `out` untouched.
    if (det == 0.0 || !std::isfinite(det)) return nullptr;
    double k = 1.0 / det;
    float* o = &out->_11;  // out may alias m: a[] already holds the input
    for (int i = 0; i < 16; i++) o[i] = (float)(inv[i] * k);
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf) {
    if (!out) return nullptr;
    *out = D3DXMATRIX{};
    // Maps x from [l, r] to [-1, 1]. With l = 0 and r = 640, _11 = 1/320 and _41 = -1, so x = 640
    // gives 2 - 1 = 1.
    out->_11 = 2.0f / (r - l);
    out->_22 = 2.0f / (t - b);
    // Together with _43, maps z from [zn, zf] to [0, 1]: at z = zn the sum zn/(zf - zn) + zn/(zn -
    // zf) is 0.
    out->_33 = 1.0f / (zf - zn);
    out->_41 = (l + r) / (l - r);
    out->_42 = (t + b) / (b - t);
    out->_43 = zn / (zn - zf);
    // The zeroed fourth column plus _44 = 1 keeps w at 1, so no perspective divide occurs.
    out->_44 = 1.0f;
    return out;
}
