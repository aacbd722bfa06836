/*
 * Splits an asset name at its last '/' or '\', either into a new string or joined in front of a
 * relative name.
 */
#include "assets/path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static size_t dir_length(const char* name) {
    size_t n = strlen(name);
    while (n > 0 && name[n - 1] != '/' && name[n - 1] != '\\') n--;
    return n;
}

char* path_dir(const char* name) {
    size_t n = dir_length(name);
    char* dir = (char*)malloc(n + 1);
    if (!dir) return nullptr;
    memcpy(dir, name, n);
    dir[n] = 0;
    return dir;
}

bool path_beside(char* out, const char* base, const char* relative) {
    // The format copies only the folder part of base. snprintf returns the uncut length, so a
    // return at or above PATH_NAME_SIZE means the name was cut.
    int n = snprintf(out, PATH_NAME_SIZE, "%.*s%s", (int)dir_length(base), base, relative);
    return n >= 0 && (size_t)n < PATH_NAME_SIZE;
}
