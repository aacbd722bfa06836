#include "assets/asset.h"

#include "assets/rar_reader.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Folder that holds "data.dat" and "data/"; null or "" means the working directory.
static char* g_root = nullptr;

void asset_set_root(const char* folder) {
    free(g_root);
    g_root = nullptr;
    if (folder && folder[0]) {
        g_root = strdup(folder);  // on failure we quietly fall back to the working directory
    }
}

// Joins the root, `middle` and `tail` into a fresh malloc'd path (any length).
static char* join_path(const char* middle, const char* tail) {
    const char* root = g_root ? g_root : "";
    size_t root_len = strlen(root);
    bool need_slash = root_len > 0 && root[root_len - 1] != '/';
    size_t middle_len = strlen(middle);
    size_t tail_len = strlen(tail);
    size_t total = root_len + (need_slash ? 1 : 0) + middle_len + tail_len + 1;
    char* path = static_cast<char*>(malloc(total));
    if (!path) {
        return nullptr;
    }
    char* p = path;
    memcpy(p, root, root_len);
    p += root_len;
    if (need_slash) {
        *p++ = '/';
    }
    memcpy(p, middle, middle_len);
    p += middle_len;
    memcpy(p, tail, tail_len);
    p += tail_len;
    *p = '\0';
    return path;
}

// A name is looked up below "data/" only if it cannot walk out of it: not
// absolute, and no ".." that climbs above the folder at any point. Names like
// "scene/../tex.jpg" that stay inside keep working.
static bool name_stays_inside(const char* name) {
    if (name[0] == '\0' || name[0] == '/') {
        return false;
    }
    long depth = 0;
    const char* s = name;
    while (*s) {
        const char* end = strchr(s, '/');
        size_t len = end ? static_cast<size_t>(end - s) : strlen(s);
        if (len == 2 && s[0] == '.' && s[1] == '.') {
            if (--depth < 0) {
                return false;
            }
        } else if (!(len == 0 || (len == 1 && s[0] == '.'))) {
            ++depth;
        }
        if (!end) {
            break;
        }
        s = end + 1;
    }
    return true;
}

// Reads a whole regular file. Anything short of the full content is a failure:
// a half-read asset would hand the loaders garbage.
static bool read_whole_file(const char* path, uint8_t** out_data, int32_t* out_size) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        return false;
    }
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        fclose(f);
        return false;
    }
    if (fseek(f, 0, SEEK_END) != 0) {
        fclose(f);
        return false;
    }
    long length = ftell(f);
    if (length < 0 || length > INT32_MAX) {
        fclose(f);
        return false;
    }
    rewind(f);
    // One spare byte so even an empty file owns a real buffer.
    uint8_t* data = static_cast<uint8_t*>(malloc(static_cast<size_t>(length) + 1));
    if (!data) {
        fclose(f);
        return false;
    }
    size_t got = fread(data, 1, static_cast<size_t>(length), f);
    fclose(f);
    if (got != static_cast<size_t>(length)) {
        free(data);
        return false;
    }
    *out_data = data;
    *out_size = static_cast<int32_t>(length);
    return true;
}

MemFile* asset_open(const char* name) {
    if (!name) {
        return nullptr;
    }
    MemFile* file = static_cast<MemFile*>(malloc(sizeof(MemFile)));
    if (!file) {
        return nullptr;
    }
    file->size = 0;
    file->data = nullptr;
    file->position = 0;

    char* archive = join_path("data.dat", "");
    if (archive) {
        uint8_t* data = nullptr;
        uint32_t size = 0;
        int found = rar_get_member(&data, &size, name, archive);
        free(archive);
        if (found && size <= static_cast<uint32_t>(INT32_MAX)) {
            file->data = data;
            file->size = static_cast<int32_t>(size);
            return file;
        }
        free(data);
    }

    // Names written on Windows may separate folders with '\'; the folder
    // holds the same tree with '/'.
    char* relative = strdup(name);
    if (relative) {
        for (char* c = relative; *c; ++c) {
            if (*c == '\\') {
                *c = '/';
            }
        }
    }
    if (relative && name_stays_inside(relative)) {
        char* path = join_path("data/", relative);
        if (path) {
            bool ok = read_whole_file(path, &file->data, &file->size);
            free(path);
            if (ok) {
                free(relative);
                return file;
            }
        }
    }
    free(relative);
    free(file);
    return nullptr;
}

size_t asset_read(void* destination, size_t item_size, size_t count, void* file_) {
    MemFile* file = static_cast<MemFile*>(file_);
    uint8_t* dest = static_cast<uint8_t*>(destination);
    // Position and size compare as unsigned, so a position moved before the
    // start reads nothing instead of reaching in front of the buffer.
    uint64_t size = static_cast<uint32_t>(file->size);
    for (size_t i = 0; i < count; ++i) {
        uint64_t position = static_cast<uint32_t>(file->position);
        if (position > size || item_size > size - position) {
            return i;
        }
        if (item_size > 0) {
            memcpy(dest, file->data + position, item_size);
        }
        file->position = static_cast<int32_t>(position + item_size);
        dest += item_size;
    }
    return count;
}

int asset_seek(void* file_, int64_t offset, int origin) {
    MemFile* file = static_cast<MemFile*>(file_);
    // Only the low 32 bits count; wrap instead of overflowing.
    uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(offset));
    uint32_t position = static_cast<uint32_t>(file->position);
    uint32_t size = static_cast<uint32_t>(file->size);
    switch (origin) {
        case 0:
            file->position = static_cast<int32_t>(low);
            break;
        case 1:
            file->position = static_cast<int32_t>(position + low);
            break;
        case 2:
            file->position = static_cast<int32_t>(size - low);
            break;
        default:
            break;
    }
    return 0;
}

long asset_tell(void* file_) { return static_cast<MemFile*>(file_)->position; }

int asset_close(void* file_) {
    MemFile* file = static_cast<MemFile*>(file_);
    free(file->data);
    file->data = nullptr;
    file->size = 0;
    file->position = 0;
    free(file);
    return 0;
}

char* asset_read_string(MemFile* file) {
    int32_t size = file->size;
    int32_t position = file->position;
    if (position < 0 || position >= size) {
        // Nothing to read here: an empty string, the position left alone.
        return strdup("");
    }
    const uint8_t* start = file->data + position;
    size_t left = static_cast<size_t>(size - position);
    const void* zero = memchr(start, 0, left);
    size_t length = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - start) : left;
    char* copy = static_cast<char*>(malloc(length + 1));
    if (!copy) {
        return nullptr;
    }
    memcpy(copy, start, length);
    copy[length] = '\0';
    // Past the terminator, or to the end when the data ran out first.
    file->position = static_cast<int32_t>(position + length + (zero ? 1 : 0));
    return copy;
}
