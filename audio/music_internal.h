// For tests only: the decoder's read call, replaceable so a decoder that
// keeps failing can be staged.
#pragma once

#include <vorbis/vorbisfile.h>

typedef long (*MusicReadFn)(OggVorbis_File* decoder, char* buffer, int length, int bigendianp, int word, int sgned,
                            int* section);

// nullptr restores vorbisfile's ov_read.
void music_set_read_fn(MusicReadFn read);
