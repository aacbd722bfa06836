/*
 * Builds the music files the audio tests read, once per process, and keeps the decoded sample
 * bytes of the ones tests compare against. Each file is encoded with synthetic tones, written
 * under a fresh scratch root's data folder, and decoded back; the damaged variants are cut and
 * spliced from whole encoded streams using their page spans. The asset store is pointed at the
 * root only after every file exists. audio_reset shuts the sound down, then restores the real
 * backend and the default decoder read call.
 */
#include "tests/audio/audio_env.h"

#include <string>

#include "assets/asset.h"
#include "audio/music.h"
#include "audio/music_internal.h"
#include "audio/sound_stream.h"
#include "platform/dsound.h"
#include "tests/audio/ogg_fixture.h"

const AudioFixtures& audio_fixtures() {
    // The lambda runs once, on first call, as a function-local static; the fixtures are never
    // freed, so every returned reference stays valid until exit.
    static AudioFixtures* made = [] {
        auto* f = new AudioFixtures;
        std::string root = fixture_make_root();
        // Returns the decoded bytes, which are empty when the data cannot be opened as Ogg Vorbis.
        auto put = [&](const char* name, const std::vector<uint8_t>& ogg) {
            fixture_write(root, name, ogg);
            return ogg_decode_all(ogg);
        };
        f->tone3_pcm = put("tone3.ogg", ogg_encode_tones(3.0));
        f->short_pcm = put("short.ogg", ogg_encode_tones(0.5));
        f->long_pcm = put("long.ogg", ogg_encode_tones(31.0));
        put("mono22k.ogg", ogg_encode_tones(1.0, 22050, 1));
        put("mono44k.ogg", ogg_encode_tones(1.0, 44100, 1));
        put("stereo48k.ogg", ogg_encode_tones(1.0, 48000, 2));
        std::vector<uint8_t> valid = ogg_encode_tones(0.5);
        // Only the first 100 bytes of a valid stream, so the file ends partway through its data.
        put("truncated.ogg", std::vector<uint8_t>(valid.begin(), valid.begin() + 100));
        const char text[] = "this is not an Ogg Vorbis stream, only some words in a file";
        // sizeof counts the terminating NUL, so it is written too.
        put("text.ogg", std::vector<uint8_t>(text, text + sizeof text));
        put("empty.ogg", {});

        // Damaged and chained music, each made from whole streams.
        std::vector<uint8_t> a = ogg_encode_tones(10.0), b = ogg_encode_tones(6.0, 44100, 2, 0.1f, 77);
        auto pa = ogg_pages(a), pb = ogg_pages(b);
        // x is taken by value so the caller's vector is left unchanged; y is appended from byte
        // `from` on.
        auto join = [](std::vector<uint8_t> x, const std::vector<uint8_t>& y, size_t from) {
            x.insert(x.end(), y.begin() + (long)from, y.end());
            return x;
        };
        auto head = [](const std::vector<uint8_t>& x, size_t n) {
            return std::vector<uint8_t>(x.begin(), x.begin() + (long)n);
        };
        f->chained_pcm = put("chained.ogg", join(a, b, 0));
        // The second stream starts inside the first one's last page: that page overlaps the next.
        const OggPageSpan& last = pa.back();
        put("spliced.ogg", join(head(a, last.at + last.length / 2), b, 0));
        // The second stream from its middle on, spliced onto the first at a page boundary.
        put("headless_splice.ogg",
            join(head(a, pa[pa.size() - 2].at + pa[pa.size() - 2].length), b, pb[pb.size() / 2].at));
        std::vector<uint8_t> gap = a;
        const OggPageSpan& middle = pa[pa.size() / 2];
        // Removes the middle page whole, leaving every other page intact.
        gap.erase(gap.begin() + (long)middle.at, gap.begin() + (long)(middle.at + middle.length));
        put("gap.ogg", gap);
        std::vector<uint8_t> flipped = a;
        // Flips one bit inside the middle page, so the page no longer matches its stored CRC.
        flipped[middle.at + 40] ^= 0x10;
        put("flipped.ogg", flipped);
        put("cut.ogg", head(a, middle.at + 100));
        asset_set_root(root.c_str());
        return f;
    }();
    return *made;
}

void audio_reset() {
    sound_shutdown();
    dsound_use_virtual(0);
    music_set_read_fn(nullptr);
}
