// Image and mask basics: construction, sampling, blending, resizing, blur.
#include "tools/texlib/texlib.h"

#include <algorithm>
#include <cmath>

TlColor tl_rgb(float r, float g, float b, float a) { return TlColor{r, g, b, a}; }

TlColor tl_hex(uint32_t rgb, float a) {
    return TlColor{((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, a};
}

// Alpha is interpolated along with colour.
TlColor tl_lerp(TlColor a, TlColor b, float t) {
    return TlColor{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Only RGB is scaled; alpha is kept.
TlColor tl_scale(TlColor c, float k) { return TlColor{c.r * k, c.g * k, c.b * k, c.a}; }

float tl_clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Example: smoothstep(0, 1, 0.25) = 0.0625 * 2.5 = 0.15625.
float tl_smoothstep(float e0, float e1, float x) {
    float t = tl_clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

TlImage tl_image(int w, int h, TlColor fill) {
    TlImage img;
    // A non-positive size returns a default-constructed image with no pixels.
    if (w <= 0 || h <= 0) return img;
    img.w = w;
    img.h = h;
    img.px.resize(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < img.px.size(); i += 4) {
        img.px[i] = fill.r;
        img.px[i + 1] = fill.g;
        img.px[i + 2] = fill.b;
        img.px[i + 3] = fill.a;
    }
    return img;
}

TlMask tl_mask(int w, int h, float fill) {
    TlMask m;
    if (w <= 0 || h <= 0) return m;
    m.w = w;
    m.h = h;
    m.v.assign(static_cast<size_t>(w) * h, fill);
    return m;
}

TlColor tl_get(const TlImage& img, int x, int y) {
    if (img.w <= 0) return TlColor{0, 0, 0, 0};
    // Coordinates outside the image read the nearest edge pixel, unlike tl_mask_get, which returns
    // 0 there.
    x = std::clamp(x, 0, img.w - 1);
    y = std::clamp(y, 0, img.h - 1);
    const float* p = &img.px[(static_cast<size_t>(y) * img.w + x) * 4];
    return TlColor{p[0], p[1], p[2], p[3]};
}

float tl_mask_get(const TlMask& m, int x, int y) {
    if (x < 0 || y < 0 || x >= m.w || y >= m.h) return 0.0f;
    return m.v[static_cast<size_t>(y) * m.w + x];
}

static void blend_into(float* d, TlColor c, TlBlend blend) {
    switch (blend) {
        case TL_SET:
            d[0] = c.r;
            d[1] = c.g;
            d[2] = c.b;
            d[3] = c.a;
            break;
        case TL_OVER: {
            // Straight-alpha "over": the result keeps straight colour so that a
            // transparent canvas takes the source colour, not a darkened one.
            float a = c.a, da = d[3];
            // Example: on a transparent destination (da = 0), oa equals a, so the colour becomes
            // exactly the source colour.
            float oa = a + da * (1.0f - a);
            if (oa <= 0.0f) {
                d[0] = c.r;
                d[1] = c.g;
                d[2] = c.b;
                d[3] = 0.0f;
                break;
            }
            d[0] = (c.r * a + d[0] * da * (1.0f - a)) / oa;
            d[1] = (c.g * a + d[1] * da * (1.0f - a)) / oa;
            d[2] = (c.b * a + d[2] * da * (1.0f - a)) / oa;
            d[3] = oa;
            break;
        }
        case TL_ADD:
            // Additive blending adds colour weighted by source alpha and leaves destination alpha
            // unchanged.
            d[0] += c.r * c.a;
            d[1] += c.g * c.a;
            d[2] += c.b * c.a;
            break;
        case TL_MUL:
            // This moves each channel from d toward d*c by the fraction c.a; with c.a = 1 it is a
            // plain multiply.
            d[0] += (d[0] * c.r - d[0]) * c.a;
            d[1] += (d[1] * c.g - d[1]) * c.a;
            d[2] += (d[2] * c.b - d[2]) * c.a;
            break;
    }
}

void tl_put(TlImage& img, int x, int y, TlColor c, TlBlend blend) {
    // Writes outside the image are silently dropped.
    if (x < 0 || y < 0 || x >= img.w || y >= img.h) return;
    blend_into(&img.px[(static_cast<size_t>(y) * img.w + x) * 4], c, blend);
}

static int wrap_index(int i, int n) {
    // C++ % keeps the sign of the dividend, so negatives are shifted up: -1 with n = 5 gives 4.
    i %= n;
    return i < 0 ? i + n : i;
}

TlColor tl_sample(const TlImage& img, float x, float y, bool wrap) {
    if (img.w <= 0) return TlColor{0, 0, 0, 0};
    // Pixel centres sit at half-integers. Example: x = 1.0 gives fx = 0.5, an equal mix of pixels
    // 0 and 1. Without wrap, neighbours past an edge repeat the edge pixel.
    float fx = x - 0.5f, fy = y - 0.5f;
    int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    float tx = fx - x0, ty = fy - y0;
    auto at = [&](int xi, int yi) {
        if (wrap) return tl_get(img, wrap_index(xi, img.w), wrap_index(yi, img.h));
        return tl_get(img, xi, yi);
    };
    TlColor a = tl_lerp(at(x0, y0), at(x0 + 1, y0), tx);
    TlColor b = tl_lerp(at(x0, y0 + 1), at(x0 + 1, y0 + 1), tx);
    return tl_lerp(a, b, ty);
}

void tl_roll(TlImage& img, int dx, int dy) {
    if (img.w <= 0) return;
    // Writing into a separate buffer keeps source pixels from being overwritten before they are
    // moved; pixel (x, y) lands at (x+dx, y+dy), wrapped.
    std::vector<float> out(img.px.size());
    for (int y = 0; y < img.h; ++y) {
        int ny = wrap_index(y + dy, img.h);
        for (int x = 0; x < img.w; ++x) {
            int nx = wrap_index(x + dx, img.w);
            std::copy_n(&img.px[(static_cast<size_t>(y) * img.w + x) * 4], 4,
                        &out[(static_cast<size_t>(ny) * img.w + nx) * 4]);
        }
    }
    img.px.swap(out);
}

// One axis of an area-weighted resample: for each output cell, the weights
// of the source cells it covers (a tent of the source's width when growing).
struct Taps {
    // w holds pairs: a normalised weight, then a source index stored as a float. first counts in
    // pairs, so the k-th tap of output i is at w[(first[i]+k)*2].
    std::vector<int> first, count;
    std::vector<float> w;
};

static Taps make_taps(int src, int dst) {
    Taps t;
    float scale = static_cast<float>(src) / dst;
    // When shrinking, the tent spans scale source pixels on each side; when growing, it spans one
    // pixel, which amounts to linear interpolation. Example: 4 to 2 gives centre 1.0 and taps
    // -1..3 with weights 0.125, 0.375, 0.375, 0.125 and 0.
    float support = std::max(scale, 1.0f);
    for (int i = 0; i < dst; ++i) {
        float centre = (i + 0.5f) * scale;
        int lo = static_cast<int>(std::floor(centre - support));
        int hi = static_cast<int>(std::ceil(centre + support));
        t.first.push_back(static_cast<int>(t.w.size() / 2));
        float sum = 0;
        std::vector<float> ws;
        for (int s = lo; s <= hi; ++s) {
            float d = std::fabs((s + 0.5f) - centre) / support;
            float wgt = std::max(0.0f, 1.0f - d);
            ws.push_back(wgt);
            sum += wgt;
        }
        int n = 0;
        for (int s = lo; s <= hi; ++s, ++n) {
            t.w.push_back(sum > 0 ? ws[n] / sum : 0.0f);
            // Indices past the edge are clamped, so edge pixels absorb those weights; in the
            // example above, pixel 0 ends up with 0.5.
            t.w.push_back(static_cast<float>(std::clamp(s, 0, src - 1)));
        }
        t.count.push_back(n);
    }
    return t;
}

TlImage tl_resize(const TlImage& src, int w, int h) {
    if (src.w <= 0 || w <= 0 || h <= 0) return TlImage{};
    Taps tx = make_taps(src.w, w), ty = make_taps(src.h, h);
    // Horizontal pass into a w x src.h buffer, then vertical. Colour is
    // weighted by alpha so transparent pixels do not bleed their colour.
    std::vector<float> mid(static_cast<size_t>(w) * src.h * 4, 0.0f);
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < w; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (int k = 0; k < tx.count[x]; ++k) {
                float wgt = tx.w[(tx.first[x] + k) * 2];
                int sx = static_cast<int>(tx.w[(tx.first[x] + k) * 2 + 1]);
                const float* p = &src.px[(static_cast<size_t>(y) * src.w + sx) * 4];
                // Colour is multiplied by alpha here, and only the vertical pass divides it back
                // out.
                acc[0] += p[0] * p[3] * wgt;
                acc[1] += p[1] * p[3] * wgt;
                acc[2] += p[2] * p[3] * wgt;
                acc[3] += p[3] * wgt;
            }
            std::copy_n(acc, 4, &mid[(static_cast<size_t>(y) * w + x) * 4]);
        }
    TlImage out = tl_image(w, h, TlColor{0, 0, 0, 0});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (int k = 0; k < ty.count[y]; ++k) {
                float wgt = ty.w[(ty.first[y] + k) * 2];
                int sy = static_cast<int>(ty.w[(ty.first[y] + k) * 2 + 1]);
                const float* p = &mid[(static_cast<size_t>(sy) * w + x) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += p[c] * wgt;
            }
            float* d = &out.px[(static_cast<size_t>(y) * w + x) * 4];
            float a = acc[3];
            // Where almost no alpha arrives, the colour stays at the zero fill of out.
            if (a > 1e-6f) {
                d[0] = acc[0] / a;
                d[1] = acc[1] / a;
                d[2] = acc[2] / a;
            }
            d[3] = a;
        }
    return out;
}

void tl_composite(TlImage& dst, const TlImage& src, int x, int y, TlBlend blend) {
    for (int sy = 0; sy < src.h; ++sy)
        for (int sx = 0; sx < src.w; ++sx) {
            const float* p = &src.px[(static_cast<size_t>(sy) * src.w + sx) * 4];
            // src is placed with its top-left corner at (x, y). Parts off dst are dropped by
            // tl_put, and there is no wrapping.
            tl_put(dst, x + sx, y + sy, TlColor{p[0], p[1], p[2], p[3]}, blend);
        }
}

void tl_paint_mask(TlImage& dst, const TlMask& m, TlColor c, float gain, TlBlend blend) {
    // Masks of a different size leave dst unchanged.
    if (m.w != dst.w || m.h != dst.h) return;
    for (size_t i = 0; i < m.v.size(); ++i) {
        float a = tl_clamp01(c.a * m.v[i] * gain);
        // Zero-alpha pixels are skipped, except under TL_SET, which still writes zero alpha.
        if (a <= 0.0f && blend != TL_SET) continue;
        TlColor k = c;
        k.a = a;
        blend_into(&dst.px[i * 4], k, blend);
    }
}

void tl_mask_max(TlMask& dst, const TlMask& src) {
    if (dst.w != src.w || dst.h != src.h) return;
    for (size_t i = 0; i < dst.v.size(); ++i) dst.v[i] = std::max(dst.v[i], src.v[i]);
}

void tl_mask_scale(TlMask& m, float k) {
    for (float& v : m.v) v *= k;
}

// ---- blur ----------------------------------------------------------------------

static std::vector<float> gauss_kernel(float sigma) {
    // The radius is ceil(3 sigma), and the weights are normalised to sum to 1. Example: sigma 1
    // gives r = 3 and seven taps.
    int r = static_cast<int>(std::ceil(sigma * 3.0f));
    std::vector<float> k(2 * r + 1);
    float sum = 0;
    for (int i = -r; i <= r; ++i) {
        k[i + r] = std::exp(-(i * i) / (2.0f * sigma * sigma));
        sum += k[i + r];
    }
    for (float& v : k) v /= sum;
    return k;
}

// Blurs n lines of `len` samples, `channels` interleaved, with the given
// strides (in floats) between samples and between lines. Each line is padded
// by the kernel's reach: with wrapped samples on a torus, else with zeros,
// so text near an edge fades out instead of smearing.
static void blur_lines(float* data, int len, int n, size_t step, size_t line_step, int channels, float sigma,
                       bool wrap) {
    // A sigma of 0 or less skips only this axis; the other pass still runs.
    if (sigma <= 0.0f || len <= 1) return;
    std::vector<float> k = gauss_kernel(sigma);
    const int r = static_cast<int>(k.size() / 2);
    std::vector<float> pad(static_cast<size_t>(len) + 2 * r);
    std::vector<int> inked(static_cast<size_t>(len) + 2 * r + 1);  // nonzero samples in pad[0 .. i)
    for (int l = 0; l < n; ++l) {
        float* base = data + line_step * l;
        for (int c = 0; c < channels; ++c) {
            bool any = false;
            for (int i = 0; i < len; ++i) {
                float v = base[step * i + c];
                pad[i + r] = v;
                any = any || v != 0.0f;
            }
            if (!any) continue;  // an empty line stays empty (most of a text picture)
            for (int i = 0; i < r; ++i) {
                // Example: len 10, r 3 and wrap fill pad[0] from sample wrap_index(-3, 10) = 7.
                pad[i] = wrap ? pad[r + wrap_index(i - r, len)] : 0.0f;
                pad[r + len + i] = wrap ? pad[r + wrap_index(len + i, len)] : 0.0f;
            }
            // inked is a prefix count, so inked[j] - inked[i] is the number of nonzero pad samples
            // in [i, j).
            for (size_t i = 0; i < pad.size(); ++i) inked[i + 1] = inked[i] + (pad[i] != 0.0f);
            for (int i = 0; i < len; ++i) {
                // Nothing within reach: the sum would be exactly zero.
                if (inked[i + 2 * r + 1] == inked[i]) {
                    base[step * i + c] = 0.0f;
                    continue;
                }
                const float* src = &pad[i];
                float acc = 0;
                for (size_t j = 0; j < k.size(); ++j) acc += src[j] * k[j];
                base[step * i + c] = acc;
            }
        }
    }
}

void tl_blur_mask(TlMask& m, float sigma_x, float sigma_y, bool wrap) {
    if (m.w <= 0) return;
    // First each row (sample stride 1, row stride w), then each column (sample stride w, column
    // stride 1).
    blur_lines(m.v.data(), m.w, m.h, 1, m.w, 1, sigma_x, wrap);
    blur_lines(m.v.data(), m.h, m.w, m.w, 1, 1, sigma_y, wrap);
}

void tl_blur_mask_reduced(TlMask& m, float sigma_x, float sigma_y, bool wrap, int factor) {
    if (factor <= 1 || m.w < factor || m.h < factor) {
        tl_blur_mask(m, sigma_x, sigma_y, wrap);
        return;
    }
    // Rows and columns beyond h*factor and w*factor do not feed the averages, but the upsampling
    // below still writes them.
    const int w = m.w / factor, h = m.h / factor;
    TlMask small = tl_mask(w, h, 0.0f);
    const float area = 1.0f / (factor * factor);
    for (int y = 0; y < h * factor; ++y)
        for (int x = 0; x < w * factor; ++x)
            small.v[static_cast<size_t>(y / factor) * w + x / factor] += m.v[static_cast<size_t>(y) * m.w + x] * area;
    // Sigmas are divided by factor so that the blur keeps its width in full-size pixels.
    tl_blur_mask(small, sigma_x / factor, sigma_y / factor, wrap);
    // Back at full size, bilinear between the reduced pixels' centres.
    auto at = [&](int x, int y) {
        x = wrap ? wrap_index(x, w) : std::clamp(x, 0, w - 1);
        y = wrap ? wrap_index(y, h) : std::clamp(y, 0, h - 1);
        return small.v[static_cast<size_t>(y) * w + x];
    };
    for (int y = 0; y < m.h; ++y) {
        // This maps a full-size pixel centre into reduced coordinates. Example: factor 4 and y = 0
        // give fy = -0.375, so y0 = -1 and ty = 0.625; row -1 wraps or clamps in at.
        float fy = (y + 0.5f) / factor - 0.5f;
        int y0 = static_cast<int>(std::floor(fy));
        float ty = fy - y0;
        for (int x = 0; x < m.w; ++x) {
            float fx = (x + 0.5f) / factor - 0.5f;
            int x0 = static_cast<int>(std::floor(fx));
            float tx = fx - x0;
            float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * tx;
            float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * tx;
            m.v[static_cast<size_t>(y) * m.w + x] = top + (bottom - top) * ty;
        }
    }
}

void tl_blur(TlImage& img, float sigma_x, float sigma_y, bool wrap) {
    if (img.w <= 0) return;
    // Each pixel is 4 floats and all four channels are blurred, alpha included.
    blur_lines(img.px.data(), img.w, img.h, 4, static_cast<size_t>(img.w) * 4, 4, sigma_x, wrap);
    blur_lines(img.px.data(), img.h, img.w, static_cast<size_t>(img.w) * 4, 4, 4, sigma_y, wrap);
}
