/*
 * Test helpers for Ogg Vorbis data and scratch folders. ogg_encode_tones encodes a deterministic
 * pair of sine sweeps, ogg_pages splits encoded bytes into page spans for cutting, and
 * ogg_decode_all decodes bytes back to interleaved 16-bit little-endian samples through in-memory
 * callbacks. fixture_make_root creates a temporary folder with a data subfolder, which is removed
 * at exit, and fixture_write puts a file into it.
 */
#include "tests/audio/ogg_fixture.h"

#include <sys/stat.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

static void append_page(std::vector<uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// Page length is the 27-byte header plus the segment count at byte 26, plus the sum of the segment
// table that follows; e.g. segments 255, 255, 10 give 27 + 3 + 520 = 550. Scanning stops at the
// first offset lacking "OggS" or fewer than 27 bytes left; a page running past the end is still
// listed.
std::vector<OggPageSpan> ogg_pages(const std::vector<uint8_t>& ogg) {
    std::vector<OggPageSpan> pages;
    size_t at = 0;
    while (at + 27 <= ogg.size() && memcmp(&ogg[at], "OggS", 4) == 0) {
        size_t length = 27 + ogg[at + 26];
        for (size_t i = 0; i < ogg[at + 26]; i++) length += ogg[at + 27 + i];
        pages.push_back({at, length});
        at += length;
    }
    return pages;
}

std::vector<uint8_t> ogg_encode_tones(double seconds, long rate, int channels, float quality, int serial) {
    std::vector<uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // Settings the encoder rejects yield an empty vector.
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);

    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    while (ogg_stream_flush(&os, &page)) append_page(out, page);

    // Frames to encode; 0.5 s at 44100 Hz gives 22050.
    const long total = (long)std::lround(seconds * (double)rate);
    const long chunk = 4096;
    double phase[2] = {0, 0};
    int eos = 0;
    for (long done = 0; !eos;) {
        // 22050 frames go in as five chunks of 4096 and one of 1570; the next pass has n = 0 and
        // ends the input.
        long n = total - done < chunk ? total - done : chunk;
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, (int)n);
            for (long i = 0; i < n; ++i) {
                double t = (double)(done + i) / (double)rate;
                for (int c = 0; c < channels; ++c) {
                    // Left sweeps up from 220 Hz, right down from 1760 Hz.
                    double f = c == 0 ? 220.0 + 60.0 * t : 1760.0 - 40.0 * t;
                    // Accumulating phase, rather than computing f * t, keeps the wave continuous
                    // while the frequency changes.
                    phase[c] += 2.0 * M_PI * f / (double)rate;
                    buffer[c][i] = (float)(0.35 * std::sin(phase[c]));
                }
            }
            vorbis_analysis_wrote(&vd, (int)n);
            done += n;
        } else {
            // Writing zero frames marks the end of input, so the encoder emits its last packets
            // and an end-of-stream page.
            vorbis_analysis_wrote(&vd, 0);
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                // Once the end-of-stream page is out, no further pages are taken.
                while (!eos && ogg_stream_pageout(&os, &page)) {
                    append_page(out, page);
                    if (ogg_page_eos(&page)) eos = 1;
                }
            }
        }
        // If input has ended but no end-of-stream page came out, whatever is buffered is flushed
        // and the loop ends.
        if (n <= 0 && !eos) {
            while (ogg_stream_flush(&os, &page)) append_page(out, page);
            eos = 1;
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

namespace {
// A read cursor over borrowed bytes; the data must outlive every decoder using it.
struct Reader {
    const uint8_t* data;
    size_t size, pos;
};
// Copies whole items only, never past size; an item size of zero reads nothing.
size_t reader_read(void* dst, size_t item, size_t count, void* src) {
    auto* r = static_cast<Reader*>(src);
    size_t items = item ? (r->size - r->pos) / item : 0;
    if (items > count) items = count;
    if (items) memcpy(dst, r->data + r->pos, items * item);
    r->pos += items * item;
    return items;
}
// Positions outside 0..size fail; size itself, the end, is allowed.
int reader_seek(void* src, ogg_int64_t offset, int whence) {
    auto* r = static_cast<Reader*>(src);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (int64_t)r->pos : (int64_t)r->size;
    int64_t p = base + offset;
    if (p < 0 || p > (int64_t)r->size) return -1;
    r->pos = (size_t)p;
    return 0;
}
long reader_tell(void* src) { return (long)static_cast<Reader*>(src)->pos; }
}  // namespace

std::vector<uint8_t> ogg_decode_all(const std::vector<uint8_t>& ogg) {
    std::vector<uint8_t> pcm;
    Reader reader{ogg.data(), ogg.size(), 0};
    // No close callback: the decoder does not own the reader, which lives on this stack frame.
    ov_callbacks cb{reader_read, reader_seek, nullptr, reader_tell};
    OggVorbis_File vf;
    if (ov_open_callbacks(&reader, &vf, nullptr, 0, cb) < 0) return pcm;
    char buf[8192];
    int section;
    for (;;) {
        long n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section);
        // Zero ends the loop at end of data and a negative value ends it on any error, so damaged
        // input yields only what decoded before the error.
        if (n <= 0) break;
        pcm.insert(pcm.end(), buf, buf + n);
    }
    ov_clear(&vf);
    return pcm;
}

static std::vector<std::string> g_roots;

static void remove_roots() {
    std::error_code ignored;
    for (const std::string& root : g_roots) std::filesystem::remove_all(root, ignored);
}

std::string fixture_make_root() {
    char path[] = "/tmp/trevalon_audio_XXXXXX";
    if (!mkdtemp(path)) return "";
    std::string root = path;
    // atexit is registered only with the first root; it then removes every root in g_roots.
    if (g_roots.empty()) atexit(remove_roots);
    g_roots.push_back(root);
    mkdir((root + "/data").c_str(), 0755);
    return root;
}

void fixture_write(const std::string& root, const char* name, const std::vector<uint8_t>& bytes) {
    std::string path = root + "/data/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    // An unopenable path is skipped silently; empty bytes still create a zero-length file.
    if (!f) return;
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}
