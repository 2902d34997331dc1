#include "child_process.h"
#include "image_test_files.h"
#include "test_env.h"

#include <QtGui/QImage>
#include <gtest/gtest.h>

#include <string>

namespace {

std::string RunInfo(const std::string& path, int* code) {
    qlm::test::ChildProcess child(QLM_LMDEV, {"info", path});
    EXPECT_TRUE(child.Started());
    const std::string out = child.ReadAll();
    *code = child.Finish();
    return out;
}

TEST(LmdevInfo, PrintsTheWorkingImageOrTheRefusal) {
    qlm::test::ScopedTestEnv env;
    const std::string gif = env.WorkDir() + "/anim.gif";
    ASSERT_TRUE(qlm::test::WriteAnimatedGif(gif, 3, 4, 4));
    int code = -1;
    std::string out = RunInfo(gif, &code);
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find("frames: 3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("masks: 3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("loop: forever\n"), std::string::npos) << out;
    EXPECT_NE(out.find("original format: GIF\n"), std::string::npos) << out;

    const std::string wide = env.WorkDir() + "/wide.bmp";
    ASSERT_TRUE(QImage(32001, 2, QImage::Format_RGB888).save(QString::fromStdString(wide), "BMP"));
    out = RunInfo(wide, &code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(out.find("refused: message 20100"), std::string::npos) << out;
}

} // namespace
