/*
 * Runs the rectangle, oval, circle, line and polygon shapes through handles, resizing, scaling,
 * hit testing, tracking, comparison, archiving and painting. Rectangles are half-open: the right
 * and bottom values lie one past the last pixel, which many expected numbers rest on. Calls that
 * take a mapper and a flag read points and deltas in view units when the flag is TRUE and in
 * document units when it is FALSE. Resizing and scaling change the shape, while the tracking calls
 * only return a rectangle for feedback. The archive tests patch stored bytes at fixed offsets and
 * so depend on the stored layout.
 */
#include "archive.h"
#include "shape_circle.h"
#include "shape_line.h"
#include "shape_oval.h"
#include "shape_polygon.h"
#include "shape_rect.h"
#include "zoom_mapper.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A zero minimum lets shapes shrink to nothing, so the tests that use it see the plain arithmetic;
// kMin6 is for the tests where the limit itself matters.
const SIZE kNoMin{0, 0};
const SIZE kMin6{6, 6};

// The rectangle is taken by value because the constructor wants a pointer, and this lets the tests
// pass a braced list.
std::unique_ptr<CQRect> MakeRect(RECT r, const SIZE& min = kNoMin, BOOL filled = FALSE) {
    return std::make_unique<CQRect>(&r, 0, &min, 0, 1, kPenInsideFrame, filled, 0xFFFFFF,
                                    kHatchSolid);
}
std::unique_ptr<CQOval> MakeOval(RECT r) {
    return std::make_unique<CQOval>(&r, 0, &kNoMin, 0, 1, kPenInsideFrame, FALSE, 0xFFFFFF,
                                    kHatchSolid);
}
std::unique_ptr<CQCircle> MakeCircle(RECT r, const SIZE& min = kNoMin) {
    return std::make_unique<CQCircle>(&r, 0, &min, 0, 1, kPenInsideFrame, FALSE, 0xFFFFFF,
                                      kHatchSolid);
}
std::unique_ptr<CQPolygon> MakePolygon(std::vector<POINT> points, const SIZE& min = kNoMin) {
    auto p = std::make_unique<CQPolygon>(0, &min, 0, 1, kPenInsideFrame, FALSE, 0xFFFFFF,
                                         kHatchSolid, qlm::kFillWinding);
    EXPECT_TRUE(p->SetPoints(points.data(), int(points.size())));
    return p;
}

TEST(ShapeHandlesTest, HandlesSitFourPixelsInside) {
    auto r = MakeRect({0, 0, 100, 100});
    // Handles 1 to 4 are the top, bottom, left and right edges, 5 to 8 the top-left, bottom-left,
    // top-right and bottom-right corners. On a box of 100 the far handles sit at 100 - 4 = 96.
    struct Case {
        int handle;
        POINT at;
    } cases[] = {{1, {50, 4}}, {2, {50, 96}}, {3, {4, 50}}, {4, {96, 50}},
                 {5, {4, 4}},  {6, {4, 96}},  {7, {96, 4}}, {8, {96, 96}}};
    for (const Case& c : cases) {
        POINT p;
        ASSERT_TRUE(r->GetHandlePoint(&p, c.handle, nullptr, FALSE));
        EXPECT_EQ(p, c.at) << c.handle;
        // The 7 x 7 square around the point answers to that handle.
        const POINT corner{c.at.x + 3, c.at.y - 3};
        EXPECT_EQ(r->HitTestHandles(&corner, nullptr, FALSE), c.handle);
    }
    POINT p;
    EXPECT_FALSE(r->GetHandlePoint(&p, 9, nullptr, FALSE));
    // Handle 5 sits at (4,4) and reaches 3 pixels each way, so x 8 is the first column that misses
    // it.
    const POINT outside{4 + 4, 4};
    EXPECT_EQ(r->HitTestHandles(&outside, nullptr, FALSE), 0);

    // Mapped at zoom 2 the handles are 4 view pixels inside the view rectangle.
    CZoomLevelMapper zoom2(2);
    // The rectangle is mapped first and the inset taken afterwards: 100 * 2 - 4 = 196. Scaling the
    // document handle at 96 would give 192 instead.
    ASSERT_TRUE(r->GetHandlePoint(&p, 8, &zoom2, TRUE));
    EXPECT_EQ(p, (POINT{196, 196}));
    const POINT viewPoint{194, 198};
    EXPECT_EQ(r->HitTestHandles(&viewPoint, &zoom2, TRUE), 8);

    // Circles have corner handles only; lines their two ends.
    auto circle = MakeCircle({0, 0, 40, 40});
    EXPECT_FALSE(circle->GetHandlePoint(&p, 1, nullptr, FALSE));
    EXPECT_TRUE(circle->GetHandlePoint(&p, 5, nullptr, FALSE));
    // A line's handles are not inset. Handle 5 is the start itself, and handle 8 is one pixel
    // before the end, (29,49) for (30,50).
    const POINT start{10, 20}, end{30, 50};
    CQLine line(&start, &end, 0, &kNoMin, 0, 1, kPenSolid);
    ASSERT_TRUE(line.GetHandlePoint(&p, 5, nullptr, FALSE));
    EXPECT_EQ(p, (POINT{10, 20}));
    ASSERT_TRUE(line.GetHandlePoint(&p, 8, nullptr, FALSE));
    EXPECT_EQ(p, (POINT{29, 49}));
    EXPECT_FALSE(line.GetHandlePoint(&p, 1, nullptr, FALSE));
}

TEST(ShapeResizeTest, DragAcrossTheOppositeEdgeMirrorsTheHandle) {
    // For handle 5 moved by (60,50), left becomes 70 and top 60, past right 50 and bottom 40. The
    // sides are swapped back into order as {50,40,70,60} and the result is handle 8, so a
    // continuing drag must go on with the returned handle.
    struct Case {
        int handle;
        SIZE delta;
        int result;
        RECT rect;
    } cases[] = {
        {5, {60, 50}, 8, {50, 40, 70, 60}}, // past the bottom-right corner
        {4, {-50, 0}, 3, {0, 10, 10, 40}},  // right edge past the left
        {1, {0, 40}, 2, {10, 40, 50, 50}},  // top past the bottom
        {7, {-50, 40}, 6, {0, 40, 10, 50}}, // both ways: the opposite corner
        {8, {5, 5}, 8, {10, 10, 55, 45}},   // no crossing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        auto r = MakeRect({10, 10, 50, 40});
        EXPECT_EQ(r->ResizeByHandle(&c.delta, c.handle, nullptr, FALSE), c.result);
        EXPECT_EQ(RECT(r->GetRect()), c.rect);
    }
    // The minimum size holds at the dragged side.
    auto r = MakeRect({10, 10, 50, 40}, kMin6);
    // Left would land on 48 and leave a width of 2. The minimum pulls the dragged side back to 44,
    // and the fixed right side stays at 50.
    const SIZE in{38, 0};
    EXPECT_EQ(r->ResizeByHandle(&in, 3, nullptr, FALSE), 3);
    EXPECT_EQ(RECT(r->GetRect()), (RECT{44, 10, 50, 40}));
    // Deltas come in view units when mapping: 10 view pixels at zoom 2.
    CZoomLevelMapper zoom2(2);
    r = MakeRect({10, 10, 50, 40});
    // The view delta 10 becomes 10 / 2 + 0.5 = 5.5, cut to 5, so right and bottom grow to 55 and
    // 45.
    const SIZE view{10, 10};
    r->ResizeByHandle(&view, 8, &zoom2, TRUE);
    EXPECT_EQ(RECT(r->GetRect()), (RECT{10, 10, 55, 45}));
}

TEST(ShapeResizeTest, CircleStaysSquare) {
    // The shorter side wins and the top-left corner stays, so 40 x 30 becomes 30 x 30.
    auto c = MakeCircle({0, 0, 40, 30});
    EXPECT_EQ(RECT(c->GetRect()), (RECT{0, 0, 30, 30}));
    c = MakeCircle({0, 0, 30, 45});
    EXPECT_EQ(RECT(c->GetRect()), (RECT{0, 0, 30, 30}));
    // Dragging the top-left corner squares at the dragged sides.
    c = MakeCircle({10, 10, 50, 50});
    // The drag gives left 0 and top 15, a box 50 wide and 35 high. The side becomes 35, measured
    // back from the fixed corner (50,50), which puts left at 15.
    const SIZE d{-10, 5};
    EXPECT_EQ(c->ResizeByHandle(&d, 5, nullptr, FALSE), 5);
    EXPECT_EQ(RECT(c->GetRect()), (RECT{15, 15, 50, 50}));
    const SIZE grow{20, 0};
    c->ResizeByHandle(&grow, 8, nullptr, FALSE);
    EXPECT_EQ(RECT(c->GetRect()), (RECT{15, 15, 50, 50})); // height is the shorter
}

TEST(ShapeScaleTest, EveryShapeScales) {
    auto r = MakeRect({10, 10, 20, 20});
    r->Scale(1.5, 1.5);
    EXPECT_EQ(RECT(r->GetRect()), (RECT{15, 15, 30, 30}));
    auto o = MakeOval({10, 10, 20, 30});
    o->Scale(2.0, 0.5);
    EXPECT_EQ(RECT(o->GetRect()), (RECT{20, 5, 40, 15}));
    auto c = MakeCircle({10, 10, 20, 20});
    c->Scale(3.0, 3.0);
    EXPECT_EQ(RECT(c->GetRect()), (RECT{30, 30, 60, 60}));
    const POINT a{2, 3}, b{4, 9};
    CQLine line(&a, &b, 0, &kNoMin, 0, 1, kPenSolid);
    line.Scale(0.5, 0.5); // 1.0+0.5, 1.5+0.5, 2.0+0.5, 4.5+0.5
    EXPECT_EQ(RECT(line.GetRect()), (RECT{1, 2, 2, 5}));
    auto p = MakePolygon({{0, 0}, {10, 0}, {5, 9}});
    // Coordinates round to the nearest pixel: x 5 * 1.5 = 7.5 becomes 8, and y 9 / 3 is 3. The box
    // is expected to follow the scaled points.
    p->Scale(1.5, 1.0 / 3);
    const std::vector<POINT> want{{0, 0}, {15, 0}, {8, 3}};
    EXPECT_EQ(std::vector<POINT>(p->GetPoints().begin(), p->GetPoints().end()), want);
    EXPECT_EQ(RECT(p->GetRect()), (RECT{0, 0, 15, 3}));
    // Scaling below the minimum size widens again.
    r = MakeRect({10, 10, 40, 40}, kMin6);
    // A tenth of the box is {1,1,4,4}, only 3 wide, so right and bottom move out to 7 while the
    // top-left corner stays.
    r->Scale(0.1, 0.1);
    EXPECT_EQ(RECT(r->GetRect()), (RECT{1, 1, 7, 7}));
    // Absurd factors stay within the coordinate limit.
    r = MakeRect({10, 10, 40, 40});
    // The products must be limited while still floating point, because converting such a value to
    // an integer is undefined in C++.
    r->Scale(1e12, -1e300);
    EXPECT_EQ(r->GetRect().right, kMaxShapeCoord);
    EXPECT_EQ(r->GetRect().top, -kMaxShapeCoord);
}

TEST(ShapeHitTest, OutlineAndInside) {
    struct Case {
        POINT p;
        int mode;
        BOOL filled;
        BOOL hit;
    } cases[] = {
        {{8, 20}, kHitOutline, FALSE, TRUE},   // 2 pixels left of the left edge
        {{7, 20}, kHitOutline, FALSE, FALSE},  // 3 pixels left
        {{51, 20}, kHitOutline, FALSE, TRUE},  // 2 pixels right of the last column
        {{30, 25}, kHitOutline, FALSE, FALSE}, // the centre of an outline
        {{30, 25}, kHitOutline, TRUE, TRUE},   // the centre of a filled one
        {{30, 25}, kHitInside, FALSE, TRUE},
        {{50, 25}, kHitInside, FALSE, FALSE}, // right edge is outside
    };
    for (const Case& c : cases) {
        // The filled flag goes in through the constructor, so each case needs a rectangle of its
        // own.
        auto r = MakeRect({10, 10, 50, 40}, kNoMin, c.filled);
        EXPECT_EQ(r->HitTest(&c.p, nullptr, c.mode, FALSE), c.hit)
            << c.p.x << "," << c.p.y << " mode " << c.mode;
    }
    // Ovals are hit near their curve, not in the corners of their box.
    auto o = MakeOval({0, 0, 40, 40});
    // The point (1,1) is inside the box but about 7 pixels from the curve, well beyond the reach
    // of an outline hit; (0,20) lies on the curve.
    const POINT corner{1, 1}, side{0, 20}, centre{20, 20};
    EXPECT_FALSE(o->HitTest(&corner, nullptr, kHitOutline, FALSE));
    EXPECT_TRUE(o->HitTest(&side, nullptr, kHitOutline, FALSE));
    EXPECT_FALSE(o->HitTest(&centre, nullptr, kHitOutline, FALSE));
    EXPECT_TRUE(o->HitTest(&centre, nullptr, kHitInside, FALSE));
    // View points map to the document at zoom 2.
    CZoomLevelMapper zoom2(2);
    // Mapped, this is (30,25), the centre of the rectangle. Taken unmapped, x 60 would lie right
    // of the edge at 50, so the hit proves the mapping.
    const POINT view{60, 50};
    EXPECT_TRUE(MakeRect({10, 10, 50, 40})->HitTest(&view, &zoom2, kHitInside, TRUE));
}

TEST(ShapeHitTest, LinesAreHitNearTheirSegment) {
    // Given from bottom-left to top-right, the line becomes the other diagonal.
    const POINT a{0, 40}, b{40, 0};
    CQLine line(&a, &b, 0, &kNoMin, 0, 1, kPenSolid);
    EXPECT_EQ(RECT(line.GetRect()), (RECT{0, 0, 40, 40}));
    // The stored line runs from (0,0) to (40,40). A point 2 pixels below it still hits and one 3
    // below misses, while (41,41) is in line with it but past its end. The inside and outline
    // modes both accept a point on the line.
    const POINT onLine{20, 22}, off{20, 23}, beyond{41, 41}, other{20, 20};
    EXPECT_TRUE(line.HitTest(&onLine, nullptr, kHitInside, FALSE));
    EXPECT_FALSE(line.HitTest(&off, nullptr, kHitInside, FALSE));
    EXPECT_FALSE(line.HitTest(&beyond, nullptr, kHitInside, FALSE));
    EXPECT_TRUE(line.HitTest(&other, nullptr, kHitOutline, FALSE));
    // A vertical line has no finite slope. It is still hit 2 pixels to the side, even level with
    // its end at y 30, but not one pixel below that end.
    const POINT top{5, 0}, bottom{5, 30};
    CQLine vertical(&top, &bottom, 0, &kNoMin, 0, 1, kPenSolid);
    const POINT near{7, 30}, below{5, 31};
    EXPECT_TRUE(vertical.HitTest(&near, nullptr, kHitOutline, FALSE));
    EXPECT_FALSE(vertical.HitTest(&below, nullptr, kHitOutline, FALSE));
}

TEST(ShapeTrackTest, TrackingLeavesTheShapeAlone) {
    CZoomLevelMapper zoom2(2);
    auto r = MakeRect({10, 10, 50, 40}, kMin6);
    const SIZE move{20, -10};
    // View to document: 20 / 2 + 0.5 -> 10 and -10 / 2 + 0.5 -> -4 (toward zero).
    EXPECT_EQ(r->TrackMove(&move, &zoom2, TRUE), (RECT{20, 6, 60, 36}));
    // The right edge would go to 50 - 100 = -50, past left at 10. The returned rectangle is
    // already put in order, and the shape keeps its own.
    const SIZE shrink{-100, 0};
    EXPECT_EQ(r->TrackResize(&shrink, 4, nullptr, FALSE), (RECT{-50, 10, 10, 40}));
    EXPECT_EQ(RECT(r->GetRect()), (RECT{10, 10, 50, 40}));

    // The minimum turns an empty rectangle into 6 x 6 at once, and the drag is added to that: 36 +
    // 10 = 46 and 36 + 20 = 56.
    auto fresh = MakeRect({30, 30, 30, 30}, kMin6);
    EXPECT_EQ(RECT(fresh->GetRect()), (RECT{30, 30, 36, 36}));
    const SIZE drag{10, 20};
    EXPECT_EQ(fresh->TrackCreate(&drag, nullptr, FALSE), (RECT{30, 30, 46, 56}));
    EXPECT_EQ(RECT(fresh->GetRect()), (RECT{30, 30, 36, 36}));

    auto p = MakePolygon({{0, 0}, {10, 0}, {10, 10}});
    EXPECT_EQ(p->TrackMove(&move, nullptr, FALSE), (RECT{20, -10, 30, 0}));
    EXPECT_EQ(p->GetPoints()[1], (POINT{10, 0}));
    EXPECT_EQ(RECT(p->GetRect()), (RECT{0, 0, 10, 10}));
    // The rubber line runs from the last point, in view coordinates.
    const SIZE line{5, 5};
    EXPECT_EQ(p->TrackCreate(&line, &zoom2, FALSE), (RECT{20, 20, 30, 30}));
    EXPECT_EQ(p->TrackCreate(&line, &zoom2, TRUE), (RECT{20, 20, 25, 25}));
}

TEST(ShapeEqualityTest, ByClassAndRectangle) {
    auto rect = MakeRect({0, 0, 10, 10});
    auto oval = MakeOval({0, 0, 10, 10});
    auto circle = MakeCircle({0, 0, 10, 10});
    EXPECT_TRUE(rect->IsEqual(MakeRect({0, 0, 10, 10}).get()));
    EXPECT_FALSE(rect->IsEqual(MakeRect({0, 0, 10, 11}).get()));
    EXPECT_FALSE(rect->IsEqual(circle.get()));
    EXPECT_FALSE(circle->IsEqual(rect.get()));
    // An oval and a circle with the same rectangle count as equal in both directions, although
    // their classes differ; a rectangle and a circle do not.
    EXPECT_TRUE(oval->IsEqual(circle.get()));
    EXPECT_TRUE(circle->IsEqual(oval.get()));
    auto clone = circle->Clone();
    ASSERT_TRUE(clone);
    // IsEqual cannot tell a circle from an oval, so the class of the clone is checked separately.
    EXPECT_TRUE(clone->IsKindOf(QLM_RUNTIME_CLASS(CQCircle)));
    EXPECT_TRUE(clone->IsEqual(circle.get()));
}

// Stores a shape and reads it back through an archive.
std::unique_ptr<CQShape> RoundTrip(CQShape* shape, std::vector<BYTE>* bytes = nullptr) {
    std::vector<BYTE> local;
    // Without a buffer from the caller the bytes live in the local vector, which must outlast both
    // archives below.
    std::vector<BYTE>& out = bytes ? *bytes : local;
    {
        // The inner block ends the writing archive before the bytes are opened for reading.
        CArchive ar(&out);
        ar.WriteObject(shape);
    }
    CArchive in(out);
    return in.ReadOwnedObject<CQShape>();
}

TEST(ShapeArchiveTest, EveryKindComesBackAndColourIsNeverStored) {
    const POINT a{3, 4}, b{30, 40};
    std::vector<std::unique_ptr<CQShape>> shapes;
    shapes.push_back(MakeRect({1, 2, 30, 40}, kMin6, TRUE));
    shapes.push_back(MakeOval({-5, -5, 5, 15}));
    shapes.push_back(MakeCircle({0, 0, 21, 21}));
    // The line carries values unlike those of the helpers, such as 7, width 3 and a dashed pen, so
    // a field that is lost or swapped on the way would show.
    shapes.push_back(std::make_unique<CQLine>(&a, &b, 7, &kNoMin, 0x123456, 3, kPenDash));
    shapes.push_back(MakePolygon({{0, 0}, {20, 0}, {20, 20}, {10, 5}}));
    for (auto& shape : shapes) {
        SCOPED_TRACE(shape->GetRuntimeClass()->m_className);
        shape->SetColour(0xABCDEF);
        auto back = RoundTrip(shape.get());
        ASSERT_TRUE(back);
        // This looks at the shape that was written, not the one read back: storing leaves its
        // colour at 0, so it has to be set again before further use.
        EXPECT_EQ(shape->GetColour(), 0u);
        EXPECT_EQ(back->GetRuntimeClass(), shape->GetRuntimeClass());
        EXPECT_TRUE(back->IsEqual(shape.get()));
        EXPECT_EQ(back->GetRect(), shape->GetRect());
        EXPECT_EQ(back->GetKind(), shape->GetKind());
        EXPECT_EQ(back->GetMinSize(), shape->GetMinSize());
        EXPECT_EQ(back->GetPenStyle(), shape->GetPenStyle());
        EXPECT_EQ(back->GetPenWidth(), shape->GetPenWidth());
        EXPECT_EQ(back->IsFilled(), shape->IsFilled());
        EXPECT_EQ(back->GetHatchStyle(), shape->GetHatchStyle());
        EXPECT_EQ(back->GetFillColour(), shape->GetFillColour());
    }
}

TEST(ShapeArchiveTest, HostileShapesAreRefused) {
    auto rect = MakeRect({1, 2, 30, 40});
    std::vector<BYTE> good;
    ASSERT_TRUE(RoundTrip(rect.get(), &good));
    // Offsets into the stored rectangle: tag 2, schema 2, name length 2,
    // "CQRect" 6, then left at 12.
    auto patched = [&](std::size_t offset, std::int32_t v) {
        // Works on a copy, which leaves the good bytes intact for the other cases and the
        // truncation loop.
        std::vector<BYTE> bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = BYTE(std::uint32_t(v) >> (8 * i));
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"left beyond the limit", patched(12, kMaxShapeCoord + 1)},
        {"bottom below the limit", patched(24, -kMaxShapeCoord - 1)},
        {"negative minimum size", patched(32, -1)},
        {"huge minimum size", patched(36, 0x7FFFFFFF)},
    };
    for (const Case& c : cases) {
        CArchive in(c.bytes);
        EXPECT_THROW(in.ReadOwnedObject<CQShape>(), CArchiveException) << c.what;
    }
    // Cuts the stored shape at each length from 0 to one byte short; a partial shape must throw
    // and never come back half filled.
    for (std::size_t n = 0; n < good.size(); ++n) {
        CArchive in(good.data(), n);
        EXPECT_THROW(in.ReadOwnedObject<CQShape>(), CArchiveException) << n;
    }
    // A loaded pen width is held to its limit.
    std::vector<BYTE> wide = patched(44, 0x7FFFFFFF);
    CArchive in(wide);
    auto back = in.ReadOwnedObject<CQShape>();
    EXPECT_EQ(back->GetPenWidth(), kMaxPenWidth);
}

TEST(ShapeDrawTest, PaintsItsPixels) {
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter must be gone before the pixels are read, hence the inner block. Without a
        // mapper, document coordinates are pixels.
        QPainter painter(&image);
        RECT r{10, 10, 20, 16};
        CQRect filled(&r, 0, &kNoMin, 0, 1, kPenNull, TRUE, RGB(255, 0, 0), kHatchSolid);
        filled.Draw(&painter, nullptr);
        RECT o{2, 22, 12, 32};
        CQRect outline(&o, 0, &kNoMin, 0, 1, kPenInsideFrame, FALSE, 0xFFFFFF, kHatchSolid);
        // SetColour steers the outline, while the red fill above came in through the constructor.
        outline.SetColour(RGB(0, 0, 255));
        outline.Draw(&painter, nullptr);
    }
    // The fill covers columns 10 to 19 and rows 10 to 15, so (20,15) and (19,16) stay white. The
    // frame is drawn inside its rectangle, with its last pixel at (11,31). Using both red and blue
    // would reveal a mix-up of the byte orders of RGB and qRgb.
    EXPECT_EQ(image.pixel(10, 10), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(19, 15), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(20, 15), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(19, 16), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(2, 22), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(11, 31), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(12, 31), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(6, 26), qRgb(255, 255, 255));
}

} // namespace
