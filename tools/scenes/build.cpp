/*
 * Builds the show's scene data: vector and quaternion maths, affine placements, procedural mesh
 * generators, material and camera presets, animation tracks, and the writer that puts one scene
 * folder on disk. Every generator goes through add_vertices, put and tri: it reserves a run of
 * vertices in a Mesh, writes each one through an Xf (positions affinely, normals by the cofactor
 * matrix), and appends index triples to the material's subset, reversed when the placement
 * mirrors. Curved shapes are Surfaces sampled on a grid by mesh_surface, while boxes and panels
 * are built from quads. SceneDoc::add_object turns a Mesh into a KroObject and records it in the
 * scene, and scene_doc_write then writes objects, materials, textures and finally the .krs file.
 */
#include "tools/scenes/build.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

const float PI = 3.14159265f;

}  // namespace

V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(V3 a) { return std::sqrt(dot(a, a)); }
V3 normalize(V3 a) {
    float l = length(a);
    // A zero vector normalises to +z rather than dividing by zero, so a degenerate cross product
    // still yields a usable unit normal.
    return l > 0 ? a * (1.0f / l) : V3{0, 0, 1};
}
V3 lerp(V3 a, V3 b, float t) { return a + (b - a) * t; }

// Unit quaternion from the half angle: axis (0,0,2) with pi/2 normalises to (0,0,1), s = sin(pi/4)
// = 0.7071, giving (0, 0, 0.7071, 0.7071).
Quat quat_axis_angle(V3 axis, float radians) {
    V3 n = normalize(axis);
    float s = std::sin(radians * 0.5f);
    return {n.x * s, n.y * s, n.z * s, std::cos(radians * 0.5f)};
}

// Hamilton product with components ordered x, y, z, w; rotating by the result equals rotating by b
// and then by a.
Quat quat_mul(Quat a, Quat b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Rotates without building a matrix: with u the vector part and t = 2(u x v), the result is v + w
// t + u x t, which holds for unit quaternions only.
V3 quat_rotate(Quat q, V3 v) {
    V3 u{q.x, q.y, q.z};
    V3 t = cross(u, v) * 2.0f;
    return v + t * q.w + cross(u, t);
}

// The quaternion whose rotation carries the x, y, z axes onto the three
// given orthonormal directions (a right-handed set).
static Quat quat_from_axes(V3 ax, V3 ay, V3 az) {
    // Column-vector matrix with the images of the axes as columns.
    float m00 = ax.x, m10 = ax.y, m20 = ax.z;
    float m01 = ay.x, m11 = ay.y, m21 = ay.z;
    float m02 = az.x, m12 = az.y, m22 = az.z;
    Quat q;
    // The branch divides by the largest of 4w, 4x, 4y, 4z so s never nears zero; for identity axes
    // tr = 3, s = sqrt(4) * 2 = 4 and q = (0, 0, 0, 1).
    float tr = m00 + m11 + m22;
    if (tr > 0) {
        float s = std::sqrt(tr + 1.0f) * 2;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    // Renormalising absorbs the error when the axes are only nearly orthonormal.
    float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return {q.x / l, q.y / l, q.z / l, q.w / l};
}

Quat look_at(V3 eye, V3 target, float roll) {
    // The camera's local -y is the view direction and local +z is up; its
    // local +x (right) completes the set.
    V3 f = normalize(target - eye);
    // With f = (0,-1,0), right = z x f = (1,0,0) and up = f x right = (0,0,1), the identity pose;
    // a vertical f makes z x f zero, and normalize then gives +z, which is not a valid frame.
    V3 right = normalize(cross(V3{0, 0, 1}, f));
    V3 up = cross(f, right);
    // Positive roll turns right and up together within the picture plane by the same angle,
    // keeping them orthonormal.
    if (roll != 0.0f) {
        float c = std::cos(roll), s = std::sin(roll);
        V3 r2 = right * c + up * s;
        V3 u2 = up * c - right * s;
        right = r2;
        up = u2;
    }
    // Local y maps to -f because the camera looks along its local -y.
    return quat_from_axes(right, f * -1.0f, up);
}

Xf xf_translate(V3 t) {
    Xf x;
    x.t = t;
    return x;
}

Xf xf_scale(V3 s) {
    Xf x;
    x.m[0][0] = s.x;
    x.m[1][1] = s.y;
    x.m[2][2] = s.z;
    return x;
}

// The columns are the rotated unit axes, matching xf_point's m * p convention.
Xf xf_quat(Quat q) {
    Xf x;
    V3 ex = quat_rotate(q, {1, 0, 0}), ey = quat_rotate(q, {0, 1, 0}), ez = quat_rotate(q, {0, 0, 1});
    const V3 cols[3] = {ex, ey, ez};
    for (int c = 0; c < 3; c++) {
        x.m[0][c] = cols[c].x;
        x.m[1][c] = cols[c].y;
        x.m[2][c] = cols[c].z;
    }
    return x;
}

Xf xf_rotate(V3 axis, float radians) { return xf_quat(quat_axis_angle(axis, radians)); }

// Composition a(b(p)) = A(Bp + tb) + ta, so the linear parts multiply and the new translation is
// b's translation carried through a.
Xf operator*(const Xf& a, const Xf& b) {
    Xf r;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    r.t = xf_point(a, b.t);
    return r;
}

V3 xf_point(const Xf& x, V3 p) {
    return {x.m[0][0] * p.x + x.m[0][1] * p.y + x.m[0][2] * p.z + x.t.x,
            x.m[1][0] * p.x + x.m[1][1] * p.y + x.m[1][2] * p.z + x.t.y,
            x.m[2][0] * p.x + x.m[2][1] * p.y + x.m[2][2] * p.z + x.t.z};
}

// Only the sign is used: a negative determinant marks a mirroring placement.
static float xf_det(const Xf& x) {
    const auto& m = x.m;
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Normals transform by the cofactor matrix (the inverse transpose up to the
// determinant's factor, which the normalisation removes; its sign is kept).
static V3 xf_normal(const Xf& x, V3 n) {
    const auto& m = x.m;
    // c[i][j] is the cofactor of m[i][j], so c * n = det * inverse-transpose * n. For
    // xf_scale(2,1,1), c = diag(1,2,2) and n = (1,1,0) maps to (1,2,0), the direction of the true
    // normal.
    float c[3][3] = {
        {m[1][1] * m[2][2] - m[1][2] * m[2][1], m[1][2] * m[2][0] - m[1][0] * m[2][2],
         m[1][0] * m[2][1] - m[1][1] * m[2][0]},
        {m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][0] * m[2][2] - m[0][2] * m[2][0],
         m[0][1] * m[2][0] - m[0][0] * m[2][1]},
        {m[0][1] * m[1][2] - m[0][2] * m[1][1], m[0][2] * m[1][0] - m[0][0] * m[1][2],
         m[0][0] * m[1][1] - m[0][1] * m[1][0]},
    };
    V3 r{c[0][0] * n.x + c[0][1] * n.y + c[0][2] * n.z, c[1][0] * n.x + c[1][1] * n.y + c[1][2] * n.z,
         c[2][0] * n.x + c[2][1] * n.y + c[2][2] * n.z};
    // The determinant's sign is restored here: for xf_scale(1,1,-1), c maps (0,0,1) to (0,0,1),
    // and the flip gives (0,0,-1), the mirrored normal.
    if (xf_det(x) < 0) r = r * -1.0f;
    return normalize(r);
}

// Appends vertices, each already in the object's space; returns the first
// index, or -1 when the object would outgrow 16-bit indices.
static int add_vertices(Mesh& mesh, size_t count) {
    // The cap keeps every index within uint16_t. On failure the flag stays set and callers return
    // before adding triangles, so no index ever points past the vertex array.
    if (mesh.vertices.size() + count > 65535) {
        mesh.overflow = true;
        return -1;
    }
    int first = (int)mesh.vertices.size();
    // The new vertices stay default-constructed until put fills each one.
    mesh.vertices.resize(mesh.vertices.size() + count);
    return first;
}

// Writes one vertex with its position and normal already carried through xf, so the stored mesh
// needs no further transform.
static void put(Mesh& mesh, int index, const Xf& xf, V3 p, V3 n, float u, float v) {
    V3 wp = xf_point(xf, p);
    V3 wn = xf_normal(xf, n);
    mesh.vertices[(size_t)index] = KroVertex{{wp.x, wp.y, wp.z}, {wn.x, wn.y, wn.z}, {u, v}};
}

// Triangles of a placement that mirrors must be reversed to stay front-facing.
static void tri(Mesh& mesh, const std::string& material, const Xf& xf, int a, int b, int c) {
    auto& list = mesh.subsets[material];
    // Swapping two corners reverses the winding, undoing the flip a mirroring placement such as
    // xf_scale(-1,1,1) would cause.
    if (xf_det(xf) < 0) std::swap(b, c);
    list.push_back((uint16_t)a);
    list.push_back((uint16_t)b);
    list.push_back((uint16_t)c);
}

void mesh_surface(Mesh& mesh, const std::string& material, const Surface& s, const Xf& xf) {
    int cols = s.cols, rows = s.rows;
    // The grid has (cols + 1) x (rows + 1) vertices, e.g. 81 for 8 x 8; vertex (i, j) sits at
    // first + j * (cols + 1) + i.
    int first = add_vertices(mesh, (size_t)(cols + 1) * (rows + 1));
    if (first < 0) return;
    // Difference step in parameter space; samples are clamped to 0..1, so edge rows and columns
    // use one-sided differences.
    const float e = 1e-3f;
    for (int j = 0; j <= rows; j++)
        for (int i = 0; i <= cols; i++) {
            float u = (float)i / cols, v = (float)j / rows;
            V3 p = s.point(u, v);
            V3 n;
            // Central differences, nudged inwards where a pole collapses a
            // row of the grid to one point.
            for (float vv = v, tries = 0; tries < 4; tries++) {
                float u0 = std::max(0.0f, u - e), u1 = std::min(1.0f, u + e);
                float v0 = std::max(0.0f, vv - e), v1 = std::min(1.0f, vv + e);
                V3 du = s.point(u1, vv) - s.point(u0, vv);
                V3 dv = s.point(u, v1) - s.point(u, v0);
                n = cross(du, dv);
                float ldu = length(du), ldv = length(dv);
                if (ldu > 1e-3f * ldv && ldv > 1e-3f * ldu && length(n) > 1e-6f * ldu * ldv) break;
                vv = vv < 0.5f ? vv + 0.01f : vv - 0.01f;
            }
            // If every try failed with an exactly zero n, normalize gives +z.
            n = normalize(n);
            if (s.flip) n = n * -1.0f;
            // The uv scale repeats the texture, e.g. uv_u = 2 wraps it twice around the u
            // direction.
            put(mesh, first + j * (cols + 1) + i, xf, p, n, u * s.uv_u, v * s.uv_v);
        }
    // Where a pole collapses an edge of a cell, one of its triangles has no
    // area: leave it out.
    auto same = [&](int p, int q) {
        const float* x = mesh.vertices[(size_t)p].position;
        const float* y = mesh.vertices[(size_t)q].position;
        float dx = x[0] - y[0], dy = x[1] - y[1], dz = x[2] - y[2];
        // The tolerance on squared distance grows with the point's squared distance from the
        // origin, so positions far out, already transformed by put, still compare as equal despite
        // rounding.
        float scale = 1 + x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
        return dx * dx + dy * dy + dz * dz <= 1e-10f * scale;
    };
    auto face = [&](int p, int q, int r) {
        // A cell with a collapsed edge, e.g. along a sphere's pole row, keeps only its triangle
        // with three distinct corners.
        if (same(p, q) || same(q, r) || same(p, r)) return;
        // Swapping the last two corners matches the winding to the normal already reversed for
        // flip.
        if (s.flip) tri(mesh, material, xf, p, r, q);
        else tri(mesh, material, xf, p, q, r);
    };
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < cols; i++) {
            // a = (i, j), b = (i+1, j), c = (i+1, j+1), d = (i, j+1); with cols = 8 these are
            // first, +1, +10 and +9. cross(b - a, c - a) then runs along dP/du x dP/dv, the vertex
            // normal's direction.
            int a = first + j * (cols + 1) + i, b = a + 1, c = a + cols + 2, d = a + cols + 1;
            face(a, b, c);
            face(a, c, d);
        }
}

// Four vertices of its own with one shared flat normal; uv puts a at (0, v_len), b at (0, 0), c at
// (u_len, 0) and d at (u_len, v_len).
void mesh_quad(Mesh& mesh, const std::string& material, V3 a, V3 b, V3 c, V3 d, float u_len, float v_len,
               const Xf& xf) {
    int first = add_vertices(mesh, 4);
    if (first < 0) return;
    V3 n = normalize(cross(b - a, c - a));
    put(mesh, first + 0, xf, a, n, 0, v_len);
    put(mesh, first + 1, xf, b, n, 0, 0);
    put(mesh, first + 2, xf, c, n, u_len, 0);
    put(mesh, first + 3, xf, d, n, u_len, v_len);
    tri(mesh, material, xf, first, first + 1, first + 2);
    tri(mesh, material, xf, first, first + 2, first + 3);
}

// A quad whose winding is chosen so that it faces away from `centre` (or
// towards it, for the inside of a room).
void mesh_quad_facing(Mesh& mesh, const std::string& material, V3 a, V3 b, V3 c, V3 d, V3 facing, float u_len,
                      float v_len, const Xf& xf) {
    // Listing the corners as d, c, b, a reverses the winding and so the normal.
    if (dot(cross(b - a, c - a), facing) < 0) mesh_quad(mesh, material, d, c, b, a, u_len, v_len, xf);
    else mesh_quad(mesh, material, a, b, c, d, u_len, v_len, xf);
}

static void quad_facing(Mesh& mesh, const std::string& material, V3 a, V3 b, V3 c, V3 d, V3 centre, bool inward,
                        float u_len, float v_len, const Xf& xf) {
    V3 n = cross(b - a, c - a);
    // out runs from centre to the quad's centroid. When the winding normal points against it, or
    // along it for inward, the corners are reversed; a box's -y face has out = (0, -y/2, 0).
    V3 out = (a + b + c + d) * 0.25f - centre;
    if ((dot(n, out) < 0) != inward) mesh_quad(mesh, material, d, c, b, a, u_len, v_len, xf);
    else mesh_quad(mesh, material, a, b, c, d, u_len, v_len, xf);
}

void mesh_quad_uv(Mesh& mesh, const std::string& material, const V3 p[4], const float uv[4][2], const Xf& xf) {
    int first = add_vertices(mesh, 4);
    if (first < 0) return;
    // The normal comes from the first three corners only, so the four points should be coplanar.
    V3 n = normalize(cross(p[1] - p[0], p[2] - p[0]));
    for (int i = 0; i < 4; i++) put(mesh, first + i, xf, p[i], n, uv[i][0], uv[i][1]);
    tri(mesh, material, xf, first, first + 1, first + 2);
    tri(mesh, material, xf, first, first + 2, first + 3);
}

void mesh_box(Mesh& mesh, const std::string& material, V3 size, const Xf& xf, float uv, bool inward) {
    // The faces are listed without regard to winding; quad_facing against the origin orients each
    // one out, or in for inward.
    float x = size.x / 2, y = size.y / 2, z = size.z / 2;
    const V3 faces[6][4] = {
        {{-x, -y, -z}, {-x, -y, z}, {x, -y, z}, {x, -y, -z}}, {{x, y, -z}, {x, y, z}, {-x, y, z}, {-x, y, -z}},
        {{x, -y, -z}, {x, -y, z}, {x, y, z}, {x, y, -z}},     {{-x, y, -z}, {-x, y, z}, {-x, -y, z}, {-x, -y, -z}},
        {{-x, -y, z}, {-x, y, z}, {x, y, z}, {x, -y, z}},     {{-x, y, -z}, {-x, -y, -z}, {x, -y, -z}, {x, y, -z}},
    };
    for (const auto& f : faces) quad_facing(mesh, material, f[0], f[1], f[2], f[3], V3{}, inward, uv, uv, xf);
}

void mesh_panel(Mesh& mesh, const std::string& material, V3 size, float bevel, const Xf& xf) {
    float x = size.x / 2, z = size.z / 2, d = size.y;
    // The bevel is capped at 0.9 of the smallest of the half width, half height and full depth, so
    // the inset face keeps positive size: size (2, 0.1, 2) with bevel 0.5 gives min(1, 1, 0.1) *
    // 0.9 = 0.09.
    float b = std::min(bevel, std::min(std::min(x, z), d) * 0.9f);
    // Face (inset by the bevel) at y = d, rim at y = d - b, back at y = 0.
    V3 f0{-x + b, d, -z + b}, f1{-x + b, d, z - b}, f2{x - b, d, z - b}, f3{x - b, d, -z + b};
    V3 r0{-x, d - b, -z}, r1{-x, d - b, z}, r2{x, d - b, z}, r3{x, d - b, -z};
    V3 k0{-x, 0, -z}, k1{-x, 0, z}, k2{x, 0, z}, k3{x, 0, -z};
    // Reference point halfway through the depth, used so that each quad is wound to face away from
    // the slab's inside.
    V3 c{0, d * 0.5f, 0};
    quad_facing(mesh, material, f0, f1, f2, f3, c, false, 1, 1, xf);
    // Four chamfer strips join the rim to the face; v_len or u_len of 0.05 squeezes the texture
    // across their narrow side.
    quad_facing(mesh, material, r1, r2, f2, f1, c, false, 1, 0.05f, xf);
    quad_facing(mesh, material, r3, r0, f0, f3, c, false, 1, 0.05f, xf);
    quad_facing(mesh, material, r0, r1, f1, f0, c, false, 0.05f, 1, xf);
    quad_facing(mesh, material, r2, r3, f3, f2, c, false, 0.05f, 1, xf);
    // Four side walls run from the back outline at y = 0 up to the rim.
    quad_facing(mesh, material, k1, k2, r2, r1, c, false, 1, 0.05f, xf);
    quad_facing(mesh, material, k3, k0, r0, r3, c, false, 1, 0.05f, xf);
    quad_facing(mesh, material, k0, k1, r1, r0, c, false, 0.05f, 1, xf);
    quad_facing(mesh, material, k2, k3, r3, r2, c, false, 0.05f, 1, xf);
}

void mesh_cylinder(Mesh& mesh, const std::string& material, float r, float height, int segments, bool caps,
                   const Xf& xf, bool inward, float uv_u, float uv_v) {
    Surface s;
    // The side is straight along v, so one row suffices; dP/du (around) x dP/dv (+z) points away
    // from the axis, and inward reverses it.
    s.point = [=](float u, float v) {
        float a = u * 2 * PI;
        return V3{r * std::cos(a), r * std::sin(a), v * height};
    };
    s.cols = segments;
    s.rows = 1;
    s.flip = inward;
    s.uv_u = uv_u;
    s.uv_v = uv_v;
    mesh_surface(mesh, material, s, xf);
    if (!caps) return;
    for (int end = 0; end < 2; end++) {
        float z = end ? height : 0;
        Surface c;
        // The cap radius grows with v from the centre to the rim. Negating the angle on the top
        // cap reverses dP/du, so the bottom faces -z and the top +z; the centre row collapses to a
        // point and is handled by mesh_surface's pole logic.
        c.point = [=](float u, float v) {
            float a = u * 2 * PI * (end ? -1.0f : 1.0f);
            return V3{r * v * std::cos(a), r * v * std::sin(a), z};
        };
        c.cols = segments;
        c.rows = 1;
        c.flip = inward;
        mesh_surface(mesh, material, c, xf);
    }
}

void mesh_torus(Mesh& mesh, const std::string& material, float major, float minor, int seg_major, int seg_minor,
                const Xf& xf) {
    Surface s;
    // u runs around the major circle and v around the tube; uv_u = 4 repeats the texture four
    // times around the ring.
    s.point = [=](float u, float v) {
        float a = u * 2 * PI, b = v * 2 * PI;
        float rr = major + minor * std::cos(b);
        return V3{rr * std::cos(a), rr * std::sin(a), minor * std::sin(b)};
    };
    s.cols = seg_major;
    s.rows = seg_minor;
    s.uv_u = 4;
    mesh_surface(mesh, material, s, xf);
}

void mesh_sphere(Mesh& mesh, const std::string& material, float r, int segments, int rings, const Xf& xf) {
    Surface s;
    s.point = [=](float u, float v) {
        // b runs from -pi/2 at v = 0 (south pole) to pi/2 at v = 1 (north pole); both pole rows
        // collapse and lose their degenerate triangles in mesh_surface.
        float a = u * 2 * PI, b = (v - 0.5f) * PI;
        return V3{r * std::cos(b) * std::cos(a), r * std::cos(b) * std::sin(a), r * std::sin(b)};
    };
    s.cols = segments;
    s.rows = rings;
    s.uv_u = 2;
    mesh_surface(mesh, material, s, xf);
}

void mesh_blob(Mesh& mesh, const std::string& material, std::function<float(V3)> radius, int cells, const Xf& xf,
               float uv) {
    // Each face as (normal, a, b) with a x b = normal, so dP/du x dP/dv
    // points out.
    const V3 faces[6][3] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    for (const auto& f : faces) {
        Surface s;
        V3 n = f[0], a = f[1], b = f[2];
        s.point = [=](float u, float v) {
            // Each grid point on a cube face becomes a direction, then a point at radius(d) along
            // it. Adjacent faces duplicate their seam vertices; cells = 16 uses 6 * 17 * 17 = 1734
            // vertices.
            V3 d = normalize(n + a * (2 * u - 1) + b * (2 * v - 1));
            return d * radius(d);
        };
        s.cols = cells;
        s.rows = cells;
        s.uv_u = uv;
        s.uv_v = uv;
        mesh_surface(mesh, material, s, xf);
    }
}

void mesh_lathe(Mesh& mesh, const std::string& material, const std::vector<std::pair<float, float>>& profile,
                int segments, const Xf& xf, float uv_u, float uv_v) {
    // Fewer than two profile points produce nothing.
    if (profile.size() < 2) return;
    // The profile as a smooth curve over v, so normals follow its bends.
    std::vector<V3> pts;
    // Profile points go into the xz plane so catmull_rom can smooth them; pts is captured by value
    // below.
    for (const auto& p : profile) pts.push_back({p.first, 0, p.second});
    Surface s;
    s.point = [pts](float u, float v) {
        V3 q = catmull_rom(pts, v);
        // Clamping keeps an overshooting spline from crossing the axis.
        float r = std::max(0.0f, q.x);
        float a = u * 2 * PI;
        return V3{r * std::cos(a), r * std::sin(a), q.z};
    };
    s.cols = segments;
    // Four rows per profile segment, e.g. five points give 16 rows.
    s.rows = (int)(profile.size() - 1) * 4;
    s.uv_u = uv_u;
    s.uv_v = uv_v;
    // Going up the profile with u turning counter-clockwise seen from +z,
    // dP/du x dP/dv points outwards.
    mesh_surface(mesh, material, s, xf);
}

void mesh_sweep(Mesh& mesh, const std::string& material, const std::vector<V3>& path,
                std::function<float(float)> radius, int segments, int steps, const Xf& xf, float uv_u, float uv_v) {
    if (path.size() < 2) return;
    // Frames carried along the path (parallel transport) so the tube does
    // not twist where the path turns.
    std::vector<V3> c(steps + 1), nrm(steps + 1), bin(steps + 1);
    // Centres are sampled at steps + 1 evenly spaced parameters of the whole path.
    for (int i = 0; i <= steps; i++) c[i] = catmull_rom(path, (float)i / steps);
    auto tangent = [&](int i) {
        // Central difference inside, one-sided at the two ends.
        int a = std::max(0, i - 1), b = std::min(steps, i + 1);
        return normalize(c[b] - c[a]);
    };
    V3 t0 = tangent(0);
    // The reference axis is +z unless the start tangent is nearly vertical; (t0 x ref) x t0 is
    // ref's part perpendicular to t0.
    V3 ref = std::fabs(t0.z) < 0.9f ? V3{0, 0, 1} : V3{1, 0, 0};
    nrm[0] = normalize(cross(cross(t0, ref), t0));
    for (int i = 1; i <= steps; i++) {
        V3 t = tangent(i);
        // Each normal is the previous one with its component along the new tangent removed, so the
        // frame turns only as much as the path does.
        V3 n = nrm[i - 1] - t * dot(nrm[i - 1], t);
        nrm[i] = normalize(n);
    }
    for (int i = 0; i <= steps; i++) bin[i] = cross(tangent(i), nrm[i]);
    Surface s;
    // Captures the local frame arrays by reference, which holds only because mesh_surface runs
    // before they go out of scope.
    s.point = [&](float u, float v) {
        float fi = v * steps;
        // Maps v to segment i and fraction f: steps = 10 and v = 0.35 give fi = 3.5, i = 3, f =
        // 0.5. The clamp makes v = 1 use i = steps - 1 with f = 1.
        int i = std::min(steps - 1, (int)fi);
        float f = fi - i;
        V3 centre = lerp(c[i], c[i + 1], f);
        // Linearly blended frame vectors shorten between samples, hence the renormalising.
        V3 n = normalize(lerp(nrm[i], nrm[i + 1], f));
        V3 bn = normalize(lerp(bin[i], bin[i + 1], f));
        float a = u * 2 * PI;
        return centre + (n * std::cos(a) + bn * std::sin(a)) * radius(v);
    };
    s.cols = segments;
    s.rows = steps;
    s.uv_u = uv_u;
    s.uv_v = uv_v;
    // u turns from n towards b = t x n, v runs along t: dP/du x dP/dv = b x t
    // = n at u = 0, outwards.
    mesh_surface(mesh, material, s, xf);
}

void mesh_terrain(Mesh& mesh, const std::string& material, float size, int cells,
                  std::function<float(float, float)> height, float uv_repeat, const Xf& xf) {
    Surface s;
    s.point = [=](float u, float v) {
        // u = 0.25 with size 100 gives x = -25; height sees these local coordinates, before xf is
        // applied.
        float x = (u - 0.5f) * size, y = (v - 0.5f) * size;
        return V3{x, y, height(x, y)};
    };
    s.cols = cells;
    s.rows = cells;
    s.uv_u = uv_repeat;
    s.uv_v = uv_repeat;
    mesh_surface(mesh, material, s, xf);
}

KroObject mesh_object(const Mesh& mesh) {
    KroObject o;
    o.vertices = mesh.vertices;
    // Subsets without triangles, e.g. all culled or skipped on overflow, are dropped; map order
    // sorts the rest by material name.
    for (const auto& [name, indices] : mesh.subsets)
        if (!indices.empty()) o.subsets.push_back({name, indices});
    return o;
}

V3 catmull_rom(const std::vector<V3>& points, float s) {
    int n = (int)points.size();
    if (n == 0) return {};
    if (n == 1) return points[0];
    // With four points and s = 0.5, f = 1.5, i = 1 and t = 0.5. At s = 1 the clamp gives i = 2, t
    // = 1, which returns the last point.
    s = std::min(1.0f, std::max(0.0f, s));
    float f = s * (n - 1);
    int i = std::min(n - 2, (int)f);
    float t = f - i;
    // Clamped neighbour indices repeat the end points, so the curve starts and ends exactly on
    // them.
    V3 p0 = points[(size_t)std::max(0, i - 1)], p1 = points[(size_t)i], p2 = points[(size_t)i + 1],
       p3 = points[(size_t)std::min(n - 1, i + 2)];
    float t2 = t * t, t3 = t2 * t;
    // Uniform Catmull-Rom in cubic form: t = 0 yields p1 and t = 1 yields p2, so consecutive
    // segments join.
    return (p1 * 2.0f + (p2 - p0) * t + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * t2 +
            (p1 * 3.0f - p0 - p2 * 3.0f + p3) * t3) *
           0.5f;
}

KrmMaterial mat_lit(TlColor diffuse, float ambient_k, float spec_level, float gloss, const std::string& base,
                    const std::string& reflection) {
    KrmMaterial m;
    m.diffuse[0] = diffuse.r;
    m.diffuse[1] = diffuse.g;
    m.diffuse[2] = diffuse.b;
    // Ambient is the diffuse colour scaled: diffuse (0.8, 0.4, 0.2) with ambient_k 0.5 gives (0.4,
    // 0.2, 0.1); specular is white.
    m.ambient[0] = diffuse.r * ambient_k;
    m.ambient[1] = diffuse.g * ambient_k;
    m.ambient[2] = diffuse.b * ambient_k;
    m.specular[0] = m.specular[1] = m.specular[2] = 1.0f;
    m.specular_level = spec_level;
    m.glossiness = gloss;
    m.base_texture = base;
    m.reflection_texture = reflection;
    return m;
}

KrmMaterial mat_glow(const std::string& texture, const float scene_ambient_bgr[3], float strength) {
    KrmMaterial m;
    for (int c = 0; c < 3; c++) {
        float a = scene_ambient_bgr[2 - c];  // ours are red first
        // Dividing by the scene's ambient makes their product equal strength: a red scene ambient
        // of 0.4 with strength 1 gives 2.5. A zero scene channel gives 0 instead of dividing by
        // zero.
        m.ambient[c] = a > 0 ? strength / a : 0.0f;
    }
    m.additive = 1;
    m.two_sided = 1;
    m.base_texture = texture;
    return m;
}

KrsCamera camera_at(int id, V3 eye, V3 target, float fov, float near_plane, float far_plane) {
    KrsCamera c;
    c.id = id;
    c.position[0] = eye.x;
    c.position[1] = eye.y;
    c.position[2] = eye.z;
    // No roll; the view direction must not be vertical.
    Quat q = look_at(eye, target);
    c.rotation[0] = q.x;
    c.rotation[1] = q.y;
    c.rotation[2] = q.z;
    c.rotation[3] = q.w;
    c.fov = fov;
    c.near_plane = near_plane;
    c.far_plane = far_plane;
    return c;
}

KrsLight light_at(int id, V3 position) {
    KrsLight l;
    l.id = id;
    l.position[0] = position.x;
    l.position[1] = position.y;
    l.position[2] = position.z;
    return l;
}

KrsTrack camera_path(int id, const std::vector<V3>& eyes, const std::vector<V3>& targets, float t0, float t1,
                     float step, float roll) {
    KrsTrack tr;
    tr.target_id = id;
    tr.channel = KRS_CHANNEL_POSE;
    // n = ceil((t1 - t0) / step), at least 1, gives n + 1 evenly spaced keys no further apart than
    // step: t0 = 0, t1 = 10 and step = 3 give n = 4 and keys at 0, 2.5, 5, 7.5 and 10.
    int n = std::max(1, (int)std::ceil((t1 - t0) / step));
    for (int i = 0; i <= n; i++) {
        float s = (float)i / n;
        // Eyes and targets share one parameter s over their whole lists, whatever their counts.
        V3 e = catmull_rom(eyes, s), t = catmull_rom(targets, s);
        Quat q = look_at(e, t, roll);
        tr.keys.push_back({t0 + (t1 - t0) * s, {e.x, e.y, e.z, q.x, q.y, q.z, q.w, 0, 0, 0}});
    }
    return tr;
}

KrsTrack spin_track(int id, Quat base, V3 axis, float rate, float t0, float t1, float step) {
    KrsTrack tr;
    tr.target_id = id;
    tr.channel = KRS_CHANNEL_ROTATION;
    int n = std::max(1, (int)std::ceil((t1 - t0) / step));
    for (int i = 0; i <= n; i++) {
        float t = t0 + (t1 - t0) * i / n;
        // The angle is rate * t from absolute time, not from t0, and the spin is applied after
        // base; with rate 1 a key at t = 2 is already 2 radians from base.
        Quat q = quat_mul(quat_axis_angle(axis, rate * t), base);
        tr.keys.push_back({t, {q.x, q.y, q.z, q.w}});
    }
    return tr;
}

KrsTrack scalar_track(int id, int32_t channel, const std::vector<std::pair<float, float>>& keys) {
    KrsTrack tr;
    tr.target_id = id;
    tr.channel = channel;
    // Keys are copied in the given order.
    for (const auto& [time, value] : keys) tr.keys.push_back({time, {value}});
    return tr;
}

KrsTrack position_track(int id, std::function<V3(float)> f, float t0, float t1, float step) {
    KrsTrack tr;
    tr.target_id = id;
    tr.channel = KRS_CHANNEL_POSITION;
    int n = std::max(1, (int)std::ceil((t1 - t0) / step));
    for (int i = 0; i <= n; i++) {
        // Sampled on the same even grid as camera_path.
        float t = t0 + (t1 - t0) * i / n;
        V3 p = f(t);
        tr.keys.push_back({t, {p.x, p.y, p.z}});
    }
    return tr;
}

void SceneDoc::add_object(int id, const std::string& name, const Mesh& mesh, V3 position, Quat rotation) {
    // The object is still added; the recorded name makes scene_doc_write fail.
    if (mesh.overflow) overflowed.push_back(name);
    KroObject o = mesh_object(mesh);
    o.position[0] = position.x;
    o.position[1] = position.y;
    o.position[2] = position.z;
    o.rotation[0] = rotation.x;
    o.rotation[1] = rotation.y;
    o.rotation[2] = rotation.z;
    o.rotation[3] = rotation.w;
    // Objects are keyed by file name, so reusing a name replaces the earlier object but still
    // appends a second scene record.
    objects[name + ".kro"] = o;
    scene.objects.push_back({id, name + ".kro"});
}

void SceneDoc::add_anchor(int id, const std::string& material, V3 position) {
    Mesh m;
    // Three identical vertices at the origin make a triangle of zero area.
    m.vertices.assign(3, KroVertex{{0, 0, 0}, {0, 0, 1}, {0, 0}});
    m.subsets[material] = {0, 1, 2};
    add_object(id, "anchor", m, position);
}

int scene_doc_write_textures(const SceneDoc& doc, const std::string& data_dir) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(data_dir) / doc.folder;
    std::error_code ec;
    fs::create_directories(dir, ec);
    for (const auto& [name, t] : doc.textures) {
        // Each texture goes to folder/name, as PNG when png is set and JPEG otherwise; the first
        // failure stops the loop and returns 0.
        int ok =
            t.png ? tl_write_png((dir / name).c_str(), t.image, 3) : tl_write_jpeg((dir / name).c_str(), t.image, 92);
        if (!ok) {
            fprintf(stderr, "scenes: cannot write %s/%s\n", doc.folder.c_str(), name.c_str());
            return 0;
        }
    }
    return 1;
}

int scene_doc_write(const SceneDoc& doc, const std::string& data_dir) {
    namespace fs = std::filesystem;
    // Any overflowed object fails the write before anything touches disk; only the first name is
    // reported.
    for (const auto& name : doc.overflowed) {
        fprintf(stderr, "scenes: %s/%s needs more vertices than 16-bit indices reach\n", doc.folder.c_str(),
                name.c_str());
        return 0;
    }
    fs::path dir = fs::path(data_dir) / doc.folder;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        fprintf(stderr, "scenes: cannot make %s: %s\n", dir.c_str(), ec.message().c_str());
        return 0;
    }
    for (const auto& [name, o] : doc.objects) {
        // Checked per object as well, since objects may come from outside add_object.
        if (o.vertices.size() > 65535) {
            fprintf(stderr, "scenes: %s/%s has %zu vertices, more than 16-bit indices reach\n", doc.folder.c_str(),
                    name.c_str(), o.vertices.size());
            return 0;
        }
        // Objects, then materials, then textures, then the scene file; a failure part-way leaves
        // the files already written in place.
        if (!kro_write_file((dir / name).c_str(), o)) {
            fprintf(stderr, "scenes: cannot write %s/%s\n", doc.folder.c_str(), name.c_str());
            return 0;
        }
    }
    for (const auto& [name, m] : doc.materials)
        if (!krm_write_file((dir / name).c_str(), m)) {
            fprintf(stderr, "scenes: cannot write %s/%s\n", doc.folder.c_str(), name.c_str());
            return 0;
        }
    if (!scene_doc_write_textures(doc, data_dir)) return 0;
    // The scene file is named after its folder, folder/folder.krs.
    std::string krs = (dir / (doc.folder + ".krs")).string();
    if (!krs_write_file(krs.c_str(), doc.scene)) {
        fprintf(stderr, "scenes: cannot write %s\n", krs.c_str());
        return 0;
    }
    return 1;
}
