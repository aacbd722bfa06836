/*
 * Keeps one shared record of the last load failure in a fixed 512-byte buffer, guarded by a mutex.
 * Setting formats the message outside the lock and then writes under it. Reading copies under the
 * lock, and clearing empties it.
 */
#include "assets/load_error.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
// Pictures may be decoded off the main thread; the record is read on it.
std::mutex g_lock;
char g_text[512];
}  // namespace

void load_error_set(const char* name, const char* format, ...) {
    va_list args;
    va_start(args, format);
    load_error_vset(name, format, args);
    va_end(args);
}

void load_error_vset(const char* name, const char* format, va_list args) {
    char what[400];
    // A long message is cut to 399 characters here, and the whole "name: what" line is cut to 511.
    vsnprintf(what, sizeof what, format, args);
    std::lock_guard<std::mutex> hold(g_lock);
    snprintf(g_text, sizeof g_text, "%s: %s", name ? name : "(unnamed)", what);
}

int load_error_get(char* out, unsigned long size) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (size > 0) snprintf(out, size, "%s", g_text);
    return g_text[0] != '\0';
}

void load_error_clear() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_text[0] = '\0';
}
