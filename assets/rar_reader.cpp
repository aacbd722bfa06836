#include "assets/rar_reader.h"

#include "assets/rar_unpack20.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

enum : uint8_t {
    MARK_BLOCK = 0x72,
    MAIN_BLOCK = 0x73,
    FILE_BLOCK = 0x74,
    COMMENT_BLOCK = 0x75,
    OLD_AV_BLOCK = 0x76,
    SUB_BLOCK = 0x77,
    PROTECT_BLOCK = 0x78,
    END_BLOCK = 0x7B,
};

constexpr uint16_t LONG_BLOCK = 0x8000;  // ADD_SIZE follows the common header
constexpr uint16_t SKIP_IF_UNKNOWN = 0x4000;

constexpr uint16_t MAIN_VOLUME = 0x01;
constexpr uint16_t MAIN_COMMENT = 0x02;
constexpr uint16_t MAIN_ENCRYPTED_HEADERS = 0x80;

constexpr uint16_t FILE_SPLIT_BEFORE = 0x01;
constexpr uint16_t FILE_SPLIT_AFTER = 0x02;
constexpr uint16_t FILE_PASSWORD = 0x04;
constexpr uint16_t FILE_COMMENT = 0x08;
constexpr uint16_t FILE_SOLID = 0x10;
constexpr uint16_t FILE_DICT_MASK = 0xE0;
constexpr uint16_t FILE_LARGE = 0x100;
constexpr uint16_t FILE_SALT = 0x400;
constexpr uint16_t FILE_EXT_TIME = 0x1000;

constexpr uint8_t MARKER[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

struct Block {
    uint64_t pos;
    uint8_t type;
    uint16_t flags;
    uint32_t head_size;
    uint64_t next;
    // File blocks only.
    uint64_t pack_size;
    uint64_t unp_size;
    uint32_t file_crc;
    uint8_t unp_ver;
    uint8_t method;
    const uint8_t* name;
    size_t name_len;
};

bool crc_ok(const uint8_t* head, uint32_t end) { return (rar_crc32(0, head + 2, end - 2) & 0xFFFF) == get16(head); }

// Parses the block at `pos`, checking that it lies inside the archive, that
// its header checksum holds and that the next block starts further on.
bool parse_block(const uint8_t* buf, uint64_t len, uint64_t pos, Block* b) {
    if (pos > len || len - pos < 7) {
        return false;
    }
    const uint8_t* h = buf + pos;
    memset(b, 0, sizeof *b);
    b->pos = pos;
    b->type = h[2];
    b->flags = get16(h + 3);
    b->head_size = get16(h + 5);
    if (b->head_size < 7 || b->head_size > len - pos) {
        return false;
    }
    uint64_t extra = 0;
    uint32_t crc_end = b->head_size;
    switch (b->type) {
        case MAIN_BLOCK:
            if (b->head_size < 13) {
                return false;
            }
            if (b->flags & MAIN_COMMENT) {
                crc_end = 13;
            }
            break;
        case FILE_BLOCK: {
            uint32_t fixed = (b->flags & FILE_LARGE) ? 40 : 32;
            if (b->head_size < fixed) {
                return false;
            }
            b->pack_size = get32(h + 7);
            b->unp_size = get32(h + 11);
            b->file_crc = get32(h + 16);
            b->unp_ver = h[24];
            b->method = h[25];
            uint32_t name_size = get16(h + 26);
            if (b->flags & FILE_LARGE) {
                b->pack_size |= uint64_t(get32(h + 32)) << 32;
                b->unp_size |= uint64_t(get32(h + 36)) << 32;
            }
            if (name_size == 0 || name_size > b->head_size - fixed) {
                return false;
            }
            b->name = h + fixed;
            // A Unicode name (flag 0x200) keeps its plain form before the first
            // zero byte; a plain name ends there too, as it would in C.
            const void* nul = memchr(b->name, 0, name_size);
            b->name_len = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - b->name) : name_size;
            uint32_t p = fixed + name_size;
            if (b->flags & FILE_SALT) {
                if (b->head_size - p < 8) {
                    return false;
                }
                p += 8;
            }
            if (b->flags & FILE_EXT_TIME) {
                if (b->head_size - p < 2) {
                    return false;
                }
                uint32_t time_flags = get16(h + p);
                p += 2;
                for (int i = 0; i < 4; ++i) {
                    uint32_t mode = time_flags >> ((3 - i) * 4);
                    if (!(mode & 8)) {
                        continue;
                    }
                    uint32_t n = (i != 0 ? 4u : 0u) + (mode & 3);
                    if (b->head_size - p < n) {
                        return false;
                    }
                    p += n;
                }
            }
            if (b->flags & FILE_COMMENT) {
                crc_end = p;
            }
            extra = b->pack_size;
            break;
        }
        case SUB_BLOCK:
            if (b->head_size < 14) {
                return false;
            }
            break;
        case PROTECT_BLOCK:
            if (b->head_size < 26) {
                return false;
            }
            extra = get32(h + 7);
            break;
        default:
            if (b->flags & LONG_BLOCK) {
                if (b->head_size < 11) {
                    return false;
                }
                extra = get32(h + 7);
            }
            break;
    }
    if (!crc_ok(h, crc_end)) {
        return false;
    }
    // pack_size is below 2^64 and head_size below 2^16: the sum cannot wrap,
    // but compare against what is left rather than adding to pos.
    uint64_t left = len - pos - b->head_size;
    if (extra > left) {
        return false;
    }
    b->next = pos + b->head_size + extra;
    return true;
}

inline uint8_t fold(uint8_t c) {
    if (c == '\\' || c == '/') {
        return '_';
    }
    if (c >= 'a' && c <= 'z') {
        return static_cast<uint8_t>(c - 'a' + 'A');
    }
    return c;
}

bool name_matches(const char* want, const uint8_t* stored, size_t stored_len) {
    size_t i = 0;
    for (; i < stored_len; ++i) {
        uint8_t w = static_cast<uint8_t>(want[i]);
        if (w == 0 || fold(w) != fold(stored[i])) {
            return false;
        }
    }
    return want[i] == 0;
}

inline bool is_directory(const Block& b) { return (b.flags & FILE_DICT_MASK) == FILE_DICT_MASK; }
inline bool is_stored(const Block& b) { return b.method == 0x30; }

// Largest output a packed stream of this size can describe: every code is at
// least one bit and no single code yields more than 260 bytes. Checked before
// allocating so a forged size cannot ask for gigabytes.
inline uint64_t max_unpacked(uint64_t pack_size) { return pack_size * 8 * 260 + 260; }

// Whether we can unpack this member at all. Only unpack versions 13 to 20
// (the methods of RAR 1.3 to 2.0) are accepted: a member made for a later
// unpacker is refused, and the asset store goes on to the folder's copy.
bool member_supported(const Block& b) {
    if (b.flags & (FILE_SPLIT_BEFORE | FILE_SPLIT_AFTER | FILE_PASSWORD)) {
        return false;
    }
    if (b.unp_size > 0x7FFFFFFF || b.unp_ver < 13 || b.unp_ver > 20) {
        return false;
    }
    if (b.unp_ver == 20 && ((b.flags & FILE_DICT_MASK) >> 5) > 4) {
        return false;  // dictionaries above 1 MiB came later than this method
    }
    if (is_stored(b)) {
        return b.pack_size == b.unp_size;
    }
    // Compressed: only the 2.0 method is implemented, not the 1.5 one.
    if (b.method < 0x31 || b.method > 0x35 || b.unp_ver != 20) {
        return false;
    }
    return b.unp_size <= max_unpacked(b.pack_size);
}

int lookup(uint8_t** data, uint32_t* size, const char* name, const uint8_t* buf, uint64_t len) {
    if (len < sizeof MARKER || memcmp(buf, MARKER, sizeof MARKER) != 0) {
        return 0;
    }
    Block b;
    if (!parse_block(buf, len, sizeof MARKER, &b) || b.type != MAIN_BLOCK) {
        return 0;
    }
    if (b.flags & (MAIN_VOLUME | MAIN_ENCRYPTED_HEADERS)) {
        return 0;
    }
    uint64_t pos = b.next;
    // Where the solid chain leading to the wanted member begins: the last
    // compressed member before it that does not continue its predecessor
    // (or the very first compressed member, should every one be marked as
    // continuing).
    bool have_chain = false;
    uint64_t chain_start = 0;
    Block target;
    bool found = false;
    while (!found) {
        if (pos == len) {
            return 0;  // archives of this age may end without an end block
        }
        if (!parse_block(buf, len, pos, &b)) {
            return 0;
        }
        switch (b.type) {
            case FILE_BLOCK:
                if (!is_directory(b) && name_matches(name, b.name, b.name_len)) {
                    target = b;
                    found = true;
                } else if (!is_directory(b) && !is_stored(b) && (!(b.flags & FILE_SOLID) || !have_chain)) {
                    have_chain = true;
                    chain_start = pos;
                }
                break;
            case END_BLOCK:
                return 0;
            case SUB_BLOCK:
            case MARK_BLOCK:
            case MAIN_BLOCK:
                return 0;
            case COMMENT_BLOCK:
            case OLD_AV_BLOCK:
            case PROTECT_BLOCK:
            case 0x79:
            case 0x7A:
                break;
            default:
                if (!(b.flags & SKIP_IF_UNKNOWN)) {
                    return 0;
                }
                break;
        }
        pos = b.next;
    }
    if (!member_supported(target)) {
        return 0;
    }
    const uint8_t* packed = buf + target.pos + target.head_size;
    uint32_t unp = static_cast<uint32_t>(target.unp_size);
    uint8_t* out = static_cast<uint8_t*>(malloc(unp ? unp : 1));
    if (!out) {
        return 0;
    }
    uint32_t crc = 0;
    if (is_stored(target)) {
        memcpy(out, packed, unp);
        crc = rar_crc32(0, out, unp);
    } else {
        Rar20State state;
        if (!rar20_init(&state)) {
            free(out);
            return 0;
        }
        bool ok = true;
        if ((target.flags & FILE_SOLID) && have_chain) {
            // Replay the chain in order; each member must itself be sound.
            for (uint64_t p = chain_start; ok && p < target.pos; p = b.next) {
                ok = parse_block(buf, len, p, &b);
                if (!ok || b.type != FILE_BLOCK || is_directory(b) || is_stored(b)) {
                    continue;
                }
                uint32_t member_crc = 0;
                ok = member_supported(b) &&
                     rar20_unpack(&state, buf + b.pos + b.head_size, static_cast<size_t>(b.pack_size),
                                  static_cast<uint32_t>(b.unp_size), nullptr, &member_crc, true) &&
                     member_crc == b.file_crc;
            }
        }
        ok = ok && rar20_unpack(&state, packed, static_cast<size_t>(target.pack_size), unp, out, &crc, false);
        rar20_free(&state);
        if (!ok) {
            free(out);
            return 0;
        }
    }
    if (crc != target.file_crc) {
        free(out);
        return 0;
    }
    *data = out;
    *size = unp;
    return 1;
}

}  // namespace

int rar_get_member_mem(uint8_t** data, uint32_t* size, const char* name, const uint8_t* archive, size_t archive_size) {
    *data = nullptr;
    *size = 0;
    if (!name || !archive) {
        return 0;
    }
    return lookup(data, size, name, archive, archive_size);
}

int rar_get_member(uint8_t** data, uint32_t* size, const char* name, const char* archive_path) {
    *data = nullptr;
    *size = 0;
    if (!name || !archive_path) {
        return 0;
    }
    int fd = open(archive_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        close(fd);
        return 0;
    }
    size_t length = static_cast<size_t>(st.st_size);
    void* map = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED) {
        return 0;
    }
    int ok = lookup(data, size, name, static_cast<const uint8_t*>(map), length);
    munmap(map, length);
    return ok;
}
