/*
 * Checks which images a document rebuilds after a change and what the results look like. Small
 * GIFs written on the spot are loaded and sliced, something is altered, and InvalidateImages,
 * UpdateCellsFromLines or SelectFrame brings the images up to date. Program-wide counters then
 * tell how many images were built, unchanged pointers tell which were kept, and single pixels tell
 * whether page, cell background or image shows. The counters add up until they are reset, so tests
 * clear them just before the step they measure.
 */
#include "doc_image_stats.h"
#include "doc_test_support.h"
#include "image_test_files.h"
#include "scripted_prompts.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using qlm::test::GifBuilder;
using qlm::test::GifFrameSpec;

constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);

// Reads from the first frame, whose bytes lie in the order red, green, blue. The value for a
// missing frame or address cannot be mistaken for a colour, since RGB leaves the top byte 0: white
// is 0x00FFFFFF, not 0xFFFFFFFF.
COLORREF PixelAt(const CQAikImage& image, int x, int y) {
    const ImageFrame* frame = image.GetFrame(0);
    const BYTE* p = frame ? buf32PointAddr(frame->buffer, x, y) : nullptr;
    return p ? RGB(p[0], p[1], p[2]) : COLORREF(0xFFFFFFFF);
}

// An 8 x 4 blue GIF whose pixel (0,0) and (5,0) are transparent; with
// frames > 1 each frame is the same with its own colour index.
std::string WriteTransparentGif(const std::string& folder, const std::string& name,
                                int frames = 1) {
    std::filesystem::create_directories(folder);
    GifBuilder gif(8, 4, {RGB(255, 0, 255), kBlue, kGreen, RGB(1, 2, 3)});
    for (int i = 0; i < frames; ++i) {
        GifFrameSpec f;
        f.width = 8;
        f.height = 4;
        // Index 0 is kept for the transparent pixels, so the frames take 1, 2, 3 and then 1 again:
        // frame 0 is blue, frame 1 green and frame 2 RGB(1, 2, 3).
        f.pixels.assign(32, BYTE(1 + i % 3));
        f.pixels[0] = 0;
        f.pixels[5] = 0;
        f.transparentIndex = 0;
        f.delay = 10;
        gif.Frame(f);
    }
    const std::string path = folder + "/" + name;
    // A failed write gives an empty path, which Open turns into a failure.
    return gif.Write(path) ? path : std::string();
}

// A background that is a plain colour instead of a file. Where it is set on a cell, it shows
// through the transparent pixels of that cell.
std::unique_ptr<CCellImageSource> ColourBackground(COLORREF colour) {
    auto source = std::make_unique<CCellImageSource>();
    source->m_enabled = 1;
    source->m_isFile = 0;
    source->SetColor(colour);
    return source;
}

// Gives null both for an empty cache and for an object of another type. The cell keeps the image;
// tests compare the pointer before and after a change to see whether the image was made anew.
CQAikImage* SecondCacheOf(CCell* cell) {
    CObject* object = nullptr;
    cell->SecondCache().Get(&object);
    return dynamic_cast<CQAikImage*>(object);
}

class DocImagesTest : public ::testing::Test {
protected:
    // The counters are shared by the whole program and would otherwise carry over from the test
    // before.
    void SetUp() override { qlm::DocImageCounters() = {}; }

    // Opens the GIF over a black page background, sliced into columns.
    void Open(const std::string& path, int columns) {
        ASSERT_FALSE(path.empty());
        // Set before loading, so the work image is first composed over black. A later change of
        // the page needs InvalidateImages(1) to be seen.
        doc.PageBackground().SetColor(CPageBackground::kBlack, 0);
        ASSERT_TRUE(doc.LoadImageFile(path.c_str()));
        // One row of equal columns: with two, the 8 pixel wide image is cut at x = 4, which puts
        // the transparent pixels (0,0) and (5,0) in different cells.
        ASSERT_TRUE(doc.MakeEvenGrid(1, columns, TRUE));
        ASSERT_EQ(doc.GetCellCount(), columns);
        doc.SetWorkModeValue(kWorkModeSlicer);
    }

    // Members are built in this order and destroyed in reverse. The host therefore exists before
    // it is installed, and the document goes first, while environment, prompts and host are still
    // there.
    qlm::test::ScopedTestEnv env;
    qlm::test::ScriptedPrompts prompts;
    qlm::test::RecordingDocHost host;
    ScopedDocHost installed{&host};
    CQSlicerDoc doc;
};

TEST_F(DocImagesTest, TransparentPixelsShowThePageOrTheCellBackground) {
    Open(WriteTransparentGif(env.WorkDir(), "t.gif"), 2);
    EXPECT_EQ(PixelAt(doc.WorkImage(), 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(PixelAt(doc.WorkImage(), 5, 0), RGB(0, 0, 0));
    EXPECT_EQ(PixelAt(doc.WorkImage(), 1, 0), kBlue);

    CCell* second = doc.GetCell(1);
    second->SetBackgroundSource(ColourBackground(kRed));
    // Code 3 with a cell reports that this cell's background has changed.
    ASSERT_TRUE(doc.InvalidateImages(3, second));
    EXPECT_EQ(PixelAt(doc.WorkImage(), 0, 0), RGB(0, 0, 0)); // first cell: the page
    EXPECT_EQ(PixelAt(doc.WorkImage(), 5, 0), kRed);
    EXPECT_EQ(PixelAt(doc.WorkImage(), 6, 0), kBlue);
    EXPECT_EQ(doc.WorkImage().Width(), 8);
}

// A slice-line edit changes cells, not pixels: the work image of an opaque
// image stays the frame's own, and only cells composed over it bring back a
// whole rebuild.
TEST_F(DocImagesTest, SliceLineEditsLeaveAnOpaqueWorkImageAsItIs) {
    std::filesystem::create_directories(env.WorkDir());
    GifBuilder gif(8, 4, {kRed, kBlue, kGreen, RGB(1, 2, 3)});
    GifFrameSpec f;
    f.width = 8;
    f.height = 4;
    // An uneven pattern, so that a shifted or stale pixel is noticed. The first row is 0 1 3 1 2 0
    // 2 3, and the pattern repeats after 12 pixels, so the next row of 8 starts elsewhere in it.
    for (int i = 0; i < 32; ++i) f.pixels.push_back(BYTE((i * 5 / 3) % 4));
    gif.Frame(f);
    const std::string path = env.WorkDir() + "/opaque.gif";
    ASSERT_TRUE(gif.Write(path));
    Open(path, 1);
    const CQAikImage* frames = doc.GetFrameImage();
    auto expectFramePixels = [&] {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(PixelAt(doc.WorkImage(), x, y), PixelAt(*frames, x, y)) << x << "," << y;
    };
    // Opening the image has built things already; from here the counters cover the edits alone.
    qlm::DocImageCounters() = {};
    CSLineMgr* lines = doc.GetLines();
    ASSERT_TRUE(lines->AddSegment(4, 0, 4, TRUE));
    ASSERT_TRUE(doc.UpdateCellsFromLines(kCellsFromLines));
    BOOL merged = FALSE;
    // The line moves from x = 4 to x = 5, which changes the cells' rectangles but not their
    // number, so updating the rectangles is enough.
    lines->MoveLine(4, 5, TRUE, &merged);
    ASSERT_TRUE(doc.UpdateCellsFromLines(kCellsRectsOnly));
    ASSERT_TRUE(doc.MakeEvenGrid(1, 2, TRUE));
    EXPECT_EQ(doc.GetCellCount(), 2);
    // Three edits, a new line, a moved line and a new grid, and not one image built.
    EXPECT_EQ(qlm::DocImageCounters().workImageBuilds, 0);
    EXPECT_EQ(qlm::DocImageCounters().frameImageBuilds, 0);
    EXPECT_EQ(qlm::DocImageCounters().cellImagesMade, 0);
    EXPECT_EQ(doc.GetFrameImage(), frames);
    expectFramePixels();

    // A cell composed over the work image leaves the frame image's pixels.
    doc.GetCell(1)->SetBackgroundSource(ColourBackground(kRed));
    ASSERT_TRUE(doc.InvalidateImages(3, doc.GetCell(1)));
    // The image has no transparent pixels, so the red background stays hidden behind it.
    expectFramePixels();
    qlm::DocImageCounters() = {};
    ASSERT_TRUE(doc.UpdateCellsFromLines(kCellsDropImages));
    // With a cell composed over it, the work image is built again once, and still shows the
    // frame's pixels.
    EXPECT_EQ(qlm::DocImageCounters().workImageBuilds, 1);
    expectFramePixels();
}

// Transparent pixels stay over the page after an edit, and a cell's file is
// written over its backdrop.
TEST_F(DocImagesTest, TransparentImagesKeepTheirBackdropThroughEdits) {
    Open(WriteTransparentGif(env.WorkDir(), "t.gif"), 1);
    doc.PageBackground().SetColor(CPageBackground::kWhite, 0);
    // The work image was composed over black in Open; this brings in the white page before the
    // edit under test.
    ASSERT_TRUE(doc.InvalidateImages(1));
    ASSERT_TRUE(doc.GetLines()->AddSegment(4, 0, 4, TRUE));
    ASSERT_TRUE(doc.UpdateCellsFromLines(kCellsFromLines));
    EXPECT_EQ(PixelAt(doc.WorkImage(), 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(PixelAt(doc.WorkImage(), 5, 0), RGB(255, 255, 255));
    EXPECT_EQ(PixelAt(doc.WorkImage(), 1, 0), kBlue);

    CCell* cell = doc.GetCell(0);
    cell->Opti().format = 1;
    std::string file;
    int written = 0;
    ASSERT_TRUE(cell->GetOutputImageFile(&file, &written));
    EXPECT_NE(SecondCacheOf(cell), nullptr);
    CQAikImage out;
    ASSERT_GT(out.Load(file.c_str(), TRUE, TRUE), 0);
    // The cell starts at x = 0, so (0,0) in its file is the transparent pixel (0,0) of the image.
    EXPECT_EQ(PixelAt(out, 0, 0), RGB(255, 255, 255)); // the page, not the writer's black
    EXPECT_EQ(PixelAt(out, 2, 2), kBlue);
}

TEST_F(DocImagesTest, LoadFailureLeavesNoCurrentFrame) {
    const std::string path = env.WorkDir() + "/missing.gif";
    EXPECT_FALSE(doc.LoadImageFile(path.c_str()));
    // A failed load leaves -1 as the frame, and building the work image then reports failure
    // instead of reading a frame that is not there.
    EXPECT_EQ(doc.GetCurrentFrame(), -1);
    EXPECT_FALSE(doc.BuildWorkImage());
}

TEST_F(DocImagesTest, SelectingAFrameRebuildsOnlyTheWorkImage) {
    Open(WriteTransparentGif(env.WorkDir(), "anim.gif", 3), 2);
    ASSERT_EQ(doc.GetFrameCount(), 3);
    // Gives the first cell a composed image in its cache, so there is something that a change of
    // frame could wrongly drop.
    doc.GetCell(0)->SetBackgroundSource(ColourBackground(kRed));
    ASSERT_TRUE(doc.InvalidateImages(3, doc.GetCell(0)));
    CQAikImage* cached = SecondCacheOf(doc.GetCell(0));
    ASSERT_NE(cached, nullptr);
    const CQAikImage* frames = doc.GetFrameImage();
    qlm::DocImageCounters() = {};
    host.calls.clear();

    // Frames count from 0, so 2 is the last of three.
    ASSERT_TRUE(doc.SelectFrame(2));
    EXPECT_EQ(doc.GetCurrentFrame(), 2);
    EXPECT_EQ(qlm::DocImageCounters().workImageBuilds, 1);
    EXPECT_EQ(qlm::DocImageCounters().frameImageBuilds, 0);
    EXPECT_EQ(qlm::DocImageCounters().cellImagesMade, 0);
    EXPECT_EQ(SecondCacheOf(doc.GetCell(0)), cached);
    EXPECT_EQ(doc.GetFrameImage(), frames);
    EXPECT_EQ(PixelAt(doc.WorkImage(), 2, 0), RGB(1, 2, 3)); // frame 2's colour
    // (0,0) is transparent in every frame and therefore shows the cell's red whatever frame is
    // chosen.
    EXPECT_EQ(PixelAt(doc.WorkImage(), 0, 0), kRed);
    EXPECT_TRUE(host.Called("UpdateCellNavigator 1 0"));
    EXPECT_TRUE(host.Called("RefreshView 0"));

    qlm::DocImageCounters() = {};
    host.calls.clear();
    // Choosing the frame that is already current succeeds but builds nothing and calls no host
    // function.
    EXPECT_TRUE(doc.SelectFrame(2));
    EXPECT_EQ(qlm::DocImageCounters().workImageBuilds, 0);
    EXPECT_TRUE(host.calls.empty());

    EXPECT_FALSE(doc.SelectFrame(3));
    doc.SetWorkModeValue(kWorkModePreview);
    // Frame 1 exists and is not current, so it is the preview mode that refuses it.
    EXPECT_FALSE(doc.SelectFrame(1));
}

TEST_F(DocImagesTest, ChangedExternalImageRebuildsOnlyItsSource) {
    Open(WriteTransparentGif(env.WorkDir(), "page.gif"), 2);
    doc.GetCell(0)->SetBackgroundSource(ColourBackground(kGreen));
    auto external = std::make_unique<CCellImageSource>();
    ASSERT_TRUE(external->LoadFile(WriteTransparentGif(env.WorkDir(), "ext.gif").c_str()));
    CCellImageSource* source = external.get();
    doc.GetCell(1)->SetExternalSource(std::move(external));
    doc.GetCell(1)->SetKind(kCellExternalImage);
    ASSERT_TRUE(doc.InvalidateImages(2));
    // Kept to see below that the source is refreshed without this picture being replaced.
    const CQAikImage* picture = source->GetBackgroundPicture();
    ASSERT_NE(picture, nullptr);
    CQAikImage* otherCache = SecondCacheOf(doc.GetCell(0));
    ASSERT_NE(otherCache, nullptr);
    qlm::DocImageCounters() = {};

    // The mask of the external image changes.
    BYTE* mask = source->SourceImage().CreateFrameMask(0);
    ASSERT_NE(mask, nullptr);
    // The changed image is named by its address, and the document looks for the source that holds
    // it. That one source is built again; the other cell's cache stays.
    EXPECT_TRUE(doc.InvalidateImages(4, &source->SourceImage()));
    EXPECT_EQ(qlm::DocImageCounters().sourceBuilds, 1);
    EXPECT_EQ(qlm::DocImageCounters().cellImagesMade, 0);
    EXPECT_EQ(source->GetBackgroundPicture(), picture);
    EXPECT_EQ(SecondCacheOf(doc.GetCell(0)), otherCache);
    EXPECT_NE(source->GetOutputImage(), nullptr);

    // An image the document does not hold changes nothing.
    CQAikImage stranger;
    qlm::DocImageCounters() = {};
    EXPECT_FALSE(doc.InvalidateImages(5, &stranger));
    EXPECT_EQ(qlm::DocImageCounters().sourceBuilds, 0);
}

TEST_F(DocImagesTest, CellBackgroundChangeKeepsOtherCellsCaches) {
    Open(WriteTransparentGif(env.WorkDir(), "t.gif"), 2);
    doc.GetCell(0)->SetBackgroundSource(ColourBackground(kRed));
    doc.GetCell(1)->SetBackgroundSource(ColourBackground(kGreen));
    ASSERT_TRUE(doc.InvalidateImages(2));
    CQAikImage* secondCache = SecondCacheOf(doc.GetCell(1));
    ASSERT_NE(secondCache, nullptr);
    EXPECT_EQ(PixelAt(doc.WorkImage(), 0, 0), kRed);
    qlm::DocImageCounters() = {};

    // Setting the colour alone does not update the work image; the call on the next line does.
    doc.GetCell(0)->GetBackgroundSource()->SetColor(kGreen);
    ASSERT_TRUE(doc.InvalidateImages(3, doc.GetCell(0)));
    // One image, for the cell that was named. The other cell still has the same cached object.
    EXPECT_EQ(qlm::DocImageCounters().cellImagesMade, 1);
    EXPECT_EQ(SecondCacheOf(doc.GetCell(1)), secondCache);
    EXPECT_EQ(PixelAt(doc.WorkImage(), 0, 0), kGreen);

    // A page background change drops every cell's images.
    qlm::DocImageCounters() = {};
    ASSERT_TRUE(doc.InvalidateImages(1));
    // Both cells have a background, so both images are made again. A code that InvalidateImages
    // does not know is refused.
    EXPECT_EQ(qlm::DocImageCounters().cellImagesMade, 2);
    EXPECT_FALSE(doc.InvalidateImages(9));
}

TEST_F(DocImagesTest, CellSourceImageCutsEveryFrameWithItsMask) {
    Open(WriteTransparentGif(env.WorkDir(), "anim.gif", 3), 2);
    // The caller owns the piece, hence the unique_ptr.
    std::unique_ptr<CQAikImage> piece(doc.GetCellSourceImage(1));
    ASSERT_NE(piece, nullptr);
    ASSERT_EQ(piece->GetFrameCount(), 3);
    EXPECT_EQ(piece->Width(), 4);
    EXPECT_EQ(piece->Height(), 4);
    for (int k = 0; k < 3; ++k) {
        const ImageFrame* f = piece->GetFrame(k);
        EXPECT_EQ(f->width, 4);
        ASSERT_NE(f->mask, nullptr);
        // The second cell starts at x = 4, so column 5 of the image is column 1 of the piece. A
        // mask value of 0 marks a transparent pixel and 255 an opaque one.
        EXPECT_EQ(f->mask[1], 0);   // (5,0) of the image
        EXPECT_EQ(f->mask[0], 255); // (4,0)
    }
    // There are two cells, so index 7 gives no image.
    EXPECT_EQ(doc.GetCellSourceImage(7), nullptr);
}

TEST_F(DocImagesTest, HandedOverLinesThatDoNotFitKeepOneCell) {
    struct Case {
        BOOL showErrors;
        size_t boxes;
    };
    for (const Case c : {Case{TRUE, 1}, Case{FALSE, 0}}) {
        CQSlicerDoc fresh;
        prompts.boxes.clear();
        // Zeroed memory, so that fields not set below are 0 or null. The frame is handed to the
        // document and not freed here.
        auto* frames = static_cast<ImageFrame*>(std::calloc(1, sizeof(ImageFrame)));
        ASSERT_NE(frames, nullptr);
        const BYTE blue[3] = {0, 0, 255};
        ASSERT_TRUE(buf32Alloc(&frames[0].buffer, 24, 8, 4, kBufKindFilled, blue));
        frames[0].width = 8;
        frames[0].height = 4;
        auto lines = std::make_unique<CSLineMgr>();
        // Lines for a 16 x 16 image, while the frame is 8 x 4.
        ASSERT_TRUE(lines->Init(16, 16));
        ASSERT_TRUE(lines->AddSegment(8, 0, 16, TRUE));

        // The import still succeeds: the lines are given up, the image is kept as one cell of its
        // own size, and the last argument decides whether the user is told.
        EXPECT_TRUE(fresh.ImportImageBuffer(frames, 1, std::move(lines), 0, c.showErrors));
        EXPECT_EQ(fresh.GetCellCount(), 1);
        EXPECT_EQ(fresh.GetCell(0)->GetRect().right, 8);
        // Has to be a fatal check, because the first box is read below.
        ASSERT_EQ(prompts.boxes.size(), c.boxes);
        if (c.boxes) {
            EXPECT_NE(prompts.boxes[0].text.find("无法引入此图像的切割表格"), std::string::npos);
        }
        EXPECT_EQ(PixelAt(fresh.WorkImage(), 3, 3), kBlue);
        EXPECT_TRUE(host.Called("UpdateCellNavigator 2 2"));
        EXPECT_TRUE(host.Called("ShowModeTabs 1"));
    }
}

TEST_F(DocImagesTest, ImportMaskNeedsTheWholeCanvas) {
    Open(WriteTransparentGif(env.WorkDir(), "t.gif"), 1);
    // One byte for each pixel of the 8 x 4 canvas, so 32 is the exact size and 31 is one short.
    std::vector<BYTE> mask(32, 255);
    // No mask at all fails silently even with messages switched on; a mask of the wrong size shows
    // one when asked to.
    EXPECT_FALSE(doc.ImportMask(nullptr, 32, TRUE));
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_FALSE(doc.ImportMask(mask.data(), 31, FALSE));
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_FALSE(doc.ImportMask(mask.data(), 31, TRUE));
    EXPECT_EQ(prompts.boxes.size(), 1u);
    EXPECT_TRUE(doc.ImportMask(mask.data(), 32, FALSE));
    // A count of 1 also shows that the refused calls left no mask behind.
    EXPECT_EQ(doc.DocImage().GetNamedMaskCount(), 1);
}

TEST_F(DocImagesTest, OwnershipNeedsTheSameStamp) {
    Open(WriteTransparentGif(env.WorkDir(), "t.gif"), 2);
    doc.GetCell(1)->SetBackgroundSource(ColourBackground(kRed));
    const CQAikImage* background = &doc.GetCell(1)->GetBackgroundSource()->SourceImage();
    // The document knows an image by address and stamp together, since an address can be used
    // again after an image is gone.
    const DWORD stamp = background->GetStamp();
    EXPECT_TRUE(doc.OwnsImage(&doc.DocImage(), doc.DocImage().GetStamp()));
    EXPECT_TRUE(doc.OwnsImage(background, stamp));
    EXPECT_EQ(doc.FindEmphasisArea(background), &doc.GetCell(1)->GetBackgroundSource()->Area());
    EXPECT_EQ(doc.FindEmphasisArea(&doc.DocImage()), &doc.EmphasisArea());

    // A new image at the same address is another image.
    CCellImageSource* source = doc.GetCell(1)->GetBackgroundSource();
    // Destroying the source and building a new one in the same memory forces the address to be
    // reused, which a new allocation would not guarantee. The cell goes on owning that memory and
    // later destroys the new object.
    source->~CCellImageSource();
    new (source) CCellImageSource;
    EXPECT_EQ(&source->SourceImage(), background);
    EXPECT_FALSE(doc.OwnsImage(background, stamp));
    EXPECT_TRUE(doc.OwnsImage(background, source->SourceImage().GetStamp()));
    CQAikImage stranger;
    // Its own stamp is right here, but the document does not hold the image.
    EXPECT_FALSE(doc.OwnsImage(&stranger, stranger.GetStamp()));
}

TEST_F(DocImagesTest, BackgroundFillIsKeptUntilThePageChanges) {
    Open(WriteTransparentGif(env.WorkDir(), "t.gif"), 1);
    EXPECT_EQ(doc.MakeTableBackgroundFill(), nullptr); // not enabled
    CCellImageSource& table = doc.TableBackground();
    ASSERT_TRUE(table.LoadFile(WriteTransparentGif(env.WorkDir(), "tile.gif").c_str()));
    table.m_enabled = 1;
    table.m_isFile = 1;
    CQAikImage* fill = doc.MakeTableBackgroundFill();
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->Width(), 8);
    EXPECT_EQ(PixelAt(*fill, 7, 3), RGB(0, 0, 0));
    // Asked again without a change, the document hands out the same fill.
    EXPECT_EQ(doc.MakeTableBackgroundFill(), fill);
    doc.PageBackground().SetColor(CPageBackground::kWhite, 0);
    ASSERT_TRUE(doc.InvalidateImages(1));
    fill = doc.MakeTableBackgroundFill();
    ASSERT_NE(fill, nullptr);
    // Judged by a pixel and not by the pointer, because a new fill might be given the old address.
    EXPECT_EQ(PixelAt(*fill, 0, 0), RGB(255, 255, 255));
}

TEST_F(DocImagesTest, RolloverSourcesFollowTheirCells) {
    Open(WriteTransparentGif(env.WorkDir(), "t.gif"), 2);
    const std::string overPath = WriteTransparentGif(env.WorkDir(), "over.gif");
    doc.SetMultiCellRollover(FALSE);
    CRolloverState& entry = doc.GetCell(0)->Java().Entry(kRolloverOver);
    // Two targets, one for each cell; target 1 stands for the second cell, though the entry
    // belongs to the first.
    ASSERT_TRUE(entry.ResetTargets(2, 0));
    auto over = std::make_unique<CCellImageSource>();
    ASSERT_TRUE(over->LoadFile(overPath.c_str()));
    CCellImageSource* target = over.get();
    ASSERT_TRUE(entry.SetTargetImage(1, std::move(over)));
    entry.SetTargetFlag(1, 1);

    qlm::DocImageCounters() = {};
    doc.RefreshRolloverImages();
    // The file is 8 x 4, but the source takes the 4 x 4 size of the cell it is shown in.
    EXPECT_EQ(target->GetTargetWidth(), 4);
    EXPECT_EQ(target->GetTargetHeight(), 4);
    EXPECT_NE(target->GetBackgroundPicture(), nullptr);
    EXPECT_EQ(qlm::DocImageCounters().sourceBuilds, 1);
    EXPECT_EQ(qlm::DocImageCounters().cellImagesMade, 1);
    EXPECT_TRUE(doc.OwnsImage(&target->SourceImage(), target->SourceImage().GetStamp()));
    EXPECT_EQ(doc.FindEmphasisArea(&target->SourceImage()), &target->Area());

    qlm::DocImageCounters() = {};
    EXPECT_TRUE(doc.InvalidateImages(4, &target->SourceImage()));
    // Once everything is built, a change of this image costs one source and leaves the cells'
    // images alone.
    EXPECT_EQ(qlm::DocImageCounters().sourceBuilds, 1);
    EXPECT_EQ(qlm::DocImageCounters().cellImagesMade, 0);
}

TEST_F(DocImagesTest, ChangedStateImageGivesEveryCellItsPiece) {
    Open(WriteTransparentGif(env.WorkDir(), "t.gif"), 2);
    const int event = kRolloverClick;
    CLMBaseImage& state = doc.RolloverStateImage(event);
    ASSERT_GT(state.LoadChecked(WriteTransparentGif(env.WorkDir(), "state.gif", 2).c_str()), 0);
    // The current event is program-wide, so whatever the update does with it must be put back by
    // the time it returns.
    const int before = qlm::CurrentRolloverEvent();

    EXPECT_TRUE(doc.InvalidateImages(4, &state));
    EXPECT_EQ(qlm::CurrentRolloverEvent(), before);
    ASSERT_NE(doc.GetRolloverOutputImage(event), nullptr);
    EXPECT_EQ(doc.GetRolloverOutputImage(event)->GetFrameCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const CCellImageSource* own = doc.GetCell(i)->Java().Entry(event).GetOwnImage();
        ASSERT_NE(own, nullptr) << i;
        // Each cell gets a piece of the 8 pixel wide state image, 4 wide like itself, and no
        // background picture goes with it.
        EXPECT_EQ(own->GetTargetWidth(), 4);
        EXPECT_EQ(own->GetBackgroundPicture(), nullptr);
    }
    EXPECT_EQ(doc.FindEmphasisArea(&state), &doc.RolloverEmphasisArea(event));
}

TEST_F(DocImagesTest, AnExternalImageThatCannotBeBuiltLeavesTheCell) {
    Open(WriteTransparentGif(env.WorkDir(), "t.gif"), 2);
    doc.GetCell(1)->SetExternalSource(std::make_unique<CCellImageSource>()); // nothing loaded
    doc.GetCell(1)->SetKind(kCellExternalImage);
    // The first build fails, but it also repairs the document: the cell becomes a document image
    // again, its source is dropped and the user gets one message. That is why the second build
    // succeeds.
    EXPECT_FALSE(doc.BuildWorkImage());
    EXPECT_EQ(doc.GetCell(1)->GetKind(), kCellDocumentImage);
    EXPECT_EQ(doc.GetCell(1)->GetExternalSource(), nullptr);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_TRUE(doc.BuildWorkImage());
}

} // namespace
