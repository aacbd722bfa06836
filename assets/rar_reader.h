// Reader for members of RAR 2.x archives (stored and the 2.0 compression
// method, solid chains included). Every call opens the archive afresh,
// scans it from the start and keeps no state afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

// Unpacks the first member whose name matches `name` ('\' and '/' both
// count as '_', ASCII letters compare without case). On success returns
// nonzero with *data a malloc'd buffer of *size bytes (the caller frees it;
// a zero-length member still gets a non-null buffer). On any failure
// returns 0 with *data null and *size 0; nothing is printed.
int rar_get_member(uint8_t** data, uint32_t* size, const char* name, const char* archive_path);

// The same lookup over an archive already in memory.
int rar_get_member_mem(uint8_t** data, uint32_t* size, const char* name, const uint8_t* archive, size_t archive_size);
