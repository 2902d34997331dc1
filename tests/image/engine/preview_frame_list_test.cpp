// The full-screen preview's frame list against a fake navigator: entries
// with holders of their own, rewritten over new backdrops, and nothing left
// behind or marked in the document.
#include "../../views/frame_list_fakes.h"
#include "aik_image.h"
#include "cell_image_holder.h"
#include "cell_image_provider.h"
#include "cell_opti.h"
#include "cell_owner.h"
#include "frame_list.h"
#include "owned_ptr.h"
#include "q32comm.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using qlm::test::FakeCells;

// Cells of 20 x 10 side by side; the backdrop colour stands for the place on
// the page and can be changed between calls.
struct Navigator : FakeCells {
    // Read when a piece is taken, not when the entry is made, so a test can change it and see the
    // next piece in the new colour.
    COLORREF backdrop = RGB(10, 20, 30);
    explicit Navigator(int count) {
        for (int i = 0; i < count; ++i) {
            qlm::test::Entry& e = entries[i];
            e.rect = CRect(i * 20, 0, i * 20 + 20, 10);
            // The index is captured by value because the loop variable is gone when the image is
            // asked for. Entry 0 is red and the others green.
            e.image = [i] { return qlm::test::Solid(20, 10, i ? RGB(0, 200, 0) : RGB(200, 0, 0)); };
            // Captures the navigator itself, so it must stay where it was built; a copy's entries
            // would still read this one's backdrop.
            e.piece = [this] { return qlm::test::Solid(20, 10, backdrop); };
        }
    }
};

std::string FileOf(const CFrameList& list, int i) {
    std::string path;
    list.GetItem(i)->GetFilePath(&path);
    return path;
}

TEST(PreviewFrameList, OneItemPerCellWithHoldersOfItsOwnAndNothingLeftBehind) {
    qlm::test::ScopedTestEnv env;
    qlm::test::RecordingCellOwner owner;
    // Makes the recording owner the active one for the whole test, so its modified count shows
    // whether building, refreshing or freeing touched the document.
    ScopedActiveCellOwner active(&owner);
    Navigator navigator(2);
    navigator.entries[0].settings.format = 1; // GIF
    navigator.entries[1].settings.format = 2; // PNG
    // Lives outside the list's block so the paths can still be checked once the list is gone. It
    // ends up with four: two from the build and two from the refresh.
    std::vector<std::string> files;
    {
        CFrameList list;
        ASSERT_TRUE(list.BuildFromBar(&navigator, 2));
        ASSERT_EQ(list.GetCount(), 2);
        EXPECT_EQ(list.GetCurrent(), 0);
        EXPECT_EQ(CRect(list.GetUnionRect()), CRect(0, 0, 40, 10));
        for (int i = 0; i < 2; ++i) {
            const CFrameItem* item = list.GetItem(i);
            EXPECT_FALSE(list.IsItemIncomplete(i));
            // The holders are the entry's own, not shared with another entry.
            EXPECT_NE(item->GetFileHolder(), list.GetItem(1 - i)->GetFileHolder());
            EXPECT_NE(item->GetSourcePieceHolder(), list.GetItem(1 - i)->GetSourcePieceHolder());
            CQAikImage* image = nullptr;
            CQAikImage* piece = nullptr;
            RECT rect{};
            ASSERT_TRUE(list.GetItemParts(i, &image, &piece, &rect));
            ASSERT_TRUE(image && piece);
            EXPECT_EQ(CRect(rect), CRect(i * 20, 0, i * 20 + 20, 10));
            EXPECT_EQ(image->Width(), 20);
            files.push_back(FileOf(list, i));
            EXPECT_TRUE(std::filesystem::exists(files.back()));
        }
        EXPECT_EQ(std::filesystem::path(files[0]).extension(), ".gif");
        EXPECT_EQ(std::filesystem::path(files[1]).extension(), ".png");
        CQAikImage *image = nullptr, *piece = nullptr;
        RECT rect;
        // Two items end at index 1, so 2 is the first index past the end. Such an index gives no
        // parts and counts as incomplete, as does -1.
        EXPECT_FALSE(list.GetItemParts(2, &image, &piece, &rect));
        EXPECT_TRUE(list.IsItemIncomplete(2));
        EXPECT_TRUE(list.IsItemIncomplete(-1));

        // Every complete item is written again over a backdrop taken anew.
        navigator.backdrop = RGB(90, 80, 70);
        // Counted from here because building has already taken pieces. The refresh must take
        // exactly one for each of the two items.
        const int calls = navigator.pieceCalls;
        ASSERT_TRUE(list.RefreshOriginals());
        EXPECT_EQ(navigator.pieceCalls, calls + 2);
        for (int i = 0; i < 2; ++i) {
            // New paths are appended, so the first two places still name the files from the build,
            // which the refresh must have replaced under other names.
            EXPECT_FALSE(std::filesystem::exists(files[std::size_t(i)]));
            files.push_back(FileOf(list, i));
            EXPECT_TRUE(std::filesystem::exists(files.back()));
            CQAikImage* piece2 = nullptr;
            ASSERT_TRUE(list.GetItem(i)->GetSourcePiece(&piece2));
            BYTE rgb[3];
            // Reads one pixel of the stored piece, which is a single colour, to show that it has
            // the new backdrop and not the one from the build.
            buf32GetMem(piece2->GetFrame(0)->buffer, 0, 0, 1, 1, rgb);
            EXPECT_EQ(RGB(rgb[0], rgb[1], rgb[2]), RGB(90, 80, 70));
        }
        list.FreeItems();
        EXPECT_EQ(list.GetCount(), 0);
    }
    for (const std::string& file : files)
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
    EXPECT_EQ(owner.modified, 0);
}

// Entry 1 of 3 is refused, so the build stops there and keeps entry 0: it returns false, yet the
// count is 1. A failed build isn't rolled back.
TEST(PreviewFrameList, AnEntryThatCannotBeTakenFailsWith1001) {
    qlm::test::ScopedTestEnv env;
    Navigator navigator(3);
    navigator.refused.insert(1);
    CFrameList list;
    // Clears the last error, so that 1001 can only come from this build.
    c32ResetDLLErrInfo();
    EXPECT_FALSE(list.BuildFromBar(&navigator, 3));
    EXPECT_EQ(c32GetDLLErrInfo().id, 1001u);
    EXPECT_EQ(list.GetCount(), 1);
    // Without a navigator the build fails too, but the item kept by the previous attempt is
    // dropped first.
    EXPECT_FALSE(list.BuildFromBar(nullptr, 1));
    EXPECT_EQ(list.GetCount(), 0);
}

} // namespace
