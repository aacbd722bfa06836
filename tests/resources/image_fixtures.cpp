/*
 * Makes PNG and JPEG files in memory with libpng and libjpeg. png_make packs the caller's samples
 * into rows at the requested bit depth and streams libpng's output through a callback into a
 * Bytes. jpeg_make compresses scanlines into a libjpeg memory buffer and then copies that buffer
 * out. The pattern helpers build gradients for those two makers. The size setters patch the header
 * of an existing file, so a decoder meets a well-formed header that declares another size;
 * write_file stores a result on disk.
 */
#include "tests/resources/image_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

// libpng's write callback appends each block of output to the Bytes registered as the I/O pointer.
static void png_append(png_structp png, png_bytep data, png_size_t length) {
    Bytes* out = (Bytes*)png_get_io_ptr(png);
    out->insert(out->end(), data, data + length);
}

// Output goes to memory, so there is nothing to flush.
static void png_no_flush(png_structp) {}

Bytes png_make(uint32_t w, uint32_t h, int colour_type, int depth, bool interlaced,
               const std::vector<uint16_t>& samples, const PngPalette* palette, const std::vector<uint16_t>& trns_key) {
    // Palette images, like unknown types, count one channel, the index.
    int channels = colour_type == PNG_COLOR_TYPE_GRAY         ? 1
                   : colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                   : colour_type == PNG_COLOR_TYPE_RGB        ? 3
                   : colour_type == PNG_COLOR_TYPE_RGBA       ? 4
                                                              : 1;
    // Rows are rounded up to whole bytes. For example, 11 one-bit grey pixels take 11 bits and so
    // 2 bytes.
    size_t row_bytes = ((size_t)w * channels * depth + 7) / 8;
    std::vector<uint8_t> raw(row_bytes * h, 0);
    for (uint32_t y = 0; y < h; y++) {
        uint8_t* row = raw.data() + y * row_bytes;
        for (uint32_t i = 0; i < w * (uint32_t)channels; i++) {
            uint16_t v = samples[(size_t)y * w * channels + i];
            if (depth == 16) {
                row[2 * i] = (uint8_t)(v >> 8);
                row[2 * i + 1] = (uint8_t)v;
            } else if (depth == 8) {
                row[i] = (uint8_t)v;
            } else {
                size_t bit = (size_t)i * depth;
                // Sub-byte samples are packed from the high bits down, into a buffer already
                // zeroed so OR can build each byte. At depth 2, sample 1 starts at bit 2 and is
                // shifted by 8 - 2 - 2 = 4.
                row[bit / 8] |= (uint8_t)(v << (8 - depth - bit % 8));
            }
        }
    }

    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, png_append, png_no_flush);
    png_set_IHDR(png, info, w, h, depth, colour_type, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    if (palette) {
        // rgb is read in triples, and a trailing partial triple is ignored.
        for (size_t i = 0; i + 2 < palette->rgb.size(); i += 3)
            colours.push_back(png_color{palette->rgb[i], palette->rgb[i + 1], palette->rgb[i + 2]});
        png_set_PLTE(png, info, colours.data(), (int)colours.size());
        if (!palette->alpha.empty())
            png_set_tRNS(png, info, palette->alpha.data(), (int)palette->alpha.size(), nullptr);
    }
    if (!trns_key.empty()) {
        png_color_16 key{};
        // One key value sets the grey key; otherwise the first three values set red, green and
        // blue.
        if (trns_key.size() == 1) key.gray = trns_key[0];
        else {
            key.red = trns_key[0];
            key.green = trns_key[1];
            key.blue = trns_key[2];
        }
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    std::vector<png_bytep> rows(h);
    for (uint32_t y = 0; y < h; y++) rows[y] = raw.data() + y * row_bytes;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes jpeg_make(uint32_t w, uint32_t h, const std::vector<uint8_t>& samples, bool grey, bool progressive, int quality) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = grey ? 1 : 3;
    c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    // Sampling factors of 1 on every component give 4:4:4 with no chroma subsampling.
    for (int i = 0; i < c.num_components; i++) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < h) {
        // Rows are taken from next_scanline, so samples must hold w * h * components bytes.
        JSAMPROW row = (JSAMPROW)(samples.data() + (size_t)c.next_scanline * w * c.input_components);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // The encoded bytes are copied out, and the buffer libjpeg allocated is freed.
    Bytes out(buffer, buffer + size);
    free(buffer);
    return out;
}

Bytes png_pattern(uint32_t w, uint32_t h, bool alpha) {
    int channels = alpha ? 4 : 3;
    std::vector<uint16_t> s((size_t)w * h * channels);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            uint16_t* p = &s[((size_t)y * w + x) * channels];
            // The gradient runs from 0 at the first column to 255 at the last. The w > 1 guard
            // avoids dividing by zero for one-pixel-wide images. Blue alternates 200 and 40 in
            // 16-pixel squares.
            p[0] = (uint16_t)((x * 255) / (w > 1 ? w - 1 : 1));
            p[1] = (uint16_t)((y * 255) / (h > 1 ? h - 1 : 1));
            p[2] = (uint16_t)(((x / 16 + y / 16) % 2) ? 200 : 40);
            if (alpha) p[3] = (uint16_t)((x + y) % 256);
        }
    return png_make(w, h, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, 8, false, s);
}

Bytes jpeg_pattern(uint32_t w, uint32_t h) {
    std::vector<uint8_t> s((size_t)w * h * 3);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            uint8_t* p = &s[((size_t)y * w + x) * 3];
            p[0] = (uint8_t)((x * 255) / (w > 1 ? w - 1 : 1));
            p[1] = (uint8_t)((y * 255) / (h > 1 ? h - 1 : 1));
            p[2] = (uint8_t)(((x / 16 + y / 16) % 2) ? 200 : 40);
        }
    return jpeg_make(w, h, s, false, false, 90);
}

static void put_be32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

void png_set_declared_size(Bytes& png, uint32_t w, uint32_t h) {
    // Signature (8), then IHDR: length (4), "IHDR" (4), 13 data bytes, CRC.
    put_be32(&png[16], w);
    put_be32(&png[20], h);
    // The CRC covers the 4 type bytes and 13 data bytes from offset 12, 17 bytes in all, and sits
    // right after them at 29.
    put_be32(&png[29], (uint32_t)crc32(0, &png[12], 17));
}

void jpeg_set_declared_size(Bytes& jpeg, uint16_t w, uint16_t h) {
    // Walks segments from just after the two-byte start marker. Each segment is 0xFF, a marker
    // byte and a big-endian length that counts itself. Walking stops at the first byte that is not
    // 0xFF. In an SOF0, SOF1 or SOF2 segment, height sits at i + 5 and width at i + 7, after the
    // length and precision bytes.
    for (size_t i = 2; i + 9 < jpeg.size();) {
        if (jpeg[i] != 0xFF) return;
        uint8_t marker = jpeg[i + 1];
        size_t length = (size_t)jpeg[i + 2] << 8 | jpeg[i + 3];
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            jpeg[i + 5] = (uint8_t)(h >> 8);
            jpeg[i + 6] = (uint8_t)h;
            jpeg[i + 7] = (uint8_t)(w >> 8);
            jpeg[i + 8] = (uint8_t)w;
            return;
        }
        i += 2 + length;
    }
}

bool write_file(const std::string& path, const Bytes& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    // An empty file writes nothing, and a failing fclose also counts as failure.
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}
