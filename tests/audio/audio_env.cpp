#include "tests/audio/audio_env.h"

#include <string>

#include "assets/asset.h"
#include "audio/music.h"
#include "audio/music_internal.h"
#include "audio/sound_stream.h"
#include "platform/dsound.h"
#include "tests/audio/ogg_fixture.h"

const AudioFixtures& audio_fixtures() {
    static AudioFixtures* made = [] {
        auto* f = new AudioFixtures;
        std::string root = fixture_make_root();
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
        put("truncated.ogg", std::vector<uint8_t>(valid.begin(), valid.begin() + 100));
        const char text[] = "this is not an Ogg Vorbis stream, only some words in a file";
        put("text.ogg", std::vector<uint8_t>(text, text + sizeof text));
        put("empty.ogg", {});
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
