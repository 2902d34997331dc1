/*
 * Checks how links and image map areas are written as HTML and how a map keeps its list of areas.
 * The helpers build shapes, and Add hands a shape to the map together with a source area that
 * carries the link and the alternative text. WriteHtml, HitTest, ClipToRect, ScaleAll and CopyFrom
 * then work on the stored areas, whose index order runs from bottom to top. The current index has
 * to stay valid through additions, removals and clipping, so the tests read it after such steps.
 */
#include "anchor.h"
#include "image_map.h"
#include "shape_circle.h"
#include "shape_oval.h"
#include "shape_polygon.h"
#include "shape_rect.h"
#include "zoom_mapper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const SIZE kNoMin{0, 0};

// The box comes by value, so a braced list can be passed and its address taken.
CQRect Rect(RECT r) {
    return CQRect(&r, 0, &kNoMin, 0, 1, kPenInsideFrame, FALSE, 0xFFFFFF, -1);
}
CQCircle Circle(RECT r) {
    return CQCircle(&r, 0, &kNoMin, 0, 1, kPenInsideFrame, FALSE, 0xFFFFFF, -1);
}

// A failing ASSERT_EQ leaves only this helper; the calling test goes on.
void Add(CQImageMap& map, const CQShape& shape, const char* url, const char* alt,
         const char* target = "") {
    CQIMArea source;
    source.GetLink().SetStrings(url, target, "");
    source.SetAlt(alt);
    ASSERT_EQ(map.AddArea(&shape, &source), 1);
}

TEST(AnchorTest, AttributesAndTag) {
    CQAnchor anchor;
    std::string out = "untouched";
    EXPECT_FALSE(anchor.WriteAttributes(&out, TRUE));
    EXPECT_EQ(out, "untouched");
    EXPECT_TRUE(anchor.WriteTag(&out));
    EXPECT_EQ(out, "<A HREF=\"#\"");
    anchor.SetStrings("a.htm", "_top", "");
    // The flag chooses between the bare attributes and the whole tag, and earlier content of out
    // is replaced.
    EXPECT_TRUE(anchor.WriteAttributes(&out, FALSE));
    EXPECT_EQ(out, "HREF=\"a.htm\" TARGET=\"_top\"");
    EXPECT_TRUE(anchor.WriteAttributes(&out, TRUE));
    EXPECT_EQ(out, "<A HREF=\"a.htm\" TARGET=\"_top\">");
    // Texts cannot end the attribute or open markup.
    anchor.SetStrings("x.htm?a=1&b=\"2\"", "", "<n>");
    EXPECT_TRUE(anchor.WriteTag(&out));
    EXPECT_EQ(out, "<A HREF=\"x.htm?a=1&amp;b=&quot;2&quot;\" NAME=\"&lt;n&gt;\"");
}

TEST(ImageMapHtmlTest, AreasOfACell) {
    CQImageMap map;
    Add(map, Rect({10, 10, 50, 40}), "r.htm", "rect");
    // The centre is (10 + 31) / 2 = 20 and the radius 21 / 2 = 10, both rounded down.
    Add(map, Circle({10, 10, 31, 31}), "c.htm", ""); // 21 pixels wide
    const RECT ovalBox{0, 0, 20, 20};
    CQOval oval(&ovalBox, 0, &kNoMin, 0, 1, kPenInsideFrame, FALSE, 0xFFFFFF, -1);
    Add(map, oval, "o.htm", "oval");
    std::string out;
    const RECT cell{0, 0, 100, 100};
    ASSERT_TRUE(map.WriteHtml(&out, "map1", &cell));
    // Topmost first; ovals never written; no HREF without a URL.
    EXPECT_EQ(out, "<MAP NAME=\"map1\">\r\n"
                   "<AREA SHAPE=circle COORDS=\"20,20,10\" HREF=\"c.htm\">\r\n"
                   "<AREA SHAPE=rect COORDS=\"10,10,50,40\" HREF=\"r.htm\" ALT=\"rect\">\r\n");

    // Relative to a cell further in; an area only touching the cell is left out.
    CQImageMap two;
    Add(two, Rect({0, 0, 20, 20}), "", "touch");
    // Less the cell's corner (20, 20), the points are written as 10,10, 40,10 and 25,30.
    const std::vector<POINT> points{{30, 30}, {60, 30}, {45, 50}};
    CQPolygon polygon(0, &kNoMin, 0, 1, kPenInsideFrame, FALSE, 0xFFFFFF, -1, qlm::kFillWinding);
    ASSERT_TRUE(polygon.SetPoints(points.data(), 3));
    Add(two, polygon, "", "p\"q");
    const RECT inner{20, 20, 80, 80};
    ASSERT_TRUE(two.WriteHtml(&out, "m", &inner));
    EXPECT_EQ(out, "<MAP NAME=\"m\">\r\n<AREA SHAPE=poly COORDS=\"10,10,40,10,25,30\" "
                   "ALT=\"p&quot;q\">\r\n");
    const RECT elsewhere{200, 200, 300, 300};
    EXPECT_FALSE(two.WriteHtml(&out, "m", &elsewhere));
}

TEST(ImageMapTest, AddingHitTestingAndRemoving) {
    CQImageMap map;
    EXPECT_EQ(map.AddArea(nullptr, nullptr), 0);
    // Without a source an area takes the preferences' defaults (none here).
    CQRect a = Rect({0, 0, 50, 50});
    EXPECT_EQ(map.AddArea(&a, nullptr), 1);
    EXPECT_EQ(map.GetArea(0)->GetLink().GetUrl(), "");
    // An equal area gives -1 and is not stored, while a null shape gives 0.
    EXPECT_EQ(map.AddArea(&a, nullptr), -1);
    EXPECT_EQ(map.GetCount(), 1);
    CQRect b = Rect({20, 20, 80, 80});
    EXPECT_EQ(map.AddArea(&b, nullptr), 1);
    EXPECT_EQ(map.GetCurrent(), 1);
    // The map keeps its own copy.
    EXPECT_NE(map.GetArea(1)->GetShape(), &b);

    CZoomLevelMapper zoom2(2);
    // At zoom 2 the points are halved: {60, 60} becomes (30, 30), inside both boxes, {20, 20}
    // becomes (10, 10), inside the first only, and {190, 190} becomes (95, 95), outside both.
    const POINT both{60, 60}, first{20, 20}, none{190, 190};
    EXPECT_EQ(map.HitTest(&both, &zoom2), 1); // the one on top
    EXPECT_EQ(map.HitTest(&first, &zoom2), 0);
    EXPECT_EQ(map.HitTest(&none, &zoom2), -1);

    // An index out of range leaves the current area as it was.
    map.SetCurrent(7);
    EXPECT_EQ(map.GetCurrent(), 1);
    map.SetCurrent(0);
    map.RemoveCurrent();
    EXPECT_EQ(map.GetCount(), 1);
    EXPECT_EQ(map.GetCurrent(), 0);
    EXPECT_EQ(RECT(map.GetArea(0)->GetShape()->GetRect()), (RECT{20, 20, 80, 80}));

    auto area = std::make_unique<CQIMArea>();
    CQRect c = Rect({1, 1, 5, 5});
    ASSERT_TRUE(area->SetDefaults(&c, nullptr));
    EXPECT_FALSE(map.InsertArea(nullptr, 0));
    // A position past the end is accepted, and the inserted area becomes current at index 1.
    EXPECT_TRUE(map.InsertArea(std::move(area), 9));
    EXPECT_EQ(map.GetCount(), 2);
    EXPECT_EQ(map.GetCurrent(), 1);
    map.RemoveAll();
    EXPECT_EQ(map.GetCurrent(), -1);
}

TEST(ImageMapTest, ClipScaleAndCopy) {
    CQImageMap map;
    Add(map, Rect({10, 10, 30, 30}), "in.htm", "");
    Add(map, Rect({90, 90, 120, 120}), "across.htm", "");
    Add(map, Rect({0, 0, 10, 10}), "touch.htm", "");
    const RECT clip{100, 100, 10, 10}; // normalised first
    // The clip becomes {10, 10, 100, 100} and its corner the new origin. The second area reaches
    // past it but is kept uncut, and the third only touches it and goes, so the current index
    // falls from 2 to 1.
    map.ClipToRect(&clip);
    ASSERT_EQ(map.GetCount(), 2);
    EXPECT_EQ(RECT(map.GetArea(0)->GetShape()->GetRect()), (RECT{0, 0, 20, 20}));
    EXPECT_EQ(RECT(map.GetArea(1)->GetShape()->GetRect()), (RECT{80, 80, 110, 110}));
    EXPECT_EQ(map.GetCurrent(), 1);

    map.ScaleAll(0.5, 2.0);
    EXPECT_EQ(RECT(map.GetArea(0)->GetShape()->GetRect()), (RECT{0, 0, 10, 40}));

    CQImageMap copy;
    Add(copy, Rect({1, 1, 2, 2}), "gone.htm", "");
    // The copy drops its own area, takes over the current index and gets shapes of its own.
    copy.CopyFrom(&map);
    ASSERT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(copy.GetArea(1)->GetLink().GetUrl(), "across.htm");
    EXPECT_NE(copy.GetArea(1)->GetShape(), map.GetArea(1)->GetShape());
    EXPECT_EQ(copy.GetCurrent(), 1);
}

} // namespace
