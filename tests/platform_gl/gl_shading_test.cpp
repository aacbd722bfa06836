// Texture stages, blending, depth, lighting, fog, texture coordinates and
// samplers, each against the value Direct3D 9's formula gives.
#include <algorithm>
#include <cmath>
#include <functional>

#include "tests/platform_gl/gl_test.h"

namespace {

struct Rgba {
    double r, g, b, a;
};
// Unpacks ARGB into channels from 0 to 1, so 0x80 gives 128 / 255, about 0.502.
Rgba rgba(uint32_t c) {
    return {((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0, (c >> 24) / 255.0};
}
// Clamps to 0..1. pack clamps each channel before rounding, so sums above 1 end at 255.
double sat(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
uint32_t pack(Rgba c) { return argb_of(sat(c.r), sat(c.g), sat(c.b), sat(c.a)); }

// A 16x16 A8R8G8B8 target that keeps alpha, for cases whose alpha matters.
struct AlphaTarget {
    GlRig* r;
    IDirect3DTexture9* tex = nullptr;
    IDirect3DSurface9* surf = nullptr;
    // Creates the target and binds it as render target 0, so draws land there until the destructor
    // binds the back buffer again.
    explicit AlphaTarget(GlRig* rig, UINT w = 16, UINT h = 16) : r(rig) {
        r->dev->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr);
        tex->GetSurfaceLevel(0, &surf);
        r->dev->SetRenderTarget(0, surf);
    }
    // Reads the whole surface on every call and indexes rows by its described width, which matches
    // the read-back only at render scale 1.
    uint32_t at(int x, int y) {
        D3DSURFACE_DESC d;
        surf->GetDesc(&d);
        return rig_read(r, surf)[y * d.Width + x];
    }
    // The back buffer is bound before the surface is released, so the device is not left drawing
    // into it.
    ~AlphaTarget() {
        r->dev->SetRenderTarget(0, r->back);
        surf->Release();
        tex->Release();
    }
};

// Covers every pixel centre of a w x h target with a fan whose vertices all carry the one diffuse
// colour, at depth 0.5, with u and v running from 0 to 1.
void unlit_quad_142(GlRig* r, uint32_t diffuse, float w = 16, float h = 16) {
    rig_pixel_space(r, w, h);
    r->dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    V142 q[4] = {{-0.5f, -0.5f, 0.5f, diffuse, 0, 0},
                 {w - 0.5f, -0.5f, 0.5f, diffuse, 1, 0},
                 {w - 0.5f, h - 0.5f, 0.5f, diffuse, 1, 1},
                 {-0.5f, h - 0.5f, 0.5f, diffuse, 0, 1}};
    rig_draw(r, 0x142, q, sizeof(V142), 4, D3DPT_TRIANGLEFAN, 2);
}

// Each value has its own alpha and its own colour channels, so every stage formula gives a
// different result. The alphas are 0x80, 0x60 and 0xC0.
const uint32_t DIFFUSE = 0x8040C020, TEXEL = 0x60A030F0, FACTOR = 0xC0108060;

}  // namespace

// Each case sets stage 0's colour and alpha operations with their arguments and compares the
// centre pixel with the Direct3D 9 formula. The alpha in rgb is replaced by the alpha field, so
// the 0 given there for BLENDTEXTUREALPHA is never used.
TEST_F(Gl, StageOperationsAndArguments) {
    Rgba D = rgba(DIFFUSE), T = rgba(TEXEL), F = rgba(FACTOR);
    auto mod = [](Rgba a, Rgba b) { return Rgba{a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; };
    auto add = [](Rgba a, Rgba b) { return Rgba{a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a}; };
    struct Case {
        const char* name;
        DWORD cop, c1, c2, aop, a1, a2;
        Rgba rgb;  // colour from here
        double alpha;
    } cases[] = {
        {"select texture", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, T,
         T.a},
        {"select tfactor", D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0, F,
         F.a},
        {"select current", D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_CURRENT, 0, D,
         D.a},
        {"modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR,
         mod(T, D), T.a * F.a},
        {"modulate tfactor", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_CURRENT,
         D3DTA_TFACTOR, mod(T, F), D.a * F.a},
        {"add", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT, add(T, D),
         sat(T.a + D.a)},
        {"add tfactor", D3DTOP_ADD, D3DTA_TFACTOR, D3DTA_CURRENT, D3DTOP_ADD, D3DTA_TFACTOR, D3DTA_TEXTURE, add(F, D),
         sat(F.a + T.a)},
        {"blend texture alpha", D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1,
         D3DTA_TFACTOR, 0,
         Rgba{T.r * T.a + D.r * (1 - T.a), T.g * T.a + D.g * (1 - T.a), T.b * T.a + D.b * (1 - T.a), 0}, F.a},
    };
    IDirect3DTexture9* t = rig_solid(r, 4, 4, TEXEL);
    AlphaTarget target(r);
    for (const Case& c : cases) {
        // rig_reset restores the stage states between cases, but it also binds the back buffer, so
        // the alpha target is bound again afterwards.
        rig_reset(r);
        dev->SetRenderTarget(0, target.surf);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
        dev->SetTexture(0, t);
        dev->SetRenderState(D3DRS_TEXTUREFACTOR, FACTOR);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, c.cop);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, c.c1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, c.c2);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, c.aop);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.a1);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, c.a2);
        unlit_quad_142(r, DIFFUSE);
        // Sums above 1, as in the add cases, are clamped by pack. For modulate red, TEXEL's 0xA0
        // times DIFFUSE's 0x40 gives 160 / 255 * 64 / 255, about 0.157, which is byte 40.
        Rgba want = c.rgb;
        want.a = c.alpha;
        EXPECT_ARGB(target.at(8, 8), pack(want)) << c.name;
    }
    dev->SetTexture(0, nullptr);
    t->Release();
}

// Stages run in order until one ends the cascade. Each step changes one stage and checks the
// centre pixel.
TEST_F(Gl, StageCascade) {
    Rgba D = rgba(DIFFUSE), T = rgba(TEXEL), F = rgba(FACTOR);
    IDirect3DTexture9* t = rig_solid(r, 4, 4, TEXEL);
    AlphaTarget target(r);
    auto draw = [&] {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
        dev->SetRenderState(D3DRS_TEXTUREFACTOR, FACTOR);
        unlit_quad_142(r, DIFFUSE);
        return target.at(8, 8);
    };
    // Defaults with a texture: colour texture x diffuse, alpha the texture's.
    dev->SetTexture(0, t);
    EXPECT_ARGB(draw(), pack({T.r * D.r, T.g * D.g, T.b * D.b, T.a}));
    // MODULATE, then DISABLE, then ADD(TFACTOR): the third stage never runs.
    dev->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_ADD);
    dev->SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    dev->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(2, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    // Stage 1 is still DISABLE, so the settings on stage 2 change nothing.
    EXPECT_ARGB(draw(), pack({T.r * D.r, T.g * D.g, T.b * D.b, T.a}));
    // With stage 1 passing the colour on, stage 2 adds the factor.
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    // For red, stage 0's modulate gives 40 and FACTOR adds 0x10, giving 56. Alpha comes from stage
    // 2's factor select, 0xC0.
    EXPECT_ARGB(draw(), pack({T.r * D.r + F.r, T.g * D.g + F.g, T.b * D.b + F.b, F.a}));
    // A stage that colours with a texture it lacks ends the cascade there.
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // No texture is bound on stage 1, so the result is stage 0's again.
    EXPECT_ARGB(draw(), pack({T.r * D.r, T.g * D.g, T.b * D.b, T.a}));
    // Stage 0 without a texture: the diffuse colour and alpha come through.
    dev->SetTexture(0, nullptr);
    EXPECT_ARGB(draw(), DIFFUSE);
    // Read through alpha only, a missing texture is zero.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // Colour is the factor and alpha is 0 from the missing texture, so the expected word is FACTOR
    // with its alpha byte cleared.
    EXPECT_ARGB(draw(), FACTOR & 0x00FFFFFF);
    t->Release();
}

// An X8R8G8B8 texel whose alpha byte is zero must sample as alpha 1. Stage 0 by default selects
// the texture's alpha and the target keeps alpha, so reading 0xFF123456 proves it.
TEST_F(Gl, OpaqueFormatSamplesAlphaOne) {
    IDirect3DTexture9* t = rig_solid(r, 4, 4, 0x00123456, D3DFMT_X8R8G8B8);
    AlphaTarget target(r);
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    unlit_quad_142(r, 0x00FFFFFF);
    EXPECT_ARGB(target.at(3, 3), 0xFF123456u);
    dev->SetTexture(0, nullptr);
    t->Release();
}

// The blend factors must apply to alpha just as to colour. The expected alpha runs through the
// case's formula with source alpha 0xA0 and target alpha 0x60. For SRCALPHA and INVSRCALPHA that
// is 0.627 * 0.627 + 0.376 * 0.373, about 0.534, which is byte 136.
TEST_F(Gl, BlendPairsBlendAlphaToo) {
    const uint32_t dst = 0x60307090, src = 0xA0C04020;
    Rgba S = rgba(src), Dd = rgba(dst);
    struct Case {
        DWORD sb, db;
        std::function<double(double, double, double)> f;
    } cases[] = {
        {D3DBLEND_ONE, D3DBLEND_ONE, [](double s, double d, double) { return s + d; }},
        {D3DBLEND_SRCALPHA, D3DBLEND_ONE, [](double s, double d, double as) { return s * as + d; }},
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, [](double s, double d, double as) { return s * as + d * (1 - as); }},
    };
    AlphaTarget target(r);
    for (const auto& c : cases) {
        // Cleared to dst in each case, so every blend starts from the same target colour.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, dst, 1, 0);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_SRCBLEND, c.sb);
        dev->SetRenderState(D3DRS_DESTBLEND, c.db);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        // Source alpha is the vertex's 0xA0, with the alpha operation left at stage 0's default
        // select.
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        unlit_quad_142(r, src);
        Rgba want = {c.f(S.r, Dd.r, S.a), c.f(S.g, Dd.g, S.a), c.f(S.b, Dd.b, S.a), c.f(S.a, Dd.a, S.a)};
        EXPECT_ARGB(target.at(5, 5), pack(want)) << c.sb << "/" << c.db;
    }
}

// Depth is tested at the centre of a 32 x 32 quad drawn again and again at different depths. The
// equal-depth case shows that the default comparison is LESSEQUAL.
TEST_F(Gl, DepthTestAndWrite) {
    rig_pixel_space(r, 640, 480);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    auto quad = [&](uint32_t color, float z) {
        dev->SetRenderState(D3DRS_TEXTUREFACTOR, color);
        rig_quad(r, 0, 0, 32, 32, 0, 0, 1, 1, z);
        return rig_pixel(r, 16, 16) & 0xFFFFFF;
    };
    EXPECT_EQ(quad(0xFF0000, 0.3f), 0xFF0000u);
    EXPECT_EQ(quad(0x00FF00, 0.6f), 0xFF0000u);  // behind: hidden
    EXPECT_EQ(quad(0x0000FF, 0.3f), 0x0000FFu);  // equal passes LESSEQUAL
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    EXPECT_EQ(quad(0x00FF00, 0.3f), 0x0000FFu);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    // Without writes the depth stays 0.3.
    dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // With writes off, 0.1 passes but is not stored, so 0.2 still passes against 0.3. Had 0.1 been
    // written, 0.2 would fail.
    EXPECT_EQ(quad(0xFFFF00, 0.1f), 0xFFFF00u);
    EXPECT_EQ(quad(0x00FFFF, 0.2f), 0x00FFFFu);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    // With depth testing off, 0.9 draws even though it lies behind the stored 0.3.
    EXPECT_EQ(quad(0xFF00FF, 0.9f), 0xFF00FFu);
}

// ------------------------------------------------------------------ lighting

namespace {

// Full vertex with position, normal, diffuse and one coordinate pair. Each lighting case repacks
// it into its own format.
struct V152 {
    float x, y, z, nx, ny, nz;
    uint32_t color;
    float u, v;
};

struct Vec {
    double x, y, z;
};
Vec sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A zero-length vector comes back unchanged rather than being divided by zero.
Vec norm(Vec a) {
    double l = std::sqrt(dot(a, a));
    return l > 0 ? Vec{a.x / l, a.y / l, a.z / l} : a;
}

// One lighting case: its format, specular power and switches, and how many of the eight lights are
// on.
struct LightCase {
    const char* name;
    DWORD fvf;
    float power;
    bool specular;
    bool vertex_colour;  // Cd from the vertex (0x152)
    bool textured;
    bool transformed = false;  // through a scaling world and a rotated, moved view
    int light_count = 2;
};

// Row vector times matrix, in Direct3D's order. w 1 applies the translation row and w 0 leaves it
// out. Only x, y and z are kept, and nothing is divided by w.
Vec row_times(Vec p, double w, const D3DMATRIX& m) {
    return {p.x * m._11 + p.y * m._21 + p.z * m._31 + w * m._41, p.x * m._12 + p.y * m._22 + p.z * m._32 + w * m._42,
            p.x * m._13 + p.y * m._23 + p.z * m._33 + w * m._43};
}

// Both sums clamped per vertex, specular added after the stages.
Rgba lit(const LightCase& c, Vec p, Vec n, const D3DLIGHT9* lights, int count, const D3DMATERIAL9& m, Rgba ga,
         Rgba vcol, Rgba tex) {
    // Everything is in camera space with the eye at the origin. Without a normal, N is zero, so no
    // diffuse or specular term survives and only emissive plus ambient remain.
    bool has_n = c.fvf & D3DFVF_NORMAL;
    Vec N = has_n ? norm(n) : Vec{0, 0, 0};
    Rgba Cd = c.vertex_colour ? vcol : Rgba{m.Diffuse.r, m.Diffuse.g, m.Diffuse.b, m.Diffuse.a};
    Rgba Ca = {m.Ambient.r, m.Ambient.g, m.Ambient.b, 0}, Cs = {m.Specular.r, m.Specular.g, m.Specular.b, 0};
    // Starts from emissive plus material ambient times global ambient. Alpha is the diffuse
    // source's alpha and no light changes it.
    Rgba d = {m.Emissive.r + Ca.r * ga.r, m.Emissive.g + Ca.g * ga.g, m.Emissive.b + Ca.b * ga.b, Cd.a};
    Rgba s = {0, 0, 0, 0};
    for (int i = 0; i < count; i++) {
        const D3DLIGHT9& l = lights[i];
        Vec D = sub({l.Position.x, l.Position.y, l.Position.z}, p);
        double dist = std::sqrt(dot(D, D));
        Vec L = norm(D);
        // Attenuation applies within Range, and beyond it the light adds nothing. Light 1 at
        // distance 200 gives 1 / (0 + 0.004 * 200) = 1.25, which brightens rather than dims.
        double att =
            dist <= l.Range ? 1.0 / (l.Attenuation0 + l.Attenuation1 * dist + l.Attenuation2 * dist * dist) : 0;
        double ndl = dot(N, L);
        double k = std::max(ndl, 0.0);
        d.r += att * (Ca.r * l.Ambient.r + Cd.r * l.Diffuse.r * k);
        d.g += att * (Ca.g * l.Ambient.g + Cd.g * l.Diffuse.g * k);
        d.b += att * (Ca.b * l.Ambient.b + Cd.b * l.Diffuse.b * k);
        // Uses the half vector between the light and view directions, only for lights in front of
        // the surface.
        if (c.specular && ndl > 0) {
            Vec V = norm({-p.x, -p.y, -p.z});
            Vec H = norm({L.x + V.x, L.y + V.y, L.z + V.z});
            double ndh = dot(N, H);
            if (ndh > 0) {
                double q = att * std::pow(ndh, c.power);
                s.r += q * l.Specular.r;
                s.g += q * l.Specular.g;
                s.b += q * l.Specular.b;
            }
        }
    }
    d = {sat(d.r), sat(d.g), sat(d.b), sat(d.a)};
    s = {sat(Cs.r * s.r), sat(Cs.g * s.g), sat(Cs.b * s.b), 0};
    // The texture multiplies the clamped diffuse sum, and specular is added afterwards, so the
    // texture does not darken it.
    Rgba out = c.textured ? Rgba{tex.r * d.r, tex.g * d.g, tex.b * d.b, d.a} : d;
    return {sat(out.r + s.r), sat(out.g + s.g), sat(out.b + s.b), out.a};
}

}  // namespace

// Each of the 48 grid points gets a small triangle with the point as one corner. The pixel at the
// point is compared with lit for that vertex, so attenuation, range, specular and the transforms
// are all checked per vertex.
TEST_F(Gl, PointLightsMatchTheFormulaPerVertex) {
    D3DMATERIAL9 m = {};
    m.Diffuse = {0.6f, 0.5f, 0.4f, 0.7f};
    m.Ambient = {0.2f, 0.3f, 0.1f, 0};
    m.Specular = {0.5f, 0.6f, 0.7f, 0};
    m.Emissive = {0.05f, 0.02f, 0.0f, 0};
    D3DLIGHT9 lights[8] = {};
    lights[0].Type = D3DLIGHT_POINT;
    lights[0].Diffuse = {0.9f, 0.8f, 0.7f, 0};
    lights[0].Specular = {1.0f, 0.9f, 0.8f, 0};
    lights[0].Ambient = {0.1f, 0.2f, 0.3f, 0};
    lights[0].Position = {300, 200, -60};
    // Far beyond any distance on the grid, so light 0 always reaches.
    lights[0].Range = 1e19f;
    lights[0].Attenuation0 = 0.4f;
    lights[0].Attenuation1 = 0.002f;
    lights[0].Attenuation2 = 0.000004f;
    lights[1] = lights[0];
    lights[1].Diffuse = {0.3f, 0.6f, 0.2f, 0};
    lights[1].Ambient = {0.3f, 0.1f, 0.2f, 0};
    lights[1].Position = {80, 380, 20};
    lights[1].Range = 300;  // the far corner of the grid lies beyond it
    lights[1].Attenuation0 = 0;
    lights[1].Attenuation1 = 0.004f;
    lights[1].Attenuation2 = 0;
    for (int i = 2; i < 8; i++) {  // six dim ones spread around the grid
        lights[i] = lights[0];
        lights[i].Diffuse = {0.05f * i, 0.3f - 0.03f * i, 0.1f, 0};
        lights[i].Ambient = {0.01f * i, 0.02f, 0.03f, 0};
        lights[i].Position = {70.0f * i, 60.0f * (i % 4) + 20, -30.0f + 10 * i};
        // The dim lights keep light 0's range and distance terms, but with a constant term of 1
        // instead of 0.4.
        lights[i].Attenuation0 = 1.0f;
    }
    // Global ambient has alpha 0, which lit never reads.
    const uint32_t ambient = 0x00203040, vcol = 0xB0C08040, tcol = 0xFFC0E080;
    Rgba ga = rgba(ambient);
    // Fields by position: name, format, power, specular, vertex colour, textured, then transformed
    // and light count where given.
    LightCase cases[] = {
        {"diffuse+ambient+specular", 0x112, 12, true, false, false},
        {"power 200", 0x112, 200, true, false, false},
        {"specular off", 0x112, 12, false, false, false},
        {"specular after texture", 0x112, 12, true, false, true},
        {"diffuse from vertex colour", 0x152, 12, true, true, false},
        {"no normal: ambient and emissive", 0x102, 12, true, false, false},
        {"world and view", 0x112, 12, true, false, false, true},
        {"eight lights", 0x112, 12, true, false, false, false, 8},
    };
    // World: unequal scale and a move; view: a quarter turn about z and a move.
    D3DMATRIX world = {}, view = {};
    world._11 = 2;
    world._22 = 0.5f;
    world._33 = 1;
    world._41 = 10;
    world._42 = 20;
    world._43 = 30;
    world._44 = 1;
    // In the view rows, x goes to y and y goes to minus x, which is the quarter turn. After that
    // come a move of 400 along x and -5 along z.
    view._12 = 1;
    view._21 = -1;
    view._33 = 1;
    view._41 = 400;
    view._43 = -5;
    view._44 = 1;
    // wv is world times view. Its inverse takes each camera-space grid point back to object space,
    // so world and view bring it to the same spot. view_inv places each light in world space so
    // that it ends where the untransformed cases have it, and the expectation stays in camera
    // space for every case.
    D3DMATRIX wv = {}, wv_inv, view_inv;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 4; k++) wv.m[i][j] += world.m[i][k] * view.m[k][j];
    D3DXMatrixInverse(&wv_inv, nullptr, &wv);
    D3DXMatrixInverse(&view_inv, nullptr, &view);
    IDirect3DTexture9* t = rig_solid(r, 4, 4, tcol);
    for (const LightCase& c : cases) {
        rig_reset(r);
        D3DMATRIX proj;
        // Camera-space x and y are screen pixels, and z from 0 to 1000 keeps the grid's depths of
        // 100 to 240 inside the volume.
        D3DXMatrixOrthoOffCenterLH(&proj, 0, 640, 480, 0, 0, 1000);
        dev->SetTransform(D3DTS_PROJECTION, &proj);
        // The grid's normals have different lengths and lit normalises them, so the device must
        // normalise them too.
        dev->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
        dev->SetRenderState(D3DRS_SPECULARENABLE, c.specular);
        dev->SetRenderState(D3DRS_AMBIENT, ambient);
        m.Power = c.power;
        dev->SetMaterial(&m);
        if (c.transformed) {
            dev->SetTransform(D3DTS_WORLD, &world);
            dev->SetTransform(D3DTS_VIEW, &view);
        }
        for (int i = 0; i < c.light_count; i++) {
            // Lights are placed in the world; the expectation works in camera space.
            D3DLIGHT9 l = lights[i];
            if (c.transformed) {
                Vec w = row_times({l.Position.x, l.Position.y, l.Position.z}, 1, view_inv);
                l.Position = {(float)w.x, (float)w.y, (float)w.z};
            }
            dev->SetLight(i, &l);
            dev->LightEnable(i, TRUE);
        }
        if (c.textured) dev->SetTexture(0, t);
        std::vector<V152> v;
        std::vector<Vec> points, normals;
        for (int j = 0; j < 6; j++)
            for (int i = 0; i < 8; i++) {
                // x runs 40..565 and y runs 30..430, all whole numbers, so each point's pixel is
                // (x, y).
                Vec p = {40.0 + 75 * i, 30.0 + 80 * j, 100.0 + 15 * i + 7 * j};
                // unnormalised normals of different lengths and directions
                Vec n = {0.4 * (i - 3.5), 0.5 * (2.5 - j), -2.0 - 0.3 * i};
                points.push_back(p);
                Vec n_eye = n;
                if (c.transformed)  // normals go through the inverse transpose
                    n_eye = {n.x * wv_inv._11 + n.y * wv_inv._12 + n.z * wv_inv._13,
                             n.x * wv_inv._21 + n.y * wv_inv._22 + n.z * wv_inv._23,
                             n.x * wv_inv._31 + n.y * wv_inv._32 + n.z * wv_inv._33};
                normals.push_back(n_eye);
                // The corner, then 4 pixels right, then 4 down: clockwise on screen, so
                // counter-clockwise culling keeps it.
                for (Vec q : {p, Vec{p.x + 4, p.y, p.z}, Vec{p.x, p.y + 4, p.z}}) {
                    // In the transformed case the vertex is sent in object space. The normal stays
                    // n, which world and view turn into n_eye.
                    if (c.transformed) q = row_times(q, 1, wv_inv);
                    v.push_back(
                        {(float)q.x, (float)q.y, (float)q.z, (float)n.x, (float)n.y, (float)n.z, vcol, 0.5f, 0.5f});
                }
            }
        // Repack into the case's format.
        std::vector<uint8_t> bytes;
        UINT stride = 0;
        // Only the parts the format names are written, in FVF order: position, normal, diffuse,
        // then the one coordinate pair. Every vertex gets the same layout, so the last stride
        // holds for all of them: 20 bytes for 0x102, 32 for 0x112 and 36 for 0x152.
        for (const V152& a : v) {
            float pos[3] = {a.x, a.y, a.z}, nrm[3] = {a.nx, a.ny, a.nz}, uv[2] = {a.u, a.v};
            auto put = [&](const void* src, size_t n) {
                bytes.insert(bytes.end(), (const uint8_t*)src, (const uint8_t*)src + n);
            };
            size_t before = bytes.size();
            put(pos, 12);
            if (c.fvf & D3DFVF_NORMAL) put(nrm, 12);
            if (c.fvf & D3DFVF_DIFFUSE) put(&a.color, 4);
            put(uv, 8);
            stride = (UINT)(bytes.size() - before);
        }
        // One triangle per grid point, 48 in all.
        ASSERT_EQ(rig_draw(r, c.fvf, bytes.data(), stride, (UINT)v.size(), D3DPT_TRIANGLELIST, (UINT)points.size()),
                  D3D_OK);
        std::vector<uint32_t> px = rig_read(r, r->back);
        for (size_t k = 0; k < points.size(); k++) {
            Rgba want = lit(c, points[k], normals[k], lights, c.light_count, m, ga, rgba(vcol), rgba(tcol));
            // Truncating the position picks the pixel at the triangle's corner.
            uint32_t got = px[(size_t)points[k].y * 640 + (size_t)points[k].x];
            EXPECT_RGB(got, pack(want)) << c.name << " at vertex " << k;
        }
    }
    dev->SetTexture(0, nullptr);
    t->Release();
}

// The linear fog factor f = (end - d) / (end - start), clamped to 0..1, mixes the colours as f * S
// + (1 - f) * F. The test runs first with perspective, where d is eye depth, and then in pixel
// space, where d is device depth.
TEST_F(Gl, LinearFogByEyeDepthAndByDeviceDepth) {
    const uint32_t fog = 0xFF2040C0, surface = 0xFFE0C020;
    Rgba F = rgba(fog), S = rgba(surface);
    float start = 10, end = 50;
    // 45 degree left-handed perspective, near 1, far 1000.
    D3DMATRIX p = {};
    // The cotangent of half the 45 degree field, with _11 divided by the 4:3 aspect. _34 copies z
    // into w, and _33 = 1000 / 999 with _43 = -1000 / 999 maps depths 1 and 1000 to 0 and 1.
    double cot = 1.0 / std::tan(M_PI / 8);
    p._11 = (float)(cot / (4.0 / 3.0));
    p._22 = (float)cot;
    p._33 = 1000.0f / 999.0f;
    p._34 = 1;
    p._43 = -1000.0f / 999.0f;
    auto setup = [&] {
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
        dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
        dev->SetRenderState(D3DRS_FOGCOLOR, fog);
        DWORD bits;
        // Fog start and end are floats, passed as their bit patterns in the DWORD.
        memcpy(&bits, &start, 4);
        dev->SetRenderState(D3DRS_FOGSTART, bits);
        memcpy(&bits, &end, 4);
        dev->SetRenderState(D3DRS_FOGEND, bits);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
        dev->SetRenderState(D3DRS_TEXTUREFACTOR, surface);
    };
    for (float d : {start, 20.0f, 30.0f, end, 70.0f}) {
        rig_reset(r);
        setup();
        dev->SetTransform(D3DTS_PROJECTION, &p);
        // A half-size of 0.2 d keeps the quad the same size on screen at any depth. It is centred
        // on the view axis, so pixel (320, 240) hits it.
        float h = d * 0.2f;
        V102 q[4] = {{-h, h, d, 0, 0}, {h, h, d, 1, 0}, {h, -h, d, 1, 1}, {-h, -h, d, 0, 1}};
        rig_draw(r, 0x102, q, sizeof(V102), 4, D3DPT_TRIANGLEFAN, 2);
        // At d = 20, f = (50 - 20) / 40 = 0.75. At 70 it clamps to 0, which gives pure fog.
        double f = sat((end - d) / (end - start));
        EXPECT_RGB(rig_pixel(r, 320, 240),
                   pack({f * S.r + (1 - f) * F.r, f * S.g + (1 - f) * F.g, f * S.b + (1 - f) * F.b, 1}))
            << "eye depth " << d;
    }
    // Without perspective the distance is the device depth 0..1.
    start = 0.2f;
    end = 0.8f;
    for (float z : {0.2f, 0.5f, 0.65f, 0.9f}) {
        rig_reset(r);
        setup();
        rig_pixel_space(r, 640, 480);
        rig_quad(r, 0, 0, 64, 64, 0, 0, 1, 1, z);
        // At z 0.5, f = (0.8 - 0.5) / 0.6 = 0.5. At 0.9 it clamps to 0.
        double f = sat((end - z) / (end - start));
        EXPECT_RGB(rig_pixel(r, 10, 10),
                   pack({f * S.r + (1 - f) * F.r, f * S.g + (1 - f) * F.g, f * S.b + (1 - f) * F.b, 1}))
            << "device depth " << z;
    }
}

// ------------------------------------------------------------------ coordinates and samplers

static uint32_t columns(UINT, UINT x, UINT, void*) { return 0xFF000000u | (x * 16) << 16 | (255 - x * 16); }

// A 16 x 16 texture is drawn one texel per pixel. COUNT2 adds 0.25 to u through _31, which is four
// texels, and wrapping brings columns 16..19 back to 0..3. DISABLE draws the texture unshifted.
TEST_F(Gl, Count2TransformShiftsByRowThreeAndWraps) {
    IDirect3DTexture9* t = rig_texture(r, 16, 16, 1, D3DFMT_A8R8G8B8, columns);
    rig_pixel_space(r, 640, 480);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetTexture(0, t);
    D3DMATRIX m = {};
    m._11 = m._22 = m._33 = m._44 = 1;
    m._31 = 0.25f;  // where two-component coordinates take their translation
    m._41 = 0.5f;   // ignored for them: their fourth component is 0
    dev->SetTransform(D3DTS_TEXTURE0, &m);
    for (DWORD flags : {(DWORD)D3DTTFF_DISABLE, (DWORD)D3DTTFF_COUNT2}) {
        dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, flags);
        rig_quad(r, -0.5f, -0.5f, 15.5f, 15.5f);
        std::vector<uint32_t> px = rig_read(r, r->back);
        UINT shift = flags == D3DTTFF_COUNT2 ? 4 : 0;
        // On row 8 of the quad, pixel x shows column (x + shift) % 16.
        for (UINT x = 0; x < 16; x++) EXPECT_RGB(px[8 * 640 + x], columns(0, (x + shift) % 16, 0, nullptr)) << x;
    }
    dev->SetTexture(0, nullptr);
    t->Release();
}

// Two stages on one texture: a stage whose sample equals an earlier one's
// may share it, but only when texture, coordinates, transform and sampler
// all agree. Stage 1 replaces the colour (its alpha is 1), so the picture
// shows which texels stage 1 read.
TEST_F(Gl, StagesOnOneTextureSampleAtTheirOwnCoordinates) {
    IDirect3DTexture9* t = rig_texture(r, 16, 16, 1, D3DFMT_A8R8G8B8, columns);
    rig_pixel_space(r, 640, 480);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    for (DWORD stage = 0; stage < 2; stage++) {
        dev->SetTexture(stage, t);
        dev->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        dev->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    }
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // The texture's alpha is 1, so BLENDTEXTUREALPHA gives stage 1's texel alone.
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA);
    // Stage 1 reads the same coordinate set as stage 0, so only transform, flags and filter tell
    // the two samples apart.
    dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    auto shifted = [](float u) {
        D3DMATRIX m = {};
        m._11 = m._22 = m._33 = m._44 = 1;
        m._31 = u;
        return m;
    };
    struct Case {
        float shift0, shift1;  // in texels
        DWORD flags1, filter1;
    } cases[] = {
        {0, 0, D3DTTFF_COUNT2, D3DTEXF_LINEAR},
        {4, 4, D3DTTFF_COUNT2, D3DTEXF_LINEAR},
        {0, 4, D3DTTFF_COUNT2, D3DTEXF_LINEAR},
        {4, 0, D3DTTFF_COUNT2, D3DTEXF_LINEAR},
        {4, 4, D3DTTFF_DISABLE, D3DTEXF_LINEAR},
        // Off the texel centres: point sampling reads one column, linear a mix of two.
        {0.75f, 0.75f, D3DTTFF_COUNT2, D3DTEXF_POINT},
    };
    for (const Case& c : cases) {
        // Shifts are in texels and the texture is 16 wide, so 4 texels is 0.25 in u.
        D3DMATRIX m0 = shifted(c.shift0 / 16), m1 = shifted(c.shift1 / 16);
        dev->SetTransform(D3DTS_TEXTURE0, &m0);
        dev->SetTransform(D3DTS_TEXTURE1, &m1);
        dev->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, c.flags1);
        dev->SetSamplerState(1, D3DSAMP_MAGFILTER, c.filter1);
        dev->SetSamplerState(1, D3DSAMP_MINFILTER, c.filter1);
        rig_quad(r, -0.5f, -0.5f, 15.5f, 15.5f);
        std::vector<uint32_t> px = rig_read(r, r->back);
        // Stage 1's shift counts only when its transform is enabled. With DISABLE it reads
        // unshifted even though stage 0 is shifted.
        const float shift = c.flags1 == D3DTTFF_COUNT2 ? c.shift1 : 0;
        for (UINT x = 0; x < 15; x++) {
            // The shift is rounded to the nearest column. 0.75 gives (UINT)1.25 = 1, which is the
            // column a point sample at a texel centre plus 0.75 falls in.
            UINT column = (x + (UINT)(shift + 0.5f)) % 16;
            EXPECT_RGB(px[8 * 640 + x], columns(0, column, 0, nullptr))
                << "x " << x << " shifts " << c.shift0 << "/" << c.shift1;
        }
    }
    dev->SetTexture(0, nullptr);
    dev->SetTexture(1, nullptr);
    t->Release();
}

// Quadrants of 2 x 2 texels: red top-left, green top-right, blue bottom-left, yellow bottom-right.
static uint32_t quadrants(UINT, UINT x, UINT y, void*) {
    static const uint32_t c[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    return c[(y >= 2) * 2 + (x >= 2)];
}

// Texture coordinates come from the camera-space reflection of the eye ray, R = E - 2 (N . E) N,
// with E and N normalised. u and v are R.x and R.y wrapped. Lighting is off, so the normal feeds
// only the coordinates.
TEST_F(Gl, ReflectionVectorCoordinates) {
    IDirect3DTexture9* t = rig_texture(r, 4, 4, 1, D3DFMT_A8R8G8B8, quadrants);
    D3DMATRIX proj;
    // Camera-space x and y map straight to pixels offset by (320, 240), with -240 at the top edge.
    D3DXMatrixOrthoOffCenterLH(&proj, -320, 320, 240, -240, 0, 1000);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    struct Case {
        float x, y, nx, ny, nz;
    } cases[] = {
        {-200, -150, 0.3f, 0.1f, -1},
        {150, -100, -0.2f, 0.4f, -1},
        {-100, 120, 0.5f, -0.6f, -1},
        {60, 80, -0.1f, -0.3f, -1},
    };
    for (const Case& c : cases) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
        // All three vertices sit at depth 200, so E points into the scene.
        float z = 200;
        V12 v[3] = {
            {c.x, c.y, z, c.nx, c.ny, c.nz}, {c.x + 4, c.y, z, c.nx, c.ny, c.nz}, {c.x, c.y + 4, z, c.nx, c.ny, c.nz}};
        ASSERT_EQ(rig_draw(r, 0x12, v, sizeof(V12), 3, D3DPT_TRIANGLELIST, 1), D3D_OK);
        Vec E = norm({c.x, c.y, z}), N = norm({c.nx, c.ny, c.nz});
        double k = 2 * dot(N, E);
        double u = E.x - k * N.x, w = E.y - k * N.y;
        // floor wraps u and v into 0..1, as the wrap address mode does.
        u -= std::floor(u);
        w -= std::floor(w);
        // keep clear of texel edges so the case is unambiguous
        ASSERT_GT(std::fabs(u * 4 - std::round(u * 4)), 0.05);
        ASSERT_GT(std::fabs(w * 4 - std::round(w * 4)), 0.05);
        // eye y runs down the screen here; the vertex sits on its pixel centre
        int px = (int)(c.x + 320), py = (int)(c.y + 240);
        EXPECT_RGB(rig_pixel(r, px, py), quadrants(0, (UINT)(u * 4), (UINT)(w * 4), nullptr))
            << "u " << u << " v " << w;
    }
    dev->SetTexture(0, nullptr);
    t->Release();
}

// Texel 0 is orange, 0xFFFF8000, and texel 1 is blue.
static uint32_t two_texels(UINT, UINT x, UINT, void*) { return x ? 0xFF0000FFu : 0xFFFF8000u; }

// A 2 x 1 texture is magnified over 64 x 64 pixels. Point sampling switches from texel 0 to texel
// 1 between pixels 31 and 32, and linear filtering mixes them with the weight worked out below.
TEST_F(Gl, PointAndLinearMagnification) {
    IDirect3DTexture9* t = rig_texture(r, 2, 1, 1, D3DFMT_A8R8G8B8, two_texels);
    rig_pixel_space(r, 640, 480);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    rig_quad(r, -0.5f, -0.5f, 63.5f, 63.5f);
    EXPECT_RGB(rig_pixel(r, 31, 5), 0xFF8000u);
    EXPECT_RGB(rig_pixel(r, 32, 5), 0x0000FFu);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    rig_quad(r, -0.5f, -0.5f, 63.5f, 63.5f);
    // Pixel i samples u = (i + 0.5) / 64, texel position 2u - 0.5.
    for (int i : {20, 31, 40}) {
        // At i 31 the weight is 31.5 / 32 - 0.5, about 0.484. Red and green scale by 1 - w and
        // blue by w.
        double w = std::clamp((i + 0.5) / 32.0 - 0.5, 0.0, 1.0);  // weight of texel 1
        EXPECT_RGB(rig_pixel(r, i, 5), argb_of(1 - w, (1 - w) * 128 / 255.0, w, 1)) << i;
    }
    dev->SetTexture(0, nullptr);
    t->Release();
}

// One colour per level of a 16 x 16 chain, whose sizes are 16, 8, 4, 2 and 1.
static uint32_t per_level(UINT level, UINT, UINT, void*) {
    static const uint32_t c[5] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF808080};
    return c[level];
}

// With point mip selection, 16 texels over 8 pixels picks level 1 and over 4 pixels picks level 2.
// With mip filtering off, level 0 is used at any size.
TEST_F(Gl, MipSelection) {
    IDirect3DTexture9* chain = rig_texture(r, 16, 16, 0, D3DFMT_A8R8G8B8, per_level);
    ASSERT_EQ(chain->GetLevelCount(), 5u);
    IDirect3DTexture9* one = rig_solid(r, 16, 16, 0xFF40C080);
    rig_pixel_space(r, 640, 480);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    dev->SetTexture(0, chain);
    rig_quad(r, -0.5f, -0.5f, 7.5f, 7.5f);  // 2:1
    EXPECT_RGB(rig_pixel(r, 4, 4), 0x00FF00u);
    rig_quad(r, 99.5f, -0.5f, 103.5f, 3.5f);  // 4:1
    EXPECT_RGB(rig_pixel(r, 101, 2), 0x0000FFu);
    dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    rig_quad(r, 199.5f, -0.5f, 207.5f, 7.5f);
    EXPECT_RGB(rig_pixel(r, 204, 4), 0xFF0000u);
    // A one-level texture is complete under any mip filter.
    dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    dev->SetTexture(0, one);
    rig_quad(r, 299.5f, -0.5f, 307.5f, 7.5f);
    EXPECT_RGB(rig_pixel(r, 304, 4), 0x40C080u);
    dev->SetTexture(0, nullptr);
    chain->Release();
    one->Release();
}

TEST_F(Gl, AutoGeneratedMipsFollowLevelZero) {
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(16, 16, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3D_OK);
    // An automatically mipped texture reports one level.
    EXPECT_EQ(t->GetLevelCount(), 1u);
    auto fill = [&](uint32_t c) {
        D3DLOCKED_RECT lr;
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
        // A pitch of 64 is exactly 16 * 4 bytes, which the 256 straight writes below rely on.
        EXPECT_EQ(lr.Pitch, 64);
        for (int i = 0; i < 256; i++) static_cast<uint32_t*>(lr.pBits)[i] = c;
        t->UnlockRect(0);
    };
    rig_pixel_space(r, 640, 480);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    dev->SetTexture(0, t);
    fill(0xFFFF0000);
    t->GenerateMipSubLevels();
    // Four pixels show 16 texels, so a lower level is sampled, and it must carry the level-0
    // colour.
    rig_quad(r, -0.5f, -0.5f, 3.5f, 3.5f);
    EXPECT_RGB(rig_pixel(r, 2, 2), 0xFF0000u);
    // Rewritten without asking: the next sampling still sees the new chain.
    fill(0xFF00FF00);
    rig_quad(r, -0.5f, -0.5f, 3.5f, 3.5f);
    EXPECT_RGB(rig_pixel(r, 2, 2), 0x00FF00u);
    dev->SetTexture(0, nullptr);
    t->Release();

    // A render target with generated mips: a render into level 0 renews them.
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(dev->CreateTexture(16, 16, 0, D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8,
                                 D3DPOOL_DEFAULT, &rt, nullptr),
              D3D_OK);
    IDirect3DSurface9* s = nullptr;
    rt->GetSurfaceLevel(0, &s);
    // Draws the factor colour into level 0, then samples the target minified on the back buffer,
    // so the read comes from a generated level. The colour operation stays SELECTARG1 throughout.
    auto render_into = [&](uint32_t c) {
        dev->SetRenderTarget(0, s);
        dev->SetTexture(0, nullptr);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
        dev->SetRenderState(D3DRS_TEXTUREFACTOR, c);
        rig_pixel_space(r, 16, 16);
        rig_quad(r, -0.5f, -0.5f, 15.5f, 15.5f);
        dev->SetRenderTarget(0, r->back);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev->SetTexture(0, rt);
        rig_pixel_space(r, 640, 480);
        rig_quad(r, -0.5f, -0.5f, 3.5f, 3.5f);
        return rig_pixel(r, 2, 2);
    };
    EXPECT_RGB(render_into(0xFF0000FF), 0x0000FFu);
    // A second render in another colour must renew the levels again.
    EXPECT_RGB(render_into(0xFFFFFF00), 0xFFFF00u);
    dev->SetTexture(0, nullptr);
    s->Release();
    rt->Release();
}

TEST_F(Gl, SecondPassMatchesDepthExactly) {
    // A wavy sheet under perspective, drawn twice with different programs
    // (lit, then unlit and textured): with LESSEQUAL the second pass must
    // cover every pixel of the first.
    const int cols = 40, rows = 30;
    std::vector<V112> v;
    for (int y = 0; y <= rows; y++)
        for (int x = 0; x <= cols; x++) {
            // 41 x 31 vertices spaced 1.3 units apart, at depth 40 plus a ripple and a tilt, each
            // with an unnormalised normal.
            float fx = (x - cols / 2) * 1.3f, fy = (y - rows / 2) * 1.3f;
            float fz = 40 + 4 * std::sin(fx * 0.37f) * std::cos(fy * 0.23f) + 0.3f * fx;
            v.push_back({fx, fy, fz, std::sin(fx * 0.3f), 0.2f, -1, x / (float)cols, y / (float)rows});
        }
    std::vector<uint16_t> idx;
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < cols; x++) {
            // a is a cell's top-left vertex, b the one to its right, c the one below and d the one
            // below-right. There are two triangles per cell over 1200 cells, and every index is
            // below 1271, so 16 bits hold them.
            uint16_t a = y * (cols + 1) + x, b = a + 1, c = a + cols + 1, d = c + 1;
            idx.insert(idx.end(), {a, c, b, b, c, d});
        }
    D3DMATRIX p = {};
    double cot = 1.0 / std::tan(M_PI / 8);
    p._11 = (float)(cot * 0.75);
    p._22 = (float)cot;
    p._33 = 1000.0f / 999.0f;
    p._34 = 1;
    p._43 = -1000.0f / 999.0f;
    dev->SetTransform(D3DTS_PROJECTION, &p);
    D3DMATRIX world = {};
    world._11 = world._22 = world._33 = world._44 = 1;
    world._41 = 0.37f;
    world._43 = 3.1f;
    dev->SetTransform(D3DTS_WORLD, &world);
    // With culling off, both windings of the wavy sheet draw.
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3DMATERIAL9 m = {};
    m.Diffuse = {1, 0, 0, 1};
    m.Emissive = {1, 0, 0, 0};
    dev->SetMaterial(&m);
    ASSERT_EQ(rig_draw_indexed(r, 0x112, v.data(), sizeof(V112), (UINT)v.size(), idx.data(), (UINT)idx.size(),
                               D3DPT_TRIANGLELIST, 0, 0, (UINT)idx.size() / 3),
              D3D_OK);
    IDirect3DTexture9* t = rig_solid(r, 4, 4, 0xFF00FF00);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    // Reuses the vertex and index buffers, FVF and stream that rig_draw_indexed left bound. With z
    // writes off, the second pass is tested only against the first pass's depth.
    dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, (UINT)v.size(), 0, (UINT)idx.size() / 3);
    std::vector<uint32_t> px = rig_read(r, r->back);
    // The second pass adds the green texel to the white diffuse, since 0x112 carries no colour, so
    // its pixels have full green. Pixels still pure red are ones the second pass did not cover.
    int red = 0, covered = 0;
    for (uint32_t c : px) {
        if ((c & 0xFFFFFF) == 0xFF0000) red++;
        if ((c & 0x00FF00) == 0x00FF00) covered++;
    }
    // More than 100000 of the 307200 pixels covered shows that the sheet filled much of the
    // screen.
    EXPECT_GT(covered, 100000);
    EXPECT_EQ(red, 0);
    dev->SetTexture(0, nullptr);
    t->Release();
}
