/*
 * Checks how a document turns selections into image-map areas, and how it limits and stores its
 * zoom levels. The area tests feed it byte masks, the transparency of its frame or cells, and mask
 * files, then read the traced shapes back as rectangles whose right and bottom are the last pixel
 * inside. The zoom tests compare the stored level with the calls recorded by the host, where a
 * beep marks a level that was adjusted or could not be applied. Most tests first call SetImage,
 * because tracing and zoom limits depend on the size of the work image.
 */
#include "doc_test_support.h"
#include "message.h"
#include "shape_polygon.h"
#include "shape_rect.h"
#include "test_env.h"

#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using qlm::test::RecordingDocHost;
using qlm::test::ScopedKeptMessages;
using qlm::test::ScopedTestEnv;

// A document with a plain work image of the given size in a work mode,
// messages kept instead of shown.
class MapZoomTest : public ::testing::Test {
protected:
    // A failed ASSERT in here leaves only this helper, not the test that called it, so the test
    // would go on without an image.
    void SetImage(int width, int height, int mode = kWorkModeImageMap) {
        ASSERT_TRUE(doc.WorkImage().AllocFrames(1, width, height, 24));
        doc.SetWorkModeValue(mode);
    }
    std::vector<RECT> AreaRects() const {
        std::vector<RECT> rects;
        for (int i = 0; i < doc.ImageMap().GetCount(); ++i)
            rects.push_back(doc.ImageMap().GetArea(i)->GetShape()->GetRect());
        return rects;
    }
    // The kind check also accepts classes derived from CQRect, so the cast is needed to rule out a
    // polygon.
    bool IsRectangle(int i) const {
        return doc.ImageMap().GetArea(i)->GetShape()->IsKindOf(QLM_RUNTIME_CLASS(CQRect)) &&
               !dynamic_cast<const CQPolygon*>(doc.ImageMap().GetArea(i)->GetShape());
    }
    // PNG keeps each pixel exactly, so the mask read back is the one that was drawn. The format
    // decides whether the file has alpha: ARGB32 carries it, RGB888 does not.
    std::string WriteFile(const char* name, int w, int h, QImage::Format format,
                          const std::function<QRgb(int, int)>& pixel) {
        QImage image(w, h, format);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, pixel(x, y));
        const std::string path = env.WorkDir() + "/" + name;
        EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
        return path;
    }

    // Members are destroyed in reverse order, so the document goes first, while its host is still
    // installed and messages are still kept.
    ScopedKeptMessages messages;
    ScopedTestEnv env;
    RecordingDocHost host;
    ScopedDocHost scopedHost{&host};
    CQSlicerDoc doc;
};

// A selection with one byte per pixel and no padding between rows: 0 is outside, 255 inside.
struct ByteMask {
    int width, height;
    std::vector<BYTE> bytes;
    ByteMask(int w, int h) : width(w), height(h), bytes(std::size_t(w) * std::size_t(h), 0) {}
    void Fill(int l, int t, int r, int b) { // r, b excluded
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
                bytes[std::size_t(y) * std::size_t(width) + std::size_t(x)] = 255;
    }
};

TEST_F(MapZoomTest, WandSelectionsBecomeRectangleOrClosedPolygon) {
    SetImage(200, 200);
    ByteMask rectangle(40, 30);
    rectangle.Fill(10, 5, 30, 20);
    // The rectangle has the size of the mask, 40 x 30, and tells where its first pixel lies in the
    // image.
    const RECT at{100, 50, 140, 80};
    EXPECT_GT(doc.AddMapAreasFromBytes(rectangle.bytes.data(), &at), 0);
    ASSERT_EQ(doc.ImageMap().GetCount(), 1);
    EXPECT_TRUE(IsRectangle(0));
    // Columns 10 to 29 and rows 5 to 19 are filled. Moved by 100,50 they give 110 to 129 and 55 to
    // 69; Fill excludes its right and bottom, the area includes them.
    EXPECT_EQ(AreaRects()[0], (RECT{110, 55, 129, 69})); // placed at the rectangle's corner

    ByteMask l(40, 40);
    l.Fill(5, 5, 15, 35);
    // Joined to the upright bar, this makes an L. It has no rectangular outline, so a polygon must
    // come out, and its last point repeats the first.
    l.Fill(5, 25, 35, 35);
    const RECT corner{0, 0, 40, 40};
    EXPECT_GT(doc.AddMapAreasFromBytes(l.bytes.data(), &corner), 0);
    ASSERT_EQ(doc.ImageMap().GetCount(), 2);
    const auto* polygon = dynamic_cast<const CQPolygon*>(doc.ImageMap().GetArea(1)->GetShape());
    ASSERT_NE(polygon, nullptr);
    ASSERT_GE(polygon->GetPointCount(), 4);
    EXPECT_EQ(polygon->GetPoints().back(), polygon->GetPoints().front());
}

TEST_F(MapZoomTest, BadMasksAddNothing) {
    SetImage(50, 50);
    BYTE byte = 255;
    const RECT flat{0, 0, 5, 0};
    const RECT one{0, 0, 1, 1};
    EXPECT_EQ(doc.AddMapAreasFromBytes(nullptr, &one), -1);
    // The rectangle is five wide but has no rows, so it is refused like the null mask before it.
    EXPECT_EQ(doc.AddMapAreasFromBytes(&byte, &flat), -1);
    EXPECT_EQ(doc.AddMapArea(0, 0, 0, FALSE, FALSE), -1);
    // An empty mask traces no region.
    ByteMask empty(10, 10);
    const RECT ten{0, 0, 10, 10};
    // The result is 1 although no area was added: a positive value means that the mask could be
    // processed, not that something was found in it.
    EXPECT_EQ(doc.AddMapAreasFromBytes(empty.bytes.data(), &ten), 1);
    EXPECT_EQ(doc.ImageMap().GetCount(), 0);
}

TEST_F(MapZoomTest, TransparencyOfAnOpaqueImageCoversItWithOneUndoItem) {
    SetImage(50, 40);
    // The undo item is recorded by the caller. The count of 1 below shows that the call adds none
    // of its own, and the undo shows that this one item covers the new area.
    doc.RecordUndo(4);
    EXPECT_TRUE(doc.AddMapAreasFromTransparency());
    ASSERT_EQ(doc.ImageMap().GetCount(), 1);
    EXPECT_TRUE(IsRectangle(0));
    EXPECT_EQ(AreaRects()[0], (RECT{0, 0, 49, 39}));
    EXPECT_EQ(doc.UndoManager().GetUndoCount(), 1);
    doc.OnEditUndo();
    EXPECT_EQ(doc.ImageMap().GetCount(), 0);
}

TEST_F(MapZoomTest, TransparentPixelsOfTheFrameSplitTheAreas) {
    SetImage(60, 30);
    // The transparency is read from the document image, not from the work image, so a frame of the
    // same size has to exist before it can get a mask.
    ASSERT_GT(doc.DocImage().CreateBlank(1, 60, 30, 24), 0);
    BYTE* mask = doc.DocImage().CreateFrameMask(0);
    ASSERT_NE(mask, nullptr);
    // Clears columns 20 to 39 over the full height, which leaves two separate regions, 0 to 19 and
    // 40 to 59.
    for (int y = 0; y < 30; ++y)
        for (int x = 20; x < 40; ++x)
            mask[y * 60 + x] = 0;
    EXPECT_TRUE(doc.AddMapAreasFromTransparency());
    EXPECT_EQ(AreaRects(), (std::vector<RECT>{{0, 0, 19, 29}, {40, 0, 59, 29}}));
}

TEST_F(MapZoomTest, ACellWithoutImageSplitsTheVisibleRegion) {
    SetImage(60, 30);
    std::vector<std::unique_ptr<CCell>> cells;
    for (int column = 0; column < 3; ++column) {
        const RECT rect{column * 20, 0, column * 20 + 20, 30};
        cells.push_back(std::make_unique<CCell>());
        cells.back()->Init(0, column, &rect, nullptr);
    }
    // The kind must be set before InstallCells, because the move takes the cells out of this
    // vector. Cell 1 covers columns 20 to 39.
    cells[1]->SetKind(kCellNoImage);
    doc.InstallCells(std::move(cells));
    ASSERT_EQ(doc.GetCellCount(), 3);
    EXPECT_TRUE(doc.AddMapAreasFromTransparency());
    EXPECT_EQ(AreaRects(), (std::vector<RECT>{{0, 0, 19, 29}, {40, 0, 59, 29}}));
}

TEST_F(MapZoomTest, MaskFilesMapPixelForPixelFromTheCorner) {
    SetImage(100, 80);
    // Larger than the work image: the region is cut at its edges.
    // Opaque black inside, transparent white outside: brightness would say
    // the opposite.
    const auto square = [](int x, int y) -> QRgb {
        // The square spans 50 to 249 both ways; on the 100 x 80 image only 50 to 99 and 50 to 79
        // are left of it.
        const bool in = x >= 50 && x < 250 && y >= 50 && y < 250;
        return in ? 0xFF000000u : 0x00FFFFFFu;
    };
    const std::string large = WriteFile("large.png", 300, 300, QImage::Format_ARGB32, square);
    doc.RecordUndo(5);
    EXPECT_TRUE(doc.AddMapAreasFromMaskFile(large.c_str()));
    EXPECT_EQ(doc.UndoManager().GetUndoCount(), 1);
    EXPECT_EQ(AreaRects(), (std::vector<RECT>{{50, 50, 99, 79}}));
    doc.OnEditUndo();
    EXPECT_EQ(doc.ImageMap().GetCount(), 0);

    // Smaller: it covers its own size only.
    doc.ImageMap().RemoveAll();
    const std::string small = WriteFile("small.png", 40, 30, QImage::Format_ARGB32,
                                        [](int, int) -> QRgb { return 0xFFFFFFFFu; });
    EXPECT_TRUE(doc.AddMapAreasFromMaskFile(small.c_str()));
    EXPECT_EQ(AreaRects(), (std::vector<RECT>{{0, 0, 39, 29}}));
}

TEST_F(MapZoomTest, WithoutAMaskEveryPixelThatIsNotBlackIsInside) {
    SetImage(100, 80);
    // RGB888 has no alpha channel, so the colour of each pixel has to decide, unlike in the test
    // before.
    const std::string path = WriteFile("bw.png", 100, 80, QImage::Format_RGB888,
                                       [](int x, int y) -> QRgb {
                                           if (x >= 10 && x < 30 && y >= 10 && y < 30)
                                               return 0xFFFFFFFFu;
                                           if (x >= 60 && x < 70 && y >= 40 && y < 60)
                                               return 0xFF010000u; // nearly black is inside
                                           return 0xFF000000u;
                                       });
    EXPECT_TRUE(doc.AddMapAreasFromMaskFile(path.c_str()));
    EXPECT_EQ(AreaRects(), (std::vector<RECT>{{10, 10, 29, 29}, {60, 40, 69, 59}}));
}

TEST_F(MapZoomTest, AMissingMaskFileShowsTheMessage) {
    SetImage(100, 80);
    EXPECT_FALSE(doc.AddMapAreasFromMaskFile((env.TempDir() + "/none.png").c_str()));
    EXPECT_EQ(LastMessageText, "无法从当前图像屏蔽生成图像映射区。");
    EXPECT_EQ(doc.ImageMap().GetCount(), 0);
}

TEST_F(MapZoomTest, SetZoomKeepsTheLevelInRangeAndBeepsWhenItAdjusts) {
    SetImage(100, 100, kWorkModeSlicer);
    // 9 is above the highest level, 8. The call still succeeds with the nearest level, and the
    // beep tells of the change.
    EXPECT_TRUE(doc.SetZoom(9, TRUE));
    EXPECT_EQ(doc.GetSlicerZoom(), 8);
    EXPECT_TRUE(host.Called("Beep"));

    host.calls.clear();
    EXPECT_TRUE(doc.SetZoom(-6, TRUE));
    // The level is already at the lower end, -6, so the step is refused and the level stays.
    EXPECT_FALSE(doc.ZoomOut());
    EXPECT_EQ(doc.GetSlicerZoom(), -6);
    EXPECT_TRUE(host.Called("Beep"));
    EXPECT_TRUE(doc.ZoomIn());
    EXPECT_EQ(doc.GetSlicerZoom(), -5);

    host.calls.clear();
    // The preview has no zoom: both calls fail, the slicer level stays at -5, and not even a beep
    // is made.
    doc.SetWorkModeValue(kWorkModePreview);
    EXPECT_FALSE(doc.ZoomOut());
    EXPECT_FALSE(doc.SetZoom(2, TRUE));
    EXPECT_EQ(doc.GetSlicerZoom(), -5);
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(MapZoomTest, TheZoomedImageStaysBelow32000Pixels) {
    SetImage(5000, 10, kWorkModeSlicer);
    // 8 x 5000 is 40000 pixels, over the limit, while 6 x 5000 is 30000 and fits. Asking must not
    // change the level or beep.
    EXPECT_FALSE(doc.CanZoomTo(8));
    EXPECT_EQ(doc.GetSlicerZoom(), 1);
    EXPECT_TRUE(doc.CanZoomTo(6));
    EXPECT_FALSE(doc.CanZoomTo(1)); // already there
    EXPECT_EQ(doc.GetSlicerZoom(), 1);
    EXPECT_TRUE(host.calls.empty());

    EXPECT_TRUE(doc.SetZoom(8, TRUE));
    // From 8 the level goes down past 7, which would still need 35000 pixels, to 6.
    EXPECT_EQ(doc.GetSlicerZoom(), 6);
    EXPECT_TRUE(host.Called("Beep"));
}

TEST_F(MapZoomTest, EachModeHasItsZoomAndNoViewMeansNoFit) {
    // A work mode without an image: nothing to fit, and no endless search.
    doc.SetWorkModeValue(kWorkModeSlicer);
    EXPECT_FALSE(doc.SetZoom(3, FALSE));
    // Starts at 1 so that the 0 checked below proves that the failing call has written the size.
    SIZE size{1, 1};
    EXPECT_FALSE(doc.GetViewImageSize(&size));
    EXPECT_EQ(size.cx, 0);

    SetImage(100, 100, kWorkModeOptimizer);
    // Without an optimiser pane the size is unknown: stored, beeped, FALSE.
    EXPECT_FALSE(doc.SetZoom(4, TRUE));
    EXPECT_EQ(doc.GetOptimizerZoom(), 4);
    EXPECT_EQ(doc.GetSlicerZoom(), 3); // the level stays stored as asked
    EXPECT_TRUE(host.Called("Beep"));
    // The pointer leads to the level of the current mode, here the optimiser's 4 and not the
    // slicer's 3.
    EXPECT_EQ(*doc.GetZoomPtr(), 4);
}

} // namespace
