// lmdev html-scan: the page scan from the developer driver.
#include "child_process.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(LmdevHtmlScan, HttpAndLocalBases) {
    qlm::test::ScopedTestEnv env;
    std::filesystem::create_directories(env.WorkDir());
    const std::string page = env.WorkDir() + "/p.htm";
    ASSERT_TRUE(qlm::test::WriteFileBytes(
        page, "<p><IMG SRC=\"a.gif\"><img src='/i/b%20c.png'><IMG SRC=\"A.GIF\"></p>"));
    qlm::test::ProgramRun run =
        qlm::test::RunToEnd(QLM_LMDEV, {"html-scan", page, "--url", "http://h/d/p.htm"});
    EXPECT_EQ(run.code, 0);
    // Three tags give two rows: A.GIF repeats a.gif when case is ignored, which an HTTP base does.
    // The relative name resolves below /d/, the rooted one from the host, and %20 comes out as a
    // space.
    EXPECT_EQ(run.output, "count=2\nhttp://h/d/a.gif\ta.gif\nhttp://h/i/b c.png\tb c.png\n");
    run = qlm::test::RunToEnd(QLM_LMDEV, {"html-scan", page, "--local"});
    EXPECT_EQ(run.code, 0);
    const std::string folder = env.WorkDir() + "/";
    // A local base keeps names that differ only in case, so the same page gives three rows, and
    // /i/ is taken below the page's own folder.
    EXPECT_EQ(run.output, "count=3\n" + folder + "a.gif\ta.gif\n" + folder + "i/b c.png\tb c.png\n" +
                              folder + "A.GIF\tA.GIF\n");
    run = qlm::test::RunToEnd(QLM_LMDEV, {"html-scan", env.WorkDir() + "/missing.htm"});
    EXPECT_NE(run.code, 0);
    EXPECT_NE(run.output.find("cannot read"), std::string::npos) << run.output;
}

} // namespace
