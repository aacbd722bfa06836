/*
 * Bounds-checked cursor over an asset file loaded into memory by asset_open. reader_open verifies
 * the leading magic string and leaves the position just past it. The typed readers then pull
 * fixed-size pieces through reader_take, each advancing the position only when enough bytes
 * remain. Every failure records a message naming the file through load_error and returns false or
 * null. reader_open must come first and reader_close last.
 */
#include "assets/reader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "assets/load_error.h"

static size_t position_of(const Reader* reader) { return (size_t)(uint32_t)reader->file->position; }

// Clearing first means any error left afterwards belongs to this load.
bool reader_open(Reader* reader, const char* name, const char* magic) {
    // A new load: whatever an earlier one left behind no longer applies.
    load_error_clear();
    reader->name = name;
    reader->file = asset_open(name);
    if (!reader->file) {
        load_error_set(name, "not found in data.dat or under data/");
        return false;
    }
    size_t length = strlen(magic);
    const MemFile* file = reader->file;
    // The magic is compared without its terminator. The three messages separate an empty file, one
    // shorter than the magic and one with the wrong start.
    if ((size_t)file->size < length || memcmp(file->data, magic, length) != 0) {
        if (file->size == 0) load_error_set(name, "the file is empty");
        else if ((size_t)file->size < length)
            load_error_set(name, "%d bytes, too short to be a %s file", file->size, magic);
        else load_error_set(name, "not a %s file (it does not start with \"%s\")", magic, magic);
        reader_close(reader);
        return false;
    }
    reader->file->position = (int32_t)length;
    return true;
}

void reader_close(Reader* reader) {
    if (reader->file) asset_close(reader->file);
    reader->file = nullptr;
}

size_t reader_left(const Reader* reader) {
    const MemFile* file = reader->file;
    // A negative position or one at or past the end counts as nothing left.
    if (file->position < 0 || file->position >= file->size) return 0;
    return (size_t)(file->size - file->position);
}

// Returns a pointer into the file's own data, not a copy. On failure the position is unchanged and
// the error reports the bytes needed against those left.
const uint8_t* reader_take(Reader* reader, size_t size, const char* what) {
    size_t left = reader_left(reader);
    if (size > left) {
        reader_fail(reader, "ends at byte %d, inside the %s (%zu bytes needed, %zu left)", reader->file->size, what,
                    size, left);
        return nullptr;
    }
    const uint8_t* at = reader->file->data + position_of(reader);
    reader->file->position += (int32_t)size;
    return at;
}

bool reader_bytes(Reader* reader, void* out, size_t size, const char* what) {
    const uint8_t* at = reader_take(reader, size, what);
    if (!at) return false;
    if (size > 0) memcpy(out, at, size);
    return true;
}

// Bytes are copied as they lie, with no byte-order conversion.
bool reader_u32(Reader* reader, uint32_t* value, const char* what) { return reader_bytes(reader, value, 4, what); }

bool reader_i32(Reader* reader, int32_t* value, const char* what) { return reader_bytes(reader, value, 4, what); }

bool reader_f32(Reader* reader, float* values, size_t count, const char* what) {
    return reader_bytes(reader, values, count * 4, what);
}

// Dividing the bytes left avoids overflowing count * min_record; for example, 100 bytes with
// 12-byte records allow at most 8. min_record must be nonzero.
bool reader_room(Reader* reader, uint32_t count, size_t min_record, const char* what) {
    size_t left = reader_left(reader);
    if (count > left / min_record) return reader_fail(reader, "%s %u exceeds the %zu bytes left", what, count, left);
    return true;
}

bool reader_count(Reader* reader, uint32_t* count, size_t min_record, const char* what) {
    uint32_t n = 0;
    if (!reader_u32(reader, &n, what)) return false;
    if (!reader_room(reader, n, min_record, what)) {
        // Rewinds the count just read, so a rejected count leaves the position as it was.
        reader->file->position -= 4;
        return false;
    }
    *count = n;
    return true;
}

char* reader_string(Reader* reader, const char* what) {
    size_t left = reader_left(reader);
    const uint8_t* start = reader->file->data + position_of(reader);
    // Checks that a terminator lies within the remaining bytes before asset_read_string copies the
    // string.
    const void* zero = left ? memchr(start, 0, left) : nullptr;
    if (!zero) {
        reader_fail(reader, "the %s at byte %d runs to the end of the file without a terminator", what,
                    reader->file->position);
        return nullptr;
    }
    char* copy = asset_read_string(reader->file);
    if (!copy) reader_fail(reader, "out of memory reading the %s", what);
    return copy;
}

// Always returns false, so callers can write return reader_fail(...).
bool reader_fail(const Reader* reader, const char* format, ...) {
    va_list args;
    va_start(args, format);
    load_error_vset(reader->name, format, args);
    va_end(args);
    return false;
}
