// The asset store: where assets come from, and the in-memory file's reads.
#include "assets/asset.h"
#include "assets/rar_reader.h"
#include "tests/assets/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Copies exactly f->size bytes, so embedded zero bytes and an empty file compare correctly against
// the expected text.
std::string contents(MemFile* f) {
    return std::string(reinterpret_cast<const char*>(f->data), static_cast<size_t>(f->size));
}

// A member the writer keeps uncompressed; packed reuses it and only sets compress, so both kinds
// carry the same name and bytes.
RarwMember stored(const std::string& name, const std::string& text) {
    RarwMember m;
    m.name = name;
    m.data = text_bytes(text);
    m.compress = false;
    return m;
}

RarwMember packed(const std::string& name, const std::string& text) {
    RarwMember m = stored(name, text);
    m.compress = true;
    return m;
}

// Each test gets a fresh temporary folder as the root, where data.dat is the archive and data/ the
// loose folder; the root is reset to null afterwards.
class AssetStore : public ::testing::Test {
  protected:
    TempDir dir;
    void SetUp() override { asset_set_root(dir.path.c_str()); }
    void TearDown() override { asset_set_root(nullptr); }
};

// The cases show the lookup rules: an archive member wins over a folder copy, names match
// regardless of case, slash, backslash and underscore all match one another (so both
// FYSIKKFJALL_REFMAP.JPG and fysikkfjall/Other.JPG resolve), the first of two same-named members
// is used, a damaged member falls back to the folder or is missing, and an empty member opens as
// empty.
TEST_F(AssetStore, LooksInTheArchiveFirstThenTheFolder) {
    RarwArchive a;
    a.members = {packed("both.txt", "from the archive"),
                 stored("FYSIKKFJALL\\RefMap.JPG", "refmap"),
                 stored("fysikkfjall_other.jpg", "other"),
                 packed("dup.txt", "first of two"),
                 packed("dup.txt", "second of two"),
                 stored("bad.txt", "damaged in the archive"),
                 stored("bad_only.txt", "damaged, nowhere else"),
                 stored("empty.bin", "")};
    Bytes bytes;
    std::vector<RarwPlacement> at;
    ASSERT_TRUE(rarw_build(a, &bytes, &at));
    // Indices 5 and 6 are bad.txt and bad_only.txt. Flipping a bit at header offset 16, the stored
    // data checksum, and then resealing the header CRC leaves a valid header, so only the data
    // check can reject these members.
    for (size_t i : {5u, 6u}) {
        bytes[at[i].header + 16] ^= 0x01;  // the member's data checksum
        rarw_fix_header_crc(&bytes, at[i].header);
    }
    write_file(dir.file("data.dat"), bytes);
    write_file(dir.file("data/both.txt"), text_bytes("from the folder"));
    write_file(dir.file("data/only_folder.txt"), text_bytes("folder only"));
    write_file(dir.file("data/bad.txt"), text_bytes("good copy in the folder"));

    struct Case {
        const char* request;
        const char* expect;  // null: missing
    } cases[] = {
        {"both.txt", "from the archive"},
        {"only_folder.txt", "folder only"},
        {"nowhere.txt", nullptr},
        {"fysikkfjall/refmap.jpg", "refmap"},
        {"Fysikkfjall\\REFMAP.jpg", "refmap"},
        {"fysikkfjall/Other.JPG", "other"},
        {"FYSIKKFJALL_REFMAP.JPG", "refmap"},
        {"dup.txt", "first of two"},
        {"bad.txt", "good copy in the folder"},
        {"bad_only.txt", nullptr},
        {"empty.bin", ""},
    };
    // Every successful open must start at position 0 and close with 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        MemFile* f = asset_open(c.request);
        if (!c.expect) {
            EXPECT_EQ(f, nullptr);
            continue;
        }
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(contents(f), c.expect);
        EXPECT_EQ(f->position, 0);
        EXPECT_EQ(asset_close(f), 0);
    }
}

// First with no data.dat at all, then with a data.dat that is not an archive: both times the
// folder copy is returned.
TEST_F(AssetStore, FolderServesWhenTheArchiveIsMissingOrBroken) {
    write_file(dir.file("data/a.txt"), text_bytes("plain"));
    MemFile* f = asset_open("a.txt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(contents(f), "plain");
    asset_close(f);

    write_file(dir.file("data.dat"), text_bytes("not an archive at all"));
    f = asset_open("a.txt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(contents(f), "plain");
    asset_close(f);
}

// Header offset 24 is the unpack version. Stored members are read from the archive for versions 13
// through 20; packed members only at 20. Every other case must fall through to the folder copy.
TEST_F(AssetStore, MembersOutsideUnpackVersions13To20AreLeftToTheFolder) {
    struct Case {
        bool compress;
        uint8_t version;
        bool from_archive;
    } cases[] = {
        {false, 12, false}, {false, 13, true},  {false, 20, true}, {false, 21, false},
        {false, 26, false}, {false, 29, false}, {true, 15, false},  // the 1.5 method is not implemented
        {true, 20, true},   {true, 26, false},  {true, 36, false},
    };
    write_file(dir.file("data/m.txt"), text_bytes("from the folder"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + (c.compress ? " compressed" : " stored"));
        RarwArchive a;
        a.members = {c.compress ? packed("m.txt", "from the archive") : stored("m.txt", "from the archive")};
        Bytes bytes;
        std::vector<RarwPlacement> at;
        ASSERT_TRUE(rarw_build(a, &bytes, &at));
        // Resealing after the change keeps the header checksum valid, so the rejection comes from
        // the version alone.
        bytes[at[0].header + 24] = c.version;
        rarw_fix_header_crc(&bytes, at[0].header);

        uint8_t* data = nullptr;
        uint32_t size = 0;
        // A nonzero return means the archive supplied the member; data is freed either way, and
        // free of null does nothing.
        EXPECT_EQ(rar_get_member_mem(&data, &size, "m.txt", bytes.data(), bytes.size()) != 0, c.from_archive);
        free(data);
        write_file(dir.file("data.dat"), bytes);
        MemFile* f = asset_open("m.txt");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(contents(f), c.from_archive ? "from the archive" : "from the folder");
        asset_close(f);
    }
}

// Each open gets its own buffer, so writing through one handle leaves the other's bytes unchanged.
TEST_F(AssetStore, EachOpenIsAnIndependentCopy) {
    write_file(dir.file("data/a.txt"), text_bytes("abc"));
    MemFile* f = asset_open("a.txt");
    MemFile* g = asset_open("a.txt");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_NE(f->data, g->data);
    f->data[0] = 'x';
    EXPECT_EQ(contents(g), "abc");
    asset_close(f);
    asset_close(g);
}

// An empty file still opens; reads of any size return zero items without moving, and the string
// read returns a fresh empty string the caller frees.
TEST_F(AssetStore, ZeroLengthFileReadsNothing) {
    write_file(dir.file("data/zero.bin"), {});
    MemFile* f = asset_open("zero.bin");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->size, 0);
    uint8_t b[4];
    EXPECT_EQ(asset_read(b, 1, 1, f), 0u);
    EXPECT_EQ(asset_read(b, 4, 3, f), 0u);
    EXPECT_EQ(f->position, 0);
    char* s = asset_read_string(f);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "");
    free(s);
    asset_close(f);
}

// A name is rejected once any step climbs above data/, even if later steps come back inside.
// Absolute paths, folders and the empty name are rejected too; dots, doubled separators and
// backslashes inside the folder are accepted. long_name is 295 characters: seven 40-character
// folders, seven slashes and long.txt.
TEST_F(AssetStore, NamesCannotLeaveTheDataFolder) {
    write_file(dir.file("outside.txt"), text_bytes("secret"));
    write_file(dir.file("data/inside.txt"), text_bytes("inside"));
    write_file(dir.file("data/sub/x.txt"), text_bytes("x"));
    std::string absolute = dir.file("data/inside.txt");
    std::string deep(40, 'd');
    std::string long_name =
        deep + "/" + deep + "/" + deep + "/" + deep + "/" + deep + "/" + deep + "/" + deep + "/long.txt";
    write_file(dir.file("data/" + long_name), text_bytes("long"));

    struct Case {
        std::string request;
        const char* expect;
    } cases[] = {
        {"sub/../inside.txt", "inside"},
        {"./sub/./x.txt", "x"},
        {"sub//x.txt", "x"},
        {"sub\\x.txt", "x"},  // Windows separators find the same file
        {"sub\\..\\..\\outside.txt", nullptr},
        {long_name, "long"},  // longer than any fixed path buffer
        {"../outside.txt", nullptr},
        {"sub/../../outside.txt", nullptr},
        {"sub/../../data/inside.txt", nullptr},  // leaves the folder, even if it comes back
        {absolute, nullptr},
        {"sub", nullptr},  // a folder is not an asset
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        MemFile* f = asset_open(c.request.c_str());
        if (!c.expect) {
            EXPECT_EQ(f, nullptr);
            // A name that should have been rejected but opened is still closed, so the failing
            // case does not leak its buffer.
            if (f) {
                asset_close(f);
            }
            continue;
        }
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(contents(f), c.expect);
        asset_close(f);
    }
}

// A MemFile over literal bytes, owned like one from asset_open.
MemFile* mem(const std::string& bytes) {
    // Both blocks come from malloc so asset_close can free them. The extra byte keeps the data
    // allocation nonzero even for empty contents.
    MemFile* f = static_cast<MemFile*>(malloc(sizeof(MemFile)));
    f->size = static_cast<int32_t>(bytes.size());
    f->data = static_cast<uint8_t*>(malloc(bytes.size() + 1));
    memcpy(f->data, bytes.data(), bytes.size());
    f->position = 0;
    return f;
}

// 20 bytes, starting at 10: items of 4 take 8 bytes and stop at 18. Then an item of 2 fits the
// last 2 bytes exactly, reaching 20, and nothing more can be read.
TEST(MemFileRead, CopiesWholeItemsOnly) {
    MemFile* f = mem("0123456789ABCDEFGHIJ");
    asset_seek(f, 10, 0);
    char out[16] = {};
    EXPECT_EQ(asset_read(out, 4, 3, f), 2u);  // 10 bytes left: two whole items
    EXPECT_EQ(std::string(out, 8), "ABCDEFGH");
    EXPECT_EQ(asset_tell(f), 18);
    EXPECT_EQ(out[8], 0);  // the partial third item was not copied
    EXPECT_EQ(asset_read(out, 4, 0, f), 0u);
    EXPECT_EQ(asset_read(out, 2, 1, f), 1u);  // exactly to the end
    EXPECT_EQ(asset_tell(f), 20);
    EXPECT_EQ(asset_read(out, 1, 1, f), 0u);
    asset_close(f);
}

// A seek with origin 0 stores the position unchecked: -1, -6, 7 (one past the 6-byte end) and
// 0x7FFFFFFF. From each, every read returns 0 and leaves the position where it was.
TEST(MemFileRead, PositionsOutsideTheDataReadNothing) {
    MemFile* f = mem("abcdef");
    char out[8];
    for (int64_t where : {-1LL, -6LL, 7LL, 0x7FFFFFFFLL}) {
        SCOPED_TRACE(where);
        asset_seek(f, where, 0);
        int32_t before = f->position;
        EXPECT_EQ(asset_read(out, 1, 1, f), 0u);
        EXPECT_EQ(asset_read(out, 0x7FFFFFFF, 1, f), 0u);
        EXPECT_EQ(f->position, before);
    }
    asset_seek(f, 2, 0);
    EXPECT_EQ(asset_read(out, SIZE_MAX, 1, f), 0u);  // no wrap-around in the bound check
    EXPECT_EQ(f->position, 2);
    asset_close(f);
}

// Origin 0 counts from the start, 1 from the current position, and 2 gives size minus offset: 10 -
// 4 = 6 and 10 - (-2) = 12. Every call returns 0, including one with an unknown origin.
TEST(MemFileSeek, OriginsAndOffsets) {
    MemFile* f = mem("0123456789");
    struct Case {
        int32_t start;
        int64_t offset;
        int origin;
        int32_t expect;
    } cases[] = {
        {3, 0, 2, 10},   // from the end, offset 0 = size
        {3, 4, 2, 6},    // counted back from the end
        {3, -2, 2, 12},  // not clamped
        {3, 5, 0, 5},
        {3, 4, 1, 7},
        {3, -5, 1, -2},            // before the start: allowed, reads then fail
        {3, 0x100000007LL, 0, 7},  // only the low 32 bits count
        {3, 9, 7, 3},              // unknown origin: nothing happens
    };
    for (const Case& c : cases) {
        f->position = c.start;
        EXPECT_EQ(asset_seek(f, c.offset, c.origin), 0);
        EXPECT_EQ(asset_tell(f), c.expect) << c.offset << " origin " << c.origin;
    }
    asset_close(f);
}

// Each read consumes the terminator. From "abc\0\0tail": "abc" ends at 4, the second zero gives ""
// at 5, and "tail" runs to the end at 9 without a terminator. At the end, or at positions outside
// the data, the result is "" and the position stays put.
TEST(MemFileString, StopsAtTerminatorOrEnd) {
    MemFile* f = mem(std::string("abc\0\0tail", 9));
    struct Step {
        const char* expect;
        int32_t position_after;
    } steps[] = {{"abc", 4}, {"", 5}, {"tail", 9}, {"", 9}};
    for (const Step& s : steps) {
        char* str = asset_read_string(f);
        ASSERT_NE(str, nullptr);
        EXPECT_STREQ(str, s.expect);
        EXPECT_EQ(f->position, s.position_after);
        free(str);
    }
    for (int32_t outside : {-3, 100}) {
        f->position = outside;
        char* str = asset_read_string(f);
        ASSERT_NE(str, nullptr);
        EXPECT_STREQ(str, "");
        EXPECT_EQ(f->position, outside);
        free(str);
    }
    asset_close(f);
}

}  // namespace
