// Named assets held whole in memory: first the member of that name in the
// archive "data.dat", otherwise the file "data/<name>", both relative to the
// working directory (or to the folder set with asset_set_root).
#pragma once

#include <cstddef>
#include <cstdint>

struct MemFile {
    int32_t size;      // bytes in data
    uint8_t* data;     // the whole file (malloc'd, owned)
    int32_t position;  // next read; never clamped, every read checks it
};

// Where "data.dat" and "data/" are looked up; default "" = the working directory.
void asset_set_root(const char* folder);

// A fresh copy of the asset (position 0), or null when it is in neither
// source or memory runs out. Nothing is printed. In the folder, '\' counts as
// '/', and names that would lead outside "data/" (absolute, or climbing
// above it with "..") are not looked up.
MemFile* asset_open(const char* name);
// fread-shaped: whole items only; an item that does not fit is not copied
// and does not move the position.
size_t asset_read(void* destination, size_t item_size, size_t count, void* file);
// origin 0: set, 1: from position, 2: size - offset (counted back from the end).
int asset_seek(void* file, int64_t offset, int origin);
long asset_tell(void* file);
int asset_close(void* file);
// strdup of the zero-terminated string at the position, which then moves
// past the terminator; stops at the end of the data when there is no
// terminator. A position outside the data gives "" and stays put. Null only
// when memory runs out.
char* asset_read_string(MemFile* file);
