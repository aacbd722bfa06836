// PNG (libpng) and JPEG (libjpeg-turbo) from memory into textures.
//
// Both libraries report errors by longjmp. Each decoder keeps that inside one
// small function that owns no C++ objects and keeps everything it must clean
// up in a job record that lives in its caller's frame, so the values survive
// the jump and nothing leaks on any failure path.
#include "platform/d3dx_image.h"

#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "platform/d3dx.h"

// Frees the pixel block and resets the record to an empty 0 x 0 image without alpha, so a second
// call frees only null; a null record is ignored.
void image_free(DecodedImage* image) {
    if (!image) return;
    free(image->pixels);
    image->pixels = nullptr;
    image->width = image->height = 0;
    image->has_alpha = 0;
}

// The sides arrive as 64-bit values, so w * h cannot wrap before the area cap is checked; a zero
// side is refused, each side must be within IMAGE_MAX_SIDE, and the area within IMAGE_MAX_PIXELS.
static bool size_acceptable(uint64_t w, uint64_t h) {
    return w > 0 && h > 0 && w <= IMAGE_MAX_SIDE && h <= IMAGE_MAX_SIDE && w * h <= IMAGE_MAX_PIXELS;
}

// Decoding may run on several threads at once; each keeps its own reason.
static thread_local char failure[160];

// Returns the calling thread's latest reason; image_decode empties it on entry, so it describes
// the most recent decode on this thread or a step taken after it.
const char* image_failure() { return failure; }

static void fail_because(const char* format, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf cuts an over-long reason to fit the buffer, and each call replaces whatever reason was
// there before.
static void fail_because(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(failure, sizeof failure, format, args);
    va_end(args);
}

// Reports the declared sides unchanged together with both limits, so an absurd header shows its
// real numbers.
static void fail_on_size(uint64_t w, uint64_t h) {
    fail_because("declares %llu x %llu pixels; pictures here are at most %u a side and %llu pixels in all",
                 (unsigned long long)w, (unsigned long long)h, IMAGE_MAX_SIDE, (unsigned long long)IMAGE_MAX_PIXELS);
}

// ------------------------------------------------------------------ PNG

struct PngJob {
    const uint8_t* data;
    size_t size;
    // Bytes already handed to libpng; png_read_memory advances it and keeps it at or below size.
    size_t position;
    // Owned by the job until image_decode moves it into DecodedImage; png_decode frees it on
    // failure.
    uint8_t* pixels;
    // Row pointers into pixels, needed only while png_read_image runs and freed before png_decode
    // returns on either path.
    png_bytep* rows;
    uint32_t width, height;
    int has_alpha;
};

// Comparing against size - position cannot overflow because position never passes size; a short
// read raises a libpng error, which goes through png_fail and its jump.
static void png_read_memory(png_structp png, png_bytep out, png_size_t length) {
    PngJob* job = (PngJob*)png_get_io_ptr(png);
    if (length > job->size - job->position) png_error(png, "truncated");
    memcpy(out, job->data + job->position, length);
    job->position += length;
}

// A reason set earlier, such as the size or memory message, is kept; libpng's text is used only
// when none was set. png_longjmp does not return and lands at the setjmp in png_decode.
static void png_fail(png_structp png, png_const_charp message) {
    if (!failure[0]) fail_because("damaged PNG data (%s)", message);
    png_longjmp(png, 1);
}

// Warnings are dropped and do not stop decoding.
static void png_quiet(png_structp, png_const_charp) {}

// 1 with job->pixels filled, 0 with nothing left allocated.
static int png_decode(PngJob* job) {
    // png_fail handles every libpng error from creation on; png_quiet takes the warnings.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    if (!png) return 0;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return 0;
    }
    // Reached again when png_fail jumps; job lives in the caller's frame, so rows and pixels set
    // after this point still hold their values here, and freeing them while still null does
    // nothing.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        free(job->rows);
        free(job->pixels);
        job->rows = nullptr;
        job->pixels = nullptr;
        return 0;
    }
    png_set_read_fn(png, job, png_read_memory);
    // libpng itself refuses a header beyond these, before allocating rows.
    png_set_user_limits(png, IMAGE_MAX_SIDE, IMAGE_MAX_SIDE);
    // Reads the signature and header chunks; the user limits set above apply here.
    png_read_info(png, info);

    png_uint_32 w, h;
    int depth, colour, interlace;
    png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
    // Checked again on libpng's own reading of the header, which covers files where image_decode's
    // quick look at the bytes did not apply.
    if (!size_acceptable(w, h)) {
        fail_on_size(w, h);
        png_error(png, "size");
    }
    job->width = w;
    job->height = h;
    // Alpha counts as present for a colour type with an alpha channel or for a transparency chunk,
    // which png_set_expand turns into alpha.
    job->has_alpha = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);

    // Everything becomes 8-bit B, G, R, A.
    png_set_expand(png);  // palette -> RGB, grey below 8 bits -> 8, tRNS -> alpha
    // Sixteen-bit samples are scaled down to 8 bits.
    png_set_scale_16(png);
    // Grey images get three equal colour channels so every layout ends as four bytes a pixel.
    if (!(colour & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    // Images without alpha get a fourth byte of 0xFF after B, G, R.
    if (!job->has_alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // Lets png_read_image deinterlace an interlaced image while reading all rows at once.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The blocks allocated below assume exactly 4 bytes a pixel after the transforms, so any other
    // row length is refused.
    if (png_get_rowbytes(png, info) != (size_t)w * 4) png_error(png, "layout");

    // Both blocks are stored in job before any further libpng call, so an error raised after this
    // frees them through the setjmp path.
    job->pixels = (uint8_t*)malloc((size_t)w * h * 4);
    job->rows = (png_bytep*)malloc(sizeof(png_bytep) * h);
    if (!job->pixels || !job->rows) {
        fail_because("out of memory for %u x %u pixels", (unsigned)w, (unsigned)h);
        png_error(png, "memory");
    }
    // Each pointer marks its own w * 4 bytes in the one pixel block; with w = 100, row 2 starts at
    // byte 800.
    for (png_uint_32 y = 0; y < h; y++) job->rows[y] = job->pixels + (size_t)y * w * 4;
    png_read_image(png, job->rows);
    // Reading to IEND makes a file cut short after its last pixel row (or with
    // a bad checksum there) fail too, rather than count as whole.
    png_read_end(png, nullptr);

    // Success path: the rows are freed here, while the pixels stay in job for the caller.
    png_destroy_read_struct(&png, &info, nullptr);
    free(job->rows);
    job->rows = nullptr;
    return 1;
}

// ------------------------------------------------------------------ JPEG

struct JpegJob {
    jpeg_error_mgr error;  // first, so the library's pointer is also ours
    // Target of the longjmp in jpeg_fail; jpeg_decode sets it.
    jmp_buf jump;
    const uint8_t* data;
    size_t size;
    // Owned by the job until image_decode passes it on; jpeg_decode frees it on failure.
    uint8_t* pixels;
    uint32_t width, height;
};

// Installed as error_exit, so libjpeg calls it for fatal errors and the code below calls it for
// its own refusals; it reaches the JpegJob through cinfo->err, which works because error is the
// first member. It never returns.
static void jpeg_fail(j_common_ptr cinfo) {
    if (!failure[0]) {
        char message[JMSG_LENGTH_MAX];
        cinfo->err->format_message(cinfo, message);
        fail_because("damaged JPEG data (%s)", message);
    }
    longjmp(((JpegJob*)cinfo->err)->jump, 1);
}

// libjpeg only warns about corrupt or truncated entropy data and fills the
// rest of the picture with grey; for us that is a broken file.
static void jpeg_message(j_common_ptr cinfo, int level) {
    // Negative levels are warnings and become fatal here; trace messages at level 0 and above are
    // ignored.
    if (level < 0) jpeg_fail(cinfo);
}

// Like png_decode, returns 1 with job->pixels filled or 0 with nothing allocated; cinfo also lives
// in the caller's frame, so it outlasts the jump.
static int jpeg_decode(JpegJob* job, jpeg_decompress_struct* cinfo) {
    cinfo->err = jpeg_std_error(&job->error);
    job->error.error_exit = jpeg_fail;
    job->error.emit_message = jpeg_message;
    // Landing point of every jpeg_fail: the decompressor is destroyed and the pixels freed, which
    // stay null until the allocation below.
    if (setjmp(job->jump)) {
        jpeg_destroy_decompress(cinfo);
        free(job->pixels);
        job->pixels = nullptr;
        return 0;
    }
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, job->data, (unsigned long)job->size);
    jpeg_read_header(cinfo, TRUE);
    // Checked before decompression starts and before the pixel block is allocated, so an oversized
    // header costs nothing.
    if (!size_acceptable(cinfo->image_width, cinfo->image_height)) {
        fail_on_size(cinfo->image_width, cinfo->image_height);
        jpeg_fail((j_common_ptr)cinfo);
    }
    // Only these three source colour spaces are converted to BGRX; any other, CMYK for example, is
    // refused with its own reason.
    if (cinfo->jpeg_color_space != JCS_GRAYSCALE && cinfo->jpeg_color_space != JCS_YCbCr &&
        cinfo->jpeg_color_space != JCS_RGB) {
        fail_because("a JPEG in a colour space other than grey, YCbCr or RGB");
        jpeg_fail((j_common_ptr)cinfo);
    }
    cinfo->out_color_space = JCS_EXT_BGRX;  // libjpeg-turbo writes X = 255
    jpeg_start_decompress(cinfo);
    // The pixel block below is sized at 4 bytes a pixel, so any other component count is refused.
    if (cinfo->output_components != 4) jpeg_fail((j_common_ptr)cinfo);

    uint32_t w = cinfo->output_width, h = cinfo->output_height;
    job->width = w;
    job->height = h;
    job->pixels = (uint8_t*)malloc((size_t)w * h * 4);
    if (!job->pixels) {
        fail_because("out of memory for %u x %u pixels", w, h);
        jpeg_fail((j_common_ptr)cinfo);
    }
    // Each scanline is read straight into its place in the pixel block; output_scanline rises by
    // one per line read, so the loop ends at h.
    while (cinfo->output_scanline < h) {
        JSAMPROW row = job->pixels + (size_t)cinfo->output_scanline * w * 4;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) jpeg_fail((j_common_ptr)cinfo);
    }
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return 1;
}

// ------------------------------------------------------------------ decode

int image_decode(const void* data, size_t size, DecodedImage* out) {
    static const uint8_t png_magic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    *out = DecodedImage{};
    // Emptying the reason first lets png_fail and jpeg_fail tell whether a more specific reason
    // was already set during this call.
    failure[0] = '\0';
    if (!data || size == 0) {
        fail_because("the file is empty");
        return 0;
    }
    const uint8_t* bytes = (const uint8_t*)data;

    // The format comes from the leading bytes, not from any name, and the PNG test needs all eight
    // bytes present.
    if (size >= 8 && memcmp(bytes, png_magic, 8) == 0) {
        // The size is refused from the header itself, before libpng is asked.
        if (size >= 24 && memcmp(bytes + 12, "IHDR", 4) == 0) {
            // Header fields are big-endian; reading them here refuses an oversized picture before
            // libpng allocates anything. When IHDR does not sit at offset 12 this check is skipped
            // and png_decode checks the size itself.
            uint32_t w = (uint32_t)bytes[16] << 24 | bytes[17] << 16 | bytes[18] << 8 | bytes[19];
            uint32_t h = (uint32_t)bytes[20] << 24 | bytes[21] << 16 | bytes[22] << 8 | bytes[23];
            if (!size_acceptable(w, h)) {
                fail_on_size(w, h);
                return 0;
            }
        }
        // Value-initialised, so rows and pixels start null, which the failure path in png_decode
        // relies on.
        PngJob job{};
        job.data = bytes;
        job.size = size;
        if (!png_decode(&job)) return 0;
        *out = DecodedImage{job.width, job.height, job.has_alpha, job.pixels};
        return 1;
    }
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        // Both job and cinfo live in this frame so they stay valid across the longjmp inside
        // jpeg_decode.
        JpegJob job{};
        jpeg_decompress_struct cinfo{};
        job.data = bytes;
        job.size = size;
        if (!jpeg_decode(&job, &cinfo)) return 0;
        *out = DecodedImage{job.width, job.height, 0, job.pixels};
        return 1;
    }
    fail_because("not a PNG or JPEG picture");
    return 0;
}

// ------------------------------------------------------------------ resampling

// One axis of the tent filter: for each output index the first source index
// and its weights (summing to 1).
struct Taps {
    // For each output index, the source index of its first stored weight; it may fall outside the
    // source and is clamped when read.
    int* first;
    // How many weights each output index uses, at most max_taps.
    int* count;
    // dst rows of max_taps floats; row i holds output i's normalised weights.
    float* weights;
    int max_taps;
};

// When shrinking, the tent widens to one output pixel's span in source pixels, so every source
// pixel contributes; when enlarging the radius stays 1, which gives linear interpolation. On a
// failed allocation it returns false and leaves what was made in t for taps_free.
static bool taps_build(Taps* t, uint32_t src, uint32_t dst) {
    double scale = (double)src / dst;
    double radius = scale > 1 ? scale : 1;  // half-width of the tent in source pixels
    // hi - lo is at most 2 * radius + 2 after floor and ceil, so no output needs more than this
    // many taps.
    t->max_taps = (int)(2 * radius) + 3;
    t->first = (int*)malloc(sizeof(int) * dst);
    t->count = (int*)malloc(sizeof(int) * dst);
    t->weights = (float*)malloc(sizeof(float) * dst * t->max_taps);
    if (!t->first || !t->count || !t->weights) return false;
    for (uint32_t i = 0; i < dst; i++) {
        // Maps output pixel centres onto source coordinates; with scale 2, output 0 lands at
        // source 0.5, between source pixels 0 and 1.
        double centre = (i + 0.5) * scale - 0.5;  // pixel centres line up at both sizes
        int lo = (int)floor(centre - radius), hi = (int)ceil(centre + radius);
        float* w = t->weights + (size_t)i * t->max_taps;
        double sum = 0;
        int n = 0;
        t->first[i] = lo;
        for (int s = lo; s <= hi && n < t->max_taps; s++) {
            // Example: source 4, output 2, radius 2; output 0 has lo -2 and hi 3, sources -2 and 3
            // weigh -0.25 and are skipped, -1 and 2 weigh 0.25, 0 and 1 weigh 0.75, so first
            // becomes -1 and the normalised weights are 0.125, 0.375, 0.375, 0.125.
            double weight = 1 - fabs(s - centre) / radius;
            if (weight <= 0) {
                // Leading zero weights move first forward so it names the first stored weight;
                // trailing ones are simply not stored.
                if (n == 0) t->first[i] = s + 1;
                continue;
            }
            w[n++] = (float)weight;
            sum += weight;
        }
        // Normalising keeps a flat colour flat; sum is positive because the source index nearest
        // the centre is at most 0.5 away and weighs at least 0.5.
        for (int k = 0; k < n; k++) w[k] = (float)(w[k] / sum);
        t->count[i] = n;
    }
    return true;
}

// free does nothing with null, so a zeroed or partly built Taps can be passed here.
static void taps_free(Taps* t) {
    free(t->first);
    free(t->count);
    free(t->weights);
}

static inline int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Separable filtering: each source row is filtered across into mid, giving dst_w x src_h floats,
// then each column of mid down into dst with rounding and clamping. Taps outside the source repeat
// the border pixel. Returns a new block for the caller to free, or null when any allocation fails.
uint8_t* image_resample(const uint8_t* src, uint32_t src_w, uint32_t src_h, uint32_t dst_w, uint32_t dst_h) {
    Taps tx{}, ty{};
    float* mid = nullptr;  // dst_w x src_h, 4 floats a pixel
    uint8_t* dst = (uint8_t*)malloc((size_t)dst_w * dst_h * 4);
    // Short-circuiting means no taps are built if dst failed; tx and ty start zeroed, so the
    // cleanup below works whichever step stopped.
    bool ok = dst && taps_build(&tx, src_w, dst_w) && taps_build(&ty, src_h, dst_h);
    if (ok) ok = (mid = (float*)malloc(sizeof(float) * 4 * (size_t)dst_w * src_h)) != nullptr;
    if (!ok) {
        free(dst);
        taps_free(&tx);
        taps_free(&ty);
        return nullptr;
    }

    for (uint32_t y = 0; y < src_h; y++) {
        const uint8_t* row = src + (size_t)y * src_w * 4;
        for (uint32_t x = 0; x < dst_w; x++) {
            float acc[4] = {0, 0, 0, 0};
            const float* w = tx.weights + (size_t)x * tx.max_taps;
            for (int k = 0; k < tx.count[x]; k++) {
                const uint8_t* p = row + 4 * clampi(tx.first[x] + k, 0, (int)src_w - 1);
                for (int c = 0; c < 4; c++) acc[c] += w[k] * p[c];
            }
            // Kept as floats so the second pass adds unrounded values.
            memcpy(mid + 4 * ((size_t)y * dst_w + x), acc, sizeof acc);
        }
    }
    for (uint32_t y = 0; y < dst_h; y++) {
        const float* w = ty.weights + (size_t)y * ty.max_taps;
        for (uint32_t x = 0; x < dst_w; x++) {
            float acc[4] = {0, 0, 0, 0};
            for (int k = 0; k < ty.count[y]; k++) {
                const float* p = mid + 4 * ((size_t)clampi(ty.first[y] + k, 0, (int)src_h - 1) * dst_w + x);
                for (int c = 0; c < 4; c++) acc[c] += w[k] * p[c];
            }
            uint8_t* o = dst + 4 * ((size_t)y * dst_w + x);
            for (int c = 0; c < 4; c++) {
                // Adding 0.5 before the truncating cast rounds to nearest, so 127.6 becomes 128;
                // the clamp keeps the result within 0..255.
                float v = acc[c] + 0.5f;
                o[c] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    free(mid);
    taps_free(&tx);
    taps_free(&ty);
    return dst;
}

// ------------------------------------------------------------------ mip chain

uint32_t image_full_levels(uint32_t w, uint32_t h) {
    // Counts halvings until both sides reach 1, each side stopping at 1; 640 x 480 gives 10
    // levels, since 640 takes ten sizes to reach 1 and 480 only nine.
    uint32_t levels = 1;
    while (w > 1 || h > 1) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        levels++;
    }
    return levels;
}

// Source range [first, end) behind output index i of a halved axis.
static inline void half_span(uint32_t i, uint32_t n, uint32_t out_n, uint32_t* first, uint32_t* end) {
    // A side of 1 stays 1 and maps to its only pixel; otherwise output i covers sources 2i and
    // 2i+1, and the last output also takes an odd leftover, so n 5 gives spans [0,2) and [2,5).
    if (n == 1) {
        *first = 0;
        *end = 1;
        return;
    }
    *first = 2 * i;
    *end = i == out_n - 1 ? n : 2 * i + 2;
}

// Each output pixel is the per-channel rounded mean of its 2 x 2 block, widened to 3 at an odd
// right or bottom edge; dst must hold the halved size.
void image_half(const uint8_t* src, uint32_t w, uint32_t h, uint8_t* dst) {
    uint32_t ow = w > 1 ? w / 2 : 1, oh = h > 1 ? h / 2 : 1;
    for (uint32_t y = 0; y < oh; y++) {
        uint32_t y0, y1;
        half_span(y, h, oh, &y0, &y1);
        for (uint32_t x = 0; x < ow; x++) {
            uint32_t x0, x1;
            half_span(x, w, ow, &x0, &x1);
            uint32_t sum[4] = {0, 0, 0, 0};
            for (uint32_t sy = y0; sy < y1; sy++)
                for (uint32_t sx = x0; sx < x1; sx++)
                    for (int c = 0; c < 4; c++) sum[c] += src[4 * ((size_t)sy * w + sx) + c];
            // n runs from 1 to 9, and adding n / 2 rounds the mean to nearest, so a sum of 5 over
            // 2 pixels gives 3.
            uint32_t n = (y1 - y0) * (x1 - x0);
            for (int c = 0; c < 4; c++) dst[4 * ((size_t)y * ow + x) + c] = (uint8_t)((sum[c] + n / 2) / n);
        }
    }
}

// ------------------------------------------------------------------ textures

// Pixels equal to the key (compared as A, R, G, B) become transparent black.
static void apply_colour_key(DecodedImage* image, D3DCOLOR key) {
    // Decoded pixels sit in memory as B, G, R, A, the same order as the key's A8R8G8B8 value read
    // low byte first, so one memcmp compares all four.
    uint8_t k[4] = {(uint8_t)key, (uint8_t)(key >> 8), (uint8_t)(key >> 16), (uint8_t)(key >> 24)};
    size_t n = (size_t)image->width * image->height;
    for (size_t i = 0; i < n; i++)
        if (memcmp(image->pixels + 4 * i, k, 4) == 0) memset(image->pixels + 4 * i, 0, 4);
    // Marks alpha present so that a default format chosen later keeps the cleared pixels
    // transparent.
    image->has_alpha = 1;
}

// Uses the same halving as image_full_levels; 4 x 2 with 3 levels is 8 + 2 + 1 pixels, 44 bytes.
static size_t chain_bytes(uint32_t w, uint32_t h, uint32_t levels) {
    size_t bytes = 0;
    for (uint32_t l = 0; l < levels; l++) {
        bytes += (size_t)w * h * 4;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return bytes;
}

// Frees the chain and resets the record, so it reads as empty afterwards; a null record is
// ignored.
void texture_image_free(TextureImage* image) {
    if (!image) return;
    free(image->pixels);
    *image = TextureImage{};
}

// Decodes, keys, resizes and builds the whole mip chain in one block, each level straight after
// the one before; out owns the block until texture_image_free. A width or height of 0 or
// D3DX_DEFAULT takes the image's own, and mip_levels of 0, D3DX_DEFAULT or more than a full chain
// gives a full chain.
HRESULT texture_image_prepare(const void* data, size_t size, UINT width, UINT height, UINT mip_levels, D3DFORMAT format,
                              D3DCOLOR color_key, TextureImage* out) {
    *out = TextureImage{};
    DecodedImage image;
    // Any decoding failure becomes D3DXERR_INVALIDDATA, while the reason stays in image_failure.
    if (!data || size == 0 || !image_decode(data, size, &image)) return D3DXERR_INVALIDDATA;
    // A key of zero turns keying off.
    if (color_key != 0) apply_colour_key(&image, color_key);

    if (width == 0 || width == D3DX_DEFAULT) width = image.width;
    if (height == 0 || height == D3DX_DEFAULT) height = image.height;
    // A requested size must meet the same limits as a decoded one.
    if (!size_acceptable(width, height)) {
        fail_on_size(width, height);
        image_free(&image);
        return D3DERR_INVALIDCALL;
    }
    // An unknown or default format picks A8R8G8B8 for images with alpha and X8R8G8B8 otherwise;
    // only these two are made, both laid out as the decoded B, G, R, A bytes.
    if (format == D3DFMT_UNKNOWN || format == (D3DFORMAT)D3DX_DEFAULT)
        format = image.has_alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) {
        image_free(&image);
        return D3DERR_INVALIDCALL;
    }
    UINT full = image_full_levels(width, height);
    UINT levels = (mip_levels == 0 || mip_levels == D3DX_DEFAULT || mip_levels > full) ? full : mip_levels;

    // Without a size change the decoded block itself becomes level 0, so image is not freed on
    // that path; its pixels move into chain.
    uint8_t* level0 = image.pixels;
    if (width != image.width || height != image.height) {
        level0 = image_resample(image.pixels, image.width, image.height, width, height);
        image_free(&image);
        if (!level0) return E_OUTOFMEMORY;
    }
    // The smaller levels go on behind level 0 in the same block.
    uint8_t* chain = (uint8_t*)realloc(level0, chain_bytes(width, height, levels));
    // A failed realloc leaves level0 allocated, so it is freed here.
    if (!chain) {
        free(level0);
        return E_OUTOFMEMORY;
    }
    // Only level 0 is set here; image_half turns averages of 255s into 255, so the smaller levels
    // carry it too.
    if (format == D3DFMT_X8R8G8B8)  // the unused byte is written as 255
        for (size_t i = 3; i < (size_t)width * height * 4; i += 4) chain[i] = 0xFF;
    uint8_t* level = chain;
    uint32_t w = width, h = height;
    // Each level is halved from the one before; 5 x 3 with 3 levels puts 2 x 1 at byte 60 and 1 x
    // 1 at byte 68.
    for (UINT l = 1; l < levels; l++) {
        uint8_t* next = level + (size_t)w * h * 4;
        image_half(level, w, h, next);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        level = next;
    }
    *out = TextureImage{width, height, levels, format, chain};
    return D3D_OK;
}

// Copies each level of a prepared chain into a new texture row by row, following the lock's pitch,
// and steps through the chain with the same halving that built it. On a lock or unlock failure the
// texture is released and *texture stays null; the caller still owns image.
HRESULT texture_image_create(IDirect3DDevice9* device, const TextureImage& image, DWORD usage, D3DPOOL pool,
                             IDirect3DTexture9** texture) {
    *texture = nullptr;
    if (!device || !image.pixels) return D3DERR_INVALIDCALL;
    IDirect3DTexture9* t = nullptr;
    HRESULT hr = device->CreateTexture(image.width, image.height, image.levels, usage, image.format, pool, &t, nullptr);
    // A success that returns no texture counts as E_FAIL.
    if (FAILED(hr) || !t) return FAILED(hr) ? hr : E_FAIL;
    const uint8_t* level = image.pixels;
    uint32_t w = image.width, h = image.height;
    for (UINT l = 0; SUCCEEDED(hr) && l < image.levels; l++) {
        D3DLOCKED_RECT locked;
        hr = t->LockRect(l, &locked, nullptr, 0);
        if (FAILED(hr)) break;
        // Pitch may exceed w * 4 but must not fall short of it, since each row copies w * 4 bytes;
        // the level is unlocked before stopping.
        if (!locked.pBits || locked.Pitch < (INT)(w * 4)) {
            t->UnlockRect(l);
            hr = E_FAIL;
            break;
        }
        for (uint32_t y = 0; y < h; y++)
            memcpy((uint8_t*)locked.pBits + (size_t)y * (size_t)locked.Pitch, level + (size_t)y * w * 4, (size_t)w * 4);
        // The unlock result feeds the loop condition, so a failed unlock also stops the copy and
        // releases the texture.
        hr = t->UnlockRect(l);
        level += (size_t)w * h * 4;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    if (FAILED(hr)) {
        t->Release();
        return hr;
    }
    *texture = t;
    return D3D_OK;
}

// The filter arguments choose nothing: a size change always uses the tent
// filter of image_resample and mip levels the 2 x 2 box. The image
// information record is not supported (there is no such type here), so a
// caller asking for it is refused rather than left with garbage; the palette
// only concerns palette formats, which are not made.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mip_levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            DWORD, DWORD, D3DCOLOR color_key, void* source_info, void*,
                                            IDirect3DTexture9** texture) {
    // *texture is cleared first so every later failure leaves it null.
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // Arguments are checked before any decoding, so a refused call does no work.
    if (!device || !data || size == 0 || source_info) return D3DERR_INVALIDCALL;
    TextureImage image;
    // The chain is freed whether or not texture creation worked, since texture_image_create copies
    // it into the texture.
    HRESULT hr = texture_image_prepare(data, size, width, height, mip_levels, format, color_key, &image);
    if (FAILED(hr)) return hr;
    hr = texture_image_create(device, image, usage, pool, texture);
    texture_image_free(&image);
    return hr;
}

HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                          IDirect3DTexture9** texture) {
    // Asks for the image's own size, a full chain, a format from the image's alpha, no key and the
    // managed pool.
    return D3DXCreateTextureFromFileInMemoryEx(device, data, size, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                               nullptr, texture);
}
