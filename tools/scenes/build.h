// The scene builder: meshes, materials, cameras, lights and tracks in the
// show's conventions, gathered per scene and written as KRO0/KRM0/KRS0 files
// plus the scene's textures into one folder of the data tree.
//
// Conventions: the world is z-up; front faces wind clockwise on screen, which
// in world space means cross(b - a, c - a) points along the outward normal of
// triangle (a, b, c). A camera with the identity rotation looks along -y with
// +z up and +x to the right. Everything here is deterministic.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/formats/krm_writer.h"
#include "tools/formats/kro_writer.h"
#include "tools/formats/krs_writer.h"
#include "tools/texlib/texlib.h"

struct V3 {
    float x = 0, y = 0, z = 0;
};
inline V3 v3(float x, float y, float z) { return V3{x, y, z}; }
V3 operator+(V3 a, V3 b);
V3 operator-(V3 a, V3 b);
V3 operator*(V3 a, float k);
float dot(V3 a, V3 b);
V3 cross(V3 a, V3 b);
float length(V3 a);
V3 normalize(V3 a);
V3 lerp(V3 a, V3 b, float t);

struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
};
Quat quat_axis_angle(V3 axis, float radians);
Quat quat_mul(Quat a, Quat b);  // b applied first, then a
V3 quat_rotate(Quat q, V3 v);

// The rotation of a camera at `eye` looking at `target`, +z up as far as the
// view direction allows (it must not be vertical). `roll` turns the picture
// about the view direction, radians, clockwise on screen for positive values.
Quat look_at(V3 eye, V3 target, float roll = 0.0f);

// An affine placement: p' = linear * p + t. Normals go through the inverse
// transpose, and a mirroring placement keeps the faces' winding outward.
struct Xf {
    float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    V3 t;
};
Xf xf_translate(V3 t);
Xf xf_scale(V3 s);
Xf xf_rotate(V3 axis, float radians);
Xf xf_quat(Quat q);
Xf operator*(const Xf& a, const Xf& b);  // b first, then a
V3 xf_point(const Xf& x, V3 p);

// One object's geometry under construction: shared vertices, one triangle
// list per material file name.
struct Mesh {
    std::vector<KroVertex> vertices;
    std::map<std::string, std::vector<uint16_t>> subsets;
    // Set when a generator would have gone past 16-bit indices.
    bool overflow = false;
};

// A surface given by a point for each (u, v) in 0..1. Sampled on a grid of
// (cols + 1) x (rows + 1) vertices; normals are dP/du x dP/dv (turned around
// when `flip`), uv = (u * uv_scale_u, v * uv_scale_v).
struct Surface {
    std::function<V3(float u, float v)> point;
    int cols = 8, rows = 8;
    bool flip = false;
    float uv_u = 1, uv_v = 1;
};
void mesh_surface(Mesh& mesh, const std::string& material, const Surface& s, const Xf& xf = Xf());

// A flat-shaded quad a, b, c, d in order around its face; the normal is that
// of the winding a -> b -> c (front side seen with a b c d clockwise).
void mesh_quad(Mesh& mesh, const std::string& material, V3 a, V3 b, V3 c, V3 d, float u_len = 1, float v_len = 1,
               const Xf& xf = Xf());

// The same, wound so that its normal points along `facing`.
void mesh_quad_facing(Mesh& mesh, const std::string& material, V3 a, V3 b, V3 c, V3 d, V3 facing, float u_len = 1,
                      float v_len = 1, const Xf& xf = Xf());
// The same with explicit texture coordinates per corner.
void mesh_quad_uv(Mesh& mesh, const std::string& material, const V3 p[4], const float uv[4][2], const Xf& xf = Xf());

// Box centred on the origin with the given full size; each face mapped 0..uv.
void mesh_box(Mesh& mesh, const std::string& material, V3 size, const Xf& xf = Xf(), float uv = 1, bool inward = false);
// A wall panel: a slab of `size` (x wide, y deep, z high) with its face at
// +y, the face's edges chamfered by `bevel`. Back at y = 0.
void mesh_panel(Mesh& mesh, const std::string& material, V3 size, float bevel, const Xf& xf = Xf());
// Tube along +z from 0 to height; radius r, `inward` for the inside of a pipe,
// caps (flat discs) if asked.
void mesh_cylinder(Mesh& mesh, const std::string& material, float r, float height, int segments, bool caps,
                   const Xf& xf = Xf(), bool inward = false, float uv_u = 1, float uv_v = 1);
void mesh_torus(Mesh& mesh, const std::string& material, float major, float minor, int seg_major, int seg_minor,
                const Xf& xf = Xf());
void mesh_sphere(Mesh& mesh, const std::string& material, float r, int segments, int rings, const Xf& xf = Xf());
// A closed round body whose radius is a function of the direction from its
// centre, built from the six faces of a cube pushed out onto the surface (no
// poles to pinch the texture); each face is `cells` squared, mapped 0..uv.
void mesh_blob(Mesh& mesh, const std::string& material, std::function<float(V3 dir)> radius, int cells,
               const Xf& xf = Xf(), float uv = 1);
// Lathe of a profile of (radius, z) points, from the first to the last, about
// the z axis. Profile radii must stay >= 0; a radius of 0 closes a pole. The
// outside is on the left of the profile's direction as seen with r to the
// right and z up: list a solid's outline from its bottom to its top.
void mesh_lathe(Mesh& mesh, const std::string& material, const std::vector<std::pair<float, float>>& profile,
                int segments, const Xf& xf = Xf(), float uv_u = 1, float uv_v = 1);
// A circular cross-section of radius(s) swept along a Catmull-Rom path through
// `path` (s = 0..1 along it), with frames carried along the path.
void mesh_sweep(Mesh& mesh, const std::string& material, const std::vector<V3>& path,
                std::function<float(float s)> radius, int segments, int steps, const Xf& xf = Xf(), float uv_u = 1,
                float uv_v = 1);
// Height field over x, y in -size/2..size/2 with `cells` cells a side.
void mesh_terrain(Mesh& mesh, const std::string& material, float size, int cells,
                  std::function<float(float x, float y)> height, float uv_repeat, const Xf& xf = Xf());

KroObject mesh_object(const Mesh& mesh);

// Catmull-Rom through the points (end points repeated), s = 0..1 over the
// whole path with equal parameter spans per segment.
V3 catmull_rom(const std::vector<V3>& points, float s);

// Material presets.
KrmMaterial mat_lit(TlColor diffuse, float ambient_k, float spec_level, float gloss, const std::string& base = "",
                    const std::string& reflection = "");
// An additive part that glows with its texture's own colours times
// `strength`: additive parts get no diffuse, so their lit colour is the
// material's ambient times the scene's ambient (blue first, as stored), and
// the material's ambient is set to cancel the scene's.
KrmMaterial mat_glow(const std::string& texture, const float scene_ambient_bgr[3], float strength);

// A camera with sensible defaults for the show's units.
KrsCamera camera_at(int id, V3 eye, V3 target, float fov, float near_plane = 2.0f, float far_plane = 3000.0f);
KrsLight light_at(int id, V3 position);

// A pose track (position and rotation) for a camera flying through eye
// points while looking through target points, both Catmull-Rom, sampled into
// keys every `step` seconds from t0 to t1.
KrsTrack camera_path(int id, const std::vector<V3>& eyes, const std::vector<V3>& targets, float t0, float t1,
                     float step, float roll = 0.0f);
// A rotation track turning `id` about `axis` from `base`, at `rate` rad/s,
// keys every `step` seconds from t0 to t1 (steps short enough that each key
// pair turns less than half a revolution).
KrsTrack spin_track(int id, Quat base, V3 axis, float rate, float t0, float t1, float step);
// A scalar track (fov, fog start or fog end of a camera) through (time,
// value) keys, linear between them.
KrsTrack scalar_track(int id, int32_t channel, const std::vector<std::pair<float, float>>& keys);
// A position track sampled from a function of time.
KrsTrack position_track(int id, std::function<V3(float t)> f, float t0, float t1, float step);

struct Texture {
    TlImage image;
    bool png = false;
};

// Everything one scene folder holds.
struct SceneDoc {
    std::string folder;  // e.g. "korridor"; the scene file is folder/folder.krs
    KrsScene scene;
    std::map<std::string, KroObject> objects;
    std::map<std::string, KrmMaterial> materials;
    std::map<std::string, Texture> textures;
    // Names of objects whose geometry outgrew 16-bit indices; writing fails.
    std::vector<std::string> overflowed;

    // Adds the mesh as object file `name`.kro with pose (position, rotation)
    // and appends its record to the scene with the given id.
    void add_object(int id, const std::string& name, const Mesh& mesh, V3 position = V3(), Quat rotation = Quat());
    // Adds the metaball anchor, which must come last. The show draws the
    // blob right after the scene with whatever material the scene applied
    // last, so the anchor carries one collapsed triangle (it covers no
    // pixel) whose additive `material` is applied last of all and becomes
    // the blob's skin.
    void add_anchor(int id, const std::string& material, V3 position);
};

// Writes the folder under `data_dir`. 1 on success, 0 with a message on stderr.
int scene_doc_write(const SceneDoc& doc, const std::string& data_dir);
// Writes only the folder's textures under `data_dir`: a finer set of them.
int scene_doc_write_textures(const SceneDoc& doc, const std::string& data_dir);

// The six scenes of the show.
SceneDoc scene_inni_abstrakt();
SceneDoc scene_startblob();
SceneDoc scene_korridor();
SceneDoc scene_skjerm_rom();
SceneDoc scene_bare_paa_lissom();
SceneDoc scene_fysikkfjall();
