// The checked readers every loader uses, the failure line they leave behind,
// and asset names made relative to the file that names them.
#include "assets/reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/load_error.h"
#include "assets/path.h"
#include "tests/assets/fixtures.h"

namespace {

// Copies the current load error into a local buffer; the result is empty when no error is set.
std::string last_error() {
    char text[512];
    load_error_get(text, sizeof text);
    return text;
}

class ReaderTest : public ::testing::Test {
  protected:
    TempDir dir;
    // Assets resolve under the temporary folder, and each test starts with no error set. TearDown
    // clears the root again.
    void SetUp() override {
        asset_set_root(dir.path.c_str());
        load_error_clear();
    }
    void TearDown() override { asset_set_root(nullptr); }
    // Files go under data/, one of the two places the not-found message below names.
    void put(const std::string& name, const Bytes& bytes) { write_file(dir.file("data/" + name), bytes); }
};

// Least significant byte first.
Bytes le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

TEST_F(ReaderTest, OpenChecksTheMagicAndSaysWhatIsWrong) {
    put("good.krx", text_bytes("KRX0rest"));
    put("empty.krx", {});
    put("short.krx", text_bytes("KR"));
    put("other.krx", text_bytes("KRY0rest"));
    struct Case {
        const char* name;
        const char* error;  // null: opens
    } cases[] = {
        {"good.krx", nullptr},
        {"missing.krx", "missing.krx: not found in data.dat or under data/"},
        {"empty.krx", "empty.krx: the file is empty"},
        {"short.krx", "short.krx: 2 bytes, too short to be a KRX0 file"},
        {"other.krx", "other.krx: not a KRX0 file (it does not start with \"KRX0\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load_error_clear();
        Reader r;
        bool opened = reader_open(&r, c.name, "KRX0");
        if (!c.error) {
            ASSERT_TRUE(opened);
            // Opening consumes the 4 magic bytes, leaving the 4 of "rest".
            EXPECT_EQ(r.file->position, 4);
            EXPECT_EQ(reader_left(&r), 4u);
            reader_close(&r);
            EXPECT_EQ(r.file, nullptr);
            // A successful open leaves no error behind.
            EXPECT_EQ(last_error(), "");
            continue;
        }
        EXPECT_FALSE(opened);
        EXPECT_EQ(r.file, nullptr);
        EXPECT_EQ(last_error(), c.error);
    }
}

TEST_F(ReaderTest, ReadsTakeAllOrNothingAndNameTheField) {
    Bytes file = text_bytes("KRX0");
    // After the magic come 7, -2 as unsigned, the bits of 1.0f, "name" and its 0, the count 3, and
    // one lone byte. That makes 26 bytes in all, with 0xAB at byte 25.
    for (Bytes part : {le32(7), le32(0xFFFFFFFE), le32(0x3F800000), text_bytes("name"), Bytes{0}, le32(3)})
        file.insert(file.end(), part.begin(), part.end());
    file.push_back(0xAB);  // 1 byte where 4 are asked for
    put("f.krx", file);

    Reader r;
    ASSERT_TRUE(reader_open(&r, "f.krx", "KRX0"));
    uint32_t u = 0;
    int32_t i = 0;
    float f = 0;
    EXPECT_TRUE(reader_u32(&r, &u, "count"));
    EXPECT_EQ(u, 7u);
    EXPECT_TRUE(reader_i32(&r, &i, "id"));
    EXPECT_EQ(i, -2);
    EXPECT_TRUE(reader_f32(&r, &f, 1, "time"));
    EXPECT_EQ(f, 1.0f);
    char* name = reader_string(&r, "name");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "name");
    free(name);

    // 3 records of at least 2 bytes need 6: only 1 is left.
    uint32_t count = 99;
    EXPECT_FALSE(reader_count(&r, &count, 2, "light count"));
    EXPECT_EQ(count, 99u);
    EXPECT_EQ(last_error(), "f.krx: light count 3 exceeds the 1 bytes left");

    // 4 magic bytes, 3 words of 4 and 5 string bytes make 21.
    int32_t position = r.file->position;
    EXPECT_EQ(position, 21);  // the refused count is not taken either
    EXPECT_TRUE(reader_u32(&r, &u, "light count"));
    position = r.file->position;
    // The count took bytes 21..24, so only 0xAB at byte 25 is left.
    EXPECT_FALSE(reader_u32(&r, &u, "end time"));
    EXPECT_EQ(last_error(), "f.krx: ends at byte 26, inside the end time (4 bytes needed, 1 left)");
    EXPECT_EQ(reader_take(&r, 2, "vertices"), nullptr);
    EXPECT_EQ(r.file->position, position);  // failed reads do not move

    // A string cut off by the end of the file is no name at all.
    EXPECT_EQ(reader_string(&r, "object file name"), nullptr);
    EXPECT_EQ(last_error(), "f.krx: the object file name at byte 25 runs to the end of the file without a terminator");
    EXPECT_EQ(r.file->position, position);

    // A 1-byte take still succeeds on the last byte after the failures above.
    const uint8_t* last = reader_take(&r, 1, "tail");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(*last, 0xAB);
    EXPECT_EQ(reader_left(&r), 0u);
    // Nothing is left; a position moved outside reads nothing either.
    r.file->position = -8;
    EXPECT_EQ(reader_left(&r), 0u);
    EXPECT_FALSE(reader_u32(&r, &u, "anything"));
    reader_close(&r);
}

TEST(PathDir, FolderPartUpToTheLastSeparator) {
    struct {
        const char* name;
        const char* dir;
    } cases[] = {
        {"korridor/korridor.krs", "korridor/"},
        {"a/b/c.krm", "a/b/"},
        {"a\\b.krm", "a\\"},
        {"a/b\\c.krm", "a/b\\"},
        {"a\\b/c.krm", "a\\b/"},
        {"plain.krm", ""},
        {"", ""},
        {"folder/", "folder/"},
        {"/", "/"},
    };
    for (auto& c : cases) {
        // The caller frees the returned copy.
        char* dir = path_dir(c.name);
        ASSERT_NE(dir, nullptr);
        EXPECT_STREQ(dir, c.dir) << c.name;
        free(dir);
    }
}

TEST(PathBeside, ComposesInTheNamingFilesFolderAndRefusesWhatDoesNotFit) {
    char out[PATH_NAME_SIZE];
    EXPECT_TRUE(path_beside(out, "korridor/korridor.krs", "pipe.kro"));
    EXPECT_STREQ(out, "korridor/pipe.kro");
    // An empty name gives an empty result, not the naming file's folder.
    EXPECT_TRUE(path_beside(out, "plain.krm", ""));
    EXPECT_STREQ(out, "");
    // 200 folder characters plus the slash make 201.
    std::string dir(200, 'd');
    std::string fits(PATH_NAME_SIZE - 1 - 201, 'n');  // exactly 255 characters in all
    EXPECT_TRUE(path_beside(out, (dir + "/x.krs").c_str(), fits.c_str()));
    EXPECT_EQ(strlen(out), PATH_NAME_SIZE - 1);
    // One character more does not fit, and path_beside returns false.
    EXPECT_FALSE(path_beside(out, (dir + "/x.krs").c_str(), (fits + "n").c_str()));
}

}  // namespace
