/*
 * Turns a finished stereo buffer into an Ogg Vorbis file through libvorbis and libogg. encode_ogg
 * sets up the encoder and writes the three header packets on their own pages. It then feeds the
 * audio in chunks and drains every finished block into packets and pages through write_page.
 * Writer carries the file and a flag that turns false at the first failed write, so later pages
 * are skipped and the failure is reported after closing.
 */
#include "tools/music/encode.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/music/dsp.h"

namespace {

// A fixed stream serial number: libogg would otherwise take whatever the
// caller passes, and a random one would make every build's file differ.
constexpr int SERIAL = 0x7A756231;

struct Writer {
    FILE* f;
    bool ok;
};

void write_page(Writer& w, const ogg_page& page) {
    if (!w.ok) return;
    if (fwrite(page.header, 1, (size_t)page.header_len, w.f) != (size_t)page.header_len ||
        fwrite(page.body, 1, (size_t)page.body_len, w.f) != (size_t)page.body_len)
        w.ok = false;
}

}  // namespace

// error must point to a string, because every failure path writes to it. Nothing reaches path
// unless all writes and the close succeed.
int encode_ogg(const StereoBuffer& buf, float quality, const std::string& path, std::string* error) {
    std::string tmp = path + ".part";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        *error = "cannot write " + tmp + ": " + std::strerror(errno);
        return 0;
    }
    Writer w{f, true};

    vorbis_info vi;
    vorbis_comment vc;
    vorbis_dsp_state vd;
    vorbis_block vb;
    ogg_stream_state os;
    ogg_page og;
    ogg_packet op;

    vorbis_info_init(&vi);
    // On refusal only vi has been set up, so only vi is cleared before the partial file is
    // removed.
    if (vorbis_encode_init_vbr(&vi, 2, RATE, quality) != 0) {
        vorbis_info_clear(&vi);
        std::fclose(f);
        std::remove(tmp.c_str());
        *error = "the Vorbis encoder refused the settings";
        return 0;
    }
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "TITLE", "trevalon");
    vorbis_comment_add_tag(&vc, "ARTIST", "zub");
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_init(&os, SERIAL);

    ogg_packet header, header_comm, header_code;
    vorbis_analysis_headerout(&vd, &vc, &header, &header_comm, &header_code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &header_comm);
    ogg_stream_packetin(&os, &header_code);
    // The headers must end on their own page before any audio.
    while (ogg_stream_flush(&os, &og) != 0) write_page(w, og);

    const long CHUNK = 1024;
    long frames = (long)buf.l.size();
    long pos = 0;
    bool eos = false;
    while (!eos) {
        // At most 1024 frames go in per pass. Once pos reaches frames, n is 0 and the end of input
        // is signalled; an empty buffer goes straight there.
        long n = std::min(CHUNK, frames - pos);
        if (n > 0) {
            float** in = vorbis_analysis_buffer(&vd, (int)n);
            // libvorbis takes planar channels, so each channel's run is copied into its own array.
            std::memcpy(in[0], &buf.l[(size_t)pos], (size_t)n * sizeof(float));
            std::memcpy(in[1], &buf.r[(size_t)pos], (size_t)n * sizeof(float));
            vorbis_analysis_wrote(&vd, (int)n);
            pos += n;
        } else {
            vorbis_analysis_wrote(&vd, 0);  // end of stream
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (!eos && ogg_stream_pageout(&os, &og) != 0) {
                    write_page(w, og);
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
        // If no end-of-stream page has appeared, what remains is flushed and the loop ends anyway.
        if (n <= 0 && !eos) {
            // Everything has been handed over; flush whatever is left.
            while (ogg_stream_flush(&os, &og) != 0) {
                write_page(w, og);
                if (ogg_page_eos(&og)) eos = true;
            }
            eos = true;
        }
    }

    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);

    // The result of fclose is checked too, since buffered data may fail only when it is flushed at
    // close.
    bool closed = std::fclose(f) == 0;
    if (!w.ok || !closed) {
        std::remove(tmp.c_str());
        *error = "write to " + tmp + " failed";
        return 0;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        *error = "cannot rename " + tmp + " to " + path + ": " + std::strerror(errno);
        return 0;
    }
    return 1;
}
