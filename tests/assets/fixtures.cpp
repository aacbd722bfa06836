/*
 * Implements the asset-test helpers: temporary folders, file writing, deterministic content from
 * one linear congruential generator, hand-built archive headers, an MSB-first bit writer and a
 * wrapper around the unar command. Header fields are written little-endian with put16 and put32,
 * and each header is sealed by rarw_fix_header_crc once its bytes are complete.
 */
#include "tests/assets/fixtures.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

// mkdtemp fills in the XXXXXX in place. If it fails, the path becomes "/tmp", which the destructor
// recognises and does not remove.
TempDir::TempDir() {
    char tmpl[] = "/tmp/trevalon-assets-XXXXXX";
    const char* p = mkdtemp(tmpl);
    path = p ? p : "/tmp";
}

TempDir::~TempDir() {
    if (path != "/tmp") {
        std::error_code ec;
        // The error_code overload keeps remove_all from throwing inside a destructor; any failure
        // is ignored.
        std::filesystem::remove_all(path, ec);
    }
}

void write_file(const std::string& path, const Bytes& data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A step of a linear congruential generator modulo 2^32 through unsigned wraparound. It returns
// the top 24 bits, because the low bits of such a generator repeat quickly.
static uint32_t next_random(uint32_t* s) {
    *s = *s * 1664525u + 1013904223u;
    return *s >> 8;
}

// Draws from the 20 words and cuts the last one short, so the result is exactly n bytes; the same
// seed always gives the same bytes.
Bytes prose(size_t n, uint32_t seed) {
    static const char* words[] = {"the ",   "tunnel ", "scene ", "blob ",   "camera ", "light ", "fog ",
                                  "metal ", "water ",  "glow ",  "sync ",   "part ",   "of ",    "and ",
                                  "into ",  "every ",  "frame ", "music\n", "slowly ", "bright "};
    Bytes out;
    uint32_t s = seed;
    while (out.size() < n) {
        const char* w = words[next_random(&s) % 20];
        while (*w && out.size() < n) {
            out.push_back(static_cast<uint8_t>(*w++));
        }
    }
    return out;
}

Bytes noise(size_t n, uint32_t seed) {
    Bytes out(n);
    uint32_t s = seed;
    for (auto& b : out) {
        // After the shift by 8 in next_random, shifting by 16 keeps the state's top byte.
        b = static_cast<uint8_t>(next_random(&s) >> 16);
    }
    return out;
}

// Sample i is channel i % channels of frame i / channels. Each channel's tone rises with c + 1,
// over a shared faster tone. The peak swing is 110, so values stay within 18..238.
Bytes waveform(size_t n, int channels) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) {
        size_t frame = i / static_cast<size_t>(channels);
        int c = static_cast<int>(i % static_cast<size_t>(channels));
        double v = 90.0 * std::sin(0.021 * static_cast<double>(frame) * (c + 1)) +
                   20.0 * std::sin(0.37 * static_cast<double>(frame));
        out[i] = static_cast<uint8_t>(128 + static_cast<int>(v));
    }
    return out;
}

static void put16(Bytes* v, uint32_t x) {
    v->push_back(static_cast<uint8_t>(x));
    v->push_back(static_cast<uint8_t>(x >> 8));
}

static void put32(Bytes* v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

// The 7-byte marker, then the main header: checksum placeholder, type 0x73, flags, size 13
// (2+1+2+2+2+4), and two zero reserved fields. It is sealed at offset 7.
Bytes archive_start(uint16_t main_flags) {
    Bytes a = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    put16(&a, 0);
    a.push_back(0x73);
    put16(&a, main_flags);
    put16(&a, 13);
    put16(&a, 0);
    put32(&a, 0);
    rarw_fix_header_crc(&a, 7);
    return a;
}

// The fixed part is 32 bytes before the name: packed and unpacked sizes, host 0, data CRC, time 0,
// version, method, name length and attribute 0x20. The seal happens before the data is appended,
// because the checksum covers only the header.
Bytes file_block(const std::string& name, const Bytes& packed, uint32_t unp_size, uint32_t crc, uint16_t flags,
                 uint8_t version, uint8_t method) {
    Bytes a;
    put16(&a, 0);
    a.push_back(0x74);
    put16(&a, flags);
    put16(&a, static_cast<uint32_t>(32 + name.size()));
    put32(&a, static_cast<uint32_t>(packed.size()));
    put32(&a, unp_size);
    a.push_back(0);
    put32(&a, crc);
    put32(&a, 0);
    a.push_back(version);
    a.push_back(method);
    put16(&a, static_cast<uint32_t>(name.size()));
    put32(&a, 0x20);
    a.insert(a.end(), name.begin(), name.end());
    rarw_fix_header_crc(&a, 0);
    a.insert(a.end(), packed.begin(), packed.end());
    return a;
}

Bytes end_block() { return {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00}; }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Writes the n low bits of v, highest first, at bit 7 - used of the last byte, and starts a new
// byte whenever used wraps to 0. For example, put(0b101, 3) on an empty writer gives 0xA0 with
// used = 3.
void Bits::put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
        if (used == 0) {
            bytes.push_back(0);
        }
        bytes.back() = static_cast<uint8_t>(bytes.back() | (((v >> i) & 1) << (7 - used)));
        used = (used + 1) & 7;
    }
}

Bytes Bits::done() {
    Bytes out = bytes;
    out.push_back(0);
    return out;
}

bool have_unar() { return system("command -v unar >/dev/null 2>&1") == 0; }

bool unar_member(const std::string& archive, int index, Bytes* out) {
    std::string cmd = "unar -q -nr -o - -i '" + archive + "' " + std::to_string(index) + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        return false;
    }
    out->clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        out->insert(out->end(), buf, buf + n);
    }
    // A nonzero exit status from unar counts as failure, even if some bytes were read.
    return pclose(p) == 0;
}
