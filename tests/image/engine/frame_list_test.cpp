/*
 * Checks the entry list and the single entries in it: taking settings, rectangles and images from
 * a provider, writing them as GIF, PNG or JPEG files and reading those back. FakeBar plays the
 * provider. A test that needs it sets up the FakeEntry of an index first, then initializes the
 * item from the bar, and only after that writes, reads or reloads. With InitFromBar the item works
 * on the image holders inside the FakeEntry, so a test can see there what has been loaded. The bar
 * is declared before the items and so outlives them.
 */
#include "aik_image.h"
#include "cell_image_holder.h"
#include "cell_image_provider.h"
#include "cell_opti.h"
#include "engine_test_util.h"
#include "frame_list.h"
#include "owned_ptr.h"
#include "q32comm.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

using qlm::test::PaintFrame;

namespace {

// Paints a checkerboard of 4 x 4 blocks in red and blue. Adding i to the block sum swaps the
// colours from frame to frame, so pixel (0, 0) is blue in frame 0 and red in frame 1. Returns null
// if the frames cannot be allocated.
std::unique_ptr<CQAikImage> MakeImage(int width, int height, int frames = 1) {
    auto image = std::make_unique<CQAikImage>();
    if (!image->AllocFrames(frames, width, height, 24))
        return nullptr;
    for (int i = 0; i < frames; ++i)
        PaintFrame(*image, i, [i](int x, int y) {
            return (x / 4 + y / 4 + i) % 2 ? RGB(200, 30, 30) : RGB(20, 20, 160);
        });
    return image;
}

// One entry of the fake bar: the objects it hands out and what it answers.
struct FakeEntry {
    CCellOpti settings;
    CCellImageHolder file{false};
    // Handed out by address, so an image put into either holder through the bar shows up here.
    COwnedPtr sourceImage;
    COwnedPtr sourcePiece;
    bool giveSettings = true;
    // The layout rectangle, the reported size and the dimensions of the generated image are
    // independent. A test that wants another image size has to set all three, as the 20 x 14 and
    // 64 x 48 cases do.
    CRect rect{0, 0, 16, 12};
    SIZE size{16, 12};
    int fileSize = 1234;
    BOOL documentImage = FALSE;
    int width = 16, height = 12, frames = 1;
    bool giveImages = true;
    // Counts requests for the source image only, including those made through GetCellImage;
    // requests for a piece are not counted.
    int imageCalls = 0;
};

class FakeBar : public CellImageProvider {
public:
    // A map keeps its elements in place while others are added, so the pointers handed out below
    // and the FakeEntry references in the tests stay valid. An index not seen before gets a
    // default entry, so a test sets only what should differ.
    std::map<int, FakeEntry> entries;

    // Null settings are how the fake makes an entry incomplete; the holders are handed out even
    // then.
    void GetSourceImageSet(int entry, CCellOpti** settings, CCellImageHolder** file,
                           COwnedPtr** sourceImage, COwnedPtr** sourcePiece, CLMEArea** area,
                           int) override {
        FakeEntry& e = entries[entry];
        *settings = e.giveSettings ? &e.settings : nullptr;
        *file = &e.file;
        *sourceImage = &e.sourceImage;
        *sourcePiece = &e.sourcePiece;
        *area = nullptr;
    }
    // Builds a new image on every call and passes it to the caller, so two requests never share
    // pixels. Null plays an entry whose source cannot be had.
    std::unique_ptr<CQAikImage> GetSourceImage(int entry, int) override {
        FakeEntry& e = entries[entry];
        ++e.imageCalls;
        return e.giveImages ? MakeImage(e.width, e.height, e.frames) : nullptr;
    }
    std::unique_ptr<CQAikImage> GetSourcePiece(int entry, int) override {
        FakeEntry& e = entries[entry];
        return e.giveImages ? MakeImage(e.width, e.height, e.frames) : nullptr;
    }
    void GetSourceRect(RECT* out, int entry) override { *out = entries[entry].rect; }
    void GetSourceSize(SIZE* out, int entry) override { *out = entries[entry].size; }
    void GetSourceFileSize(int entry, int* out) override { *out = entries[entry].fileSize; }
    BOOL UsesDocumentImage(int entry) override { return entries[entry].documentImage; }

    // Fills in only the settings. The two holders are left untouched, so the images have to be
    // fetched through GetCellImage and GetCellPiece.
    void GetCellImages(int cell, CCellOpti** settings, COwnedPtr*, COwnedPtr*) override {
        FakeEntry& e = entries[cell];
        *settings = e.giveSettings ? &e.settings : nullptr;
    }
    void GetCellRect(RECT* out, int cell) override { *out = entries[cell].rect; }
    void GetCellImageSize(SIZE* out, int cell) override { *out = entries[cell].size; }
    BOOL HasNoOwnImage(int cell) override { return entries[cell].documentImage; }
    std::unique_ptr<CQAikImage> GetCellImage(int cell, COwnedPtr*) override {
        return GetSourceImage(cell, 0);
    }
    std::unique_ptr<CQAikImage> GetCellPiece(int cell, COwnedPtr*) override {
        return GetSourcePiece(cell, 1);
    }
};

std::unique_ptr<CFrameItem> ItemWithRect(const RECT& rect) {
    auto item = std::make_unique<CFrameItem>();
    item->SetSourceRect(&rect);
    return item;
}

TEST(FrameList, CurrentIndexIsHeldToTheList) {
    CFrameList list;
    // An empty list has no position to select, so even 0 turns into -1.
    list.SetCurrent(0);
    EXPECT_EQ(list.GetCurrent(), -1);
    CFrameItem* item = nullptr;
    EXPECT_FALSE(list.GetCurrentItem(&item));
    EXPECT_EQ(list.GetCurrentSettings(), nullptr);
    for (int i = 0; i < 3; ++i)
        list.Add(std::make_unique<CFrameItem>());
    // The index is held between -1 and the last item: with three items 5 becomes 2, and -7 becomes
    // -1, which means no current item.
    struct Case {
        int asked, current;
    } cases[] = {{5, 2}, {1, 1}, {-7, -1}, {0, 0}};
    for (const Case& c : cases) {
        list.SetCurrent(c.asked);
        EXPECT_EQ(list.GetCurrent(), c.current) << c.asked;
        EXPECT_EQ(list.GetCurrentItem(&item) != 0, c.current >= 0) << c.asked;
    }
    // The last case left item 0 selected, so the -1 below shows that emptying the list also drops
    // the selection.
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetCurrent(), -1);
}

TEST(FrameList, UnionRect) {
    CFrameList list;
    list.Add(ItemWithRect(CRect(40, 30, 140, 130)));
    // A single entry is moved to the origin: (40, 30, 140, 130) becomes (0, 0, 100, 100), and its
    // own source rectangle changes with it.
    list.UpdateUnionRect();
    int size[2] = {};
    list.GetSize(size);
    EXPECT_EQ(size[0], 100);
    EXPECT_EQ(size[1], 100);
    RECT rect;
    list.GetItem(0)->GetSourceRect(&rect);
    EXPECT_EQ(rect, CRect(0, 0, 100, 100));

    // Several entries keep their places; empty ones add nothing.
    list.Add(ItemWithRect(CRect(100, 50, 180, 70)));
    list.Add(ItemWithRect(CRect(500, 500, 500, 600)));
    // The first entry already lies at (0, 0, 100, 100) from the update above. Joined with (100,
    // 50, 180, 70) it gives 180 x 100; the third has left equal to right and would otherwise
    // stretch the union to 500.
    list.UpdateUnionRect();
    EXPECT_EQ(list.GetUnionRect(), CRect(0, 0, 180, 100));
    list.GetItem(1)->GetSourceRect(&rect);
    EXPECT_EQ(rect, CRect(100, 50, 180, 70));
}

TEST(FrameItem, InitFromBar) {
    // An empty rectangle is replaced by one of the reported size at the origin, so 16 x 12 gives
    // (0, 0, 16, 12). With no size either, the call fails, as it does without settings.
    struct Case {
        const char* name;
        bool settings;
        CRect rect;
        SIZE size;
        BOOL result;
        CRect layout;
        int fileSize;
    } cases[] = {
        {"complete", true, {4, 6, 20, 18}, {16, 12}, TRUE, {4, 6, 20, 18}, 1234},
        {"incomplete", false, {4, 6, 20, 18}, {16, 12}, FALSE, {4, 6, 20, 18}, -1},
        {"empty rect takes the size", true, {}, {16, 12}, TRUE, {0, 0, 16, 12}, 1234},
        {"empty rect and no size", true, {}, {0, 0}, FALSE, {}, 1234},
    };
    for (const Case& c : cases) {
        FakeBar bar;
        FakeEntry& e = bar.entries[3];
        e.giveSettings = c.settings;
        e.rect = c.rect;
        e.size = c.size;
        CFrameItem item;
        EXPECT_EQ(item.InitFromBar(&bar, 3), c.result) << c.name;
        EXPECT_EQ(item.GetEntryIndex(), 3) << c.name;
        RECT rect;
        item.GetSourceRect(&rect);
        EXPECT_EQ(rect, c.layout) << c.name;
        // A failed call leaves the file size at -1 whatever the bar reports, which is why the last
        // row's 1234 is not expected.
        EXPECT_EQ(item.GetOriginalFileSize(), c.result ? c.fileSize : -1) << c.name;
        EXPECT_EQ(item.IsIncomplete(), !c.result) << c.name;
        CQAikImage* image = nullptr;
        EXPECT_EQ(item.GetOriginalImage(&image), c.result) << c.name;
        EXPECT_EQ(item.GetSourcePiece(&image), c.result) << c.name;
        // On success the image sits in the bar's own holder; on failure nothing may have been put
        // there.
        EXPECT_EQ(e.sourceImage.IsEmpty(), !c.result) << c.name;
    }
}

TEST(FrameItem, HoldersAlreadyFilledAreKept) {
    FakeBar bar;
    FakeEntry& e = bar.entries[0];
    // Ownership goes to the holder with Attach; the raw pointer is kept to recognize the image
    // later.
    CQAikImage* mine = MakeImage(16, 12).release();
    e.sourceImage.Attach(mine);
    CFrameItem item;
    ASSERT_TRUE(item.InitFromBar(&bar, 0));
    CQAikImage* image = nullptr;
    ASSERT_TRUE(item.GetOriginalImage(&image));
    EXPECT_EQ(image, mine);
    // The filled holder was taken as it is, without asking the bar for an image.
    EXPECT_EQ(e.imageCalls, 0);
    // Reload replaces them with the bar's.
    item.Reload();
    ASSERT_TRUE(item.GetOriginalImage(&image));
    // Compares addresses only. The first image may be gone after Reload, so it must not be read
    // through this pointer.
    EXPECT_NE(image, mine);
    EXPECT_EQ(e.imageCalls, 1);
}

TEST(FrameItem, PieceIsMadeOnlyForMaskedPixelsOrWhenAsked) {
    qlm::test::ScopedTestEnv env;
    for (bool masked : {false, true}) {
        SCOPED_TRACE(masked);
        FakeBar bar;
        FakeEntry& e = bar.entries[0];
        // Format 0 is written as a .jpg file.
        e.settings.format = 0;
        auto image = MakeImage(16, 12);
        if (masked) {
            ImageFrame& f = *image->GetFrame(0);
            f.mask = static_cast<BYTE*>(std::malloc(16 * 12));
            // Every third byte is 0, starting with the first, so the mask has both clear and
            // opaque pixels.
            for (int i = 0; i < 16 * 12; ++i)
                f.mask[i] = i % 3 ? 255 : 0;
        }
        e.sourceImage.Attach(image.release());
        CFrameItem item;
        ASSERT_TRUE(item.InitFromBar(&bar, 0));
        // With masked pixels the piece is there as soon as the item is initialized; for an opaque
        // image the holder is still empty.
        EXPECT_EQ(e.sourcePiece.IsEmpty(), !masked);
        // The write of an opaque image goes without the piece.
        ASSERT_TRUE(item.Optimize());
        EXPECT_EQ(e.sourcePiece.IsEmpty(), !masked);
        EXPECT_GT(item.GetFileSize(), 0);
        CQAikImage* piece = nullptr;
        // Asking for the piece makes it even for the opaque image and stores it in the bar's
        // holder.
        ASSERT_TRUE(item.GetSourcePiece(&piece));
        EXPECT_EQ(piece->Width(), 16);
        EXPECT_FALSE(e.sourcePiece.IsEmpty());
        // Reload takes a piece again only once there is one.
        item.Reload();
        EXPECT_FALSE(e.sourcePiece.IsEmpty());
    }
}

TEST(FrameItem, DisplayRectMovesUnlessInPlace) {
    for (BOOL inPlace : {FALSE, TRUE}) {
        FakeBar bar;
        // 26 - 10 = 16 and 32 - 20 = 12, so the moved rectangle is (0, 0, 16, 12). An entry that
        // uses the document image keeps its place.
        bar.entries[0].rect = CRect(10, 20, 26, 32);
        bar.entries[0].documentImage = inPlace;
        CFrameItem item;
        ASSERT_TRUE(item.InitFromBar(&bar, 0));
        RECT rect;
        item.GetDisplayRect(&rect);
        EXPECT_EQ(rect, inPlace ? CRect(10, 20, 26, 32) : CRect(0, 0, 16, 12));
    }
}

TEST(FrameItem, InitFromBarWithOwnHolders) {
    // Unlike InitFromBar, missing settings do not fail this call: it returns TRUE and the item is
    // only marked incomplete. An empty rectangle does fail it.
    struct Case {
        const char* name;
        bool settings;
        CRect rect;
        BOOL result;
        bool complete;
    } cases[] = {
        {"complete", true, {0, 0, 16, 12}, TRUE, true},
        {"incomplete", false, {0, 0, 16, 12}, TRUE, false},
        {"empty rect", true, {5, 5, 5, 9}, FALSE, false},
    };
    for (const Case& c : cases) {
        FakeBar bar;
        bar.entries[1].giveSettings = c.settings;
        bar.entries[1].rect = c.rect;
        // With no size reported, there is nothing that could replace the empty rectangle (5, 5, 5,
        // 9).
        bar.entries[1].size = {0, 0};
        CFrameItem item;
        EXPECT_EQ(item.InitFromBarOwned(&bar, 1), c.result) << c.name;
        EXPECT_EQ(!item.IsIncomplete(), c.complete) << c.name;
        CQAikImage* image = nullptr;
        EXPECT_EQ(item.GetSourcePiece(&image) != 0, c.complete) << c.name;
    }
}

TEST(FrameItem, OptimizeSaveAndFailures) {
    qlm::test::ScopedTestEnv env;
    FakeBar bar;
    bar.entries[0].settings.format = 1;
    bar.entries[1].settings.format = 0;
    bar.entries[2].giveImages = false;
    CFrameList list;
    for (int i = 0; i < 3; ++i) {
        auto item = std::make_unique<CFrameItem>();
        // Succeeds for the third entry too, although it gives no images; its failure shows only
        // when a file is written.
        ASSERT_TRUE(item->InitFromBar(&bar, i));
        list.Add(std::move(item));
    }
    EXPECT_TRUE(list.AnyFileEmpty());
    // The entry without source images fails (1001) and keeps no file.
    c32ResetDLLErrInfo();
    // The error record was reset just above, so the 1001 comes from this call. One failing entry
    // makes the whole result false, yet the other two have their files, as the loop below checks.
    // The failing entry is the last, so the test does not show what happens to entries after a
    // failure.
    EXPECT_FALSE(list.SaveAll());
    EXPECT_EQ(c32GetDLLErrInfo().id, 1001u);
    EXPECT_TRUE(list.GetItem(2)->IsFileEmpty());
    EXPECT_EQ(list.GetItem(2)->GetFileSize(), -1);

    for (int i = 0; i < 2; ++i) {
        CFrameItem* item = list.GetItem(i);
        std::string path;
        ASSERT_TRUE(item->GetFilePath(&path));
        // The file extension follows the settings: format 1 gives .gif and format 0 gives .jpg.
        EXPECT_EQ(std::filesystem::path(path).extension(), i == 0 ? ".gif" : ".jpg");
        EXPECT_EQ(item->GetFileSize(), int(std::filesystem::file_size(path)));
        CQAikImage* back = nullptr;
        ASSERT_TRUE(item->GetFileImage(&back));
        EXPECT_EQ(back->Width(), 16);
        EXPECT_EQ(back->Height(), 12);
    }
    // A held file is not written again.
    std::string before, after;
    list.GetItem(0)->GetFilePath(&before);
    EXPECT_TRUE(list.GetItem(0)->Save());
    list.GetItem(0)->GetFilePath(&after);
    // The same path shows that Save kept the file, whereas Optimize below writes in any case,
    // under a new name.
    EXPECT_EQ(after, before);
    EXPECT_TRUE(std::filesystem::exists(before));

    // Writing again replaces the file and removes the old one.
    ASSERT_TRUE(list.GetItem(0)->Optimize());
    list.GetItem(0)->GetFilePath(&after);
    EXPECT_NE(after, before);
    EXPECT_FALSE(std::filesystem::exists(before));

    // A format the writer refuses leaves no file behind.
    CFrameItem* jpeg = list.GetItem(1);
    jpeg->GetFilePath(&before);
    jpeg->SetFormat(5);
    // The earlier JPEG is removed although no new file takes its place, so after a failed write
    // the item holds no file at all.
    EXPECT_FALSE(jpeg->Optimize());
    EXPECT_TRUE(jpeg->IsFileEmpty());
    EXPECT_FALSE(std::filesystem::exists(before));
    EXPECT_TRUE(list.AnyFileEmpty());
    list.RemoveAll();
}

TEST(FrameItem, AnimatedGifIsReadBackOnTheFullCanvas) {
    qlm::test::ScopedTestEnv env;
    FakeBar bar;
    FakeEntry& e = bar.entries[0];
    e.settings.format = 1;
    e.frames = 3;
    e.width = 20;
    e.height = 14;
    e.rect = CRect(0, 0, 20, 14);
    e.size = {20, 14};
    CFrameItem item;
    ASSERT_TRUE(item.InitFromBar(&bar, 0));
    // Only a corner changes after the first frame, so later frames are coded
    // as small boxes.
    CQAikImage* source = nullptr;
    // The item lends out the image it will encode, so painting into it here changes what Optimize
    // writes.
    ASSERT_TRUE(item.GetOriginalImage(&source));
    for (int i = 0; i < 3; ++i) {
        // Frame 0 is plain blue; frames 1 and 2 both add the same 3 x 3 yellow corner.
        PaintFrame(*source, i, [i](int x, int y) {
            return x < 3 && y < 3 && i > 0 ? RGB(250, 250, 0) : RGB(20, 20, 160);
        });
        source->GetFrame(i)->delay = 10;
    }
    ASSERT_TRUE(item.Optimize());
    CQAikImage* back = nullptr;
    ASSERT_TRUE(item.GetFileImage(&back));
    // The last two frames are painted alike and may be merged by the writer, so the check asks for
    // more than one frame, not for three.
    ASSERT_GT(back->GetFrameCount(), 1);
    for (int i = 0; i < back->GetFrameCount(); ++i) {
        const ImageFrame* f = back->GetFrame(i);
        EXPECT_EQ(f->width, 20) << i;
        EXPECT_EQ(f->height, 14) << i;
        EXPECT_EQ(f->left, 0) << i;
        EXPECT_EQ(f->top, 0) << i;
    }
}

TEST(FrameItem, ApplyOptionsStoresTheBlockAndWrites) {
    qlm::test::ScopedTestEnv env;
    FakeBar bar;
    CFrameItem item;
    ASSERT_TRUE(item.InitFromBar(&bar, 0));
    // Starts from a copy of the entry's block, so kind is the only option that changes.
    PngOptions block = bar.entries[0].settings.pngOptions;
    block.kind = 1;
    // Format 2 selects the PNG block. The call also writes the file, so the path can be read below
    // without a separate Optimize.
    ASSERT_TRUE(item.ApplyOptions(2, &block));
    EXPECT_EQ(item.GetSettings()->format, 2);
    EXPECT_EQ(item.GetSettings()->pngOptions.kind, 1);
    std::string path;
    ASSERT_TRUE(item.GetFilePath(&path));
    EXPECT_EQ(std::filesystem::path(path).extension(), ".png");
}

TEST(FrameItem, CompressJpegToSizeTurnsTheEntryIntoJpeg) {
    qlm::test::ScopedTestEnv env;
    FakeBar bar;
    FakeEntry& e = bar.entries[0];
    // The entry starts as GIF, so the format 0 found afterwards must have been set by the size
    // search.
    e.settings.format = 1;
    e.width = 64;
    e.height = 48;
    e.rect = CRect(0, 0, 64, 48);
    e.size = {64, 48};
    CFrameItem item;
    ASSERT_TRUE(item.InitFromBar(&bar, 0));
    const long long target = 1500;
    JpegOptions out{};
    ASSERT_TRUE(item.CompressJpegToSize(target, &out));
    EXPECT_EQ(item.GetSettings()->format, 0);
    // The options reported to the caller are the same ones the entry keeps for later writes.
    EXPECT_EQ(out, item.GetSettings()->jpegOptions);
    std::string path;
    ASSERT_TRUE(item.GetFilePath(&path));
    EXPECT_EQ(std::filesystem::path(path).extension(), ".jpg");
    // The size search reports the closest size, which may lie above.
    EXPECT_EQ(item.GetFileSize(), int(std::filesystem::file_size(path)));
    // Within a quarter of the target: 1500 / 4 = 375, so sizes from 1126 to 1874 bytes pass.
    EXPECT_LT(std::abs(item.GetFileSize() - target), target / 4);
    CQAikImage* back = nullptr;
    EXPECT_TRUE(item.GetFileImage(&back));
}

} // namespace
