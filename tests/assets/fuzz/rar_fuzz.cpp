// Feeds arbitrary bytes to the archive reader as a whole archive. The seeds
// use these member names, so mutations keep reaching the decoder.
#include "assets/rar_reader.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static const char* const kNames[] = {"a.txt", "b.bin", "dir/c.txt"};
    for (const char* name : kNames) {
        uint8_t* data = nullptr;
        uint32_t length = 0;
        if (rar_get_member_mem(&data, &length, name, bytes, size)) {
            if (!data) {
                abort();
            }
            // Touch every byte so a short buffer shows up under ASan.
            volatile uint8_t sink = 0;
            for (uint32_t i = 0; i < length; ++i) {
                sink = static_cast<uint8_t>(sink ^ data[i]);
            }
            free(data);
        } else if (data || length) {
            abort();
        }
    }
    return 0;
}
