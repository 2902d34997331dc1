/*
 * Exercises CLMBaseImage on real PNG and GIF files and on blank images: loading within the canvas
 * limits, scaling and cropping, imported masks, and storing and copying. A load is judged by its
 * return value, which on success is the frame count, and by what the image holds afterwards, since
 * a refused load must leave neither frames nor masks. The geometry tests set scale and crop on the
 * image first, bring the masks to the same geometry where they matter, and then read a separately
 * owned output image or mask. The last test runs whole directories of damaged files and compares
 * the handle count before and after.
 */
#include "base_image.h"

#include "archive.h"
#include "handle_table.h"
#include "image_test_files.h"
#include "q32comm.h"
#include "test_env.h"

#include <QtGui/QImage>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

// GoogleTest builds a new fixture for each test, so m_env is set up before the body runs and
// outlives the images declared in it.
class BaseImage : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return m_env.WorkDir() + "/" + name; }
    qlm::test::ScopedTestEnv m_env;
};

TEST_F(BaseImage, CanvasLimitRefusesAndKeepsNothing) {
    // One pixel wider than the accepted 32000. The pixels are left unset because the load is
    // refused for its size and their values never matter.
    const QImage wide(32001, 10, QImage::Format_RGB888);
    ASSERT_TRUE(wide.save(QString::fromStdString(Path("wide.png")), "PNG"));
    // Cleared first, so that the record read below can only come from this load.
    c32ResetDLLErrInfo();
    CLMBaseImage image;
    EXPECT_LT(image.LoadChecked(Path("wide.png").c_str()), 0);
    const DllErrInfo info = c32GetDLLErrInfo();
    EXPECT_EQ(info.id, 20100u);
    EXPECT_EQ(info.module, 5001);
    EXPECT_EQ(info.sub, 1100);
    EXPECT_EQ(info.step, 10);
    EXPECT_EQ(image.GetFrameCount(), 0);
    EXPECT_EQ(image.Masks().GetSize(), 0);

    QImage fits(32000, 10, QImage::Format_RGB888);
    fits.fill(Qt::white);
    ASSERT_TRUE(fits.save(QString::fromStdString(Path("fits.png")), "PNG"));
    // The same object is used again after the refusal, so a failed load must leave it able to take
    // a good file. The result 1 is the frame count.
    EXPECT_EQ(image.LoadChecked(Path("fits.png").c_str()), 1);
    EXPECT_EQ(image.Width(), 32000);
    EXPECT_EQ(image.OriginalFormat().GetFormat(), COriginalFormat::kPng);

    // The arguments are frames, width, height and bits, so here the height is over the limit. The
    // refusal has its own error id, 20101 instead of 20100, and also drops the frame that fits.png
    // had loaded.
    EXPECT_EQ(image.CreateBlank(1, 10, 32001, 24), -1);
    EXPECT_EQ(c32GetDLLErrInfo().id, 20101u);
    EXPECT_EQ(image.GetFrameCount(), 0);
}

TEST_F(BaseImage, ManyFramesOnAHugeScreenAreRefusedBeforeDecoding) {
    // 200 frames of 1 x 1 spread to a 30000 x 30000 canvas: a few bytes of
    // file, 180 billion bytes of derived masks.
    qlm::test::GifBuilder gif(30000, 30000, {0, 0xFFFFFF});
    for (int i = 0; i < 200; ++i) {
        qlm::test::GifFrameSpec f;
        // Frame 0 is put in the far corner, where it ends at 29999 + 1 = 30000, and the others at
        // the origin. Together they span the whole screen although each has one pixel. Both sides
        // stay below 32000, so a check of the sides alone would let this file through.
        f.left = i == 0 ? 29999 : 0;
        f.top = i == 0 ? 29999 : 0;
        f.pixels = {1};
        gif.Frame(f);
    }
    ASSERT_TRUE(gif.Write(Path("many.gif")));
    CLMBaseImage image;
    EXPECT_LT(image.LoadChecked(Path("many.gif").c_str()), 0);
    EXPECT_EQ(image.GetFrameCount(), 0);
}

TEST_F(BaseImage, ScaleAndCropGeometry) {
    CLMBaseImage image;
    ASSERT_EQ(image.CreateBlank(1, 101, 51, 24), 1);
    int size[2] = {};
    // A crop that covers the whole image counts as no crop: it is stored as an all-zero rectangle,
    // and the output size stays 101 x 51.
    image.SetScaleCrop(1.0, 1.0, RECT{0, 0, 101, 51});
    const RECT c = image.Crop();
    EXPECT_TRUE(c.left == 0 && c.top == 0 && c.right == 0 && c.bottom == 0);
    image.GetOutputSize(size);
    EXPECT_EQ(size[0], 101);
    EXPECT_EQ(size[1], 51);
    image.SetScaleCrop(0.5, 0.5, RECT{});
    image.GetOutputSize(size);
    // Half pixels go up: 101 * 0.5 = 50.5 gives 51, and 51 * 0.5 = 25.5 gives 26.
    EXPECT_EQ(size[0], 51);
    EXPECT_EQ(size[1], 26);
    // The caller owns the result. The built image must have the size that GetOutputSize announced,
    // so both have to round the same way.
    std::unique_ptr<CQAikImage> out(image.BuildOutputImage(-1));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Width(), 51);
    EXPECT_EQ(out->Height(), 26);
}

TEST_F(BaseImage, CropOfAnAnimationGivesEveryFrameItsOwnMask) {
    ASSERT_TRUE(qlm::test::WriteAnimatedGif(Path("anim.gif"), 3, 6, 6));
    CLMBaseImage image;
    ASSERT_EQ(image.LoadChecked(Path("anim.gif").c_str()), 3);
    EXPECT_EQ(image.OriginalFormat().GetFormat(), COriginalFormat::kGif);
    // Frame i is 6 x 6 at (i, i), so frame 2 ends at 2 + 6 = 8 and sets the canvas width.
    ASSERT_EQ(image.Width(), 8);
    ASSERT_EQ(image.Masks().GetSize(), 3);
    const RECT crop{1, 1, 6, 5};
    image.SetScaleCrop(1.0, 1.0, crop);
    // Setting the crop and cropping the masks are separate calls; both get the same rectangle
    // before the output is built.
    ASSERT_TRUE(image.CropMasks(crop, FALSE));
    std::unique_ptr<CQAikImage> out(image.BuildOutputImage(-1));
    ASSERT_TRUE(out);
    ASSERT_EQ(out->GetFrameCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const ImageFrame& f = *out->GetFrame(i);
        // Output frames cover the whole crop and no longer have an offset of their own: 6 - 1 = 5
        // wide and 5 - 1 = 4 high.
        EXPECT_EQ(f.left, 0);
        EXPECT_EQ(f.width, 5);
        EXPECT_EQ(f.height, 4);
        EXPECT_EQ(buf32GetWHU(f.buffer, nullptr, nullptr, nullptr), TRUE);
        ASSERT_NE(f.mask, nullptr);
    }
    // Frame i lies at (i, i) with its transparent pixel there: in the crop
    // (origin 1, 1) frame 1's lies at (0, 0) and frame 2's at (1, 1).
    EXPECT_EQ(out->GetFrame(0)->mask[0], 255);
    EXPECT_EQ(out->GetFrame(1)->mask[0], 0);
    EXPECT_EQ(out->GetFrame(2)->mask[0], 0); // outside frame 2
    // Mask rows are 5 bytes, the crop width, so this is byte 6. It stands for canvas (2, 2), the
    // transparent corner of frame 2.
    EXPECT_EQ(out->GetFrame(2)->mask[1 * 5 + 1], 0);
    // Byte 12 is canvas (3, 3), an opaque pixel inside frame 2.
    EXPECT_EQ(out->GetFrame(2)->mask[2 * 5 + 2], 255);

    // An index in place of -1 gives just that frame, which becomes frame 0 of the result and keeps
    // its mask and delay.
    std::unique_ptr<CQAikImage> two(image.BuildOutputImage(2));
    ASSERT_TRUE(two);
    ASSERT_EQ(two->GetFrameCount(), 1);
    EXPECT_EQ(two->GetFrame(0)->mask[1 * 5 + 1], 0);
    EXPECT_EQ(two->GetFrame(0)->delay, 30);
}

TEST_F(BaseImage, ImportedMasksAreNumbered) {
    CLMBaseImage image;
    ASSERT_EQ(image.CreateBlank(1, 4, 2, 24), 1);
    // One byte per pixel for the 4 x 2 image, without row padding.
    const BYTE bytes[8] = {0, 255, 0, 255, 0, 255, 0, 255};
    ASSERT_EQ(image.ImportMask(bytes, nullptr), 1);
    ASSERT_EQ(image.ImportMask(bytes, nullptr), 1);
    ASSERT_EQ(image.ImportMask(bytes, "mine"), 1);
    // Masks imported without a name are numbered from 1, while a given name is kept as it is.
    EXPECT_EQ(image.GetNamedMask(0)->m_name, "引入屏蔽 1");
    EXPECT_EQ(image.GetNamedMask(1)->m_name, "引入屏蔽 2");
    EXPECT_EQ(image.GetNamedMask(2)->m_name, "mine");

    image.SetScaleCrop(0.5, 0.5, RECT{});
    std::unique_ptr<CNamedMask> out(image.MakeOutputMask(1, 0));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Width(), 2);
    EXPECT_EQ(out->Height(), 1);
    std::unique_ptr<CNamedMask> own(image.MakeOutputMask(0, 0));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->Bytes(), nullptr); // an opaque frame has no mask
    EXPECT_EQ(own->m_name, "原始屏蔽");
}

TEST_F(BaseImage, SerialiseGeometryAndMasksAndCopy) {
    CLMBaseImage image;
    ASSERT_EQ(image.CreateBlank(2, 20, 10, 24), 1);
    ASSERT_NE(image.CreateFrameMask(1), nullptr);
    // Only frame 1 gets a mask, with one transparent pixel, so the checks on the copy can tell a
    // frame with a mask from one without.
    image.GetMaskBytes(1)[3] = 0;
    ASSERT_TRUE(image.CommitFrameMask(1));
    image.SetScaleCrop(0.5, 0.5, RECT{});
    // 10 x 5 is the 20 x 10 image at scale 0.5, so the masks match the scale just set.
    ASSERT_TRUE(image.ResizeMasks(10, 5, FALSE));
    std::vector<BYTE> bytes;
    {
        // The inner block ends the archive before its bytes are read back.
        CArchive out(&bytes);
        image.Serialize(out);
    }
    CLMBaseImage copy;
    ASSERT_TRUE(copy.CopyFrom(image));
    CArchive in(bytes.data(), bytes.size());
    // The copy already has both frames here; the last check sees that reading the archive neither
    // adds nor drops any.
    copy.Serialize(in);
    EXPECT_EQ(copy.ScaleX(), 0.5);
    EXPECT_FALSE(copy.FrameHasMask(0));
    ASSERT_TRUE(copy.FrameHasMask(1));
    EXPECT_EQ(copy.Masks().GetAt(1)->CurrentWidth(), 10);
    EXPECT_EQ(copy.GetFrameCount(), 2);
}

// Damage the codec layer recovers from (a cut or missing end, ancillary
// damage) keeps the complete frames; those files are in recoverable/, and
// every file in broken/ loads nothing.
TEST_F(BaseImage, DamagedFixturesLoadWithoutACrash) {
    // Taken before the first load. Each image dies at the end of its loop pass, so the count must
    // be back at this value when both directories are done.
    const std::size_t handles = qlm::HandleTable::Instance().Count();
    for (const bool recoverable : {false, true}) {
        const std::filesystem::path dir =
            std::filesystem::path(QLM_TEST_DATA) / (recoverable ? "recoverable" : "broken");
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() == ".py" || name == "README") continue;
            SCOPED_TRACE(entry.path().string());
            CLMBaseImage image;
            const int result = image.LoadChecked(entry.path().c_str());
            if (recoverable) {
                EXPECT_GT(image.GetFrameCount(), 0);
                EXPECT_EQ(result, image.GetFrameCount());
                EXPECT_EQ(image.Masks().GetSize(), image.GetFrameCount());
            } else {
                EXPECT_LE(result, 0);
                EXPECT_EQ(image.GetFrameCount(), 0);
                EXPECT_EQ(image.Masks().GetSize(), 0);
            }
            ++files;
        }
        // Guards against a directory that is nearly empty, where the loop would pass without
        // having tested much.
        EXPECT_GT(files, recoverable ? 8 : 50);
    }
    // Buffers, palettes and descriptions made on the way are all released.
    EXPECT_EQ(qlm::HandleTable::Instance().Count(), handles);
}

} // namespace
