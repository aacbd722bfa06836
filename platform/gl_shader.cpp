// Generates the GLSL 330 program that does the fixed-function work for one
// key: transform, per-vertex lighting, texture coordinates, the stage
// cascade, specular and fog. Code is only generated on a cache miss.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/gl_internal.h"

// Hashes the key's raw bytes one at a time, xoring each in and then multiplying. This hash and the
// memcmp equality below both read every byte of the key, padding included, so two keys whose
// fields match but whose padding differs are different cache entries; every byte of a key must be
// set the same way before lookup.
size_t GlShaderKeyHash::operator()(const GlShaderKey& k) const {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&k);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < sizeof k; i++) h = (h ^ p[i]) * 1099511628211ull;
    return (size_t)h;
}

bool GlShaderKeyEq::operator()(const GlShaderKey& a, const GlShaderKey& b) const {
    return memcmp(&a, &b, sizeof a) == 0;
}

namespace {

// Growable text buffer for generated GLSL. ok latches false on the first formatting or allocation
// failure; after that add does nothing, and the caller checks ok before compiling.
struct Src {
    char* buf = nullptr;
    size_t len = 0, cap = 0;
    bool ok = true;
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (!ok) return;
        for (;;) {
            va_list ap;
            va_start(ap, fmt);
            // With no buffer yet, the null target and zero size only measure the text. Otherwise
            // the text is written after len, and n is always the full length it needs.
            int n = vsnprintf(buf ? buf + len : nullptr, buf ? cap - len : 0, fmt, ap);
            va_end(ap);
            if (n < 0) {
                ok = false;
                return;
            }
            // Strictly less than cap, so the terminating NUL fits too. On a miss the partial write
            // is ignored and the loop retries after growing.
            if (buf && len + (size_t)n < cap) {
                len += n;
                return;
            }
            // Doubles the capacity (8192 at first) and adds the needed length, so one retry always
            // fits. For example, a first add of 20 characters asks for 8212 bytes.
            size_t ncap = (cap ? cap * 2 : 8192) + n;
            // On failure realloc leaves the old buffer in place, and the destructor still frees
            // it.
            char* nb = static_cast<char*>(realloc(buf, ncap));
            if (!nb) {
                ok = false;
                return;
            }
            buf = nb;
            cap = ncap;
        }
    }
    ~Src() { free(buf); }
};

// A stage argument as a vec4 expression. Without a texture the stage's
// sample is zero.
void arg_expr(char* out, size_t n, DWORD arg, int stage) {
    char base[32];
    // The low four bits pick the source, and ALPHAREPLICATE and then COMPLEMENT wrap it.
    // D3DTA_TEXTURE with both flags at stage 1 gives "(vec4(1.0) - t1.aaaa)". Unknown sources read
    // the previous stage's result.
    switch (arg & 0xF) {
        case D3DTA_DIFFUSE:
            snprintf(base, sizeof base, "diff");
            break;
        case D3DTA_CURRENT:
            snprintf(base, sizeof base, "prev");
            break;
        case D3DTA_TEXTURE:
            snprintf(base, sizeof base, "t%d", stage);
            break;
        case D3DTA_TFACTOR:
            snprintf(base, sizeof base, "u_tfactor");
            break;
        case D3DTA_SPECULAR:
            snprintf(base, sizeof base, "specular");
            break;
        default:
            snprintf(base, sizeof base, "prev");
            break;
    }
    char tmp[64];
    if (arg & D3DTA_ALPHAREPLICATE) snprintf(tmp, sizeof tmp, "%s.aaaa", base);
    else snprintf(tmp, sizeof tmp, "%s", base);
    if (arg & D3DTA_COMPLEMENT) snprintf(out, n, "(vec4(1.0) - %s)", tmp);
    else snprintf(out, n, "%s", tmp);
}

// The result of an operation on a1, a2, clamped as every stage is.
void op_expr(Src& s, const char* dst, const char* sw, DWORD op, const char* a1, const char* a2, int stage) {
    // Each line assigns cur.<dst> from operands swizzled by sw, so one table serves both the rgb
    // and the a pass. The blend ops use mix(a2, a1, alpha): alpha 1 yields arg1 and alpha 0 yields
    // arg2.
    switch (op) {
        case D3DTOP_SELECTARG1:
            s.add("  cur.%s = clamp(%s.%s, 0.0, 1.0);\n", dst, a1, sw);
            break;
        case D3DTOP_SELECTARG2:
            s.add("  cur.%s = clamp(%s.%s, 0.0, 1.0);\n", dst, a2, sw);
            break;
        case D3DTOP_MODULATE:
            s.add("  cur.%s = clamp(%s.%s * %s.%s, 0.0, 1.0);\n", dst, a1, sw, a2, sw);
            break;
        case D3DTOP_MODULATE2X:
            s.add("  cur.%s = clamp(2.0 * %s.%s * %s.%s, 0.0, 1.0);\n", dst, a1, sw, a2, sw);
            break;
        case D3DTOP_MODULATE4X:
            s.add("  cur.%s = clamp(4.0 * %s.%s * %s.%s, 0.0, 1.0);\n", dst, a1, sw, a2, sw);
            break;
        case D3DTOP_ADD:
            s.add("  cur.%s = clamp(%s.%s + %s.%s, 0.0, 1.0);\n", dst, a1, sw, a2, sw);
            break;
        // Worked: 0.75 + 0.5 - 0.5 gives 0.75, while 0.2 + 0.1 - 0.5 gives -0.2, which clamps to
        // 0.
        case D3DTOP_ADDSIGNED:
            s.add("  cur.%s = clamp(%s.%s + %s.%s - 0.5, 0.0, 1.0);\n", dst, a1, sw, a2, sw);
            break;
        case D3DTOP_ADDSIGNED2X:
            s.add("  cur.%s = clamp(2.0 * (%s.%s + %s.%s - 0.5), 0.0, 1.0);\n", dst, a1, sw, a2, sw);
            break;
        case D3DTOP_SUBTRACT:
            s.add("  cur.%s = clamp(%s.%s - %s.%s, 0.0, 1.0);\n", dst, a1, sw, a2, sw);
            break;
        // a1 + a2 * (1 - a1): with both at 0.5 this is 0.5 + 0.25 = 0.75, and the sum never passes
        // 1 for inputs in range.
        case D3DTOP_ADDSMOOTH:
            s.add("  cur.%s = clamp(%s.%s + %s.%s * (1.0 - %s.%s), 0.0, 1.0);\n", dst, a1, sw, a2, sw, a1, sw);
            break;
        case D3DTOP_BLENDDIFFUSEALPHA:
            s.add("  cur.%s = clamp(mix(%s.%s, %s.%s, diff.a), 0.0, 1.0);\n", dst, a2, sw, a1, sw);
            break;
        case D3DTOP_BLENDTEXTUREALPHA:
            s.add("  cur.%s = clamp(mix(%s.%s, %s.%s, t%d.a), 0.0, 1.0);\n", dst, a2, sw, a1, sw, stage);
            break;
        default:  // anything we do not draw passes the previous value on
            s.add("  cur.%s = prev.%s;\n", dst, sw);
            break;
    }
}

// Attributes sit at fixed locations: 0 is position, 1 is normal, 2 is colour, and 3 onward is one
// vec2 per coordinate set. Uniforms are declared only when the key uses them. One v_tcN output is
// written per stage so the fragment side can read it by stage number.
void vertex_source(Src& s, const GlShaderKey& k) {
    s.add("#version 330 core\n");
    s.add("layout(location = 0) in vec3 a_pos;\n");
    if (k.has_normal) s.add("layout(location = 1) in vec3 a_nrm;\n");
    if (k.has_diffuse) s.add("layout(location = 2) in vec4 a_col;\n");
    for (int i = 0; i < k.tex_sets; i++) s.add("layout(location = %d) in vec2 a_tc%d;\n", 3 + i, i);
    s.add("uniform mat4 u_wv;\nuniform mat4 u_proj;\nuniform mat3 u_nrm;\nuniform vec2 u_half;\n");
    if (k.lighting) {
        s.add("uniform vec4 u_mat_d, u_mat_a, u_mat_s, u_mat_e;\nuniform float u_power;\nuniform vec3 u_ambient;\n");
        // The light arrays are sized by the key's light count; GLSL does not allow zero-length
        // arrays, hence the guard.
        if (k.light_count)
            s.add(
                "uniform vec3 u_lpos[%d];\nuniform vec3 u_ld[%d];\nuniform vec3 u_ls[%d];\nuniform vec3 u_la[%d];\n"
                "uniform vec4 u_latt[%d];\n",
                k.light_count, k.light_count, k.light_count, k.light_count, k.light_count);
    }
    for (int i = 0; i < k.stage_count; i++)
        if (k.stage[i].xform) s.add("uniform mat4 u_tm%d;\n", i);
    s.add("out vec4 v_diff;\nout vec4 v_specular;\nout float v_eyew;\n");
    for (int i = 0; i < k.stage_count; i++) s.add("out vec2 v_tc%d;\n", i);
    s.add("invariant gl_Position;\n");
    s.add("void main() {\n");
    // pe is the eye-space position, reused by lighting, by the view vector and by texture
    // coordinate generation.
    s.add("  vec4 pe = u_wv * vec4(a_pos, 1.0);\n");
    s.add("  vec4 c = u_proj * pe;\n");
    // Taken before the half-pixel shift; fog mode 1 reads it as the fragment's distance.
    s.add("  v_eyew = c.w;\n");
    // Pixel centres sit on whole numbers in the picture we reproduce and on
    // halves in GL: shift by half a pixel. Rows are stored top first, so y
    // is negated; and depth runs 0..w instead of -w..w.
    s.add("  c.xy += vec2(u_half.x, -u_half.y) * c.w;\n");
    // Worked: z = 0 maps to -w and z = w maps to w, the two ends of GL's depth range.
    s.add("  gl_Position = vec4(c.x, -c.y, 2.0 * c.z - c.w, c.w);\n");
    // Normals are needed for lighting and for generation modes 1 and 3, which read N. Without a
    // normal attribute N is zero, so those terms vanish.
    bool need_normal = k.lighting;
    for (int i = 0; i < k.stage_count; i++)
        if (k.stage[i].texgen == 1 || k.stage[i].texgen == 3) need_normal = true;
    if (need_normal) {
        if (k.has_normal) {
            s.add("  vec3 N = u_nrm * a_nrm;\n");
            // The guard keeps normalize away from a zero vector, whose result GLSL leaves
            // undefined.
            if (k.normalize) s.add("  if (dot(N, N) > 0.0) N = normalize(N);\n");
        } else {
            s.add("  vec3 N = vec3(0.0);\n");
        }
    }
    if (k.lighting) {
        // Each material colour comes from the vertex colour or from its uniform, chosen separately
        // by a key flag.
        s.add("  vec4 Cd = %s;\n", k.diffuse_vertex ? "a_col" : "u_mat_d");
        s.add("  vec4 Ca = %s;\n", k.ambient_vertex ? "a_col" : "u_mat_a");
        s.add("  vec4 Cs = %s;\n", k.specular_vertex ? "a_col" : "u_mat_s");
        s.add("  vec4 Ce = %s;\n", k.emissive_vertex ? "a_col" : "u_mat_e");
        s.add("  vec3 dsum = vec3(0.0);\n  vec3 ssum = vec3(0.0);\n");
        // V points from the vertex towards the eye at the origin. The fixed fallback covers a
        // vertex sitting exactly at the eye.
        if (k.specular) s.add("  vec3 V = dot(pe.xyz, pe.xyz) > 0.0 ? -normalize(pe.xyz) : vec3(0.0, 0.0, -1.0);\n");
        for (int i = 0; i < k.light_count; i++) {
            s.add("  {\n    vec3 L; float att;\n");
            // For light type 1, u_lpos[i] is used as L itself, with no attenuation. Other types
            // derive L from the eye-space position in u_lpos[i] and attenuate by distance.
            if (k.light_type[i] == 1) {
                s.add("    L = u_lpos[%d]; att = 1.0;\n", i);
            } else {
                s.add("    vec3 D = u_lpos[%d] - pe.xyz; float d = length(D);\n", i);
                s.add("    L = d > 0.0 ? D / d : vec3(0.0);\n");
                s.add("    vec4 A = u_latt[%d];\n", i);
                // With A = (1, 0.5, 0, 10), d = 2 gives 1 / (1 + 1) = 0.5, and d = 12 lies beyond
                // the range in A.w, so it gives 0. The max keeps an all-zero A from dividing by
                // zero.
                s.add("    att = d <= A.w ? 1.0 / max(A.x + A.y * d + A.z * d * d, 1e-30) : 0.0;\n");
            }
            s.add("    float ndl = dot(N, L);\n");
            // Each light's own ambient term is summed with its diffuse term, and both are scaled
            // by att.
            s.add("    dsum += att * (Ca.rgb * u_la[%d] + Cd.rgb * u_ld[%d] * max(ndl, 0.0));\n", i, i);
            if (k.specular) {
                // Half-vector specular, only on faces that the light reaches. ssum is multiplied
                // by Cs once all lights are summed.
                s.add("    if (ndl > 0.0) {\n      vec3 H = normalize(L + V); float ndh = dot(N, H);\n");
                s.add("      if (ndh > 0.0) ssum += att * u_ls[%d] * pow(ndh, u_power);\n    }\n", i);
            }
            s.add("  }\n");
        }
        // Emissive plus global ambient plus the per-light sums give the colour. Alpha comes only
        // from the diffuse source.
        s.add("  v_diff = vec4(clamp(Ce.rgb + Ca.rgb * u_ambient + dsum, 0.0, 1.0), clamp(Cd.a, 0.0, 1.0));\n");
        s.add("  v_specular = vec4(clamp(Cs.rgb * ssum, 0.0, 1.0), 0.0);\n");
    } else {
        // Unlit vertices pass their colour through, or white when they have none.
        s.add("  v_diff = %s;\n  v_specular = vec4(0.0);\n", k.has_diffuse ? "a_col" : "vec4(1.0)");
    }
    for (int i = 0; i < k.stage_count; i++) {
        const GlStageKey& st = k.stage[i];
        // Generation mode 1 feeds the eye-space normal, mode 2 the eye-space position, and mode 3
        // the eye vector reflected about N. Any other mode reads the stage's coordinate set.
        switch (st.texgen) {
            case 1:
                s.add("  vec4 tin%d = vec4(N, 1.0);\n", i);
                break;
            case 2:
                s.add("  vec4 tin%d = vec4(pe.xyz, 1.0);\n", i);
                break;
            case 3:
                s.add("  vec4 tin%d;\n  {\n    vec3 E = dot(pe.xyz, pe.xyz) > 0.0 ? normalize(pe.xyz) : vec3(0.0);\n",
                      i);
                s.add("    tin%d = vec4(E - 2.0 * dot(N, E) * N, 1.0);\n  }\n", i);
                break;
            default:
                // A coordinate set that the vertex format lacks reads as (0, 0).
                if (st.coord_set < k.tex_sets) s.add("  vec4 tin%d = vec4(a_tc%d, 1.0, 0.0);\n", i, st.coord_set);
                else s.add("  vec4 tin%d = vec4(0.0, 0.0, 1.0, 0.0);\n", i);
                break;
        }
        // The low three bits give how many components the matrix output has. Bit 0x80 divides by
        // the last of them: count 3 projected gives tt.xy / tt[2], and count 1 ignores the bit.
        int count = st.xform & 7;
        if (count) {
            s.add("  vec4 tt%d = u_tm%d * tin%d;\n", i, i, i);
            if ((st.xform & 0x80) && count >= 2) s.add("  v_tc%d = tt%d.xy / tt%d[%d];\n", i, i, i, count - 1);
            else s.add("  v_tc%d = tt%d.xy;\n", i, i);
        } else {
            s.add("  v_tc%d = tin%d.xy;\n", i, i);
        }
    }
    s.add("}\n");
}

// cur starts as the diffuse colour. Each stage saves it in prev, samples or reuses its texture
// into tN, then overwrites cur.rgb and cur.a. Specular and fog act on the final cur.
void fragment_source(Src& s, const GlShaderKey& k) {
    s.add("#version 330 core\n");
    s.add("in vec4 v_diff;\nin vec4 v_specular;\nin float v_eyew;\n");
    for (int i = 0; i < k.stage_count; i++) {
        s.add("in vec2 v_tc%d;\n", i);
        // A stage that reuses another's sample declares no sampler. gl_program_build binds each
        // u_texN to texture unit N.
        if (k.stage[i].has_texture && !k.stage[i].repeats) s.add("uniform sampler2D u_tex%d;\n", i);
    }
    s.add("uniform vec4 u_tfactor;\nuniform vec3 u_fog_color;\nuniform vec2 u_fog_range;\n");
    s.add("out vec4 o_color;\n");
    s.add("void main() {\n  vec4 diff = v_diff;\n  vec4 specular = v_specular;\n  vec4 cur = diff;\n  vec4 prev;\n");
    for (int i = 0; i < k.stage_count; i++) {
        const GlStageKey& st = k.stage[i];
        // repeats holds one more than the stage whose sample is reused, so repeats 1 copies t0 and
        // 0 means no reuse.
        if (st.repeats) s.add("  vec4 t%d = t%d;\n", i, st.repeats - 1);
        else if (st.has_texture) s.add("  vec4 t%d = texture(u_tex%d, v_tc%d);\n", i, i, i);
        else s.add("  vec4 t%d = vec4(0.0);\n", i);
        // prev keeps the last stage's output before cur is overwritten; CURRENT arguments and
        // pass-through ops read it.
        s.add("  prev = cur;\n");
        char a1[80], a2[80];
        arg_expr(a1, sizeof a1, st.carg1, i);
        arg_expr(a2, sizeof a2, st.carg2, i);
        op_expr(s, "rgb", "rgb", st.colorop, a1, a2, i);
        // An alpha operation left disabled under an active colour stage
        // passes the alpha on.
        if (st.alphaop == D3DTOP_DISABLE) {
            s.add("  cur.a = prev.a;\n");
        } else {
            arg_expr(a1, sizeof a1, st.aarg1, i);
            arg_expr(a2, sizeof a2, st.aarg2, i);
            op_expr(s, "a", "a", st.alphaop, a1, a2, i);
        }
    }
    // Specular is added once, after every stage has run.
    if (k.specular) s.add("  cur.rgb = clamp(cur.rgb + specular.rgb, 0.0, 1.0);\n");
    if (k.fog) {
        // u_fog_range = (end, 1 / (end - start)).
        s.add("  float fd = %s;\n", k.fog == 1 ? "v_eyew" : "gl_FragCoord.z");
        // Fog mode 1 uses the vertex stage's clip w, and other nonzero modes use window depth.
        // With start 10 and end 50 the range is (50, 1/40): fd 30 gives f = 0.5, fd at or below 10
        // gives 1 (no fog), and fd at or past 50 gives 0 (pure fog colour).
        s.add("  float f = clamp((u_fog_range.x - fd) * u_fog_range.y, 0.0, 1.0);\n");
        s.add("  cur.rgb = mix(u_fog_color, cur.rgb, f);\n");
    }
    s.add("  o_color = cur;\n}\n");
}

// Returns 0 on failure after printing the source and the log, and callers treat 0 as failure.
GLuint compile(GLenum type, const char* src) {
    GLuint sh = glCreateShader(type);
    glShaderSource(sh, 1, &src, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[4096];
        glGetShaderInfoLog(sh, sizeof log, nullptr, log);
        fprintf(stderr, "platform: %s shader did not compile:\n%s\n--- log ---\n%s\n",
                type == GL_VERTEX_SHADER ? "vertex" : "fragment", src, log);
        glDeleteShader(sh);
        return 0;
    }
    return sh;
}

}  // namespace

// Returns null on any failure, having deleted whatever GL objects it made. A non-null result is
// released with gl_program_free.
GlProgram* gl_program_build(const GlShaderKey& key) {
    Src vs, fs;
    vertex_source(vs, key);
    fragment_source(fs, key);
    // A formatting or allocation failure is caught here, before any GL object exists.
    if (!vs.ok || !fs.ok) return nullptr;
    GLuint v = compile(GL_VERTEX_SHADER, vs.buf);
    if (!v) return nullptr;
    GLuint f = compile(GL_FRAGMENT_SHADER, fs.buf);
    if (!f) {
        glDeleteShader(v);
        return nullptr;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    // The shaders are only flagged for deletion; GL keeps them while they stay attached to p.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[4096];
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        fprintf(stderr, "platform: program did not link:\n%s\n%s\n--- log ---\n%s\n", vs.buf, fs.buf, log);
        glDeleteProgram(p);
        return nullptr;
    }
    auto* prog = new (std::nothrow) GlProgram;
    if (!prog) {
        glDeleteProgram(p);
        return nullptr;
    }
    prog->name = p;
    // Names the key left undeclared resolve to -1, and glUniform calls given -1 do nothing.
    auto loc = [p](const char* n) { return glGetUniformLocation(p, n); };
    prog->wv = loc("u_wv");
    prog->proj = loc("u_proj");
    prog->nrm = loc("u_nrm");
    prog->half = loc("u_half");
    prog->mat_d = loc("u_mat_d");
    prog->mat_a = loc("u_mat_a");
    prog->mat_s = loc("u_mat_s");
    prog->mat_e = loc("u_mat_e");
    prog->power = loc("u_power");
    prog->ambient = loc("u_ambient");
    prog->lpos = loc("u_lpos");
    prog->ld = loc("u_ld");
    prog->ls = loc("u_ls");
    prog->la = loc("u_la");
    prog->latt = loc("u_latt");
    char name[32];
    for (int i = 0; i < D3D_MAX_STAGES; i++) {
        snprintf(name, sizeof name, "u_tm%d", i);
        prog->texmat[i] = loc(name);
    }
    prog->tfactor = loc("u_tfactor");
    prog->fog_color = loc("u_fog_color");
    prog->fog_range = loc("u_fog_range");
    // Sampler units can only be set on the program in use, so p is left bound when this returns.
    glUseProgram(p);
    for (int i = 0; i < D3D_MAX_STAGES; i++) {
        snprintf(name, sizeof name, "u_tex%d", i);
        GLint l = loc(name);
        if (l >= 0) glUniform1i(l, i);
    }
    return prog;
}

// A null pointer is accepted and ignored.
void gl_program_free(GlProgram* p) {
    if (!p) return;
    if (p->name) glDeleteProgram(p->name);
    delete p;
}

// Mirrors what op_expr reads. BLENDTEXTUREALPHA always reads tN.a, SELECTARG1 reads only arg1, and
// SELECTARG2 reads only arg2. So SELECTARG2 with a texture in arg1 and diffuse in arg2 returns
// false.
bool gl_stage_reads_texture(DWORD op, DWORD a1, DWORD a2) {
    if (op == D3DTOP_BLENDTEXTUREALPHA) return true;
    bool r1 = (a1 & 0xF) == D3DTA_TEXTURE, r2 = (a2 & 0xF) == D3DTA_TEXTURE;
    if (op == D3DTOP_SELECTARG1) return r1;
    if (op == D3DTOP_SELECTARG2) return r2;
    return r1 || r2;
}
