// q32File's own animated GIFs frame by frame.
#include "fio_test_support.h"

#include "child_process.h"
#include "image_test_files.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace qlm::test;

// Builds a 10x8 GIF of three 4x3 frames, writes it and compares the whole listing of the "fio
// frames" command with fixed text. The loop index drives each field, so a value taken from the
// wrong frame shows up in the comparison.
TEST(GifFrames, DelaysPlacesTransparencyAndDisposal) {
    ScopedTestEnv env;
    const std::string path = env.WorkDir() + "/three.gif";
    std::filesystem::create_directories(env.WorkDir());
    GifBuilder gif(10, 8, {RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)});
    for (int i = 0; i < 3; ++i) {
        GifFrameSpec f;
        f.left = i;
        f.top = i * 2;
        f.width = 4;
        f.height = 3;
        f.pixels.assign(12, BYTE(i + 1));
        // The delays set are 5, 15 and 25; the listing gives them times 60, as 300, 900 and 1500.
        f.delay = 5 + i * 10;
        f.transparentIndex = i == 1 ? 2 : -1;
        f.disposal = i;
        gif.Frame(f);
    }
    ASSERT_TRUE(gif.Write(path));
    const auto run = RunToEnd(QLM_LMDEV, {"fio", "frames", path});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.output,
              "frame 1 4x3 palette=4 delay=300 left=0 top=0 transparent=-1 disposal=0 rows=3\n"
              "frame 2 4x3 palette=4 delay=900 left=1 top=2 transparent=2 disposal=1 rows=3\n"
              "frame 3 4x3 palette=4 delay=1500 left=2 top=4 transparent=-1 disposal=2 rows=3\n");
}
