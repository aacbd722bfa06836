// trevalon_images: writes the show's start-up pictures into a data folder,
// and optionally a contact sheet of them for review.
//
//   trevalon_images OUT_DIR [CONTACT_SHEET.png]
//   trevalon_images OUT_DIR --scale K
//
// With --scale K (2 or 4) it writes the set drawn at K times the size
// instead, under OUT_DIR/@Kx/, for rendering the show at a multiple of its
// resolution.
#include "tools/images/images.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <numeric>
#include <string>
#include <system_error>

static const int JPEG_QUALITY = 95;

static bool ends_with(const std::string& s, const char* tail) {
    std::string t(tail);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// The wrap edge must be no rougher than the smoothest interior line. In a
// JPEG the wrap edge is always an 8 x 8 block edge, which quantisation
// roughens a little on its own, so there it is measured against the interior
// block edges: like against like.
static bool seams_pass(const std::vector<uint8_t>& px, int w, int h, int channels, bool jpeg, double* margin) {
    double worst = 1e9;
    for (int rows = 0; rows < 2; ++rows) {
        std::vector<double> inner;
        double wrap = 0;
        seam_profile(px, w, h, channels, rows != 0, inner, &wrap);
        double lowest = wrap;
        bool first = true;
        for (size_t k = 0; k < inner.size(); ++k) {
            if (jpeg && (k + 1) % 8 != 0) continue;
            if (first || inner[k] < lowest) lowest = inner[k];
            first = false;
        }
        worst = std::min(worst, lowest - wrap);
    }
    if (margin) *margin = worst;
    return worst >= 0.0;
}

// Boundary indices (k: between line k and k + 1, the last one the wrap)
// ordered from the smoothest.
static std::vector<int> smooth_boundaries(const std::vector<uint8_t>& px, int w, int h, int channels, bool rows) {
    std::vector<double> inner;
    double wrap = 0;
    seam_profile(px, w, h, channels, rows, inner, &wrap);
    inner.push_back(wrap);
    std::vector<int> idx(inner.size());
    std::iota(idx.begin(), idx.end(), 0);
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return inner[a] < inner[b]; });
    return idx;
}

struct Roll {
    int dx = 0, dy = 0;
};

// A wrapping texture has no natural first column: choose its phase so that
// the wrap edge falls on its smoothest line in the file as written (after
// JPEG's block quantisation, which the search encodes to check). Returns
// the shift applied, which the finer sets repeat at their scale.
static Roll place_seams(Picture& p, bool jpeg) {
    const int w = p.img.w, h = p.img.h, ch = jpeg ? 3 : p.channels;
    std::vector<uint8_t> px;
    tl_to_bytes(p.img, ch, px);
    std::vector<int> cx = smooth_boundaries(px, w, h, ch, false), cy = smooth_boundaries(px, w, h, ch, true);
    const int tries = jpeg ? 16 : 1;
    TlImage best = p.img;
    Roll best_roll;
    double best_margin = -1e9;
    for (int i = 0; i < tries && i < static_cast<int>(cx.size()); ++i)
        for (int j = 0; j < tries && j < static_cast<int>(cy.size()); ++j) {
            TlImage cand = p.img;
            const Roll roll = {w - 1 - cx[i], h - 1 - cy[j]};
            tl_roll(cand, roll.dx, roll.dy);
            std::vector<uint8_t> out;
            if (jpeg) {
                std::vector<uint8_t> file;
                TlImage dec;
                if (!tl_encode_jpeg(cand, JPEG_QUALITY, file) || !tl_decode_jpeg(file.data(), file.size(), dec))
                    continue;
                tl_to_bytes(dec, 3, out);
            } else {
                tl_to_bytes(cand, ch, out);
            }
            double margin = 0;
            bool pass = seams_pass(out, w, h, ch, jpeg, &margin);
            if (margin > best_margin) {
                best_margin = margin;
                best = cand;
                best_roll = roll;
            }
            if (pass) {
                p.img = std::move(cand);
                return roll;
            }
        }
    p.img = std::move(best);
    std::fprintf(stderr, "trevalon_images: %s: wrap edge %.3f above the smoothest line\n", p.name.c_str(),
                 -best_margin);
    return best_roll;
}

// The wrapping textures' shifts, found on the show's own set.
static std::map<std::string, Roll> seam_rolls(const PictureFonts& fonts) {
    std::vector<Picture> own;
    pictures_make_textures(fonts, 1, own);
    std::map<std::string, Roll> rolls;
    for (Picture& p : own)
        if (p.kind == PIC_TILE) rolls[p.name] = place_seams(p, ends_with(p.name, ".jpg"));
    return rolls;
}

int main(int argc, char** argv) {
    int scale = 1;
    const char* sheet = argc == 3 ? argv[2] : nullptr;
    bool usage = argc < 2 || argc > 4;
    if (argc == 4) {
        scale = std::strcmp(argv[2], "--scale") == 0 ? std::atoi(argv[3]) : 0;
        usage = scale != 2 && scale != 4;
    }
    if (usage) {
        std::fprintf(stderr,
                     "usage: trevalon_images OUT_DIR [CONTACT_SHEET.png]\n"
                     "       trevalon_images OUT_DIR --scale 2|4\n");
        return 2;
    }
    auto t0 = std::chrono::steady_clock::now();
    PictureFonts fonts;
    fonts.bold = tl_font_open(tl_font_default_path());
    fonts.mono = tl_font_open(tl_font_mono_path());
    fonts.label = tl_font_open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (!fonts.label) fonts.label = tl_font_open(tl_font_default_path());
    if (!fonts.bold || !fonts.mono || !fonts.label) {
        std::fprintf(stderr, "trevalon_images: no usable font (install fonts-dejavu-core or fonts-liberation2)\n");
        return 1;
    }
    std::filesystem::path out_dir = argv[1];
    if (scale > 1) out_dir /= "@" + std::to_string(scale) + "x";
    std::map<std::string, Roll> rolls;
    if (scale > 1) rolls = seam_rolls(fonts);
    int rc = 0;
    size_t written = 0;
    // Written as it comes; a finer set's wrapping textures take the shift
    // of the show's own, at their scale.
    auto write = [&](Picture& p) {
        if (rc || (scale > 1 && !p.scales)) return;
        bool jpeg = ends_with(p.name, ".jpg");
        if (p.kind == PIC_TILE && scale == 1) place_seams(p, jpeg);
        if (p.kind == PIC_TILE && scale > 1) tl_roll(p.img, rolls[p.name].dx * scale, rolls[p.name].dy * scale);
        std::filesystem::path path = out_dir / p.name;
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        int ok =
            jpeg ? tl_write_jpeg(path.c_str(), p.img, JPEG_QUALITY) : tl_write_png(path.c_str(), p.img, p.channels);
        if (!ok) {
            std::fprintf(stderr, "trevalon_images: cannot write %s\n", path.c_str());
            rc = 1;
        }
        written++;
    };
    int made;
    if (scale == 1) {
        std::vector<Picture> pics;
        made = pictures_make(fonts, 1, pics);
        // The on-screen display's font is no picture of the show: one size.
        Picture font;
        if (!osd_font_make(fonts, font)) {
            std::fprintf(stderr, "trevalon_images: could not draw the on-screen display's font\n");
            rc = 1;
        }
        pics.push_back(std::move(font));
        for (Picture& p : pics)
            if (made) write(p);
        if (made && !rc && sheet && !contact_sheet_write(sheet, pics, fonts.label)) {
            std::fprintf(stderr, "trevalon_images: cannot write %s\n", sheet);
            rc = 1;
        }
    } else {
        made = pictures_make_each(fonts, scale, [&](Picture&& p) { write(p); });
    }
    if (!made) {
        std::fprintf(stderr, "trevalon_images: could not lay out every picture\n");
        rc = 1;
    }
    tl_font_close(fonts.bold);
    tl_font_close(fonts.mono);
    tl_font_close(fonts.label);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!rc) std::printf("trevalon_images: %zu pictures at %dx in %.2f s\n", written, scale, secs);
    return rc;
}
