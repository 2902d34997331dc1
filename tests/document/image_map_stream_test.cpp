/*
 * Checks that image maps survive being written to bytes and read back, that damaged bytes are
 * refused, and that an import drops areas lying outside the image. Small helpers build a map area
 * by area and serialize it through an in-memory archive. The result is compared with a stored
 * fixture or read into a second map. The refusal tests start from valid bytes and overwrite a few
 * at fixed offsets, so they depend on the exact layout of the fixture and must change together
 * with it. Reading the archive directly restores the whole map, while the import also takes an
 * image width and height and filters by them.
 */
#include "image_map_stream.h"
#include "shape_circle.h"
#include "shape_line.h"
#include "shape_oval.h"
#include "shape_polygon.h"
#include "shape_rect.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const SIZE kNoMin{0, 0};

// The rectangles built here differ only in their coordinates. Callers dereference the returned
// pointer inside the call to Add, so the shape lives just until that statement ends.
std::unique_ptr<CQShape> Rect(RECT r) {
    return std::make_unique<CQRect>(&r, 0, &kNoMin, 0, 1, kPenInsideFrame, FALSE, 0xFFFFFF,
                                    kHatchSolid);
}

// Adds an area with the link and ALT text given.
void Add(CQImageMap& map, const CQShape& shape, const char* url, const char* alt,
         const char* target = "", const char* name = "") {
    // Both the source area and, in many calls, the shape are gone once the statement finishes, so
    // the map has to hold its own copies for the later checks to work.
    CQIMArea source;
    source.GetLink().SetStrings(url, target, name);
    source.SetAlt(alt);
    // A fatal failure here leaves only this helper, and the calling test carries on.
    ASSERT_EQ(map.AddArea(&shape, &source), 1);
}

std::vector<BYTE> Stream(CQImageMap& map) {
    std::vector<BYTE> bytes;
    CArchive ar(&bytes);
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(WriteImageMapArchive(ar, map));
    return bytes;
}

std::vector<BYTE> Fixture(const char* name) {
    const std::string bytes = qlm::test::ReadFileBytes(std::string(QLM_TEST_DATA) + "/map/" + name);
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}

TEST(ImageMapStreamTest, OneRectangleIsTheWorkedExample) {
    CQImageMap map;
    Add(map, *Rect({10, 10, 50, 40}), "a.htm", "x");
    map.SetCurrent(0);
    const std::vector<BYTE> expected = Fixture("one_rect.qvm");
    // 4 bytes of mark, 2 of count, 102 for the area and 4 for the current index make 112.
    ASSERT_EQ(expected.size(), 112u);
    EXPECT_EQ(Stream(map), expected);

    CQImageMap back;
    ASSERT_EQ(ImportImageMapStream(expected, 100, 100, &back), ImageMapStreamResult::kOk);
    ASSERT_EQ(back.GetCount(), 1);
    const CQIMArea* area = back.GetArea(0);
    EXPECT_TRUE(area->GetShape()->IsKindOf(QLM_RUNTIME_CLASS(CQRect)));
    EXPECT_EQ(RECT(area->GetShape()->GetRect()), (RECT{10, 10, 50, 40}));
    EXPECT_EQ(area->GetLink().GetUrl(), "a.htm");
    EXPECT_EQ(area->GetAlt(), "x");
}

TEST(ImageMapStreamTest, LaterObjectsOfAKnownClassUseItsId) {
    CQImageMap map;
    Add(map, *Rect({10, 10, 50, 40}), "a.htm", "x");
    // Classes and objects share one numbering in the order they first appear: CQIMArea is 1, the
    // first area 2, CQRect 3, its rectangle 4 and the anchor class 5.
    Add(map, *Rect({60, 10, 90, 40}), "b.htm", "y");
    const std::vector<BYTE> bytes = Stream(map);
    // The first area takes 102 bytes after the mark and count; the second
    // starts with the tag of class 1 (CQIMArea), then class 3 (CQRect).
    const std::size_t second = 6 + 102;
    ASSERT_GT(bytes.size(), second + 60);
    // A known class is written as its id with the top bit set, low byte first, so class 1 is
    // 0x8001 and appears as 01 80.
    EXPECT_EQ(bytes[second], 0x01);
    EXPECT_EQ(bytes[second + 1], 0x80);
    EXPECT_EQ(bytes[second + 2], 0x03);
    EXPECT_EQ(bytes[second + 3], 0x80);
    // Its anchor (class 5) follows the 52 bytes of the rectangle.
    EXPECT_EQ(bytes[second + 4 + 52], 0x05);
    EXPECT_EQ(bytes[second + 4 + 53], 0x80);
}

TEST(ImageMapStreamTest, EveryShapeKindComesBack) {
    const SIZE min6{6, 6};
    const RECT r{5, 6, 40, 30};
    const POINT a{1, 2}, b{20, 25};
    const std::vector<POINT> points{{0, 0}, {30, 5}, {12, 40}, {3, 20}};
    // The shapes vary in pen, minimum size, fill and hatch, so that a value dropped or swapped in
    // the stream shows up as a difference.
    std::vector<std::unique_ptr<CQShape>> shapes;
    shapes.push_back(std::make_unique<CQRect>(&r, 3, &min6, 0, 2, kPenDash, TRUE, RGB(1, 2, 3), 4));
    shapes.push_back(std::make_unique<CQOval>(&r, 4, &kNoMin, 0, 1, kPenInsideFrame, FALSE,
                                              0xFFFFFF, kHatchSolid));
    shapes.push_back(std::make_unique<CQCircle>(&r, 5, &kNoMin, 0, 1, kPenInsideFrame, FALSE,
                                                0xFFFFFF, kHatchSolid));
    shapes.push_back(std::make_unique<CQLine>(&a, &b, 6, &kNoMin, 0, 1, kPenSolid));
    auto polygon = std::make_unique<CQPolygon>(7, &min6, 0, 1, kPenInsideFrame, FALSE, 0xFFFFFF,
                                               kHatchSolid, qlm::kFillWinding);
    ASSERT_TRUE(polygon->SetPoints(points.data(), int(points.size())));
    shapes.push_back(std::move(polygon));

    CQImageMap map;
    for (const auto& shape : shapes)
        Add(map, *shape, "http://example.com/?a=1&b=2", "说明 “x”", "_top", "n");
    const std::vector<BYTE> bytes = Stream(map);

    CQImageMap back;
    CArchive in(bytes);
    ASSERT_EQ(ReadImageMapArchive(in, &back), ImageMapStreamResult::kOk);
    ASSERT_EQ(back.GetCount(), int(shapes.size()));
    // Nothing called SetCurrent, so the last area added is the current one, and that index travels
    // with the stream: five shapes give 4.
    EXPECT_EQ(back.GetCurrent(), int(shapes.size()) - 1);
    for (int i = 0; i < back.GetCount(); ++i) {
        const CQShape* s = back.GetArea(i)->GetShape();
        SCOPED_TRACE(shapes[std::size_t(i)]->GetRuntimeClass()->m_className);
        EXPECT_EQ(s->GetRuntimeClass(), shapes[std::size_t(i)]->GetRuntimeClass());
        EXPECT_TRUE(s->IsEqual(shapes[std::size_t(i)].get()));
        // Kind, pen width and hatch are compared on their own, so the test does not rely on
        // IsEqual to cover them.
        EXPECT_EQ(s->GetKind(), shapes[std::size_t(i)]->GetKind());
        EXPECT_EQ(s->GetPenWidth(), shapes[std::size_t(i)]->GetPenWidth());
        EXPECT_EQ(s->GetHatchStyle(), shapes[std::size_t(i)]->GetHatchStyle());
        EXPECT_EQ(back.GetArea(i)->GetLink().GetTarget(), "_top");
        EXPECT_EQ(back.GetArea(i)->GetLink().GetName(), "n");
        EXPECT_EQ(back.GetArea(i)->GetAlt(), "说明 “x”");
    }
    // Written again, the bytes are the same.
    EXPECT_EQ(Stream(back), bytes);
}

TEST(ImageMapStreamTest, ImportIntoASmallerImageClips) {
    CQImageMap map;
    Add(map, *Rect({200, 200, 250, 250}), "out.htm", "");  // wholly outside 100 x 80
    Add(map, *Rect({90, 70, 130, 120}), "across.htm", ""); // across the corner
    // The right and bottom edges are exclusive: in a 100 x 80 image the last column is 99, so a
    // left side of 100 has nothing inside. The same holds for a top of 80.
    Add(map, *Rect({100, 0, 150, 40}), "touch.htm", "");   // touching the right edge
    Add(map, *Rect({10, 80, 40, 90}), "below.htm", "");    // touching the bottom edge
    // The ellipse has its centre at (115, 95) and a radius of 20. The nearest image corner, (100,
    // 80), is 15 away in both directions, about 21.2 in all, so the ellipse misses the image
    // although its box covers that corner.
    const RECT ovalBox{95, 75, 135, 115};
    auto oval = std::make_unique<CQOval>(&ovalBox, 0, &kNoMin, 0, 1, kPenInsideFrame, FALSE,
                                         0xFFFFFF, kHatchSolid);
    Add(map, *oval, "oval.htm", ""); // its box meets the image, the ellipse does not
    const std::vector<BYTE> bytes = Stream(map);

    CQImageMap doc;
    Add(doc, *Rect({1, 1, 9, 9}), "old.htm", "");
    ASSERT_EQ(ImportImageMapStream(bytes, 100, 80, &doc), ImageMapStreamResult::kOk);
    // The import replaces the former contents, so old.htm is gone as well as the four areas
    // outside.
    ASSERT_EQ(doc.GetCount(), 1);
    EXPECT_EQ(doc.GetArea(0)->GetLink().GetUrl(), "across.htm");
    // An area that crosses the edge is kept whole; its coordinates are not cut down to 100 x 80.
    EXPECT_EQ(RECT(doc.GetArea(0)->GetShape()->GetRect()), (RECT{90, 70, 130, 120}));
    EXPECT_EQ(doc.GetCurrent(), 0);

    // Nothing inside: the map stays as it was.
    CQImageMap lone;
    Add(lone, *Rect({200, 200, 250, 250}), "out.htm", "");
    EXPECT_EQ(ImportImageMapStream(Stream(lone), 100, 80, &doc),
              ImageMapStreamResult::kNothingInside);
    EXPECT_EQ(doc.GetArea(0)->GetLink().GetUrl(), "across.htm");
}

TEST(ImageMapStreamTest, BlocksAndMarks) {
    CQImageMap empty;
    // An empty map gives no block at all, although an archive can hold an empty map in ten bytes.
    EXPECT_TRUE(ImageMapToBlock(empty).empty());
    CQImageMap map;
    Add(map, *Rect({10, 10, 50, 40}), "a.htm", "x");
    map.SetCurrent(0);
    EXPECT_EQ(ImageMapToBlock(map), Fixture("one_rect.qvm"));

    std::vector<BYTE> wrongMark = Fixture("one_rect.qvm");
    // Only the lowest byte of the mark changes, from 0x68 to 0x69; the rest of the stream stays
    // valid, so the mark alone causes the refusal.
    wrongMark[0] = 0x69;
    CQImageMap doc;
    EXPECT_EQ(ImportImageMapStream(wrongMark, 100, 100, &doc), ImageMapStreamResult::kBadMark);
    EXPECT_EQ(doc.GetCount(), 0);
}

// A copy of the bytes with others written at an offset.
std::vector<BYTE> Patch(std::vector<BYTE> bytes, std::size_t at, std::vector<BYTE> with) {
    // The vector is taken by value, so the caller's bytes stay intact for the next case. A patch
    // that runs past the end lengthens the copy.
    if (at + with.size() > bytes.size())
        bytes.resize(at + with.size());
    std::memcpy(bytes.data() + at, with.data(), with.size());
    return bytes;
}

std::vector<BYTE> Le32(std::int32_t v) {
    // Low byte first, through unsigned so that negative values shift predictably: 1000001 is
    // 0xF4241 and gives 41 42 0F 00.
    return {BYTE(v), BYTE(std::uint32_t(v) >> 8), BYTE(std::uint32_t(v) >> 16),
            BYTE(std::uint32_t(v) >> 24)};
}

TEST(ImageMapStreamTest, HostileStreamsAreRefusedWithoutHarm) {
    const std::vector<BYTE> good = Fixture("one_rect.qvm");
    // Every truncation fails and leaves the map alone.
    for (std::size_t n = 0; n < good.size(); ++n) {
        CQImageMap doc;
        Add(doc, *Rect({1, 1, 9, 9}), "keep.htm", "");
        const std::vector<BYTE> cut(good.begin(), good.begin() + std::ptrdiff_t(n));
        const ImageMapStreamResult result = ImportImageMapStream(cut, 100, 100, &doc);
        // An empty stream counts as bad too, not as a wrong mark. From n = 108 the area is
        // complete and only the current index is cut, which is still refused.
        EXPECT_EQ(result, ImageMapStreamResult::kBadStream) << n;
        EXPECT_EQ(doc.GetCount(), 1);
    }
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        CArchiveException::Cause cause;
    };
    // Offsets in the fixture: count at 4, then the area's tag at 6, schema at 8, name length at 10
    // and name at 12. The rectangle's coordinates start at 32, the link's tag is at 84 and the URL
    // length at 98. A count of FFFF announces a 32-bit one, here 7FFFFFFF. As a link tag, 0 means
    // no object and 2 refers to the area itself, which is not a link.
    std::vector<Case> cases = {
        {"area count beyond the bytes", Patch(good, 4, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),
         CArchiveException::endOfFile},
        {"class name length 200", Patch(good, 10, {200, 0}), CArchiveException::badClass},
        {"unknown class", Patch(good, 12, {'X'}), CArchiveException::badClass},
        {"schema 11", Patch(good, 8, {11, 0}), CArchiveException::badSchema},
        {"a rectangle where the area goes", Patch(good, 10, {6, 0, 'C', 'Q', 'R', 'e', 'c', 't'}),
         CArchiveException::badClass},
        {"left beyond a million", Patch(good, 32, Le32(1000001)), CArchiveException::generic},
        {"top below minus a million", Patch(good, 36, Le32(-1000001)), CArchiveException::generic},
        {"URL length beyond the bytes", Patch(good, 98, {0xFF, 0xF0, 0xFF}),
         CArchiveException::endOfFile},
        {"missing link", Patch(good, 84, {0, 0}), CArchiveException::badIndex},
        {"link refers back to the area", Patch(good, 84, {2, 0}), CArchiveException::badIndex},
    };
    // A polygon area with its point count made negative, too small or too large.
    std::vector<BYTE> polygonStream;
    {
        CQImageMap map;
        const std::vector<POINT> points{{0, 0}, {30, 5}, {12, 40}};
        CQPolygon polygon(0, &kNoMin, 0, 1, kPenInsideFrame, FALSE, 0xFFFFFF, kHatchSolid,
                          qlm::kFillWinding);
        ASSERT_TRUE(polygon.SetPoints(points.data(), 3));
        Add(map, polygon, "p.htm", "");
        polygonStream = Stream(map);
    }
    const char* name = "CQPolygon";
    // The name is stored without a terminating zero, so the search covers just its 9 characters.
    // Finding it saves counting the bytes of the records before it.
    const auto at = std::search(polygonStream.begin(), polygonStream.end(), name, name + 9);
    ASSERT_NE(at, polygonStream.end());
    // After the name: rectangle, kind, minimum size, six shape values, fill mode.
    const std::size_t countAt = std::size_t(at - polygonStream.begin()) + 9 + 16 + 4 + 8 + 24 + 4;
    // Each bad count has its own cause: a negative one is an index error, two points are too few
    // for a polygon, and a billion run past the end of the data.
    cases.push_back({"negative point count", Patch(polygonStream, countAt, Le32(-3)),
                     CArchiveException::badIndex});
    cases.push_back({"two points", Patch(polygonStream, countAt, Le32(2)),
                     CArchiveException::generic});
    cases.push_back({"a billion points", Patch(polygonStream, countAt, Le32(1000000000)),
                     CArchiveException::endOfFile});
    for (const Case& c : cases) {
        CQImageMap doc;
        Add(doc, *Rect({1, 1, 9, 9}), "keep.htm", "");
        CArchiveException::Cause cause;
        EXPECT_EQ(ImportImageMapStream(c.bytes, 100, 100, &doc, &cause),
                  ImageMapStreamResult::kBadStream)
            << c.what;
        EXPECT_EQ(cause, c.cause) << c.what;
        // The area added beforehand must still be there: a refused stream may not leave the map
        // half replaced.
        EXPECT_EQ(doc.GetCount(), 1) << c.what;
    }
}

// A stored index at or above the count loads as 0, also for an empty map; a
// negative one stays.
TEST(ImageMapStreamTest, StoredCurrentIndexAtOrAboveTheCountBecomesZero) {
    const struct {
        std::int32_t stored;
        int loaded;
    } cases[] = {{5, 0}, {1, 0}, {0, 0}, {-1, -1}, {-7, -7}};
    for (const auto& c : cases) {
        // Offset 108 is where the last four bytes of the 112 begin, the current index. The map
        // holds one area, so a stored 1 is already too large.
        const std::vector<BYTE> bytes = Patch(Fixture("one_rect.qvm"), 108, Le32(c.stored));
        CQImageMap map;
        CArchive in(bytes);
        ASSERT_EQ(ReadImageMapArchive(in, &map), ImageMapStreamResult::kOk);
        EXPECT_EQ(map.GetCurrent(), c.loaded) << c.stored;
    }
    // An empty map with a stored index.
    const std::vector<BYTE> empty{0x68, 0x24, 0, 0, 0, 0, 3, 0, 0, 0};
    CQImageMap map;
    CArchive in(empty);
    ASSERT_EQ(ReadImageMapArchive(in, &map), ImageMapStreamResult::kOk);
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_EQ(map.GetCurrent(), 0);
    // An index of 0 does not promise an area: in an empty map looking it up gives null, so callers
    // need to check the result.
    EXPECT_EQ(map.GetArea(map.GetCurrent()), nullptr);
}

} // namespace
