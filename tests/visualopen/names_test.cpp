/*
 * Checks how text typed into a file name box becomes names, patterns or error messages, and how
 * chosen names are packed into a caller's buffer. The lists are NUL-separated and close with an
 * extra NUL, so the helpers rebuild them as vectors. Bytes around and inside the buffers are
 * filled with a marker first, which shows both what was cleared and what was left alone. The name
 * resolution test uses real files and folders, because the same text can mean a file, a folder or
 * a pattern depending on what exists.
 */
#include "vo_names.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace {

using namespace qlm::vo;
namespace fs = std::filesystem;

// The NUL-separated list of a buffer, up to its empty entry.
std::vector<std::string> Entries(const char* buffer) {
    std::vector<std::string> entries;
    for (const char* p = buffer; *p; p += std::strlen(p) + 1) entries.push_back(p);
    return entries;
}

// Splitting rewrites the block in place and may need one byte more than the text and its NUL. For
// the 13 characters of /data/one.png the second NUL lands at index 14, exactly on the marker byte,
// which proves that it was really written.
std::vector<std::string> Split(const std::string& text) {
    std::vector<char> block(text.begin(), text.end());
    block.push_back('\0');
    block.push_back('\x7f');
    EXPECT_EQ(SplitQuotedNames(block.data()), 1);
    std::vector<std::string> entries = Entries(block.data());
    std::size_t end = 0;
    // Adds up each entry with its NUL, giving the offset where the closing NUL must stand; for an
    // empty list that is 0.
    for (const std::string& e : entries) end += e.size() + 1;
    EXPECT_EQ(block[end], '\0') << "the list ends with one more NUL";
    return entries;
}

TEST(SplitQuotedNames, QuotedAndBareNamesBecomeOneListWithoutExactDuplicates) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Split(R"("a b.png" c.png  "d.png")"), (V{"a b.png", "c.png", "d.png"}));
    // Blanks inside the quotes are trimmed before duplicates are compared, so three spellings
    // collapse into x.png. X.PNG stays because the comparison respects case.
    EXPECT_EQ(Split(R"(  " x.png " "x.png" "X.PNG" x.png  )"), (V{"x.png", "X.PNG"}));
    EXPECT_EQ(Split("/data/one.png"), (V{"/data/one.png"}));
    EXPECT_EQ(Split(R"("" "   ")"), V{});
    // A name longer than 259 bytes is dropped, the rest kept.
    const std::string longName(260, 'n');
    EXPECT_EQ(Split('"' + longName + "\" \"ok.png\""), V{"ok.png"});
    EXPECT_EQ(Split('"' + std::string(259, 'm') + '"'), V{std::string(259, 'm')});
}

TEST(ResultBuffer, OneFileGivesItsPathAndTwoNuls) {
    char buffer[260];
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(FillResultBuffer("/data/x/a b.png", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "/data/x/a b.png");
    // The path has 15 characters, so its own NUL is at index 15 and the one that closes the list
    // at 16.
    EXPECT_EQ(buffer[16], '\0');
    EXPECT_EQ(buffer[259], '\0') << "the whole buffer is cleared";
}

TEST(ResultBuffer, KeepsWholeNamesOnlyAndRefusesWhenNoneFits) {
    const std::string list = R"("/d/aaaa.png" "/d/bb.png" "/d/c.png" )";
    // "/d/aaaa.png" + NUL + "/d/bb.png" + NUL + final NUL = 23 bytes.
    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    // The third name would still need 9 bytes, so it is left out whole while the call reports
    // success for the two that fit.
    ASSERT_EQ(FillResultBuffer(list, buffer, 23), 1);
    EXPECT_EQ(Entries(buffer), (std::vector<std::string>{"/d/aaaa.png", "/d/bb.png"}));
    EXPECT_EQ(buffer[23], 'x') << "nothing written past nMaxFile";

    std::memset(buffer, 'x', sizeof buffer);
    // Twelve bytes hold the first name and its NUL but not the NUL that closes the list, so even
    // one name needs 13.
    EXPECT_EQ(FillResultBuffer(list, buffer, 12), 0);
    EXPECT_EQ(FillResultBuffer(list, buffer, 1), 0);
    EXPECT_EQ(FillResultBuffer("", buffer, 32), 0);
    EXPECT_EQ(std::string(buffer, 32), std::string(32, 'x')) << "refusals write nothing";
}

TEST(FileNameBoxPatterns, AllFilesFilterPickAndLists) {
    for (const char* all : {"*", "*.*", "", ".", "**.**", "*."}) EXPECT_TRUE(IsAllFilesPattern(all)) << all;
    for (const char* other : {"*.gif", "a*", "*.*x"}) EXPECT_FALSE(IsAllFilesPattern(other)) << other;

    const std::vector<std::string> filters = {"*.GIF;*.JPG;*.JPEG;*.PNG", "*.GIF", "*.JPG;*.JPEG",
                                              "*.PNG"};
    // Entry 0 also contains *.GIF, yet the answer is 1: the combined filter is passed over in
    // favour of the one for that type alone.
    EXPECT_EQ(FindFilterForPattern("*.gif", filters), 1);
    EXPECT_EQ(FindFilterForPattern("**.JPEG", filters), 2);
    EXPECT_EQ(FindFilterForPattern("*.png", filters), 3);
    EXPECT_EQ(FindFilterForPattern("*.g", filters), -1) << "too short";
    EXPECT_EQ(FindFilterForPattern("*.tiff2", filters), -1) << "too long";
    EXPECT_EQ(FindFilterForPattern("a.gif", filters), -1) << "no leading '*'";
    EXPECT_EQ(FindFilterForPattern("*.bmp", filters), -1);

    // A list needs at least two parts, each with a leading star, and blanks after the semicolon
    // are allowed. An empty last part disqualifies it.
    EXPECT_TRUE(IsPatternList("*.gif; *.png"));
    EXPECT_FALSE(IsPatternList("*.gif"));
    EXPECT_FALSE(IsPatternList("*.gif;a.png"));
    EXPECT_FALSE(IsPatternList("*.gif;"));
}

TEST(ResolveName, FilesFoldersPatternsAndErrors) {
    qlm::test::ScopedTestEnv env;
    const std::string root = env.WorkDir();
    fs::create_directories(root + "/sub/deeper");
    for (const char* name : {"/a.png", "/odd?name.png", "/sub/b.gif"})
        ASSERT_TRUE(qlm::test::WriteFileBytes(root + name, "x"));

    // The rows depend on what exists on disk. The text odd?name.png is a file because one of that
    // name was created, while a?b matches no file and is an invalid name. A missing plain name
    // such as foo becomes a pattern, but a missing folder in front of a name is an error.
    struct Case {
        std::string name;
        NameKind kind;
        std::string path;
        UINT message;
    } cases[] = {
        {"a.png", NameKind::File, root + "/a.png", 0},
        {"odd?name.png", NameKind::File, root + "/odd?name.png", 0},
        {"sub", NameKind::Folder, root + "/sub", 0},
        {"sub/", NameKind::Folder, root + "/sub", 0},
        {"sub/deeper", NameKind::Folder, root + "/sub/deeper", 0},
        {"sub/b.gif", NameKind::File, root + "/sub/b.gif", 0},
        {"sub/../a.png", NameKind::File, root + "/a.png", 0},
        {root + "/sub/b.gif", NameKind::File, root + "/sub/b.gif", 0},
        {"foo", NameKind::Pattern, root + "/foo", 0},
        {"*.g", NameKind::Pattern, root + "/*.g", 0},
        {"sub/*.gif", NameKind::Pattern, root + "/sub/*.gif", 0},
        {"a?b", NameKind::Error, "", kIdsInvalidName},
        {"a|b", NameKind::Error, "", kIdsInvalidName},
        {"nowhere/a.png", NameKind::Error, "", kIdsNotFound},
        {std::string(260, 'n'), NameKind::Error, "", kIdsTooLong},
    };
    for (const Case& c : cases) {
        const ResolvedName r = ResolveName(c.name, root);
        EXPECT_EQ(r.kind, c.kind) << c.name;
        EXPECT_EQ(r.messageId, c.message) << c.name;
        // Error rows leave the path blank in the table, so it is not compared for them.
        if (c.kind != NameKind::Error) {
            EXPECT_EQ(r.path, c.path) << c.name;
        }
    }
    // The folder part stays as typed, with its slash, whereas the path above is joined to the
    // root.
    EXPECT_EQ(ResolveName("sub/*.gif", root).folderPart, "sub/");
    EXPECT_EQ(ResolveName("sub/*.gif", root).pattern, "*.gif");
    // A name that fits alone but not with the folder.
    const std::string nearly(259 - root.size(), 'n');
    EXPECT_EQ(ResolveName(nearly, root).messageId, kIdsTooLong);
}

} // namespace
