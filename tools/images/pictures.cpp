// The start-up list in loading order, and seam checks for wrapping pictures.
#include "tools/images/images.h"

#include <cstdlib>
#include <map>

// Loading order of the show's start-up; screen images are those the show
// loads at exactly 640 x 480.
static const char* const STARTUP_ORDER[] = {
    "white.png",
    "black.png",
    "zub_is_back_again_0.png",
    "zub_is_back_again_1.png",
    "zub_is_back_again_2.png",
    "zub_is_back_again_3.png",
    "at_the_jamboree_2003_0.png",
    "at_the_jamboree_2003_1.png",
    "at_the_jamboree_2003_2.png",
    "at_the_jamboree_2003_3.png",
    "back_once_again_0.png",
    "back_once_again_1.png",
    "back_once_again_2.png",
    "z_u_b_in_your_face_0.png",
    "z_u_b_in_your_face_1.png",
    "z_u_b_in_your_face_2.png",
    "z_u_b_in_your_face_3.png",
    "zovad_uzezuduzav_0.png",
    "zovad_uzezuduzav_1.png",
    "zovad_uzezuduzav_2.png",
    "zovad_uzezuduzav_3.png",
    "were_back.png",
    "cred_0.png",
    "cred_1.png",
    "cred_2.png",
    "cred_3.png",
    "mad_props_0.png",
    "mad_props_1.png",
    "mad_props_2.png",
    "mad_props_3.png",
    "not_qor_0.png",
    "not_qor_1.png",
    "not_qor_2.png",
    "not_qor_3.png",
    "piss_the_fuck_off_0.png",
    "piss_the_fuck_off_1.png",
    "piss_the_fuck_off_2.png",
    "piss_the_fuck_off_3.png",
    "piss_the_fuck_off_4.png",
    "piss_the_fuck_off_5.png",
    "piss_the_fuck_off_6.png",
    "piss_the_fuck_off_7.png",
    "piss_the_fuck_off_8.png",
    "piss_the_fuck_off_9.png",
    "piss_the_fuck_off_10.png",
    "hardcore.png",
    "eatyrcode.png",
    "circle_particle.jpg",
    "fysikkfjall/refmap.jpg",
    "refmap2.jpg",
    "code-0.jpg",
    "code-1.jpg",
    "overlaytest.jpg",
    "dilldall.png",
    "dilldall2.png",
    "metaballs.png",
};

// Builds every picture and hands each one to emit as soon as it is made: the text pictures first,
// then the code background, then the textures. A failing maker sets the result to 0 but does not
// stop the others. The code background is emitted even when its drawing failed, so the set stays
// complete.
int pictures_make_each(const PictureFonts& fonts, int scale, const PictureSink& emit) {
    int ok = pictures_make_text(fonts, scale, emit);
    Picture code;
    if (!pictures_make_code_background(fonts, scale, code)) ok = 0;
    emit(std::move(code));
    std::vector<Picture> textures;
    if (!pictures_make_textures(fonts, scale, textures)) ok = 0;
    for (Picture& p : textures) emit(std::move(p));
    return ok;
}

// Collects every picture, then reorders them by STARTUP_ORDER through a name-to-index map. It
// returns 0 when a listed name was never made, leaving out partly filled. It also returns 0 when
// more pictures were made than the list names, so an unlisted picture counts as a failure. If two
// pictures share a name, the map keeps the later index and the earlier one is dropped.
int pictures_make(const PictureFonts& fonts, int scale, std::vector<Picture>& out) {
    std::vector<Picture> made;
    int ok = pictures_make_each(fonts, scale, [&](Picture&& p) { made.push_back(std::move(p)); });
    std::map<std::string, size_t> by_name;
    for (size_t i = 0; i < made.size(); ++i) by_name[made[i].name] = i;
    out.clear();
    for (const char* name : STARTUP_ORDER) {
        auto it = by_name.find(name);
        if (it == by_name.end()) return 0;  // a name without a picture: a bug here
        out.push_back(std::move(made[it->second]));
    }
    return ok && out.size() == made.size();
}

// Finds the mean absolute channel difference between neighbouring lines, rows when rows is set and
// columns otherwise. interior[k] compares line k with line k + 1. wrap, when non-null, compares
// the last line with the first, which is the seam a wrapping texture shows. Example: a 4-wide
// picture checked by columns gives n = 4, three interior values and one wrap value, each averaged
// over h * channels bytes.
void seam_profile(const std::vector<uint8_t>& px, int w, int h, int channels, bool rows, std::vector<double>& interior,
                  double* wrap) {
    // Lines run across the short axis of the comparison: for columns, the
    // line between x and x + 1 averages over every row.
    const int n = rows ? h : w, len = rows ? w : h;
    // With one line or none there is nothing to compare, so interior stays empty and wrap becomes
    // 0.
    interior.assign(n > 1 ? n - 1 : 0, 0.0);
    auto at = [&](int line, int along, int c) -> int {
        int x = rows ? along : line, y = rows ? line : along;
        // px is packed row-major with channels bytes per pixel; line and along are swapped into x
        // and y by the rows flag.
        return px[(static_cast<size_t>(y) * w + x) * channels + c];
    };
    auto diff = [&](int a, int b) {
        // long holds the worst case: a 256-long line of 4 channels sums to at most 256 * 4 * 255 =
        // 261120.
        long sum = 0;
        for (int i = 0; i < len; ++i)
            for (int c = 0; c < channels; ++c) sum += std::abs(at(a, i, c) - at(b, i, c));
        return static_cast<double>(sum) / (static_cast<double>(len) * channels);
    };
    for (int k = 0; k + 1 < n; ++k) interior[k] = diff(k, k + 1);
    if (wrap) *wrap = n > 1 ? diff(n - 1, 0) : 0.0;
}
