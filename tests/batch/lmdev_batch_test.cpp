// lmdev qvf and folder-search: the developer driver over the list files and
// the folder search.
#include "child_process.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(LmdevBatch, QvfRoundTripAndFolderSearch) {
    qlm::test::ScopedTestEnv env;
    std::filesystem::create_directories(env.WorkDir() + "/pics/sub");
    const std::string file = env.WorkDir() + "/list.qvf";
    qlm::test::ProgramRun run = qlm::test::RunToEnd(QLM_LMDEV, {"qvf", "write", file, "/a/b.gif", "/c/d.png"});
    EXPECT_EQ(run.code, 0);
    // Both paths have 8 characters, so 16 of the 28 bytes are path text and the other 12 belong to
    // the list format.
    EXPECT_EQ(run.output, "bytes=28\n");
    run = qlm::test::RunToEnd(QLM_LMDEV, {"qvf", "read", file});
    EXPECT_EQ(run.output, "entries=2\n/a/b.gif\n/c/d.png\n");
    // Replaces the good list with three bytes, so the next read must give a message and a nonzero
    // code instead of the two old entries.
    ASSERT_TRUE(qlm::test::WriteFileBytes(file, "=|\x05"));
    run = qlm::test::RunToEnd(QLM_LMDEV, {"qvf", "read", file});
    EXPECT_EQ(run.output, "message=4020\n");
    EXPECT_NE(run.code, 0);

    for (const char* name : {"pics/a.GIF", "pics/sub/b.gif", "pics/c.png"})
        ASSERT_TRUE(qlm::test::WriteFileBytes(env.WorkDir() + "/" + name, "x"));
    const std::string pics = env.WorkDir() + "/pics";
    // The type filter ignores case: GIF finds a.GIF and sub/b.gif and drops c.png.
    run = qlm::test::RunToEnd(QLM_LMDEV, {"folder-search", pics, "--sub", "--types", "GIF"});
    EXPECT_EQ(run.output, "result=1 count=2\n" + pics + "/a.GIF\n" + pics + "/sub/b.gif\n");
    // Still two results but a different pair: without the switches sub/b.gif goes and c.png comes
    // in.
    run = qlm::test::RunToEnd(QLM_LMDEV, {"folder-search", pics});
    EXPECT_EQ(run.output, "result=1 count=2\n" + pics + "/a.GIF\n" + pics + "/c.png\n");
}

} // namespace
