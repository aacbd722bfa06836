// trevalon_images: writes the show's start-up pictures into a data folder,
// and optionally a contact sheet of them for review.
//
//   trevalon_images OUT_DIR [CONTACT_SHEET.png]
#include "tools/images/images.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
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

// A wrapping texture has no natural first column: choose its phase so that
// the wrap edge falls on its smoothest line in the file as written (after
// JPEG's block quantisation, which the search encodes to check).
static void place_seams(Picture& p, bool jpeg) {
    const int w = p.img.w, h = p.img.h, ch = jpeg ? 3 : p.channels;
    std::vector<uint8_t> px;
    tl_to_bytes(p.img, ch, px);
    std::vector<int> cx = smooth_boundaries(px, w, h, ch, false), cy = smooth_boundaries(px, w, h, ch, true);
    const int tries = jpeg ? 16 : 1;
    TlImage best = p.img;
    double best_margin = -1e9;
    for (int i = 0; i < tries && i < static_cast<int>(cx.size()); ++i)
        for (int j = 0; j < tries && j < static_cast<int>(cy.size()); ++j) {
            TlImage cand = p.img;
            tl_roll(cand, w - 1 - cx[i], h - 1 - cy[j]);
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
            }
            if (pass) {
                p.img = std::move(cand);
                return;
            }
        }
    p.img = std::move(best);
    std::fprintf(stderr, "trevalon_images: %s: wrap edge %.3f above the smoothest line\n", p.name.c_str(),
                 -best_margin);
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: trevalon_images OUT_DIR [CONTACT_SHEET.png]\n");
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
    std::vector<Picture> pics;
    int rc = 0;
    if (!pictures_make(fonts, pics)) {
        std::fprintf(stderr, "trevalon_images: could not lay out every picture\n");
        rc = 1;
    }
    Picture font;
    if (!osd_font_make(fonts, font)) {
        std::fprintf(stderr, "trevalon_images: could not draw the on-screen display's font\n");
        rc = 1;
    }
    pics.push_back(std::move(font));
    const std::filesystem::path out_dir = argv[1];
    for (Picture& p : pics) {
        if (rc) break;
        bool jpeg = ends_with(p.name, ".jpg");
        if (p.kind == PIC_TILE) place_seams(p, jpeg);
        std::filesystem::path path = out_dir / p.name;
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        int ok =
            jpeg ? tl_write_jpeg(path.c_str(), p.img, JPEG_QUALITY) : tl_write_png(path.c_str(), p.img, p.channels);
        if (!ok) {
            std::fprintf(stderr, "trevalon_images: cannot write %s\n", path.c_str());
            rc = 1;
        }
    }
    if (!rc && argc == 3 && !contact_sheet_write(argv[2], pics, fonts.label)) {
        std::fprintf(stderr, "trevalon_images: cannot write %s\n", argv[2]);
        rc = 1;
    }
    tl_font_close(fonts.bold);
    tl_font_close(fonts.mono);
    tl_font_close(fonts.label);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!rc) std::printf("trevalon_images: %zu pictures in %.2f s\n", pics.size(), secs);
    return rc;
}
