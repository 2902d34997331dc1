// lmdev layers and lmdev info on layered files written by ImageMagick
// (convert -size 20x10 xc:red \( -size 8x4 xc:blue -set label L1 -repage +5+3 \)
// \( -size 6x6 xc:green -set label L2 \) -depth 8|16 t.psd).
#include "child_process.h"
#include "psd_writer.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using qlm::test::ProgramRun;
using qlm::test::RunToEnd;

// Both bit depths must give the same listing. A rectangle prints as left, top, right, bottom with
// exclusive ends, so the 8 x 4 layer at +5+3 comes out as 5,3,13,7 (5 + 8 and 3 + 4).
TEST(LmdevLayers, PrintsTheLayersOfFilesWrittenByImageMagick) {
    qlm::test::ScopedTestEnv env;
    for (const char* file : {"magick_two_layers_8.psd", "magick_two_layers_16.psd"}) {
        SCOPED_TRACE(file);
        const std::string path = std::string(QLM_TEST_DATA) + "/psd/" + file;
        ProgramRun run = RunToEnd(QLM_LMDEV, {"layers", path});
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.output, "size=20x10 layers=2\n1 L1 5,3,13,7 mask=0\n2 L2 0,0,6,6 mask=0\n");
        // Layers do not count as frames: the two-layer file is one frame the size of the whole 20
        // x 10 canvas.
        run = RunToEnd(QLM_LMDEV, {"info", path});
        EXPECT_EQ(run.code, 0);
        EXPECT_NE(run.output.find("frames: 1\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("20 x 10"), std::string::npos) << run.output;
    }
    const ProgramRun list = RunToEnd(QLM_LMDEV, {"fio", "list"});
    EXPECT_NE(list.output.find("ext=PSD type=0x0007 module=q32File"), std::string::npos)
        << list.output;
}

TEST(LmdevLayers, RefusesFilesItCannotRead) {
    qlm::test::ScopedTestEnv env;
    std::filesystem::create_directories(env.WorkDir());
    const qlm::test::TestLayer layer = qlm::test::MakeLayer(0, 0, 4, 3, "a", 1);
    qlm::test::Bytes cmyk = qlm::test::WritePsd(8, 6, 8, 3, {layer, layer});
    // A PSD header keeps its big-endian colour mode in bytes 24 and 25, so this one byte turns the
    // file into CMYK (mode 4) and leaves the rest as written.
    cmyk[25] = 4;
    const std::string path = env.WorkDir() + "/cmyk.psd";
    ASSERT_TRUE(qlm::test::WriteFileBytes(path, std::string(cmyk.begin(), cmyk.end())));
    // Two different failures share one answer: a PSD in a colour mode that is refused, and a file
    // that is no PSD at all.
    for (const std::string& file : {path, std::string(QLM_TEST_DATA) + "/palette/sixteen_of_ten.pal"}) {
        const ProgramRun run = RunToEnd(QLM_LMDEV, {"layers", file});
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.output, "refused\n");
    }
}

} // namespace
