// File-list settings files and the select-files list's order.
#include "file_list_settings.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using qlm::test::ReadFileBytes;
using qlm::test::WriteFileBytes;

// These tests fix the byte layout of a file-list settings file and the order of the list it
// stores. A file is the signature "=|", a four-byte little-endian length, the entries each closed
// by "|", and a four-byte checksum over those entries. The tests write or damage such files in a
// scratch folder, read them back, and compare raw bytes through the hex helper. The remaining
// tests work on lists in memory: splitting, joining and sorted insertion.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: a byte such as 0xd5 held in a signed char would be negative, and
    // the shift would then index before the start of digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class FileListFiles : public ::testing::Test {
protected:
    // The work folder must exist first, since writing into a missing folder fails.
    void SetUp() override { std::filesystem::create_directories(env.WorkDir()); }
    std::string Path(const char* name) const { return env.WorkDir() + "/" + name; }
    qlm::test::ScopedTestEnv env;
};

TEST_F(FileListFiles, TwoEntriesMakeTwentyEightBytesAndReadBack) {
    const std::string path = Path("two.qvf");
    ASSERT_EQ(qlm::WriteFileListSettings(path, {"/a/b.gif", "/c/d.png"}), 0u);
    // 2 signature bytes, 4 length bytes, 18 text bytes and 4 checksum bytes make 28. The length 18
    // is stored as 12000000. The first entry sums to 769 and the second to 788, together 1557 or
    // 0x615, stored as 15060000.
    EXPECT_EQ(Hex(ReadFileBytes(path)),
              "3d7c12000000" "2f612f622e6769667c2f632f642e706e677c" "15060000");
    std::string text;
    EXPECT_EQ(qlm::ReadFileListSettings(path, &text), 0u);
    EXPECT_EQ(text, "/a/b.gif|/c/d.png|");
}

// GB18030 bytes above 127 count as negative values.
TEST_F(FileListFiles, ChecksumSumsSignedBytesOfTheStoredText) {
    const std::string path = Path("cn.qvf");
    ASSERT_EQ(qlm::WriteFileListSettings(path, {"/图/a.gif"}), 0u);
    const std::string bytes = ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 4u);
    // The character is stored as CD BC, which count as -51 and -68. The other characters sum to
    // 671, so the total is 552 or 0x228. Unsigned bytes would have given 1064 instead.
    EXPECT_EQ(Hex(bytes.substr(bytes.size() - 4)), "28020000");
    std::string text;
    EXPECT_EQ(qlm::ReadFileListSettings(path, &text), 0u);
    EXPECT_EQ(text, "/图/a.gif|");
}

TEST_F(FileListFiles, DamagedFilesAreRefusedWithTheirMessage) {
    // The explicit size 4 keeps the zero bytes; without it the string would end after \x12.
    const std::string good = std::string("=|") + std::string("\x12\0\0\0", 4) +
                             "/a/b.gif|/c/d.png|" + std::string("\x15\x06\0\0", 4);
    std::string changed = good;
    // Raises the lowest checksum byte from 0x15 to 0x16 and leaves the text alone, so the sum no
    // longer matches.
    changed[changed.size() - 4] = '\x16';
    std::string wrongSignature = good;
    wrongSignature[1] = '!';
    // A length far beyond the file: refused before anything is allocated.
    const std::string huge = std::string("=|") + std::string("\xf0\xff\xff\x7f", 4) + "abc";
    // A file too short to hold the signature, the length or the promised data is a read error,
    // while a complete file with a wrong signature or sum is not a settings file. A length of zero
    // is accepted even with no checksum behind it.
    const struct {
        const char* name;
        std::string bytes;
        UINT message;
    } cases[] = {
        {"changed", changed, qlm::kMsgNotFileListSettings},
        {"signature", wrongSignature, qlm::kMsgNotFileListSettings},
        {"short", "=", qlm::kMsgReadError},
        {"no length", "=|\x01", qlm::kMsgReadError},
        {"huge", huge, qlm::kMsgReadError},
        {"cut", good.substr(0, good.size() - 2), qlm::kMsgReadError},
        {"empty list", std::string("=|") + std::string(4, '\0'), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("bad.qvf");
        ASSERT_TRUE(WriteFileBytes(path, c.bytes));
        // The output starts non-empty to show that it is cleared on failure as well, so a caller
        // never sees a partial list.
        std::string text = "kept?";
        EXPECT_EQ(qlm::ReadFileListSettings(path, &text), c.message);
        EXPECT_EQ(text, "");
        std::string parsed = "kept?";
        // The same bytes go through the in-memory parser, which must agree with the file reader on
        // both the message and the empty result.
        EXPECT_EQ(qlm::ParseFileListSettings(reinterpret_cast<const BYTE*>(c.bytes.data()),
                                             c.bytes.size(), &parsed),
                  c.message);
        EXPECT_EQ(parsed, "");
    }
    std::string text;
    // A file that does not exist counts as success with no text; a path that exists but is a
    // folder cannot be opened and gives a message.
    EXPECT_EQ(qlm::ReadFileListSettings(Path("missing.qvf"), &text), 0u);
    EXPECT_EQ(qlm::ReadFileListSettings(env.WorkDir(), &text), qlm::kMsgCannotOpenFile);
}

TEST_F(FileListFiles, WritingIntoAMissingFolderFailsWithoutAFile) {
    EXPECT_EQ(qlm::WriteFileListSettings(Path("none/x.qvf"), {"/a"}), qlm::kMsgCannotWriteFile);
}

TEST(FileList, SplitStopsAtTheFirstEmptyEntry) {
    // The empty entry between the two bars ends the list, so "c" is lost. An empty path inside a
    // list would therefore hide everything after it.
    EXPECT_EQ(qlm::SplitFileList("a|b||c|"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(qlm::SplitFileList(""), std::vector<std::string>{});
    EXPECT_EQ(qlm::JoinFileList({"a", "b"}), "a|b|");
}

TEST(FileList, InsertionSortsByFolderThenNameIgnoringCase) {
    std::vector<std::string> list = {"/a/x.png", "/a/z.png", "/b/a.png"};
    // The result is the position of the new entry. "/A/y.png" falls between x and z because the
    // case of the folder is ignored, yet it is stored as given.
    EXPECT_EQ(qlm::InsertSortedPath(list, "/A/y.png"), 1);
    EXPECT_EQ(list, (std::vector<std::string>{"/a/x.png", "/A/y.png", "/a/z.png", "/b/a.png"}));
    // Deeper folders sort by their folder text, after "/a/".
    EXPECT_EQ(qlm::InsertSortedPath(list, "/a/sub/a.png"), 3);
    EXPECT_EQ(qlm::InsertSortedPath(list, "/0.png"), 0);
    // Only the exact path counts as already listed.
    EXPECT_EQ(qlm::InsertSortedPath(list, "/a/x.png"), qlm::kListPathPresent);
    // By now the list begins with "/0.png" and "/a/x.png". The new path equals the latter except
    // for case, so it goes behind it at position 2.
    EXPECT_EQ(qlm::InsertSortedPath(list, "/a/X.png"), 2);
    // The bar separates entries in the stored text, so a path containing one could not be read
    // back and is refused.
    EXPECT_EQ(qlm::InsertSortedPath(list, "/a/b|c.png"), qlm::kListPathRefused);
    // Three entries at the start plus four insertions; the present and the refused path added
    // nothing.
    EXPECT_EQ(list.size(), 7u);
}

} // namespace
