// The metafile player: window records, pens and brushes, lines, fill modes
// and plain bitmaps.
#include "gff_files.h"

#include "metafile.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

using namespace qlm::test;

// The window of the records maps logical 10 to 50 onto the 40 device pixels one to one, so each
// expected position is the logical one minus 10.
TEST(MetafilePlayer, DrawsTheRecordsAtTheirWindow) {
    using std::int16_t;
    const auto square = [](int16_t l, int16_t t, int16_t r, int16_t b) {
        return std::vector<int16_t>{l, t, r, t, r, b, l, b};
    };
    // Two polygons of four points each; the counts come before the points, which are x, y pairs.
    std::vector<int16_t> polys = {2, 4, 4};
    for (auto v : square(30, 30, 50, 50)) polys.push_back(v);
    for (auto v : square(35, 35, 45, 45)) polys.push_back(v);
    const auto bytes = MetafileOf({
        MetaRecordOf(qlm::kMetaSetWindowOrg, {10, 10}),
        MetaRecordOf(qlm::kMetaSetWindowExt, {40, 40}),
        MetaRecordOf(qlm::kMetaCreatePenIndirect, {0, 0, 0, 0, 0x00FF}),   // 0: blue
        MetaRecordOf(qlm::kMetaCreateBrushIndirect, {0, -256, 0, 0}),      // 1: green (0x0000FF00)
        MetaRecordOf(qlm::kMetaSelectObject, {0}),
        MetaRecordOf(qlm::kMetaMoveTo, {12, 10}),
        MetaRecordOf(qlm::kMetaLineTo, {12, 49}),
        MetaRecordOf(qlm::kMetaCreatePenIndirect, {5, 0, 0, 0, 0}),        // 2: none
        MetaRecordOf(qlm::kMetaSelectObject, {2}),
        MetaRecordOf(qlm::kMetaSelectObject, {1}),
        MetaRecordOf(qlm::kMetaPolyPolygon, polys),
        MetaRecordOf(qlm::kMetaDeleteObject, {1}),
        MetaRecordOf(qlm::kMetaSelectObject, {1}),                        // deleted: no change
        MetaRecordOf(qlm::kMetaDibBitBlt, {0x0020, 0x00CC, 0, 0, 2, 2, 40, 10}, DibOf(2, 2, 24, 0)),
    });
    const HMETAFILE metafile = SetMetaFileBitsEx(UINT(bytes.size()), bytes.data());
    ASSERT_NE(metafile, 0u);
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        qlm::MetaMapping mapping;
        // This starting window of one unit is replaced by the window records; if they were
        // ignored, everything would be drawn 40 times too large.
        mapping.windowExt = {1, 1};
        mapping.viewportExt = {40, 40};
        ASSERT_TRUE(qlm::PlayMetaFile(metafile, painter, mapping));
    }
    // The line at logical y 12 is device row 2.
    EXPECT_EQ(image.pixel(0, 2), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(39, 2), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(5, 3), qRgb(255, 255, 255));
    // Alternate filling leaves the inner square open.
    EXPECT_EQ(image.pixel(22, 22), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(30, 30), qRgb(255, 255, 255));
    // The bitmap's bottom row is stored first (blue, green, red).
    EXPECT_EQ(image.pixel(0, 31), qRgb(2, 1, 0));
    EXPECT_EQ(image.pixel(0, 30), qRgb(18, 17, 16));
    DeleteMetaFile(metafile);
    // The handle is no longer valid after the first delete, so a second one is refused.
    EXPECT_FALSE(DeleteMetaFile(metafile));
}
