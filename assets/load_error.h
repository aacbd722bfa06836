// Why the last load failed, as one line: the asset's name and what was wrong
// with it ("korridor/korridor.krs: object count 70000 exceeds the 3120 bytes
// left"). A loader records it when it gives up; whoever turns the failure
// into a fatal error prints it after the show's own message. A caller that
// goes on without the thing that failed clears it, so the line never
// describes a failure that was shrugged off.
#pragma once

#include <cstdarg>

// Records "name: what" (printf-style), replacing any earlier record.
void load_error_set(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));
void load_error_vset(const char* name, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

// Copies the record into `out` (cut to `size`) and returns 1, or returns 0
// with `out` empty when nothing is recorded.
int load_error_get(char* out, unsigned long size);

void load_error_clear();
