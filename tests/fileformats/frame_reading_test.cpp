// Frame-by-frame reading: q32File's own animated GIFs and other formats, and a plug-in's.
#include "fio_test_support.h"

#include "child_process.h"
#include "image_test_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <QtGui/QColor>
#include <QtGui/QImage>

using namespace qlm::test;

TEST(GifFrames, DelaysPlacesTransparencyAndDisposal) {
    ScopedTestEnv env;
    const std::string path = env.WorkDir() + "/three.gif";
    std::filesystem::create_directories(env.WorkDir());
    GifBuilder gif(10, 8, {RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)});
    // Frame 2 is filled with colour 2, which is also its transparent index, and must still give
    // its three rows. Frame 3 lies at 2,4 and spans columns 2 to 5 and rows 4 to 6, inside the
    // 10x8 picture.
    for (int i = 0; i < 3; ++i) {
        GifFrameSpec f;
        f.left = i;
        f.top = i * 2;
        f.width = 4;
        f.height = 3;
        f.pixels.assign(12, BYTE(i + 1));
        // The delays 5, 15 and 25 come back as 300, 900 and 1500, that is, times 60.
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

TEST(FrameReading, OtherOwnFormatsGiveOneFrameAndStopValuesEndTheRead) {
    ScopedTestEnv env;
    std::filesystem::create_directories(env.WorkDir());
    const std::string path = env.WorkDir() + "/one.gif";
    GifBuilder gif(6, 5, {RGB(0, 0, 0), RGB(255, 255, 255)});
    GifFrameSpec f;
    f.width = 6;
    f.height = 5;
    f.pixels.assign(30, 1);
    // Two frames are needed: with a single one, a read that ignored the callback's answer would
    // deliver the same count.
    gif.Frame(f).Frame(f);
    ASSERT_TRUE(gif.Write(path));
    const HGLOBAL h = qfFileGetFileData(path.c_str(), 0);
    ASSERT_NE(h, 0u);
    // A callback's answer other than 1 ends the read with it.
    struct Count {
        int frames = 0;
    } count;
    // Frame and row events are answered with 1 and the read goes on. The first end event gets 5,
    // which becomes the result before the second frame is announced.
    const int stopped = qfFileReadFrame(
        h,
        [](int event, void*, void* user, int) {
            if (event == kFioEventFrame) ++static_cast<Count*>(user)->frames;
            return event == kFioEventEnd ? 5 : 1;
        },
        &count);
    EXPECT_EQ(stopped, 5);
    EXPECT_EQ(count.frames, 1);
    q32FileFreeFileData(h);

    // A PNG through Qt's reader and q32File's rows: one frame, 24-bit rows.
    const std::string png = env.WorkDir() + "/a.png";
    QImage image(7, 3, QImage::Format_RGB32);
    image.fill(QColor(10, 20, 30));
    ASSERT_TRUE(image.save(QString::fromStdString(png)));
    const HGLOBAL p = qfFileGetFileData(png.c_str(), 0);
    ASSERT_NE(p, 0u);
    const Delivery d = ReadFrames(p, -1, true);
    EXPECT_EQ(d.result, 1);
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_EQ(d.frames[0].info.width, 7);
    EXPECT_EQ(d.frames[0].ys, (std::vector<int>{0, 1, 2}));
    // The bytes run red, green, blue. Seven pixels of 3 bytes make 21, and the row is delivered at
    // that length, without padding to a multiple of four.
    EXPECT_EQ(d.frames[0].rows[2], (std::vector<BYTE>{10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20,
                                                      30, 10, 20, 30, 10, 20, 30, 10, 20, 30}));
    // The picture has a single frame, so asking for number 2 gives 0.
    EXPECT_EQ(ReadFrames(p, 2, true).result, 0);
    q32FileFreeFileData(p);
}

// The answers in turn: frame 1 gets 1, its end 3, and frame 2 gets 9, which becomes the result.
// Frame 3 is not reached, so the counter stays at 2. An end event answered with 3 lets this read
// go on, whereas the GIF read above ended on 5.
TEST(FrameReading, ACursorsFrameActionEndsWithACallbacksAnswer) {
    ScopedTestEnv env;
    TestAni ani;
    for (int i = 0; i < 3; ++i) {
        TestIcon icon;
        icon.palette = TestPalette(256);
        ani.icons.push_back(icon);
    }
    const HGLOBAL h = Describe(WriteWork(env, "stop.ani", MakeAni(ani)));
    ASSERT_NE(h, 0u);
    int frames = 0;
    EXPECT_EQ(qfFileReadFrame(
                  h,
                  [](int event, void*, void* user, int) {
                      if (event == kFioEventFrame) return ++*static_cast<int*>(user) == 2 ? 9 : 1;
                      return event == kFioEventEnd ? 3 : 1; // 3 goes on as well
                  },
                  &frames),
              9);
    EXPECT_EQ(frames, 2);
    q32FileFreeFileData(h);
}
