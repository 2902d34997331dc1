/*
 * Runs the driver's optimise command as a child process and checks its exit code, printed line and
 * output file against each other. One small PNG is saved through the engine, then a table of
 * option sets is tried on it. An accepted set must leave a file whose size opens the printed line;
 * a refused one must exit with 2 and leave no file.
 */
#include "cell_opti.h"
#include "child_process.h"
#include "engine_test_util.h"
#include "optimized_writer.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(LmdevOptimise, PrintsTheSizeOfTheFileItWrote) {
    qlm::test::ScopedTestEnv env;
    CQAikImage picture;
    ASSERT_TRUE(picture.AllocFrames(1, 40, 30, 24));
    qlm::test::PaintFrame(picture, 0,
                          [](int x, int y) { return RGB(BYTE(x * 6), BYTE(y * 8), BYTE(x * y)); });
    CCellOpti png;
    png.format = 2;
    const std::string in = env.Folder() + "/in.png";
    ASSERT_EQ(
        qlm::engine::SaveOptimizedImage(&png, nullptr, nullptr, &picture, nullptr, in.c_str(), 1),
        1);
    const struct {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"--format", "gif", "--colours", "16", "--lock", "0x0000FF00"}, 0},
        {{"--format", "jpeg", "--quality", "50", "--emphasis", "rect:5:5:20:20,30,25"}, 0},
        {{"--format", "png", "--preset", "9321"}, 0},
        {{"--format", "png", "--colours", "999"}, 2},
        {{"--format", "gif", "--preset", "9301"}, 2},
        {{"--format", "tiff"}, 2},
    };
    for (const auto& c : cases) {
        const std::string out = env.Folder() + "/out";
        // The output path is shared by the cases, so a file from an accepted one would make a
        // later refusal look as if it had written.
        std::filesystem::remove(out);
        std::vector<std::string> args = {"optimise", in, out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        qlm::test::ChildProcess child(QLM_LMDEV, args);
        ASSERT_TRUE(child.Started());
        const std::string text = child.ReadAll();
        EXPECT_EQ(child.Finish(), c.code) << c.args[1];
        if (c.code) {
            EXPECT_FALSE(std::filesystem::exists(out));
            continue;
        }
        const auto size = std::filesystem::file_size(out);
        // Searching backwards from position 0 makes this a prefix test: a file of 812 bytes needs
        // a line starting with "size=812 time=".
        EXPECT_EQ(text.rfind("size=" + std::to_string(size) + " time=", 0), 0u) << text;
        EXPECT_NE(text.find(" @ 56K"), std::string::npos) << text;
    }
}

} // namespace
