// Bounds-checked reading of an asset's little-endian records, for every
// loader of the show's own formats. Each read either takes exactly what it
// asks for or fails without moving; a failure records on the load error
// (assets/load_error.h) which file and what was wrong, with `what` naming the
// field ("object count", "camera record"), so a loader only has to give up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assets/asset.h"

struct Reader {
    MemFile* file;     // null until opened and after reader_close
    const char* name;  // the asset's name, for the failure line; not owned
};

// Opens asset `name` and checks that it starts with `magic` (its strlen
// bytes); the position is then just past it. False, with nothing left open,
// when the asset is missing or starts otherwise. Clears the load error first.
bool reader_open(Reader* reader, const char* name, const char* magic);
void reader_close(Reader* reader);

// Bytes between the position and the end (0 when the position is outside).
size_t reader_left(const Reader* reader);

bool reader_bytes(Reader* reader, void* out, size_t size, const char* what);
bool reader_u32(Reader* reader, uint32_t* value, const char* what);
bool reader_i32(Reader* reader, int32_t* value, const char* what);
bool reader_f32(Reader* reader, float* values, size_t count, const char* what);

// A count of records that each take at least `min_record` bytes (> 0): false
// when the rest of the file could not hold that many, so nothing is
// allocated for a count the file cannot back.
bool reader_count(Reader* reader, uint32_t* count, size_t min_record, const char* what);
// The same check for a count already read.
bool reader_room(Reader* reader, uint32_t count, size_t min_record, const char* what);

// A new malloc'd copy of the zero-terminated string at the position, which
// moves past the terminator. Null when the file ends before a terminator (a
// cut-off name must not go looking for some other file) or memory runs out.
char* reader_string(Reader* reader, const char* what);

// The next `size` bytes in place (valid until reader_close), skipping them;
// null when fewer are left.
const uint8_t* reader_take(Reader* reader, size_t size, const char* what);

// Records "name: <format>" as the load error and returns false, for what the
// loader itself finds wrong with values it has read.
bool reader_fail(const Reader* reader, const char* format, ...) __attribute__((format(printf, 2, 3)));
