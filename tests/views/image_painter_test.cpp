// The composite painter over a real frame list filled from a fake bar, and
// the plane painter, drawn offscreen.
#include "image_painter.h"

#include "aik_image.h"
#include "cell_image_holder.h"
#include "cell_image_provider.h"
#include "cell_opti.h"
#include "frame_list.h"
#include "owned_ptr.h"
#include "q32base.h"
#include "scripted_prompts.h"
#include "test_env.h"
#include "ui_settings.h"
#include "frame_list_fakes.h"
#include "view_test_support.h"
#include "zoom_mapper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>

namespace {

using qlm::test::At;
using qlm::test::DrawWidget;
using qlm::test::Grab;

// White is also what an untouched DrawWidget shows, so tests use kWhite both for a light square
// and for nothing drawn.
const QColor kWhite(255, 255, 255), kGrey(204, 204, 204);

using qlm::test::Entry;
using qlm::test::FakeBar;
using qlm::test::SetMask;
using qlm::test::Solid;

// Image to client: times z, or divided by 2 - z rounded half up, from the
// client position of image point 0, 0.
class FakeMapper : public CZoomMapper {
public:
    int zoom = 1, x = 0, y = 0;
    LONG Map(LONG v) const {
        // For zoom -1 the divisor is 3: lengths 10, 11 and 12 map to 23 / 6 = 3, 25 / 6 = 4 and 27
        // / 6 = 4. The scale differs from the display control's, where -3 stands for a third.
        const int s = 2 - zoom;
        return zoom >= 1 ? v * zoom : (2 * v + s) / (2 * s);
    }
    int GetZoom() const override { return zoom; }
    void ScaleLength(double*) const override {}
    void ImageToViewSize(SIZE* size) const override { *size = SIZE{Map(size->cx), Map(size->cy)}; }
    void ImageToViewRect(RECT* r) const override {
        *r = RECT{Map(r->left) + x, Map(r->top) + y, Map(r->right) + x, Map(r->bottom) + y};
    }
    void ImageToViewPoint(POINT* p) const override { *p = POINT{Map(p->x) + x, Map(p->y) + y}; }
    // The way back from view to image is left empty: the argument keeps its view coordinates.
    void ViewToImageSize(SIZE*) const override {}
    void ViewToImageRect(RECT*) const override {}
    void ViewToImagePoint(POINT*) const override {}
};

// Shows each item's image from the test, else the item's original image.
class FakePane : public CPainterPane {
public:
    // The pointers are borrowed. An image put in here has to stay alive for as long as the pane
    // may hand it out.
    std::map<CFrameItem*, CQAikImage*> shown;
    FakeMapper mapper;
    BOOL GetFrameImage(CFrameItem* item, CQAikImage** out) override {
        const auto it = shown.find(item);
        if (it != shown.end())
            *out = it->second;
        else
            item->GetOriginalImage(out);
        return *out != nullptr;
    }
    CZoomMapper* GetZoomMapper() override { return &mapper; }
};

class ImagePainterTest : public ::testing::Test {
protected:
    void SetUp() override {
        qlm::test::TestApplication();
        qlm::SetDisplayDepthOverride(24);
        // UiFlags is global, so its value is saved before the checkerboard is switched on and
        // restored in TearDown. Tests that want the source piece beneath clear the flag
        // themselves.
        m_flags = UiFlags;
        UiFlags |= kUiCheckerboard;
    }
    void TearDown() override {
        UiFlags = m_flags;
        qlm::SetDisplayDepthOverride(0);
    }

    // Two cells side by side, 16 x 16 each: red and blue, green and yellow pieces.
    void AddItems(int frames0 = 1, int frames1 = 1) {
        AddItem(0, CRect(0, 0, 16, 16), RGB(200, 0, 0), RGB(0, 160, 0), frames0);
        AddItem(1, CRect(16, 0, 32, 16), RGB(0, 0, 200), RGB(220, 220, 0), frames1);
    }
    CFrameItem* AddItem(int index, const CRect& rect, COLORREF image, COLORREF piece,
                        int frames = 1) {
        // The bar's entry is filled in before InitFromBar, which takes the item from it. The two
        // makers capture by value because they can run after this call has returned, for instance
        // when the piece is first asked for.
        Entry& e = bar.entries[index];
        e.rect = rect;
        e.image = [=] { return Solid(rect.Width(), rect.Height(), image, frames); };
        e.piece = [=] { return Solid(rect.Width(), rect.Height(), piece); };
        auto item = std::make_unique<CFrameItem>();
        EXPECT_TRUE(item->InitFromBar(&bar, index));
        list.Add(std::move(item));
        return list.GetItem(list.GetCount() - 1);
    }
    CQAikImage* Original(int item) {
        CQAikImage* image = nullptr;
        list.GetItem(item)->GetOriginalImage(&image);
        return image;
    }
    // A left edge of -1 stands for the whole widget, so an area really starting there cannot be
    // passed. The offset goes both to the mapper and to Paint, and the two must agree.
    QImage PaintAt(int w, int h, int zoom, int x, int y, RECT area = {-1, -1, -1, -1}) {
        pane.mapper.zoom = zoom;
        pane.mapper.x = x;
        pane.mapper.y = y;
        if (area.left == -1)
            area = RECT{0, 0, w, h};
        DrawWidget widget;
        widget.resize(w, h);
        widget.draw = [&](HWND window, HDC dc) {
            painter.Paint(window, dc, &area, x, y, pane.GetZoomMapper());
        };
        return Grab(widget);
    }

    FakeBar bar;
    CFrameList list;
    FakePane pane;
    CImagePainter painter;

private:
    DWORD m_flags = 0;
};

// Takes distances from the image's origin in view pixels, so the squares stay 8 wide at any zoom.
// Square 0, 0 is white. Rounding down gives -1 for distances -1 to -8 and -2 for -9, where plain
// division would make the square at 0 twice as wide.
QColor Checker(int dx, int dy) {
    // floor division keeps the squares anchored left and above the image too
    auto cell = [](int v) { return v >= 0 ? v / 8 : -((-v + 7) / 8); };
    return (cell(dx) + cell(dy)) % 2 == 0 ? kWhite : kGrey;
}

TEST_F(ImagePainterTest, ItemWithoutTheFrameStaysEmptyAndShowsTheChecker) {
    AddItems(2, 1);
    // Frame 1 exists for the first item alone. The result still counts both records, as the second
    // is kept and marked empty, so record indexes go on matching item indexes.
    EXPECT_EQ(painter.BuildComposite(&pane, &list, 1, 32, 16), 2);
    ASSERT_EQ(painter.GetRectList().size(), 2u);
    EXPECT_FALSE(painter.GetRectList()[0]->empty);
    EXPECT_TRUE(painter.GetRectList()[1]->empty);
    EXPECT_EQ(painter.GetPixel(0, 5, 5), LONG(RGB(200, 0, 0)));
    EXPECT_EQ(painter.GetPixel(1, 20, 5), -1);
    // The work image does have a pixel at 20, 5, but record 0 answers only within its own 0 to 16.
    EXPECT_EQ(painter.GetPixel(0, 20, 5), -1); // outside the record's rectangle
    EXPECT_EQ(painter.GetPixel(2, 5, 5), -1);
    EXPECT_EQ(painter.GetPixel(-1, 5, 5), -1);
    const QImage shot = PaintAt(80, 40, 1, 10, 10);
    int wrong = 0;
    // With the image at 10, 10, the second item's cell covers x from 26 to 41 and y from 10 to 25.
    for (int y = 10; y < 26; ++y)
        for (int x = 26; x < 42; ++x)
            wrong += At(shot, x, y) != Checker(x - 10, y - 10);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(At(shot, 10, 10), QColor(200, 0, 0));
    EXPECT_EQ(At(shot, 25, 25), QColor(200, 0, 0));
}

TEST_F(ImagePainterTest, TransparentPixelsShowTheCheckerAnchoredAtTheImage) {
    AddItems();
    SetMask(*Original(0), 0, [](int, int) { return BYTE(0); });
    painter.BuildComposite(&pane, &list, 0, 32, 16);
    // Negative positions cut the image off at the widget's edge, so painting starts inside a
    // square. The pattern must still count from the image's corner and not from the visible part.
    struct Case {
        int zoom, x, y;
    } cases[] = {{1, 13, 7}, {1, -5, -3}, {2, 13, 7}, {2, -21, -5}, {-1, 13, 7}, {-1, -2, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zoom << " at " << c.x << "," << c.y);
        const QImage shot = PaintAt(100, 60, c.zoom, c.x, c.y);
        int wrong = 0, checked = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 100; ++x) {
                const int dx = x - c.x, dy = y - c.y;
                const int ix = c.zoom >= 1 ? dx / c.zoom : dx * (2 - c.zoom);
                const int iy = c.zoom >= 1 ? dy / c.zoom : dy * (2 - c.zoom);
                // The distances are tested as well as the image coordinates, because division
                // truncates towards zero: at zoom 2, dx = -1 gives ix = 0 and would pass as
                // inside.
                if (dx < 0 || dy < 0 || ix >= 16 || iy >= 16)
                    continue;
                ++checked;
                wrong += At(shot, x, y) != Checker(dx, dy);
            }
        // Guards against a loop that skips everything. The smallest case, zoom -1 at -2, -1, still
        // checks 4 x 5 = 20 pixels.
        EXPECT_GT(checked, 10);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(ImagePainterTest, WithoutTheCheckerboardFlagTheSourcePieceShowsBeneath) {
    UiFlags &= ~kUiCheckerboard;
    AddItems();
    // The left half of the first item is fully transparent and the right half about half so, which
    // covers both plain backdrop and blending.
    SetMask(*Original(0), 0, [](int x, int) { return BYTE(x < 8 ? 0 : 128); });
    painter.BuildComposite(&pane, &list, 0, 32, 16);
    const QImage shot = PaintAt(40, 20, 1, 0, 0);
    EXPECT_EQ(At(shot, 2, 2), QColor(0, 160, 0));
    // Each side is cut to an integer before adding: red (200 * 128) >> 8 = 100 from the image,
    // green (160 * 127) >> 8 = 79 from the piece.
    EXPECT_EQ(At(shot, 10, 2), QColor((200 * 128) >> 8, (160 * 127) >> 8, 0));
    EXPECT_EQ(At(shot, 20, 2), QColor(0, 0, 200));
}

TEST_F(ImagePainterTest, RequestOutsideTheZoomedImageDrawsNothing) {
    AddItems(1, 0); // the second item has no frame 0: an empty record
    painter.BuildComposite(&pane, &list, 0, 32, 16);
    for (int zoom : {1, 2, -1}) {
        SCOPED_TRACE(zoom);
        // At zoom 2 the 32 x 16 image placed at 5, 5 ends at 69, 37, just short of the area's
        // corner at 70, 40. The smaller zooms end earlier still.
        const QImage shot = PaintAt(120, 120, zoom, 5, 5, RECT{70, 40, 120, 120});
        int drawn = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 120; ++x)
                drawn += At(shot, x, y) != kWhite;
        EXPECT_EQ(drawn, 0);
    }
}

TEST_F(ImagePainterTest, ReducedWidthRoundsHalfUp) {
    struct Case {
        int width, drawn;
    } cases[] = {{10, 3}, {11, 4}, {12, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // The list is emptied for each width, so the composite holds the one new item and is
        // exactly as wide as it.
        list.RemoveAll();
        AddItem(0, CRect(0, 0, c.width, 6), RGB(200, 0, 0), RGB(0, 0, 0));
        painter.BuildComposite(&pane, &list, 0, c.width, 6);
        const QImage shot = PaintAt(30, 20, -1, 5, 5);
        EXPECT_EQ(At(shot, 5 + c.drawn - 1, 5), QColor(200, 0, 0));
        EXPECT_EQ(At(shot, 5 + c.drawn, 5), kWhite);
    }
}

// The address of a buffer's first pixel.
const BYTE* FirstPixel(HBUF buffer) {
    // Equal addresses show that two buffers share their storage. The lock ends on return, so the
    // pointer serves for comparison and not for reading.
    qlm::BufLock lock(buffer, kLockRead);
    return lock ? lock.Pixels() : nullptr;
}

TEST_F(ImagePainterTest, LoneItemIsShownFromItsOwnPixels) {
    UiFlags &= ~kUiCheckerboard;
    CFrameItem* item = AddItem(0, CRect(0, 0, 16, 16), RGB(200, 0, 0), RGB(0, 160, 0));
    ASSERT_EQ(painter.BuildComposite(&pane, &list, 0, 16, 16), 1);
    // Opaque: the work image is the item's pixels, with no mask or backdrop.
    const CPainterImage* work = painter.GetWorkImage();
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(FirstPixel(work->GetFrame(0)->buffer), FirstPixel(Original(0)->GetFrame(0)->buffer));
    EXPECT_EQ(work->GetFrame(0)->mask, nullptr);
    // An opaque item needs nothing beneath it, so there is no backdrop, and the check that follows
    // shows that the source piece was not even created.
    EXPECT_EQ(work->m_backdrop, 0u);
    EXPECT_TRUE(item->GetSourcePieceHolder()->IsEmpty());
    EXPECT_EQ(painter.GetPixel(0, 15, 15), LONG(RGB(200, 0, 0)));
    EXPECT_EQ(At(PaintAt(20, 20, 1, 0, 0), 15, 15), QColor(200, 0, 0));

    // Masked: the piece is shared as the backdrop and shows beneath.
    SetMask(*Original(0), 0, [](int x, int) { return BYTE(x < 8 ? 0 : 255); });
    // The mask was changed after the composite was built, so it has to be built again; the work
    // image is also fetched anew.
    painter.BuildComposite(&pane, &list, 0, 16, 16);
    work = painter.GetWorkImage();
    CQAikImage* piece = nullptr;
    ASSERT_TRUE(item->GetSourcePiece(&piece));
    EXPECT_EQ(FirstPixel(work->m_backdrop), FirstPixel(piece->GetFrame(0)->buffer));
    const QImage shot = PaintAt(20, 20, 1, 0, 0);
    EXPECT_EQ(At(shot, 2, 2), QColor(0, 160, 0));
    EXPECT_EQ(At(shot, 12, 2), QColor(200, 0, 0));

    // A new image for the item is shared anew; the old pixels stay as they were.
    auto next = Solid(16, 16, RGB(0, 0, 90));
    pane.shown[item] = next.get();
    // Even when just one item changes, a lone item is shared afresh, not copied into the pixels
    // held so far. Those still belong to the original image, which the last check finds unchanged.
    painter.UpdateItem(&pane, &list, 0, 16, 16, 0);
    EXPECT_EQ(painter.GetPixel(0, 3, 3), LONG(RGB(0, 0, 90)));
    EXPECT_EQ(FirstPixel(painter.GetWorkImage()->GetFrame(0)->buffer),
              FirstPixel(next->GetFrame(0)->buffer));
    qlm::BufLock old(Original(0)->GetFrame(0)->buffer, kLockRead);
    EXPECT_EQ(RGB(old.Pixels()[0], old.Pixels()[1], old.Pixels()[2]), RGB(200, 0, 0));

    // Cleared, it lets the pixels go and draws nothing.
    painter.Clear();
    EXPECT_EQ(painter.GetWorkImage(), nullptr);
    EXPECT_EQ(painter.GetPixel(0, 3, 3), -1);
}

TEST_F(ImagePainterTest, UpdateItemMergesOnlyThatItemWhileItsRectangleHolds) {
    AddItems();
    painter.BuildComposite(&pane, &list, 0, 32, 16);
    auto red2 = Solid(16, 16, RGB(90, 0, 0));
    auto blue2 = Solid(16, 16, RGB(0, 0, 90));
    pane.shown[list.GetItem(0)] = red2.get();
    pane.shown[list.GetItem(1)] = blue2.get();
    // Both items have new images, but only index 1 is named. The old red in item 0 shows that it
    // was not merged again.
    painter.UpdateItem(&pane, &list, 0, 32, 16, 1);
    EXPECT_EQ(painter.GetPixel(0, 3, 3), LONG(RGB(200, 0, 0)));
    EXPECT_EQ(painter.GetPixel(1, 20, 3), LONG(RGB(0, 0, 90)));
    // An item that can no longer be merged (no frame 1) becomes empty.
    painter.UpdateItem(&pane, &list, 1, 32, 16, 1);
    EXPECT_TRUE(painter.GetRectList()[1]->empty);
    EXPECT_EQ(painter.GetPixel(0, 3, 3), LONG(RGB(200, 0, 0)));
    // A moved rectangle, or a bad index, rebuilds everything.
    pane.shown[list.GetItem(1)] = blue2.get();
    // Moving the right edge from 32 to 31 is enough to count as another rectangle. The dark red
    // set earlier for item 0 now appears, which takes a full rebuild.
    const CRect moved(16, 0, 31, 16);
    list.GetItem(1)->SetSourceRect(&moved);
    painter.UpdateItem(&pane, &list, 0, 32, 16, 1);
    EXPECT_EQ(painter.GetPixel(0, 3, 3), LONG(RGB(90, 0, 0)));
    EXPECT_EQ(painter.GetRectList()[1]->rect, moved);
    pane.shown[list.GetItem(0)] = Original(0);
    // There are two items, so index 7 names none of them. The original image put back for item 0
    // shows up because everything is built again.
    painter.UpdateItem(&pane, &list, 0, 32, 16, 7);
    EXPECT_EQ(painter.GetPixel(0, 3, 3), LONG(RGB(200, 0, 0)));
}

TEST_F(ImagePainterTest, OversizedItemsStayInsideTheirRectangles) {
    UiFlags &= ~kUiCheckerboard;
    // Item 0: a 30 x 30 image over an 8 x 8 rectangle, its piece only 3 x 3.
    CFrameItem* big = AddItem(0, CRect(0, 0, 8, 8), RGB(0, 0, 200), RGB(0, 160, 0));
    auto image = Solid(30, 30, RGB(0, 0, 200));
    SetMask(*image, 0, [](int, int) { return BYTE(0); });
    pane.shown[big] = image.get();
    // release passes ownership of the piece to the holder. Setting a 3 x 3 piece by hand replaces
    // the one the bar would have made at the full 8 x 8.
    big->GetSourcePieceHolder()->Attach(Solid(3, 3, RGB(0, 160, 0)).release());
    // Item 1 reaches past the right edge of the 20-pixel work image.
    AddItem(1, CRect(8, 0, 24, 10), RGB(200, 0, 0), RGB(220, 220, 0));
    painter.BuildComposite(&pane, &list, 0, 20, 10);
    int wrong = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 8; x < 20; ++x)
            wrong += painter.GetPixel(1, x, y) != LONG(RGB(200, 0, 0));
    EXPECT_EQ(wrong, 0);
    // x = 20 lies inside item 1's rectangle of 8 to 24 but past the 20-pixel work image. For item
    // 0 it is the other way round: 0, 9 is in the work image but below its rectangle.
    EXPECT_EQ(painter.GetPixel(1, 20, 0), -1);
    // The image's own colour comes back even though its mask is 0 there; transparency does not
    // enter into GetPixel.
    EXPECT_EQ(painter.GetPixel(0, 7, 7), LONG(RGB(0, 0, 200)));
    EXPECT_EQ(painter.GetPixel(0, 0, 9), -1);
    // The backdrop holds the piece only where the piece has pixels; the mask
    // of item 0 stays inside its rectangle. Opaque item 1 needs no backdrop,
    // so its piece is never made.
    const CPainterImage* work = painter.GetWorkImage();
    qlm::BufLock backdrop(work->m_backdrop, kLockRead);
    ASSERT_TRUE(backdrop);
    auto back = [&](int x, int y) {
        // Rows are 20 pixels of three bytes without padding, so (2, 2) starts at byte 126.
        const BYTE* p = backdrop.Pixels() + (y * 20 + x) * 3;
        return RGB(p[0], p[1], p[2]);
    };
    EXPECT_EQ(back(2, 2), RGB(0, 160, 0));
    EXPECT_EQ(back(3, 3), RGB(0, 0, 0));
    EXPECT_EQ(back(9, 1), RGB(0, 0, 0));
    EXPECT_TRUE(list.GetItem(1)->GetSourcePieceHolder()->IsEmpty());
    const BYTE* mask = work->GetFrame(0)->mask;
    // The last corner of item 0 is transparent, and the first column of item 1 next to it is
    // opaque. The third position belongs to no item and is opaque too.
    EXPECT_EQ(mask[7 * 20 + 7], 0);
    EXPECT_EQ(mask[0 * 20 + 8], 255);
    EXPECT_EQ(mask[9 * 20 + 0], 255);
}

TEST_F(ImagePainterTest, ZeroSizeWorkImageIsThreePixels) {
    AddItems();
    struct Case {
        // Only the side that is 0 becomes 3; the other keeps its value.
        int w, h, workW, workH;
    } cases[] = {{0, 10, 3, 10}, {10, 0, 10, 3}, {0, 0, 3, 3}};
    for (const Case& c : cases) {
        painter.BuildComposite(&pane, &list, 0, c.w, c.h);
        const ImageFrame* f = painter.GetWorkImage()->GetFrame(0);
        EXPECT_EQ(f->width, c.workW);
        EXPECT_EQ(f->height, c.workH);
    }
}

TEST_F(ImagePainterTest, WorkImageThatCannotBeMadeIsReported) {
    qlm::test::ScopedTestEnv env;
    qlm::test::ScriptedPrompts prompts;
    prompts.boxAnswers.push_back(IDOK);
    AddItems();
    // A working composite is built first, so the checks below show that a failed build also throws
    // away the previous one and does not leave it on display.
    painter.BuildComposite(&pane, &list, 0, 32, 16);
    // On failure the result is the answer to the message box, taken from the script, and not a
    // number of records.
    EXPECT_EQ(painter.BuildComposite(&pane, &list, 0, 40000, 16), IDOK);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, "内存不足，无法完成此操作。");
    EXPECT_EQ(painter.GetWorkImage(), nullptr);
    EXPECT_TRUE(painter.GetRectList().empty());
    EXPECT_EQ(painter.GetPixel(0, 3, 3), -1);
    EXPECT_EQ(At(PaintAt(40, 20, 1, 0, 0), 3, 3), kWhite);
}

TEST_F(ImagePainterTest, PlanePainterDrawsTheSamePixels) {
    UiFlags &= ~kUiCheckerboard;
    AddItems();
    // Two thirds of the pixels blend at 60 and the rest, along diagonals, are fully transparent,
    // so both ways of showing the backdrop occur side by side.
    SetMask(*Original(0), 0, [](int x, int y) { return BYTE((x + y) % 3 ? 60 : 0); });
    painter.BuildComposite(&pane, &list, 0, 32, 16);
    const CPainterImage* work = painter.GetWorkImage();
    // The planes are borrowed pointers into the work image. The two locks last to the end of the
    // test, and the composite must not be rebuilt while the planes are in use.
    qlm::BufLock image(work->GetFrame(0)->buffer, kLockRead);
    qlm::BufLock backdrop(work->m_backdrop, kLockRead);
    PlanePainter planes;
    planes.m_width = 32;
    planes.m_height = 16;
    planes.m_image = image.Pixels();
    planes.m_mask = work->GetFrame(0)->mask;
    planes.m_backdrop = backdrop.Pixels();
    auto paintPlanes = [&](int zoom, int x, int y) {
        DrawWidget widget;
        widget.resize(100, 60);
        widget.draw = [&](HWND window, HDC dc) {
            const RECT area{0, 0, 100, 60};
            planes.Paint(window, dc, &area, pane.GetZoomMapper(), x, y, zoom, FALSE, FALSE);
        };
        return Grab(widget);
    };
    for (int zoom : {1, 2, -1}) {
        SCOPED_TRACE(zoom);
        EXPECT_EQ(paintPlanes(zoom, 7, -3), PaintAt(100, 60, zoom, 7, -3));
    }
    // Without a mask plane every pixel is opaque.
    planes.m_mask = nullptr;
    const QImage opaque = paintPlanes(1, 0, 0);
    // The mask had 0 at this pixel, so the full red shows that dropping the mask plane also keeps
    // the backdrop from showing.
    EXPECT_EQ(At(opaque, 0, 0), QColor(200, 0, 0));
    EXPECT_EQ(At(opaque, 17, 3), QColor(0, 0, 200));
    // Incomplete planes draw nothing.
    planes.m_image = nullptr;
    // Size and backdrop are still set; a missing image plane alone is enough to stop the drawing.
    EXPECT_EQ(At(paintPlanes(1, 0, 0), 0, 0), kWhite);
}

TEST_F(ImagePainterTest, Screenshots) {
    // A transparent GIF cell beside an opaque one, twice as large.
    AddItem(0, CRect(0, 0, 48, 40), RGB(30, 90, 200), RGB(250, 180, 60));
    AddItem(1, CRect(48, 0, 96, 40), RGB(120, 40, 40), RGB(0, 0, 0));
    SetMask(*Original(0), 0, [](int x, int y) {
        const int dx = x - 24, dy = y - 20;
        // 196 is 14 squared, so the transparent part is a disc of radius 14 around the middle of
        // the 48 x 40 cell.
        return BYTE(dx * dx + dy * dy < 196 ? 0 : 255);
    });
    painter.BuildComposite(&pane, &list, 0, 96, 40);
    // Twice 96 x 40 plus a margin of 10 on each side gives 212 x 100. The second picture paints
    // the same composite with the flag cleared, without building it again.
    EXPECT_TRUE(qlm::test::SaveScreenshot(PaintAt(212, 100, 2, 10, 10), "painter_checker.png"));
    UiFlags &= ~kUiCheckerboard;
    EXPECT_TRUE(qlm::test::SaveScreenshot(PaintAt(212, 100, 2, 10, 10), "painter_backdrop.png"));
}

} // namespace
