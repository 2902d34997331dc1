// Two processes importing through the bridge at once take turns on the
// mutex "Q32GFF", and broken outside input is refused without harm.
#include "gff_files.h"

#include "child_process.h"
#include "handle_table.h"
#include "metafile.h"
#include "mmio.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include <filesystem>

using namespace qlm::test;

// The log alone decides this test: A is held between its "begin" and "end" until the test sends a
// line, so a B that did not wait on the mutex could write its "begin" in that gap.
TEST(GffLock, TwoProcessesImportInTurn) {
    ScopedTestEnv env;
    WriteIni({{"Vector", "/f/v.flt,cgm,V"}});
    std::filesystem::create_directories(env.WorkDir());
    const std::string file = env.WorkDir() + "/a.cgm", log = env.WorkDir() + "/log";
    WriteFileBytes(file, "x");
    ChildProcess first(QLM_GFF_IMPORT_HELPER, {file, "A", log, "hold"});
    ChildProcess second(QLM_GFF_IMPORT_HELPER, {file, "B", log});
    // Both helpers have attached once "ready" arrives, so starting them is only a matter of
    // sending a line. B gets its "go" after A reports "importing", which fixes the order of the
    // log.
    ASSERT_EQ(first.ReadLine(), "ready");
    ASSERT_EQ(second.ReadLine(), "ready");
    first.WriteLine("go");
    ASSERT_EQ(first.ReadLine(), "waiting");
    ASSERT_EQ(first.ReadLine(), "importing"); // the first holds the lock inside its import
    EXPECT_FALSE(LockIsFree());
    second.WriteLine("go");
    // The helper prints "waiting" just before it calls the import, so this line means B is on its
    // way to the mutex, not that it has entered the import.
    ASSERT_EQ(second.ReadLine(), "waiting"); // the second is at the lock
    first.WriteLine("continue");
    EXPECT_EQ(first.ReadLine(), "done 1");
    EXPECT_EQ(second.ReadLine(), "done 1");
    EXPECT_EQ(first.Finish(), 0);
    EXPECT_EQ(second.Finish(), 0);
    EXPECT_EQ(ReadFileBytes(log), "begin A\nend A\nbegin B\nend B\n");
}

TEST(GffBroken, MetafilesStopAtRecordsThatDoNotFit) {
    // A record claiming more words than remain ends the walk before it.
    auto bytes = MetafileOf({RedRectangle(0, 0, 10, 10)});
    // The file ends with the rectangle record (7 words, 14 bytes) and the end record (3 words, 6
    // bytes), so this is the offset of the low byte of the rectangle's size. Raising it from 7 to
    // 255 claims far more than the 10 words that remain.
    const std::size_t rectangle = bytes.size() - 6 - 14;
    bytes[rectangle] = 0xFF; // size in words of the rectangle record
    const HMETAFILE metafile = SetMetaFileBitsEx(UINT(bytes.size()), bytes.data());
    ASSERT_NE(metafile, 0u);
    std::vector<WORD> seen;
    qlm::EnumMetaFile(
        metafile,
        [](const qlm::MetaRecord& r, void* user) {
            static_cast<std::vector<WORD>*>(user)->push_back(r.function);
            return 1;
        },
        &seen);
    // These are the four records that set up brush and pen. The rectangle itself is not reported,
    // and neither is the end record behind it.
    EXPECT_EQ(seen, (std::vector<WORD>{qlm::kMetaCreateBrushIndirect, qlm::kMetaSelectObject,
                                       qlm::kMetaCreatePenIndirect, qlm::kMetaSelectObject}));
    DeleteMetaFile(metafile);
    // Ten bytes are fewer than the 18 of a metafile header, and the next case has the full length
    // but starts with 7 where a metafile in memory has 1.
    EXPECT_EQ(SetMetaFileBitsEx(10, bytes.data()), 0u);
    const BYTE notOne[18] = {7, 0, 9, 0};
    EXPECT_EQ(SetMetaFileBitsEx(18, notOne), 0u);

    // Counts and bitmaps beyond their record are skipped; the rest plays.
    auto wide = qlm::test::DibOf(2, 2, 24, 0);
    wide[4] = 0x40;
    wide[5] = 0x9C; // 40000 pixels wide
    // A 4 x 4 picture of 8 bits has rows of 4 bytes, so cutting 4 bytes removes exactly one row.
    auto shortRows = qlm::test::DibOf(4, 4, 8, 256);
    shortRows.resize(shortRows.size() - 4);
    // 255 entries of 4 bytes need 1020 bytes, while the 16 entries and two padded rows behind the
    // header make 64 + 8 = 72.
    auto manyColours = qlm::test::DibOf(2, 2, 8, 16);
    manyColours[32] = 0xFF; // 255 entries announced, 16 there
    const auto stretch = [](const std::vector<BYTE>& dib) {
        // The parameters stand in reverse order of the call: operation (low word, high word),
        // colour usage, source height and width, source y and x, then height, width, y and x of
        // the target. The target is the whole 20 x 20 image, so a bad bitmap that did get drawn
        // would show outside the red rectangle.
        return MetaRecordOf(qlm::kMetaStretchDib, {0x0020, 0x00CC, 0, 2, 2, 0, 0, 20, 20, 0, 0}, dib);
    };
    // The polygon announces 200 points and brings two, the polypolygon announces three times 100
    // and brings none, object 9 was never created, and the palette announces 500 entries and
    // brings one. The good rectangle comes last, so it appears only if the walk gets past all of
    // them.
    const auto all = MetafileOf({MetaRecordOf(qlm::kMetaPolygon, {200, 0, 0, 5, 5}),
                                 MetaRecordOf(qlm::kMetaPolyPolygon, {3, 100, 100, 100}),
                                 MetaRecordOf(qlm::kMetaSelectObject, {9}),
                                 MetaRecordOf(qlm::kMetaCreatePalette, {0x300, 500, 0, 0}),
                                 stretch(wide), stretch(shortRows), stretch(manyColours),
                                 RedRectangle(0, 0, 10, 10)});
    const HMETAFILE played = SetMetaFileBitsEx(UINT(all.size()), all.data());
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter has to end before the pixels are read, hence the block.
        QPainter painter(&image);
        qlm::MetaMapping mapping;
        mapping.windowExt = {20, 20};
        mapping.viewportExt = {20, 20};
        EXPECT_TRUE(qlm::PlayMetaFile(played, painter, mapping));
    }
    EXPECT_EQ(image.pixel(5, 5), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(15, 15), qRgb(255, 255, 255));
    DeleteMetaFile(played);
    // Both accepted metafiles were deleted, so a count above zero would mean that a refused one
    // left its handle behind.
    EXPECT_EQ(qlm::HandleTable::Instance().Count(qlm::HandleKind::Metafile), 0u);
}

TEST(GffBroken, CorelDrawPreviewsAndIniValues) {
    GffFixture f;
    // Names are cut at 259 characters, values at 131: the kind letter
    // beyond them is lost.
    const std::string path = "/f/" + std::string(100, 'p') + ".flt";
    // The path takes 107 characters and ",CDR," five more, so a cut at 131 keeps 19 of the 40 x
    // and drops the V. The filter is then of the other kind instead of vector.
    ASSERT_EQ(f.Attach({{std::string(300, 'N'), path + ",CDR," + std::string(40, 'x') + "V"}}), 1);
    // This refers into the bridge's own list, so it must not be used after the next Attach.
    const gff::GraphicFilterRecord& record = gff::State().filters.at(0);
    EXPECT_EQ(std::string(record.name), std::string(259, 'N'));
    EXPECT_EQ(std::string(record.path), path);
    EXPECT_EQ(std::string(record.extension), "cdr");
    EXPECT_EQ(record.kind, gff::kKindOther);
    // A value without a three-letter extension names no format.
    ASSERT_EQ(f.Attach({{"A", "/f/a.flt"}, {"B", "/f/b.flt,tg"}, {"C", "/f/c.flt,tga"}}), 1);
    EXPECT_EQ(qfDLLGetFileFmtNum(), 1);

    auto wide = DibOf(2, 2, 8, 256);
    wide[4] = 0x40;
    wide[5] = 0x9C;
    auto cut = DibOf(8, 8, 8, 256);
    cut.resize(cut.size() - 8);
    std::string truncated = Cdr4File(DibOf(4, 4, 8, 256));
    truncated.resize(truncated.size() - 10); // the chunk runs past the file
    // In order: a width of 40000 with the pixels of two, one 8-byte row missing, a chunk longer
    // than the file, 32 bits per pixel, and 20 bytes where a bitmap header needs 40.
    const std::string cases[] = {Cdr4File(wide), Cdr4File(cut), truncated, Cdr4File(DibOf(2, 2, 32, 0)),
                                 CdrFile(std::vector<BYTE>(20, 0))};
    for (const std::string& bytes : cases) {
        gff::CdrPreview preview;
        EXPECT_FALSE(gff::ReadCdrPreview(f.File("bad.cdr", bytes), &preview)) << bytes.size();
    }
    gff::CdrPreview preview;
    EXPECT_TRUE(gff::ReadCdrPreview(f.File("good.cdr", Cdr4File(DibOf(4, 4, 4, 16))), &preview));
    // Stored with 4 bits per pixel but described with 8; the type and the 16 palette entries still
    // tell that it is a 16-colour picture.
    EXPECT_EQ(preview.bits, 8);
    EXPECT_EQ(preview.type, kFioTypePalette16);
    EXPECT_EQ(preview.palette.size(), 16u);
}
