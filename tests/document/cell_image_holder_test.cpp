#include "cell_image_holder.h"

#include "fake_cell_owner.h"
#include "files.h"
#include "test_env.h"

#include <QImage>

#include <gtest/gtest.h>

#include <string>

namespace {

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
    EXPECT_EQ(holder.GetImage(nullptr), nullptr);
    holder.Load(path.c_str(), 0);
    EXPECT_FALSE(holder.IsEmpty());
    EXPECT_EQ(holder.GetKept(), 0);
    ASSERT_NE(holder.GetImage(nullptr), nullptr);
    EXPECT_EQ(holder.GetImage(nullptr)->Width(), 4);
    EXPECT_TRUE(owner.modified);

    // The same path again only updates the kept flag.
    CQAikImage* image = holder.GetImage(nullptr);
    holder.Load(path.c_str(), 1);
    EXPECT_EQ(holder.GetImage(nullptr), image);
    EXPECT_EQ(holder.GetKept(), 1);

    // A missing file leaves the holder empty and deletes the old one.
    holder.Load((path + ".missing").c_str(), 0);
    EXPECT_TRUE(holder.IsEmpty());
    EXPECT_FALSE(FileExists(path));
}

TEST_F(CellImageHolderTest, ClearReleaseAndDestructionDeleteTheFile) {
    const std::string a = MakeFile(), b = MakeFile(), c = MakeFile();
    {
        CCellImageHolder holder;
        holder.Load(a.c_str(), 1);
        holder.Parts().push_back(std::make_unique<CQAikImage>());
        owner.modified = FALSE;
        holder.Clear(FALSE);
        EXPECT_TRUE(owner.modified);
        EXPECT_FALSE(FileExists(a));
        EXPECT_TRUE(holder.IsEmpty());
        EXPECT_EQ(holder.Parts().size(), 1u);
        holder.Clear(TRUE);
        EXPECT_TRUE(holder.Parts().empty());

        holder.Load(b.c_str(), 1);
        holder.Release();
        EXPECT_FALSE(FileExists(b));
        EXPECT_EQ(holder.GetImage(nullptr), nullptr);

        holder.Load(c.c_str(), 1);
    }
    EXPECT_FALSE(FileExists(c));
}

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
        holder.Clear(TRUE);
    }
    EXPECT_TRUE(FileExists(path));
}

} // namespace
