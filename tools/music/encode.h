// Ogg Vorbis encoding of the finished master.
#pragma once

#include <string>

#include "tools/music/effects.h"

// Encodes buf (44100 Hz stereo, samples in [-1, 1]) at the given VBR quality
// and writes it to path. The file appears whole or not at all: it is written
// beside path and renamed into place. Returns 1 on success, 0 on failure
// with a message in *error.
int encode_ogg(const StereoBuffer& buf, float quality, const std::string& path, std::string* error);
