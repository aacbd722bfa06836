// PNG and JPEG files. libpng's simplified API keeps error handling free of
// longjmp on our side; libjpeg's error manager needs one, kept local to each
// call so a failure only unwinds its own codec object.
#include "tools/texlib/texlib.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

// Each pixel's first `channels` floats are read from its 4-float slot, so 3 channels drops alpha.
// Values are clamped, scaled and rounded half up: 0.5 gives 127.5 + 0.5 = 128, and -0.2 gives 0.
void tl_to_bytes(const TlImage& img, int channels, std::vector<uint8_t>& out) {
    // The size is computed in size_t before multiplying so large images do not overflow int.
    // Resizing also means any earlier contents of out are overwritten.
    out.resize(static_cast<size_t>(img.w) * img.h * channels);
    size_t n = static_cast<size_t>(img.w) * img.h;
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] = static_cast<uint8_t>(tl_clamp01(img.px[i * 4 + c]) * 255.0f + 0.5f);
}

int tl_write_file(const char* path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    // An empty buffer skips fwrite. It still creates or truncates the file and counts as success.
    size_t n = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
    int ok = (n == bytes.size());
    // A failing fclose also fails the write, since buffered bytes may only reach the disk on
    // close.
    if (std::fclose(f) != 0) ok = 0;
    return ok;
}

int tl_write_png(const char* path, const TlImage& img, int channels) {
    // Only 3 or 4 channels map to PNG_FORMAT_RGB or PNG_FORMAT_RGBA, and tl_to_bytes can only take
    // up to 4 from each pixel.
    if (img.w <= 0 || img.h <= 0 || (channels != 3 && channels != 4)) return 0;
    std::vector<uint8_t> bytes;
    tl_to_bytes(img, channels, bytes);
    png_image pi;
    // The simplified API expects every field other than version, size and format to start zeroed.
    std::memset(&pi, 0, sizeof pi);
    pi.version = PNG_IMAGE_VERSION;
    pi.width = static_cast<png_uint_32>(img.w);
    pi.height = static_cast<png_uint_32>(img.h);
    pi.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // Encode to memory first so a failing disk never leaves half a file that
    // looks complete to the next build step.
    png_alloc_size_t size = 0;
    // With a null buffer, this first call only stores the needed byte count in size. Stride 0
    // means packed rows of w * channels bytes.
    if (!png_image_write_to_memory(&pi, nullptr, &size, 0, bytes.data(), 0, nullptr)) {
        png_image_free(&pi);
        return 0;
    }
    std::vector<uint8_t> out(size);
    // The second call encodes into out and rewrites size with the bytes actually used, which the
    // resize below keeps.
    if (!png_image_write_to_memory(&pi, out.data(), &size, 0, bytes.data(), 0, nullptr)) {
        png_image_free(&pi);
        return 0;
    }
    out.resize(size);
    // The file is opened only once encoding has succeeded.
    return tl_write_file(path, out);
}

int tl_read_png(const char* path, TlImage& out) {
    png_image pi;
    std::memset(&pi, 0, sizeof pi);
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&pi, path)) return 0;
    // Format is set after the header is read, so libpng converts any PNG to 8-bit RGBA and each
    // pixel maps onto one 4-float slot.
    pi.format = PNG_FORMAT_RGBA;
    // PNG_IMAGE_SIZE depends on pi.format, so it must come after the format is set.
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(pi));
    if (!png_image_finish_read(&pi, nullptr, bytes.data(), 0, nullptr)) {
        png_image_free(&pi);
        return 0;
    }
    // The fill colour is irrelevant: bytes holds w * h * 4 values and the loop overwrites every
    // float.
    out = tl_image(static_cast<int>(pi.width), static_cast<int>(pi.height), TlColor{});
    for (size_t i = 0; i < bytes.size(); ++i) out.px[i] = bytes[i] / 255.0f;
    return 1;
}

namespace {
// mgr must stay the first member, because jpeg_fail casts the jpeg_error_mgr pointer libjpeg
// passes back in cinfo->err to JpegError.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};
}  // namespace

// libjpeg's error_exit must not return, so this jumps back to the setjmp in whichever function
// owns the failing codec object.
static void jpeg_fail(j_common_ptr cinfo) {
    JpegError* err = reinterpret_cast<JpegError*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

// This replaces emit_message, so libjpeg warnings and trace messages are dropped; only the decoder
// installs it.
static void jpeg_quiet(j_common_ptr, int) {}

int tl_encode_jpeg(const TlImage& img, int quality, std::vector<uint8_t>& out) {
    if (img.w <= 0 || img.h <= 0) return 0;
    std::vector<uint8_t> rgb;
    tl_to_bytes(img, 3, rgb);
    jpeg_compress_struct cinfo;
    JpegError jerr;
    unsigned char* mem = nullptr;
    unsigned long mem_size = 0;
    // The error manager is set before jpeg_create_compress because creation itself can raise an
    // error.
    cinfo.err = jpeg_std_error(&jerr.mgr);
    jerr.mgr.error_exit = jpeg_fail;
    // setjmp returns nonzero only when jpeg_fail jumps here. mem starts null, so freeing it is
    // harmless if the failure came before jpeg_mem_dest allocated anything.
    if (setjmp(jerr.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(mem);
        return 0;
    }
    jpeg_create_compress(&cinfo);
    // libjpeg allocates and grows mem itself; mem and mem_size describe the finished data once
    // jpeg_finish_compress returns.
    jpeg_mem_dest(&cinfo, &mem, &mem_size);
    cinfo.image_width = static_cast<JDIMENSION>(img.w);
    cinfo.image_height = static_cast<JDIMENSION>(img.h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so the fields above must be set first. Quality comes
    // after because the defaults reset the quantization tables, and TRUE limits them to baseline
    // values.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Full-resolution chroma: cyan-on-black detail and thin amber lines smear
    // badly under 4:2:0.
    for (int i = 0; i < cinfo.num_components; ++i) {
        // jpeg_set_defaults gives luma 2x2 sampling; setting every component to 1x1 makes chroma
        // full resolution.
        cinfo.comp_info[i].h_samp_factor = 1;
        cinfo.comp_info[i].v_samp_factor = 1;
    }
    // Optimised Huffman tables make a smaller file with identical pixels, at the cost of an extra
    // pass.
    cinfo.optimize_coding = TRUE;
    // The integer DCT gives the same bytes on every machine.
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows are w * 3 packed bytes from tl_to_bytes with 3 channels, and next_scanline advances
        // by one per write.
        JSAMPROW row = &rgb[static_cast<size_t>(cinfo.next_scanline) * img.w * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The buffer is copied out and then freed, so out owns its own data.
    out.assign(mem, mem + mem_size);
    std::free(mem);
    return 1;
}

int tl_write_jpeg(const char* path, const TlImage& img, int quality) {
    std::vector<uint8_t> bytes;
    if (!tl_encode_jpeg(img, quality, bytes)) return 0;
    return tl_write_file(path, bytes);
}

int tl_decode_jpeg(const uint8_t* data, size_t size, TlImage& out) {
    // Null or empty input is rejected before libjpeg sees it.
    if (!data || size == 0) return 0;
    jpeg_decompress_struct cinfo;
    JpegError jerr;
    std::vector<uint8_t> rgb;
    cinfo.err = jpeg_std_error(&jerr.mgr);
    jerr.mgr.error_exit = jpeg_fail;
    jerr.mgr.emit_message = jpeg_quiet;
    if (setjmp(jerr.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // The colour space is chosen between the header and start_decompress. RGB makes grayscale and
    // YCbCr files decode to 3 components, matching the w * 3 row stride.
    cinfo.out_color_space = JCS_RGB;
    // This matches the encoder's integer DCT so decodes are reproducible across machines.
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
    rgb.resize(static_cast<size_t>(w) * h * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &rgb[static_cast<size_t>(cinfo.output_scanline) * w * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // Alpha is filled as 1 because JPEG has none; the loop writes only r, g and b.
    out = tl_image(w, h, TlColor{0, 0, 0, 1});
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
        for (int c = 0; c < 3; ++c) out.px[i * 4 + c] = rgb[i * 3 + c] / 255.0f;
    return 1;
}
