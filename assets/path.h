// Asset names relative to the file that names them: objects are named by
// their scene's folder, materials by their object's, textures by their
// material's.
#pragma once

#include <cstddef>

// Room for one composed asset name, terminator included.
constexpr size_t PATH_NAME_SIZE = 256;

// The folder part of an asset name, up to and including the last '/' or
// '\' ("" when there is none), as a new malloc'd string the caller frees.
// Null only when memory runs out.
char* path_dir(const char* name);

// The folder of `base` followed directly by `relative`, into `out`
// (PATH_NAME_SIZE bytes). False when it does not fit: a cut-off name would
// ask the store for some other file.
bool path_beside(char* out, const char* base, const char* relative);
