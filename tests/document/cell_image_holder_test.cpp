/*
 * Checks how a cell's image holder owns a file and the image read from it. Files are made in the
 * temporary folder, loaded into a holder and then cleared, released, moved or replaced, and the
 * tests look at whether the file is still on disk. Images are read on the first GetImage and
 * compared with a direct read of the same file. Changes also reach a fake cell owner, whose
 * modified flag shows whether the document would count as changed. A file has one owner at a time,
 * and files outside the temporary root are left alone.
 */
#include "cell_image_holder.h"

#include "fake_cell_owner.h"
#include "files.h"
#include "image_test_files.h"
#include "q32base.h"
#include "test_env.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The holders are never handed the owner, yet their changes show up in its modified flag, so a
// test can watch it without further setup.
class CellImageHolderTest : public ::testing::Test {
protected:
    // A small PNG in this process's temporary folder, where held files live.
    std::string MakeFile() {
        const std::string path = MakeTempFileName("png");
        QImage image(4, 3, QImage::Format_RGB888);
        image.fill(Qt::red);
        EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
        return path;
    }

    qlm::test::ScopedTestEnv env;
    FakeCellOwner owner;
};

TEST_F(CellImageHolderTest, LoadHoldsTheFileAndReadsItsImage) {
    const std::string path = MakeFile();
    CCellImageHolder holder;
    EXPECT_TRUE(holder.IsEmpty());
    // An empty holder answers with null instead of failing, so callers have to check the result.
    EXPECT_EQ(holder.GetImage(nullptr), nullptr);
    holder.Load(path.c_str(), 0);
    EXPECT_FALSE(holder.IsEmpty());
    EXPECT_EQ(holder.GetKept(), 0);
    ASSERT_NE(holder.GetImage(nullptr), nullptr);
    EXPECT_EQ(holder.GetImage(nullptr)->Width(), 4);
    EXPECT_TRUE(owner.modified);

    // The same path again only updates the kept flag.
    CQAikImage* image = holder.GetImage(nullptr);
    // Getting the same image pointer back shows that nothing was read again; a second read would
    // also drop an image that others may still be using.
    holder.Load(path.c_str(), 1);
    EXPECT_EQ(holder.GetImage(nullptr), image);
    EXPECT_EQ(holder.GetKept(), 1);

    // A missing file leaves the holder empty and deletes the old one.
    holder.Load((path + ".missing").c_str(), 0);
    EXPECT_TRUE(holder.IsEmpty());
    // The holder owns the file it held, and giving it up for another path removes it from the
    // disk, even though the new path could not be loaded.
    EXPECT_FALSE(FileExists(path));
}

// Held files are read when their image is first asked for; the image is the
// one an immediate read gives, animations flattened as before, and a file
// no decoder knows still leaves the holder empty at once.
TEST_F(CellImageHolderTest, ImagesReadOnDemandMatchAnImmediateRead) {
    const auto write = [](const std::string& path, const QImage& image, const char* format) {
        EXPECT_TRUE(image.save(QString::fromStdString(path), format)) << path;
        return path;
    };
    QImage photo(37, 21, QImage::Format_RGB888);
    // Varied colours make a shifted or swapped row show up in the comparison. The factors keep red
    // and green within a byte: 36 * 7 is 252 and 20 * 11 is 220.
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x * 7, y * 11, (x * y) & 0xFF));
    QImage alpha = photo.convertToFormat(QImage::Format_ARGB32);
    // One fully transparent pixel gives the PNG real transparency to carry through the read.
    alpha.setPixel(3, 4, qRgba(0, 0, 0, 0));
    const std::string gifPath = MakeTempFileName("gif");
    qlm::test::GifBuilder gif(5, 3, {RGB(255, 0, 0), RGB(0, 0, 255), RGB(9, 8, 7)});
    qlm::test::GifFrameSpec frame;
    frame.width = 5;
    frame.height = 3;
    for (int i = 0; i < 15; ++i) frame.pixels.push_back(BYTE(i % 3));
    // The 15 pixels run through the indexes 0, 1, 2, so every third pixel of this frame is
    // transparent.
    frame.transparentIndex = 2;
    gif.Frame(frame);
    ASSERT_TRUE(gif.Write(gifPath));
    const std::string files[] = {
        write(MakeTempFileName("jpg"), photo, "JPEG"),
        write(MakeTempFileName("png"), alpha, "PNG"),
        gifPath,
        write(MakeTempFileName("bmp"), photo, "BMP"),
    };
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        CQAikImage direct;
        ASSERT_GT(direct.Load(path.c_str(), TRUE, TRUE), 0);
        CCellImageHolder holder;
        holder.Load(path.c_str(), 1);
        ASSERT_FALSE(holder.IsEmpty());
        const CQAikImage* held = holder.GetImage(nullptr);
        ASSERT_NE(held, nullptr);
        ASSERT_EQ(held->GetFrameCount(), direct.GetFrameCount());
        const ImageFrame* a = held->GetFrame(0);
        const ImageFrame* b = direct.GetFrame(0);
        ASSERT_EQ(a->width, b->width);
        ASSERT_EQ(a->height, b->height);
        // Compares the three colour bytes of each pixel and leaves out the fourth. For the mask,
        // the check below covers its presence and not its content.
        for (int y = 0; y < a->height; ++y)
            for (int x = 0; x < a->width; ++x)
                ASSERT_EQ(std::memcmp(buf32PointAddr(a->buffer, x, y),
                                      buf32PointAddr(b->buffer, x, y), 3), 0) << x << "," << y;
        EXPECT_EQ(a->mask != nullptr, b->mask != nullptr);
        EXPECT_EQ(holder.GetImage(nullptr), held); // read once
    }

    const std::string junk = MakeTempFileName("jpg");
    std::FILE* f = std::fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not an image at all", f);
    std::fclose(f);
    CCellImageHolder holder;
    holder.Load(junk.c_str(), 1);
    // Asked before GetImage, because Load itself must turn the file down. A holder that waited for
    // the first read would still claim to have an image here.
    EXPECT_TRUE(holder.IsEmpty());
    EXPECT_EQ(holder.GetImage(nullptr), nullptr);
}

// Both frames are 3 pixels wide on a canvas of 6, the second moved 2 to the right. The holder must
// give them as whole canvases, the same as CloneFullCanvas makes.
TEST_F(CellImageHolderTest, AnAnimationIsHeldAsFullCanvasFrames) {
    const std::string path = MakeTempFileName("gif");
    qlm::test::GifBuilder gif(6, 4, {RGB(255, 0, 0), RGB(0, 0, 255)});
    for (int i = 0; i < 2; ++i) {
        qlm::test::GifFrameSpec frame;
        frame.left = i * 2;
        frame.width = 3;
        frame.height = 2;
        frame.pixels.assign(6, BYTE(i));
        frame.delay = 10;
        gif.Frame(frame);
    }
    ASSERT_TRUE(gif.Write(path));
    CQAikImage loaded;
    ASSERT_EQ(loaded.Load(path.c_str(), TRUE, TRUE), 2); // the frame count
    std::unique_ptr<CQAikImage> flat(loaded.CloneFullCanvas());
    ASSERT_NE(flat, nullptr);
    CCellImageHolder holder;
    holder.Load(path.c_str(), 1);
    const CQAikImage* held = holder.GetImage(nullptr);
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held->GetFrameCount(), 2);
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(held->GetFrame(k)->width, flat->GetFrame(k)->width);
        EXPECT_GT(held->GetFrame(k)->width, 3); // the canvas, not the frame
        // Column 4 is outside the first frame, which covers columns 0 to 2, and is the last column
        // of the second, so both untouched canvas and a drawn pixel are compared.
        EXPECT_EQ(std::memcmp(buf32PointAddr(held->GetFrame(k)->buffer, 4, 1),
                              buf32PointAddr(flat->GetFrame(k)->buffer, 4, 1), 3), 0);
    }
}

TEST_F(CellImageHolderTest, ClearReleaseAndDestructionDeleteTheFile) {
    const std::string a = MakeFile(), b = MakeFile(), c = MakeFile();
    {
        CCellImageHolder holder;
        holder.Load(a.c_str(), 1);
        holder.Parts().push_back(std::make_unique<CQAikImage>());
        // Load has already set the flag, so it is reset here to show that Clear sets it as well.
        owner.modified = FALSE;
        holder.Clear(FALSE);
        EXPECT_TRUE(owner.modified);
        EXPECT_FALSE(FileExists(a));
        EXPECT_TRUE(holder.IsEmpty());
        // The parts are separate from the held image: Clear(FALSE) deletes the file but keeps
        // them, and Clear(TRUE) drops them too.
        EXPECT_EQ(holder.Parts().size(), 1u);
        holder.Clear(TRUE);
        EXPECT_TRUE(holder.Parts().empty());

        holder.Load(b.c_str(), 1);
        holder.Release();
        EXPECT_FALSE(FileExists(b));
        EXPECT_EQ(holder.GetImage(nullptr), nullptr);

        // Left loaded on purpose, so that the end of the block tests the destructor.
        holder.Load(c.c_str(), 1);
    }
    EXPECT_FALSE(FileExists(c));
}

// Path, image and parts go over together and the old holder ends up empty. Exactly one holder then
// owns the file, and the file goes when that holder does.
TEST_F(CellImageHolderTest, TakeFromMovesTheFile) {
    const std::string path = MakeFile();
    CCellImageHolder from;
    from.Load(path.c_str(), 0);
    from.Parts().push_back(std::make_unique<CQAikImage>());
    {
        CCellImageHolder to;
        to.TakeFrom(&from);
        EXPECT_EQ(to.GetPath(), path);
        EXPECT_FALSE(to.IsEmpty());
        EXPECT_EQ(to.Parts().size(), 1u);
        EXPECT_TRUE(from.IsEmpty());
        EXPECT_TRUE(from.GetPath().empty());
        EXPECT_TRUE(from.Parts().empty());
        from.Clear(TRUE); // the file is no longer the old holder's
        EXPECT_TRUE(FileExists(path));
    }
    EXPECT_FALSE(FileExists(path));

    // A file that vanished leaves both holders empty.
    const std::string gone = MakeFile();
    CCellImageHolder other;
    other.Load(gone.c_str(), 0);
    // Deleted behind the holder's back after a successful load, so it is TakeFrom that has to
    // notice the loss.
    std::remove(gone.c_str());
    CCellImageHolder to;
    to.TakeFrom(&other);
    EXPECT_TRUE(to.IsEmpty());
    EXPECT_TRUE(to.GetPath().empty());
    EXPECT_TRUE(other.IsEmpty());
}

// A preview's holder must not mark the document modified, or a cancelled
// preview leaves it so.
TEST_F(CellImageHolderTest, PreviewHoldersLeaveTheDocumentUnmodified) {
    const std::string path = MakeFile();
    CCellImageHolder preview(false);
    preview.Load(path.c_str(), 1);
    preview.Clear(TRUE);
    EXPECT_FALSE(owner.modified);
    CCellImageHolder cell;
    // The counter-check: an ordinary holder sets the flag even when there is nothing to clear, so
    // the FALSE above is due to the constructor's argument and not to a deaf owner.
    cell.Clear(TRUE);
    EXPECT_TRUE(owner.modified);
}

TEST_F(CellImageHolderTest, FilesOutsideTheTemporaryRootAreNeverDeleted) {
    const std::string path = env.WorkDir() + "/keep.png";
    QImage image(2, 2, QImage::Format_RGB888);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG"));
    {
        CCellImageHolder holder;
        holder.Load(path.c_str(), 1);
        EXPECT_FALSE(holder.IsEmpty());
        // Clear and then the destructor both get the chance to delete the file, and neither may,
        // since it lies in the work folder and may be the user's own picture.
        holder.Clear(TRUE);
    }
    EXPECT_TRUE(FileExists(path));
}

} // namespace
