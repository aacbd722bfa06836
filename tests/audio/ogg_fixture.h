// Ogg Vorbis fixtures made in code: tone sweeps encoded with libvorbisenc, a
// reference decode with vorbisfile, and a scratch data folder for the asset
// store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// `seconds` of two sweeping tones (a different one per channel, so a
// swapped, shifted or truncated stream shows). quality: vorbisenc VBR 0..1.
// serial: the stream's serial number (links of a chained file differ).
std::vector<uint8_t> ogg_encode_tones(double seconds, long rate = 44100, int channels = 2, float quality = 0.1f,
                                      int serial = 20261213);

// Where each Ogg page of a file starts, and its length.
struct OggPageSpan {
    size_t at, length;
};
std::vector<OggPageSpan> ogg_pages(const std::vector<uint8_t>& ogg);

// The whole stream decoded to 16-bit little-endian interleaved PCM.
std::vector<uint8_t> ogg_decode_all(const std::vector<uint8_t>& ogg);

// A fresh folder with a data/ folder inside, removed when the program exits;
// returns the folder.
std::string fixture_make_root();
// Writes bytes to <root>/data/<name>.
void fixture_write(const std::string& root, const char* name, const std::vector<uint8_t>& bytes);
