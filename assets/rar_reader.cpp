#include "assets/rar_reader.h"

int rar_get_member_mem(uint8_t** data, uint32_t* size, const char*, const uint8_t*, size_t)
{
    *data = nullptr;
    *size = 0;
    return 0;
}

int rar_get_member(uint8_t** data, uint32_t* size, const char*, const char*)
{
    *data = nullptr;
    *size = 0;
    return 0;
}
