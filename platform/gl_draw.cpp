// Draws: the shadow state becomes GL state (only what changed since the
// last draw), a cached generated program, its uniforms and the vertex layout.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/gl_internal.h"

bool gl_fvf_layout(DWORD fvf, GlFvfLayout* out) {
    // Positions are always three floats; pre-transformed vertices are not drawn here.
    if ((fvf & 0x00E) != D3DFVF_XYZ) return false;
    // The offset starts past the three position floats (12 bytes), and each attribute present then
    // advances it by its own size.
    int off = 12;
    // Every attribute begins as absent (-1), so a call that returns true never leaves a stale
    // offset from an earlier layout.
    out->normal = out->diffuse = out->specular = out->tex = -1;
    if (fvf & D3DFVF_NORMAL) {
        out->normal = off;
        off += 12;
    }
    // The point size takes four bytes but gets no field of its own: it only moves every later
    // attribute along.
    if (fvf & 0x020) off += 4;  // point size
    if (fvf & D3DFVF_DIFFUSE) {
        out->diffuse = off;
        off += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        out->specular = off;
        off += 4;
    }
    // Four bits give from 0 to 15 texture coordinate sets. Anything over 8 is refused, because the
    // key and `apply_vertex_layout` have room for eight sets at most.
    int sets = (int)((fvf >> 8) & 0xF);
    if (sets > 8) return false;
    // Only two-float coordinate sets (the format bits all zero) are drawn.
    if (fvf >> 16) return false;
    out->tex_sets = sets;
    if (sets) out->tex = off;
    off += sets * 8;
    // Example: XYZ with a normal and one texture set gives the normal at 12 and the texture set at
    // 24, so the stride is 32. This stride is the smallest `gl_draw` accepts; a larger stream
    // stride is allowed.
    out->stride = off;
    return true;
}

static void mat_mul(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX* out) {
    D3DMATRIX r;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    *out = r;
}

// Inverse of the upper 3x3 (row-major in and out); zero when singular.
static void inverse3(const D3DMATRIX& m, float out[9]) {
    // The work is done in double so that the determinant and cofactors of large or small values
    // keep their precision before being narrowed back to float.
    double a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32, i = m._33;
    // A, B and C are the cofactors of the first row, and the determinant is expanded along that
    // row.
    double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    double det = a * A + b * B + c * C;
    // A zero or non-finite determinant gives an all-zero matrix. Normals passed through it come
    // out zero rather than infinite or NaN.
    if (det == 0 || !std::isfinite(det)) {
        memset(out, 0, 9 * sizeof(float));
        return;
    }
    double k = 1.0 / det;
    // Each output is a cofactor of the transposed position divided by the determinant, written
    // row-major. For example, out[1] is the cofactor of element (1,0), which is -(b*i - c*h), over
    // det.
    out[0] = (float)(A * k);
    out[1] = (float)(-(b * i - c * h) * k);
    out[2] = (float)((b * f - c * e) * k);
    out[3] = (float)(B * k);
    out[4] = (float)((a * i - c * g) * k);
    out[5] = (float)(-(a * f - c * d) * k);
    out[6] = (float)(C * k);
    out[7] = (float)(-(a * h - b * g) * k);
    out[8] = (float)((a * e - b * d) * k);
}

// Whether linear fog from start to end leaves every depth in 0..1 untouched:
// the factor (end - z) / (end - start) is at least 1 there, with room to
// spare for the shader's rounding.
static bool fog_reaches_nothing(float start, float end) {
    // The negated test is also true when either value is NaN, so NaN, equal or reversed ranges
    // never count as fog that reaches nothing.
    if (!(end > start)) return false;
    float k = 1.0f / (end - start);
    // The factor falls as depth grows, so its smallest value in 0..1 is at depth 1, namely (end -
    // 1) * k. Example: start 2 and end 3 give k = 1 and 2 >= 1.00001, so the result is true. Start
    // 0 and end 1 give 0, so the result is false.
    return (double)(end - 1.0f) * k >= 1.0 + 1e-5;
}

// Whether stages a and b of the key sample the same texels: the same
// texture through the same sampler at the same coordinates. The radial
// blur's final copy reads its target twice so; a repeated fetch is a second
// full-screen texture sample for the rasteriser, and the value is the same.
static bool same_sample(const D3dStateValues& s, const GlShaderKey& k, int a, int b) {
    const GlStageKey &sa = k.stage[a], &sb = k.stage[b];
    // Both stages need a texture in the key and the same texture object bound; two different
    // textures never match.
    if (!sa.has_texture || !sb.has_texture || s.texture[a] != s.texture[b]) return false;
    if (sa.texgen != sb.texgen || sa.coord_set != sb.coord_set || sa.xform != sb.xform) return false;
    // Only these five sampler states are compared; any other sampler state is ignored here.
    const D3DSAMPLERSTATETYPE filters[] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER,
                                           D3DSAMP_MIPFILTER};
    for (D3DSAMPLERSTATETYPE f : filters)
        if (s.sampler[a][f] != s.sampler[b][f]) return false;
    // Texture matrices are compared byte for byte, and only when the stages use a texture
    // transform.
    return !sa.xform || memcmp(&s.transform[XF_TEXTURE0 + a], &s.transform[XF_TEXTURE0 + b], sizeof(D3DMATRIX)) == 0;
}

static void build_key(GlDevice* d, const GlFvfLayout& lay, GlShaderKey* k) {
    const D3dStateValues& s = d->state.current;
    const DWORD* r = s.render;
    // The whole key is zeroed first, so unused stage and light slots and padding hold zero. The
    // memcmp against `last_key` in `gl_draw`, and the rehearsal hash, then see only the values set
    // below.
    memset(k, 0, sizeof *k);
    k->has_normal = lay.normal >= 0;
    k->has_diffuse = lay.diffuse >= 0;
    k->tex_sets = (uint8_t)lay.tex_sets;
    k->normalize = r[D3DRS_NORMALIZENORMALS] ? 1 : 0;
    k->lighting = r[D3DRS_LIGHTING] ? 1 : 0;
    if (k->lighting) {
        k->specular = r[D3DRS_SPECULARENABLE] ? 1 : 0;
        // Enabled lights are packed in index order. Directional lights get type 1 and every other
        // type gets 0. `upload_uniforms` walks the same lights in the same order, so slot n of the
        // key and slot n of the uniforms describe one light.
        for (int i = 0; i < D3D_MAX_LIGHTS; i++) {
            if (!s.light_enable[i]) continue;
            k->light_type[k->light_count++] = s.light[i].Type == D3DLIGHT_DIRECTIONAL ? 1 : 0;
        }
        // A material part comes from the vertex only if COLORVERTEX is on, the vertex has a
        // diffuse colour, and that part's source is COLOR1; any other source leaves the flag
        // clear.
        bool cv = r[D3DRS_COLORVERTEX] && k->has_diffuse;
        k->diffuse_vertex = cv && r[D3DRS_DIFFUSEMATERIALSOURCE] == D3DMCS_COLOR1;
        k->ambient_vertex = cv && r[D3DRS_AMBIENTMATERIALSOURCE] == D3DMCS_COLOR1;
        k->specular_vertex = cv && r[D3DRS_SPECULARMATERIALSOURCE] == D3DMCS_COLOR1;
        k->emissive_vertex = cv && r[D3DRS_EMISSIVEMATERIALSOURCE] == D3DMCS_COLOR1;
    }
    // Fog is keyed only for linear fog. It can be the table mode, or the vertex mode when the
    // table mode is NONE; exponential modes leave fog at 0.
    if (r[D3DRS_FOGENABLE] && (r[D3DRS_FOGTABLEMODE] == D3DFOG_LINEAR ||
                               (r[D3DRS_FOGTABLEMODE] == D3DFOG_NONE && r[D3DRS_FOGVERTEXMODE] == D3DFOG_LINEAR))) {
        // With a perspective projection the distance is the eye depth w.
        const D3DMATRIX& p = s.transform[XF_PROJECTION];
        // A projection whose last column is not (0, 0, 0, 1) counts as perspective; fog is then 1,
        // and otherwise 2.
        bool perspective = p._14 != 0 || p._24 != 0 || p._34 != 0 || p._44 != 1;
        k->fog = perspective ? 1 : 2;
        // Device depth never exceeds 1, so fog that starts beyond it (a 3D
        // scene's fog left on for the 2D layer's quads) gives every pixel the
        // factor 1: the colour it would leave is the colour without it.
        if (!perspective && fog_reaches_nothing(gl_float_of(r[D3DRS_FOGSTART]), gl_float_of(r[D3DRS_FOGEND])))
            k->fog = 0;
    }
    // Stages are taken in order, and the loop stops, rather than skipping, at the first disabled
    // or untextured reading stage. Key stage i is therefore always device stage i, which
    // `apply_textures`, `upload_uniforms` and `rehearsal_key` rely on when they index device state
    // with i.
    for (int i = 0; i < D3D_MAX_STAGES; i++) {
        const DWORD* st = s.stage[i];
        DWORD op = st[D3DTSS_COLOROP];
        if (op == D3DTOP_DISABLE) break;
        auto* tex = static_cast<GlTexture*>(s.texture[i]);
        // A texture counts only if it has a GL name; `apply_textures` relies on this to
        // dereference it without a null check.
        bool has_tex = tex && tex->name;
        // A stage that would colour with a texture it does not have ends the cascade.
        if (!has_tex && gl_stage_reads_texture(op, st[D3DTSS_COLORARG1], st[D3DTSS_COLORARG2])) break;
        GlStageKey& sk = k->stage[k->stage_count++];
        sk.colorop = (uint8_t)op;
        sk.carg1 = (uint8_t)st[D3DTSS_COLORARG1];
        sk.carg2 = (uint8_t)st[D3DTSS_COLORARG2];
        sk.alphaop = (uint8_t)st[D3DTSS_ALPHAOP];
        sk.aarg1 = (uint8_t)st[D3DTSS_ALPHAARG1];
        sk.aarg2 = (uint8_t)st[D3DTSS_ALPHAARG2];
        DWORD tci = st[D3DTSS_TEXCOORDINDEX];
        // Texgen comes from bits 16 and 17, and the coordinate set from the low 16 bits, clamped
        // to 7. Example: 0x00010002 gives texgen 1 and set 2, and a set index of 12 becomes 7.
        sk.texgen = (uint8_t)((tci >> 16) & 3);
        sk.coord_set = (uint8_t)((tci & 0xFFFF) < 8 ? (tci & 0xFFFF) : 7);
        DWORD tf = st[D3DTSS_TEXTURETRANSFORMFLAGS];
        // The low three bits of the transform flags are kept, and 0x80 is added when the
        // coordinates are projected.
        sk.xform = (uint8_t)((tf & 7) | ((tf & D3DTTFF_PROJECTED) ? 0x80 : 0));
        sk.has_texture = has_tex;
        int stage = k->stage_count - 1;
        // `repeats` holds one plus the index of an earlier stage with identical sampling, or 0 for
        // none. Only stages that are not themselves repeats are candidates, so a repeat always
        // points at an original fetch. Example: stages 0 and 1 reading the same target give stage
        // 1 `repeats` = 1.
        for (int j = 0; j < stage && !sk.repeats; j++)
            if (!k->stage[j].repeats && same_sample(s, *k, j, stage)) sk.repeats = (uint8_t)(j + 1);
    }
}

static void color4(D3DCOLOR c, float out[4]) {
    // The packed colour is ARGB in 8 bits each, spread to 0..1 as r, g, b, a. Example: 0x80FF0000
    // gives (1, 0, 0, 0.502).
    out[0] = ((c >> 16) & 255) / 255.0f;
    out[1] = ((c >> 8) & 255) / 255.0f;
    out[2] = (c & 255) / 255.0f;
    out[3] = ((c >> 24) & 255) / 255.0f;
}

static void upload_uniforms(GlDevice* d, GlProgram* p, const GlShaderKey& k) {
    const D3dStateValues& s = d->state.current;
    // Each program keeps the device version of every uniform group it last uploaded. A group is
    // resent only when the device's version has moved since then, so after a program switch only
    // what that program has not yet seen is uploaded.
    if (p->seen[UG_XFORM] != d->version[UG_XFORM]) {
        D3DMATRIX wv;
        mat_mul(s.transform[XF_WORLD], s.transform[XF_VIEW], &wv);
        // The row-major, row-vector matrices are uploaded untransposed. Their memory is the same
        // as GL's column-major layout for column vectors.
        glUniformMatrix4fv(p->wv, 1, GL_FALSE, &wv.m[0][0]);
        glUniformMatrix4fv(p->proj, 1, GL_FALSE, &s.transform[XF_PROJECTION].m[0][0]);
        // A location below zero means the program has no such uniform, so the inverse is skipped.
        if (p->nrm >= 0) {
            float n[9];
            inverse3(wv, n);
            // `inverse3` writes row-major, hence transpose is GL_TRUE.
            glUniformMatrix3fv(p->nrm, 1, GL_TRUE, n);
        }
        // The reciprocal size uses the show's viewport, not the scaled GL viewport set in
        // `apply_fixed_state`.
        glUniform2f(p->half, 1.0f / (float)s.viewport.Width, 1.0f / (float)s.viewport.Height);
        p->seen[UG_XFORM] = d->version[UG_XFORM];
    }
    if (k.lighting && p->seen[UG_LIGHT] != d->version[UG_LIGHT]) {
        const D3DMATERIAL9& m = s.material;
        glUniform4fv(p->mat_d, 1, &m.Diffuse.r);
        glUniform4fv(p->mat_a, 1, &m.Ambient.r);
        glUniform4fv(p->mat_s, 1, &m.Specular.r);
        glUniform4fv(p->mat_e, 1, &m.Emissive.r);
        glUniform1f(p->power, m.Power);
        float amb[4];
        color4(s.render[D3DRS_AMBIENT], amb);
        // Only the rgb of the ambient render state is sent; its alpha is dropped.
        glUniform3fv(p->ambient, 1, amb);
        float pos[D3D_MAX_LIGHTS][3], ld[D3D_MAX_LIGHTS][3], ls[D3D_MAX_LIGHTS][3], la[D3D_MAX_LIGHTS][3],
            att[D3D_MAX_LIGHTS][4];
        const D3DMATRIX& v = s.transform[XF_VIEW];
        int n = 0;
        for (int i = 0; i < D3D_MAX_LIGHTS; i++) {
            if (!s.light_enable[i]) continue;
            const D3DLIGHT9& l = s.light[i];
            // Lights are placed in the world; shading happens in camera space.
            if (l.Type == D3DLIGHT_DIRECTIONAL) {
                float x = l.Direction.x, y = l.Direction.y, z = l.Direction.z;
                // Directions are rotated by the view's 3x3 with no translation, then normalised
                // and negated so they point towards the light. A zero-length direction gives the
                // zero vector.
                float ex = x * v._11 + y * v._21 + z * v._31;
                float ey = x * v._12 + y * v._22 + z * v._32;
                float ez = x * v._13 + y * v._23 + z * v._33;
                float len = std::sqrt(ex * ex + ey * ey + ez * ez);
                float inv = len > 0 ? -1.0f / len : 0.0f;
                pos[n][0] = ex * inv;
                pos[n][1] = ey * inv;
                pos[n][2] = ez * inv;
            } else {
                float x = l.Position.x, y = l.Position.y, z = l.Position.z;
                // Positions are transformed as points, so the view's translation row (_41.._43) is
                // added.
                pos[n][0] = x * v._11 + y * v._21 + z * v._31 + v._41;
                pos[n][1] = x * v._12 + y * v._22 + z * v._32 + v._42;
                pos[n][2] = x * v._13 + y * v._23 + z * v._33 + v._43;
            }
            // Twelve bytes are the r, g and b floats of each colour; alpha is not sent.
            memcpy(ld[n], &l.Diffuse.r, 12);
            memcpy(ls[n], &l.Specular.r, 12);
            memcpy(la[n], &l.Ambient.r, 12);
            att[n][0] = l.Attenuation0;
            att[n][1] = l.Attenuation1;
            att[n][2] = l.Attenuation2;
            // The three attenuation constants and the range share one vec4 per light.
            att[n][3] = l.Range;
            n++;
        }
        // With no enabled lights nothing is sent, but the group is still marked as seen.
        if (n) {
            glUniform3fv(p->lpos, n, pos[0]);
            glUniform3fv(p->ld, n, ld[0]);
            glUniform3fv(p->ls, n, ls[0]);
            glUniform3fv(p->la, n, la[0]);
            glUniform4fv(p->latt, n, att[0]);
        }
        p->seen[UG_LIGHT] = d->version[UG_LIGHT];
    }
    if (p->seen[UG_TEXMAT] != d->version[UG_TEXMAT]) {
        for (int i = 0; i < k.stage_count; i++)
            if (k.stage[i].xform) glUniformMatrix4fv(p->texmat[i], 1, GL_FALSE, &s.transform[XF_TEXTURE0 + i].m[0][0]);
        p->seen[UG_TEXMAT] = d->version[UG_TEXMAT];
    }
    if (p->seen[UG_PIXEL] != d->version[UG_PIXEL]) {
        float c[4];
        color4(s.render[D3DRS_TEXTUREFACTOR], c);
        glUniform4fv(p->tfactor, 1, c);
        color4(s.render[D3DRS_FOGCOLOR], c);
        glUniform3fv(p->fog_color, 1, c);
        float start = gl_float_of(s.render[D3DRS_FOGSTART]), end = gl_float_of(s.render[D3DRS_FOGEND]);
        // Start = end leaves no ramp: everything beyond it is fogged.
        glUniform2f(p->fog_range, end, end != start ? 1.0f / (end - start) : 0.0f);
        p->seen[UG_PIXEL] = d->version[UG_PIXEL];
    }
}

static GLenum blend_factor(DWORD b) {
    // Any blend value not listed maps to GL_ONE.
    switch (b) {
        case D3DBLEND_ZERO:
            return GL_ZERO;
        case D3DBLEND_ONE:
            return GL_ONE;
        case D3DBLEND_SRCCOLOR:
            return GL_SRC_COLOR;
        case D3DBLEND_INVSRCCOLOR:
            return GL_ONE_MINUS_SRC_COLOR;
        case D3DBLEND_SRCALPHA:
            return GL_SRC_ALPHA;
        case D3DBLEND_INVSRCALPHA:
            return GL_ONE_MINUS_SRC_ALPHA;
        case D3DBLEND_DESTALPHA:
            return GL_DST_ALPHA;
        case D3DBLEND_INVDESTALPHA:
            return GL_ONE_MINUS_DST_ALPHA;
        case D3DBLEND_DESTCOLOR:
            return GL_DST_COLOR;
        case D3DBLEND_INVDESTCOLOR:
            return GL_ONE_MINUS_DST_COLOR;
        case 11:
            return GL_SRC_ALPHA_SATURATE;
        default:
            return GL_ONE;
    }
}

static GLenum compare_func(DWORD f) {
    // Any compare value not listed maps to GL_ALWAYS.
    switch (f) {
        case D3DCMP_NEVER:
            return GL_NEVER;
        case D3DCMP_LESS:
            return GL_LESS;
        case D3DCMP_EQUAL:
            return GL_EQUAL;
        case D3DCMP_LESSEQUAL:
            return GL_LEQUAL;
        case D3DCMP_GREATER:
            return GL_GREATER;
        case D3DCMP_NOTEQUAL:
            return GL_NOTEQUAL;
        case D3DCMP_GREATEREQUAL:
            return GL_GEQUAL;
        default:
            return GL_ALWAYS;
    }
}

static GLint wrap_mode(DWORD a) {
    // Wrap and any value not listed map to GL_REPEAT.
    switch (a) {
        case D3DTADDRESS_MIRROR:
            return GL_MIRRORED_REPEAT;
        case D3DTADDRESS_CLAMP:
            return GL_CLAMP_TO_EDGE;
        case D3DTADDRESS_BORDER:
            return GL_CLAMP_TO_BORDER;
        default:
            return GL_REPEAT;
    }
}

static void apply_fixed_state(GlDevice* d) {
    const DWORD* r = d->state.current.render;
    // `d->gl` mirrors the GL state this function last set. Each piece is compared with it and only
    // changes reach GL, so the mirror must always match real GL state.
    auto& g = d->gl;
    int blend = r[D3DRS_ALPHABLENDENABLE] ? 1 : 0;
    if (blend != g.blend) {
        if (blend) glEnable(GL_BLEND);
        else glDisable(GL_BLEND);
        g.blend = blend;
    }
    // The factors and equation are checked only while blending is on. GL keeps them while blending
    // is off, so the mirror stays right.
    if (blend) {
        // One factor pair for colour and alpha alike: the alpha stored in a
        // target is blended exactly as the colour is.
        GLenum src = blend_factor(r[D3DRS_SRCBLEND]), dst = blend_factor(r[D3DRS_DESTBLEND]);
        if (src != g.src || dst != g.dst) {
            glBlendFunc(src, dst);
            g.src = src;
            g.dst = dst;
        }
        GLenum op;
        // Blend op values other than those listed use addition.
        switch (r[D3DRS_BLENDOP]) {
            case 2:
                op = GL_FUNC_SUBTRACT;
                break;
            case 3:
                op = GL_FUNC_REVERSE_SUBTRACT;
                break;
            case 4:
                op = GL_MIN;
                break;
            case 5:
                op = GL_MAX;
                break;
            default:
                op = GL_FUNC_ADD;
                break;
        }
        if (op != g.op) {
            glBlendEquation(op);
            g.op = op;
        }
    }
    // The depth test needs both ZENABLE and a depth buffer on the device.
    int dt = (r[D3DRS_ZENABLE] && d->has_depth) ? 1 : 0;
    if (dt != g.depth_test) {
        if (dt) glEnable(GL_DEPTH_TEST);
        else glDisable(GL_DEPTH_TEST);
        g.depth_test = dt;
    }
    int dw = r[D3DRS_ZWRITEENABLE] ? 1 : 0;
    if (dw != g.depth_write) {
        glDepthMask(dw ? GL_TRUE : GL_FALSE);
        g.depth_write = dw;
    }
    GLenum df = compare_func(r[D3DRS_ZFUNC]);
    if (df != g.depth_func) {
        glDepthFunc(df);
        g.depth_func = df;
    }
    // Rows are stored top first, which turns the on-screen clockwise order
    // into GL's counter-clockwise: with GL's default front face (CCW), the
    // triangles we must cull as counter-clockwise are GL's back faces.
    DWORD cm = r[D3DRS_CULLMODE];
    // NONE, or any other cull mode value, turns culling off.
    int cull = (cm == D3DCULL_CW || cm == D3DCULL_CCW) ? 1 : 0;
    if (cull != g.cull) {
        if (cull) glEnable(GL_CULL_FACE);
        else glDisable(GL_CULL_FACE);
        g.cull = cull;
    }
    if (cull) {
        GLenum face = cm == D3DCULL_CCW ? GL_BACK : GL_FRONT;
        if (face != g.cull_face) {
            glCullFace(face);
            g.cull_face = face;
        }
    }
    // The viewport is in the show's pixels and GL's in the target's; the
    // half-pixel shift stays that of the show's pixel (the shader's), so a
    // point x of the show lands on (x + 0.5) * scale - 0.5.
    const D3DVIEWPORT9& v = d->state.current.viewport;
    const UINT sc = d->target->scale;
    // Example: a 640x480 viewport at (0, 0) with scale 2 becomes GL's (0, 0, 1280, 960).
    GLint vx = (GLint)(v.X * sc), vy = (GLint)(v.Y * sc), vw = (GLint)(v.Width * sc), vh = (GLint)(v.Height * sc);
    if (vx != g.vp[0] || vy != g.vp[1] || vw != g.vp[2] || vh != g.vp[3]) {
        glViewport(vx, vy, vw, vh);
        g.vp[0] = vx;
        g.vp[1] = vy;
        g.vp[2] = vw;
        g.vp[3] = vh;
    }
    // A point covers one show pixel, whatever that is in the target.
    if (sc != g.point_size) {
        glPointSize((float)sc);
        g.point_size = sc;
    }
    // The depth range is taken straight from the viewport's MinZ and MaxZ.
    if (v.MinZ != g.depth_range[0] || v.MaxZ != g.depth_range[1]) {
        glDepthRange(v.MinZ, v.MaxZ);
        g.depth_range[0] = v.MinZ;
        g.depth_range[1] = v.MaxZ;
    }
}

static void apply_textures(GlDevice* d, const GlShaderKey& k) {
    for (int i = 0; i < k.stage_count; i++) {
        // Key stage i is device stage i, and `has_texture` guarantees a non-null texture with a GL
        // name.
        if (!k.stage[i].has_texture) continue;
        auto* t = static_cast<GlTexture*>(d->state.current.texture[i]);
        // A texture whose mipmaps are stale is rebound even if it is already on the unit, because
        // `glGenerateMipmap` acts on the texture bound to the active unit.
        if (d->bound_texture[i] != t->name || t->mips_dirty) {
            glActiveTexture(GL_TEXTURE0 + i);
            glBindTexture(GL_TEXTURE_2D, t->name);
            d->bound_texture[i] = t->name;
            if (t->mips_dirty) {
                glGenerateMipmap(GL_TEXTURE_2D);
                t->mips_dirty = false;
            }
        }
        const DWORD* sa = d->state.current.sampler[i];
        GLint mag = sa[D3DSAMP_MAGFILTER] == D3DTEXF_POINT ? GL_NEAREST : GL_LINEAR;
        // Any minification filter other than POINT or NONE counts as linear.
        bool min_lin = sa[D3DSAMP_MINFILTER] != D3DTEXF_POINT && sa[D3DSAMP_MINFILTER] != D3DTEXF_NONE;
        GLint min;
        // A texture of one level samples level 0 whatever the mip filter
        // says; without one the rasteriser need not work out a level of
        // detail for every pixel (the full-screen pictures and targets).
        switch (t->levels > 1 ? sa[D3DSAMP_MIPFILTER] : D3DTEXF_NONE) {
            case D3DTEXF_POINT:
                min = min_lin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
                break;
            case D3DTEXF_LINEAR:
                min = min_lin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
                break;
            default:
                min = min_lin ? GL_LINEAR : GL_NEAREST;
                break;
        }
        GLint ws = wrap_mode(sa[D3DSAMP_ADDRESSU]), wt = wrap_mode(sa[D3DSAMP_ADDRESSV]);
        // Each unit has its own sampler object. Its parameters are cached per unit and addressed
        // by name, so no active-unit switch is needed for them.
        GlSamplerCache& c = d->sampler_cache[i];
        GLuint so = d->samplers[i];
        // The assignment inside each call updates the cache and passes the same value to GL.
        if (c.mag != mag) glSamplerParameteri(so, GL_TEXTURE_MAG_FILTER, c.mag = mag);
        if (c.min != min) glSamplerParameteri(so, GL_TEXTURE_MIN_FILTER, c.min = min);
        if (c.wrap_s != ws) glSamplerParameteri(so, GL_TEXTURE_WRAP_S, c.wrap_s = ws);
        if (c.wrap_t != wt) glSamplerParameteri(so, GL_TEXTURE_WRAP_T, c.wrap_t = wt);
    }
}

static void apply_vertex_layout(GlDevice* d, GlBuffer* vb, const GlFvfLayout& lay, UINT stride) {
    const D3dStateValues& s = d->state.current;
    // The layout is rebuilt only when the buffer, offset, stride or FVF differ from the last bind;
    // the same FVF implies the same layout.
    if (d->bound_vb == vb && d->bound_vb_offset == s.stream_offset && d->bound_stride == stride &&
        d->bound_fvf == s.fvf)
        return;
    glBindBuffer(GL_ARRAY_BUFFER, vb->name);
    // Attribute pointers are byte offsets into the bound buffer, counted from the stream offset.
    auto at = [&](int off) { return reinterpret_cast<const void*>((uintptr_t)(s.stream_offset + off)); };
    // Attribute locations are fixed: 0 for position, 1 for normal, 2 for diffuse, and 3 to 10 for
    // texture sets.
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, at(0));
    if (lay.normal >= 0) {
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, at(lay.normal));
    } else {
        glDisableVertexAttribArray(1);
    }
    if (lay.diffuse >= 0) {
        // Colours are stored B, G, R, A; GL reads that order directly.
        glEnableVertexAttribArray(2);
        // GL_BGRA as the size with normalised bytes gives each channel a value in 0..1.
        glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(lay.diffuse));
    } else {
        glDisableVertexAttribArray(2);
    }
    // Sets beyond the layout are disabled, so pointers left from an earlier layout are not
    // fetched.
    for (int i = 0; i < 8; i++) {
        if (i < lay.tex_sets) {
            glEnableVertexAttribArray(3 + i);
            glVertexAttribPointer(3 + i, 2, GL_FLOAT, GL_FALSE, stride, at(lay.tex + 8 * i));
        } else {
            glDisableVertexAttribArray(3 + i);
        }
    }
    d->bound_vb = vb;
    d->bound_vb_offset = s.stream_offset;
    d->bound_stride = stride;
    d->bound_fvf = s.fvf;
}

static bool vertex_count(D3DPRIMITIVETYPE type, UINT prims, GLenum* mode, uint64_t* count) {
    // Counts are 64-bit, so 3 * prims cannot overflow. Example: a strip of 10 triangles needs 12
    // vertices. Unsupported types return false.
    switch (type) {
        case D3DPT_TRIANGLELIST:
            *mode = GL_TRIANGLES;
            *count = 3ull * prims;
            return true;
        case D3DPT_TRIANGLESTRIP:
            *mode = GL_TRIANGLE_STRIP;
            *count = prims + 2ull;
            return true;
        case D3DPT_TRIANGLEFAN:
            *mode = GL_TRIANGLE_FAN;
            *count = prims + 2ull;
            return true;
        case D3DPT_POINTLIST:
            *mode = GL_POINTS;
            *count = prims;
            return true;
        case D3DPT_LINELIST:
            *mode = GL_LINES;
            *count = 2ull * prims;
            return true;
        case D3DPT_LINESTRIP:
            *mode = GL_LINE_STRIP;
            *count = prims + 1ull;
            return true;
        default:
            return false;
    }
}

// ------------------------------------------------------------------ probe

int draw_probe_set(IDirect3DDevice9* device, DrawProbe probe, void* user) {
    // The cast fails for any other device type and returns 0. Once set, `gl_draw` calls the probe
    // after each draw while it is non-null.
    auto* d = dynamic_cast<GlDevice*>(device);
    if (!d) return 0;
    d->probe = probe;
    d->probe_user = user;
    return 1;
}

int device_rehearse(IDirect3DDevice9* device, int on) {
    auto* d = dynamic_cast<GlDevice*>(device);
    if (!d) return 0;
    // Switching on or off resets the allowance to unlimited and zeroes the counts. The set of
    // rehearsed combinations is kept, so a combination met before stays skipped.
    d->rehearsing = on != 0;
    d->rehearse_allowed = INT32_MAX;
    d->rehearse_drawn = d->rehearse_left_out = 0;
    return 1;
}

int device_rehearse_allow(IDirect3DDevice9* device, int count) {
    auto* d = dynamic_cast<GlDevice*>(device);
    if (!d) return 0;
    // A negative count becomes 0, so every new combination is left out until the next allowance.
    d->rehearse_allowed = count < 0 ? 0 : count;
    d->rehearse_drawn = d->rehearse_left_out = 0;
    return 1;
}

RehearsalSlice device_rehearse_slice(IDirect3DDevice9* device) {
    auto* d = dynamic_cast<GlDevice*>(device);
    if (!d) return {0, 0};
    // The counts run from the last call to `device_rehearse` or `device_rehearse_allow`.
    return {d->rehearse_drawn, d->rehearse_left_out};
}

size_t GlRehearsalKeyHash::operator()(const GlRehearsalKey& k) const {
    // FNV-1a over the key's raw bytes. It depends on `rehearsal_key` zeroing the whole struct,
    // padding included.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&k);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < sizeof k; i++) h = (h ^ p[i]) * 1099511628211ull;
    return (size_t)h;
}

bool GlRehearsalKeyEq::operator()(const GlRehearsalKey& a, const GlRehearsalKey& b) const {
    return memcmp(&a, &b, sizeof a) == 0;
}

static GlRehearsalKey rehearsal_key(const GlDevice* d, const GlShaderKey& key, GLenum mode, UINT stride) {
    const D3dStateValues& s = d->state.current;
    const DWORD* r = s.render;
    GlRehearsalKey k;
    // Zeroing first makes padding and unset fields zero for the bytewise hash and equality.
    memset(&k, 0, sizeof k);
    k.shader = key;
    k.mode = (uint8_t)mode;
    k.blend = r[D3DRS_ALPHABLENDENABLE] ? 1 : 0;
    // Blend factors and op are recorded only while blending is on. Draws that differ only in
    // unused blend settings therefore share a key.
    if (k.blend) {
        k.src = (uint8_t)r[D3DRS_SRCBLEND];
        k.dst = (uint8_t)r[D3DRS_DESTBLEND];
        k.op = (uint8_t)r[D3DRS_BLENDOP];
    }
    k.depth_test = (r[D3DRS_ZENABLE] && d->has_depth) ? 1 : 0;
    if (k.depth_test) {  // without the test the draw has no depth buffer at all
        k.depth_write = r[D3DRS_ZWRITEENABLE] ? 1 : 0;
        k.depth_func = (uint8_t)r[D3DRS_ZFUNC];
    }
    k.cull = (uint8_t)r[D3DRS_CULLMODE];
    // Stride and the two FVF bytes are each stored in one byte.
    k.stride = (uint8_t)stride;
    k.fvf_low = (uint8_t)s.fvf;
    k.fvf_high = (uint8_t)(s.fvf >> 8);
    for (int i = 0; i < key.stage_count; i++) {
        if (!key.stage[i].has_texture) continue;
        const auto* t = static_cast<const GlTexture*>(s.texture[i]);
        const DWORD* sa = s.sampler[i];
        uint8_t* o = k.sampler[i];
        o[0] = (uint8_t)sa[D3DSAMP_MAGFILTER];
        o[1] = (uint8_t)sa[D3DSAMP_MINFILTER];
        o[2] = (uint8_t)(t->levels > 1 ? sa[D3DSAMP_MIPFILTER] : D3DTEXF_NONE);
        o[3] = (uint8_t)sa[D3DSAMP_ADDRESSU];
        o[4] = (uint8_t)sa[D3DSAMP_ADDRESSV];
        // The texture format's lack of alpha is recorded per stage, alongside the filters it is
        // sampled with.
        o[5] = t->format == D3DFMT_X8R8G8B8 ? 1 : 0;
    }
    return k;
}

// In rehearsal: whether this draw is to be drawn (a combination not met
// before, within the slice's allowance), remembering it if so.
static bool rehearsal_wants(GlDevice* d, const GlShaderKey& key, GLenum mode, UINT stride) {
    GlRehearsalKey k = rehearsal_key(d, key, mode, stride);
    // A combination already rehearsed is neither drawn nor counted.
    if (d->rehearsed.count(k)) return false;
    // Once the allowance is used up, the draw is counted as left out but not remembered, so a
    // later allowance can still draw it.
    if (d->rehearse_allowed <= 0) {
        d->rehearse_left_out++;
        return false;
    }
    d->rehearse_allowed--;
    d->rehearse_drawn++;
    d->rehearsed.insert(k);
    return true;
}

static double probe_clock_ms() {
    // Wall-clock milliseconds from a monotonic clock.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

static double probe_cpu_ms() {
    // CPU time used by the whole process, in milliseconds.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void gl_probe_begin(GlDevice* d) {
    // Query names are created on first use, while the first is still 0.
    if (!d->probe_queries[0]) glGenQueries(2, d->probe_queries);
    // Earlier GPU work is finished first, so the clocks and queries cover only what follows.
    glFinish();
    d->probe_start = probe_clock_ms();
    d->probe_cpu_start = probe_cpu_ms();
    glBeginQuery(GL_TIME_ELAPSED, d->probe_queries[0]);
    glBeginQuery(GL_SAMPLES_PASSED, d->probe_queries[1]);
}

void gl_probe_end(GlDevice* d, const char* what, unsigned primitives, uint64_t cleared_pixels) {
    // The queries end in the reverse order they began, and `glFinish` makes the results ready
    // before they are read.
    glEndQuery(GL_SAMPLES_PASSED);
    glEndQuery(GL_TIME_ELAPSED);
    glFinish();
    double ms = probe_clock_ms() - d->probe_start, cpu_ms = probe_cpu_ms() - d->probe_cpu_start;
    GLuint64 elapsed = 0, samples = 0;
    glGetQueryObjectui64v(d->probe_queries[0], GL_QUERY_RESULT, &elapsed);
    glGetQueryObjectui64v(d->probe_queries[1], GL_QUERY_RESULT, &samples);
    // An elapsed time of 0 is reported as -1 ms. With zero primitives, the cleared_pixels given
    // are reported instead of samples passed.
    DrawSample sample = {what,      ms, cpu_ms, elapsed ? elapsed / 1e6 : -1.0, primitives ? samples : cleared_pixels,
                         primitives};
    d->probe(sample, d->probe_user);
}

static const char* primitive_name(D3DPRIMITIVETYPE type) {
    // Short labels for `describe_draw`; every unlisted value shares a catch-all label.
    switch (type) {
        case D3DPT_TRIANGLELIST:
            return "list";
        case D3DPT_TRIANGLESTRIP:
            return "strip";
        case D3DPT_TRIANGLEFAN:
            return "fan";
        default:
            return "other";
    }
}

static const char* blend_name(DWORD b) {
    switch (b) {
        case D3DBLEND_ZERO:
            return "0";
        case D3DBLEND_ONE:
            return "1";
        case D3DBLEND_SRCALPHA:
            return "sa";
        case D3DBLEND_INVSRCALPHA:
            return "1-sa";
        default:
            return "?";
    }
}

static const char* op_name(uint8_t op) {
    switch (op) {
        case D3DTOP_SELECTARG1:
            return "sel";
        case D3DTOP_MODULATE:
            return "mod";
        case D3DTOP_ADD:
            return "add";
        case D3DTOP_BLENDTEXTUREALPHA:
            return "blendta";
        default:
            return "op";
    }
}

// What decides a draw's cost, in one line.
static void describe_draw(const GlDevice* d, const GlShaderKey& k, D3DPRIMITIVETYPE type, char* out, size_t n) {
    const DWORD* r = d->state.current.render;
    // Example: "list fvf 142 640x480 blend sa,1-sa zrw lit2 fog mod(t)".
    int used = snprintf(out, n, "%s fvf %03x %ux%u", primitive_name(type), (unsigned)d->state.current.fvf,
                        d->target->width, d->target->height);
    auto add = [&](const char* fmt, auto... args) {
        // `snprintf` returns the length it would have written, so once `used` reaches n every
        // later addition is skipped and the text stays terminated.
        if (used >= 0 && (size_t)used < n) used += snprintf(out + used, n - used, fmt, args...);
    };
    if (r[D3DRS_ALPHABLENDENABLE]) add(" blend %s,%s", blend_name(r[D3DRS_SRCBLEND]), blend_name(r[D3DRS_DESTBLEND]));
    if (r[D3DRS_ZENABLE] && d->has_depth) add(" z%s", r[D3DRS_ZWRITEENABLE] ? "rw" : "r");
    if (k.lighting) add(" lit%d%s", k.light_count, k.specular ? "s" : "");
    if (k.fog) add(" fog");
    for (int i = 0; i < k.stage_count; i++)
        add(" %s%s%s", op_name(k.stage[i].colorop), k.stage[i].has_texture ? "(t)" : "",
            k.stage[i].texgen == 3 ? "(refl)" : "");
}

HRESULT gl_draw(GlDevice* d, D3DPRIMITIVETYPE type, UINT first, UINT prims, bool indexed, INT base_vertex) {
    const D3dStateValues& s = d->state.current;
    GLenum mode;
    uint64_t count;
    // The primitive type is checked before the zero count, so an unknown type fails even with no
    // primitives.
    if (!vertex_count(type, prims, &mode, &count)) return D3DERR_INVALIDCALL;
    if (prims == 0) return D3D_OK;
    GlFvfLayout lay;
    if (!gl_fvf_layout(s.fvf, &lay)) return D3DERR_INVALIDCALL;
    GlBuffer* vb = s.stream ? gl_buffer(s.stream) : nullptr;
    if (!vb || !vb->name) return D3DERR_INVALIDCALL;
    // A stream stride of 0 means the vertices are packed at the layout's own stride.
    UINT stride = s.stream_stride ? s.stream_stride : (UINT)lay.stride;
    if (stride < (UINT)lay.stride) return D3DERR_INVALIDCALL;
    GlBuffer* ib = nullptr;
    if (indexed) {
        ib = s.indices ? gl_buffer(s.indices) : nullptr;
        // Indices are 16-bit, so first + count indices need twice as many bytes. Example: first 6
        // with 12 triangles needs (6 + 36) * 2 = 84 bytes.
        if (!ib || !ib->name || (first + count) * 2 > ib->size) return D3DERR_INVALIDCALL;
    } else if (s.stream_offset + (first + count - 1) * stride + lay.stride > vb->size) {
        return D3DERR_INVALIDCALL;
    }

    gl_current(d);
    GlShaderKey key;
    build_key(d, lay, &key);
    // A skipped rehearsal draw returns success before any program, target or state is touched.
    if (d->rehearsing && !rehearsal_wants(d, key, mode, stride)) return D3D_OK;
    GlProgram* prog = d->last_program;
    // While the key equals the previous draw's, the map lookup is skipped.
    if (!prog || memcmp(&key, &d->last_key, sizeof key) != 0) {
        auto it = d->programs.find(key);
        if (it != d->programs.end()) {
            prog = it->second;
        } else {
            prog = gl_program_build(key);
            if (!prog) return D3DERR_INVALIDCALL;
            d->programs.emplace(key, prog);
            d->current_program = prog->name;  // the build left it in use
        }
        d->last_key = key;
        d->last_program = prog;
    }
    // Nothing here tests stencil: without a depth test the depth buffer is
    // neither read nor written.
    gl_bind_target_fbo(d, d->target, s.render[D3DRS_ZENABLE] != 0);
    // The program must be in use before `upload_uniforms`, because glUniform calls act on the
    // current program.
    if (d->current_program != prog->name) {
        glUseProgram(prog->name);
        d->current_program = prog->name;
    }
    upload_uniforms(d, prog, key);
    apply_fixed_state(d);
    apply_textures(d, key);
    apply_vertex_layout(d, vb, lay, stride);
    // The probe starts after all state is applied, so it times only the draw itself.
    if (d->probe) gl_probe_begin(d);
    if (d->rehearsing) {
        // The code is made for the draw's program and state, whatever its
        // size: one primitive on one pixel meets them as well as all of it.
        vertex_count(type, 1, &mode, &count);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 1, 1);
    }
    if (indexed) {
        if (d->bound_ib != ib) {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->name);
            d->bound_ib = ib;
        }
        // The index offset is in bytes, and base_vertex is added to every index fetched.
        glDrawElementsBaseVertex(mode, (GLsizei)count, GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>((uintptr_t)first * 2), base_vertex);
    } else {
        glDrawArrays(mode, (GLint)first, (GLsizei)count);
    }
    if (d->rehearsing) glDisable(GL_SCISSOR_TEST);
    if (d->probe) {
        char what[160];
        describe_draw(d, key, type, what, sizeof what);
        gl_probe_end(d, what, prims, 0);
    }
    // Every draw that reaches here, rehearsal draws included, marks the target as rendered.
    gl_texture_mark_rendered(d->target);
    return D3D_OK;
}
