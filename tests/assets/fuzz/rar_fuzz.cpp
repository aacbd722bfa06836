// Feeds arbitrary bytes to the archive reader. An even first byte: the input
// is the whole archive (headers and all). An odd first byte: the input is
// packed data, wrapped here in well-formed headers with valid checksums, so
// the mutations reach deep into the decoder instead of stopping at a header.
#include "assets/rar_reader.h"
#include "assets/rar_unpack20.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void put16(std::vector<uint8_t>* v, uint32_t x) {
    v->push_back(static_cast<uint8_t>(x));
    v->push_back(static_cast<uint8_t>(x >> 8));
}

void put32(std::vector<uint8_t>* v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

void seal(std::vector<uint8_t>* v, size_t at) {
    size_t size = (*v)[at + 5] | ((*v)[at + 6] << 8);
    uint32_t crc = rar_crc32(0, v->data() + at + 2, size - 2);
    (*v)[at] = static_cast<uint8_t>(crc);
    (*v)[at + 1] = static_cast<uint8_t>(crc >> 8);
}

void add_member(std::vector<uint8_t>* a, const char* name, bool solid, const uint8_t* packed, size_t n, uint32_t unp,
                uint32_t crc) {
    size_t at = a->size();
    size_t name_len = strlen(name);
    put16(a, 0);
    a->push_back(0x74);
    put16(a, 0x8080 | (solid ? 0x10 : 0));
    put16(a, static_cast<uint32_t>(32 + name_len));
    put32(a, static_cast<uint32_t>(n));
    put32(a, unp);
    a->push_back(0);
    put32(a, crc);
    put32(a, 0);
    a->push_back(20);
    a->push_back(0x33);
    put16(a, static_cast<uint32_t>(name_len));
    put32(a, 0x20);
    a->insert(a->end(), name, name + name_len);
    seal(a, at);
    a->insert(a->end(), packed, packed + n);
}

void lookup(const uint8_t* archive, size_t size, const char* name) {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    if (rar_get_member_mem(&data, &length, name, archive, size)) {
        if (!data) {
            abort();
        }
        volatile uint8_t sink = 0;  // touch every byte: a short buffer shows under ASan
        for (uint32_t i = 0; i < length; ++i) {
            sink = static_cast<uint8_t>(sink ^ data[i]);
        }
        free(data);
    } else if (data || length) {
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size == 0 || !(bytes[0] & 1)) {
        for (const char* name : {"a.txt", "b.bin", "dir/c.txt"}) {
            lookup(bytes, size, name);
        }
        return 0;
    }
    // Odd: [1][split:2][unp1:2][crc1:4][unp2:2][crc2:4] then packed data of
    // the first member up to `split`, the rest for a solid second member.
    if (size < 15) {
        return 0;
    }
    size_t split = bytes[1] | (bytes[2] << 8);
    uint32_t unp1 = bytes[3] | (bytes[4] << 8);
    uint32_t crc1 = bytes[5] | (bytes[6] << 8) | (bytes[7] << 16) | (uint32_t(bytes[8]) << 24);
    uint32_t unp2 = bytes[9] | (bytes[10] << 8);
    uint32_t crc2 = bytes[11] | (bytes[12] << 8) | (bytes[13] << 16) | (uint32_t(bytes[14]) << 24);
    const uint8_t* packed = bytes + 15;
    size_t n = size - 15;
    if (split > n) {
        split = n;
    }
    std::vector<uint8_t> a = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    put16(&a, 0);
    a.push_back(0x73);
    put16(&a, 0x08);
    put16(&a, 13);
    put16(&a, 0);
    put32(&a, 0);
    seal(&a, 7);
    add_member(&a, "a.txt", false, packed, split, unp1, crc1);
    add_member(&a, "b.bin", true, packed + split, n - split, unp2, crc2);
    // Exact-size copy so reads past the end are caught.
    std::vector<uint8_t> exact(a.begin(), a.end());
    lookup(exact.data(), exact.size(), "a.txt");
    lookup(exact.data(), exact.size(), "b.bin");
    return 0;
}
