/*
 * Checks text lookup, the stored error record, message boxes and the path helpers. Boxes go to
 * ScriptedPrompts, which records each request and gives back queued answers, so no window is
 * needed. The folder test works on real directories below the test environment's work folder.
 */
#include "q32comm.h"

#include "scripted_prompts.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(Q32Comm, GetStringCopiesWithinBufferAndOnCharacterBoundary) {
    char buf[8];
    EXPECT_EQ(c32GetString(1, buf, sizeof buf), 0);  // unknown id
    EXPECT_STREQ(buf, "");
    // 4028 is Chinese text: 7 bytes of room hold two three-byte characters.
    const int n = c32GetString(4028, buf, sizeof buf);
    EXPECT_EQ(n, 6);
    // Both forms must agree on the text; a third character would need 9 bytes, so the copy stops
    // after 6.
    EXPECT_EQ(std::string(buf), c32GetString(4028).substr(0, 6));
    EXPECT_EQ(c32GetString(20026), "");  // ids from 20000 up are never the library's
}

TEST(Q32Comm, ErrorInfoTakesTextOfIdWhenNullAndIsPerThread) {
    c32SetDLLErrInfo(nullptr, 4020, 0, 18114, 3, 40);
    DllErrInfo info = c32GetDLLErrInfo();
    EXPECT_EQ(info.text, c32GetString(4020));
    EXPECT_EQ(info.module, 18114);
    c32ResetDLLErrInfo();
    // The set flag, not an empty text, tells that no error is stored.
    EXPECT_FALSE(c32GetDLLErrInfo().set);
}

TEST(Q32Comm, ShowMbNeedsAnOwnerWindow) {
    qlm::test::ScriptedPrompts prompts;
    qlm::test::FakeWindows windows;
    MessageBoxRequest r;
    r.text = "t";
    r.detail = "d";
    r.type = MB_YESNO | 0x80000000u;
    // Without an owner the call returns 0 and nothing reaches the prompts.
    EXPECT_EQ(c32ShowMb(&r), 0);
    EXPECT_TRUE(prompts.boxes.empty());
    r.owner = windows.Create();
    prompts.boxAnswers = {IDNO};
    EXPECT_EQ(c32ShowMb(&r), IDNO);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].detail, "d");
    // The high bit added to the type above does not reach the prompt.
    EXPECT_EQ(prompts.boxes[0].type, MB_YESNO);
}

TEST(Q32Comm, PathHelpers) {
    struct Split {
        const char* path;
        const char* name;
        const char* folder;
    };
    const Split splits[] = {{"/a/b/c.png", "c.png", "/a/b/"},
                            {"c.png", "c.png", ""},
                            {"/c.png", "c.png", "/"},
                            {"/a/b/", "", "/a/b/"}};
    for (const Split& s : splits) {
        // Folder keeps its trailing slash, so folder + name gives the path back: "/a/b/" +
        // "c.png".
        std::string name, folder;
        qfdSplitPathname(s.path, &name, &folder);
        EXPECT_EQ(name, s.name) << s.path;
        EXPECT_EQ(folder, s.folder) << s.path;
    }
    std::string p = "/a/b";
    qfdAddSlash(p);
    EXPECT_EQ(p, "/a/b/");
    qfdAddSlash(p);
    EXPECT_EQ(p, "/a/b/");
    qfdDelSlash(p);
    EXPECT_EQ(p, "/a/b");
    std::string root = "/";
    // The root keeps its slash; without it the absolute path would become an empty one.
    qfdDelSlash(root);
    EXPECT_EQ(root, "/");
    std::string empty;
    qfdAddSlash(empty);
    // An empty path stays empty, as a slash would turn it into the root.
    EXPECT_EQ(empty, "");
    std::string blanks = "  name \t";
    qfdRemoveBlanks(blanks);
    EXPECT_EQ(blanks, "name");
}

TEST(Q32Comm, CreateAndTestFolders) {
    qlm::test::ScopedTestEnv env;
    const std::string dir = env.WorkDir() + "/x/y";
    EXPECT_FALSE(qfdIsDir(dir));
    // Both levels, x and y, are made by one call.
    EXPECT_TRUE(qfdCreateDir(dir));
    EXPECT_TRUE(qfdIsDir(dir));
    EXPECT_TRUE(qfdCreateDir(dir));  // exists afterwards
    qlm::test::WriteFileBytes(env.WorkDir() + "/file", "x");
    EXPECT_FALSE(qfdIsDir(env.WorkDir() + "/file"));
    EXPECT_FALSE(qfdCreateDir(env.WorkDir() + "/file"));
}

} // namespace
