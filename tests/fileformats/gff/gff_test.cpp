// The graphic-filter bridge through its test variant: the filter list, the
// import, the description, reading, handing the metafile over and the
// filter's options dialog.
#include "gff_files.h"

#include "gdi_palette.h"
#include "global_memory.h"
#include "handle_table.h"
#include "q32base.h"
#include "q32comm.h"
#include "q32misc.h"
#include "system_palette.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace qlm::test;

// Compares the colour and leaves the flags out. It stands outside the unnamed namespace because
// std::vector's comparison finds it only through the namespace of PALETTEENTRY.
static bool operator==(const PALETTEENTRY& a, const PALETTEENTRY& b) {
    return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue;
}

namespace {

using Filters = std::vector<std::pair<std::string, std::string>>;

std::string Extension(HGLOBAL info) {
    qlm::GlobalLockGuard lock(info);
    // The string is built before the guard unlocks the block, so the caller gets a copy that
    // outlives the lock.
    return reinterpret_cast<const char*>(lock.Data() + fioinfo::kExtension);
}

std::string Name(HGLOBAL info) {
    qlm::GlobalLockGuard lock(info);
    return reinterpret_cast<const char*>(lock.Data() + fioinfo::kDescription);
}

HGLOBAL FormatInfo(int slot) {
    // The ordinal carries both the function and the slot. The result is called unchecked, so the
    // lookup has to give a function even for a slot behind the last filter, which then answers 0.
    // The caller frees the block.
    return reinterpret_cast<FioGetFormatInfoProc>(qfGetProcByOrdinal(FioOrdinal(kFioOrdGetFormatInfo, slot)))();
}

HGLOBAL FileData(int slot, const std::string& path) {
    // Gives a block to free, 0, or kFioFileDataFailed, which is not zero and no block either; a
    // test that expects a failure compares with the exact value.
    return reinterpret_cast<FioGetFileDataProc>(qfGetProcByOrdinal(FioOrdinal(kFioOrdGetFileData, slot)))(
        -1, path.c_str(), 0, 0);
}

// Everything a read delivered.
struct Rows {
    // Keyed by picture row, so the content can be checked whatever order the rows arrive in; ys
    // and flags get one entry for each call and keep that order.
    std::map<int, std::vector<BYTE>> byY;
    std::vector<int> ys;
    std::vector<DWORD> flags;
    int width = 0;
    FioFrameInfo info;
};

// The read calls this with one or more rows at a time. The rows are copied because the pointers
// are only used during the call. A true-colour row has three bytes per pixel, so 200 pixels make
// 600 bytes; otherwise it is one byte per pixel.
int Collect(QfReadRequest* request, int, int y, int width, int count, BYTE** rows, DWORD flags, int, int) {
    auto* r = static_cast<Rows*>(request->userData);
    r->width = width;
    r->ys.push_back(y);
    r->flags.push_back(flags);
    if (request->frameInfo) r->info = *request->frameInfo;
    const int bytes = request->frameInfo && request->frameInfo->type == kFioTypeTrueColour ? width * 3 : width;
    for (int i = 0; i < count; ++i) r->byY[y + i].assign(rows[i], rows[i] + bytes);
    return 1;
}

int Read(HGLOBAL data, const std::string& path, Rows* rows, int width = 0, int height = 0, bool preview = false) {
    QfReadRequest request;
    // A preview read differs from a picture read in both of these fields, so they have to change
    // together.
    request.kind = preview ? 0 : 1;
    request.preview = preview ? 1 : 0;
    // The size asked for travels in these two fields; 0 and 0 leave the picture at the size of its
    // description.
    request.reserved1[2] = DWORD(width);
    request.reserved1[3] = DWORD(height);
    request.userData = rows;
    return qfGff0FileRead(-1, path.c_str(), data, &request, Collect, 0);
}

LONG Long(HGLOBAL data, std::size_t offset) {
    qlm::GlobalLockGuard lock(data);
    return FioGetLong(lock.Data(), offset);
}
WORD Word(HGLOBAL data, std::size_t offset) {
    qlm::GlobalLockGuard lock(data);
    return WORD(lock.Data()[offset] | (lock.Data()[offset + 1] << 8));
}

std::vector<PALETTEENTRY> EntriesOf(HPALETTE palette) {
    // The first call has no buffer and only returns the number of entries, which sizes the vector
    // for the second.
    std::vector<PALETTEENTRY> e(GetPaletteEntries(palette, 0, 0, nullptr));
    GetPaletteEntries(palette, 0, UINT(e.size()), e.data());
    return e;
}

// A vector picture: a red rectangle over the left half of (0, 0, 199, 99).
void ScriptRectangle(GffFakeScript& s, WORD upi = 96) {
    s.metafile = MetafileOf({RedRectangle(0, 0, 100, 100)});
    // The bounds include their last unit, so 0 to 199 is 200 wide. At 96 units per inch on a
    // display of 96 pixels per inch that gives a 200 x 100 picture.
    s.header.bounds = {0, 0, 199, 99};
    s.header.unitsPerInch = upi;
}

struct DisplayDepth {
    explicit DisplayDepth(int bits) { qlm::SetDisplayDepthOverride(bits); }
    // Also clears the two palette switches, which tests set directly. Being a destructor it runs
    // when an ASSERT leaves the test early, so no later test inherits a broken display.
    ~DisplayDepth() {
        qlm::SetDisplayDepthOverride(0);
        qlm::SetSystemPaletteUnavailable(false);
        qlm::SetMiscPaletteUnavailable(false);
    }
};

} // namespace

TEST(GffFilterList, DropsDuplicateExtensionsAndKeepsTheOrder) {
    GffFixture f;
    // "PCX" and "pcx" count as the same extension and the first filter wins. C is dropped without
    // leaving a gap, so D moves up to slot 2.
    ASSERT_EQ(f.Attach({{"A", "/f/a.flt,pcx"}, {"B", "/f/b.flt,tif"}, {"C", "/f/c.flt,PCX"},
                        {"D", "/f/d.flt,tga"}}),
              1);
    ASSERT_EQ(qfDLLGetFileFmtNum(), 3);
    const char* names[] = {"A", "B", "D"};
    const char* extensions[] = {"pcx", "tif", "tga"};
    for (int slot = 0; slot < 3; ++slot) {
        qlm::ScopedGlobal info(FormatInfo(slot));
        ASSERT_NE(info.Get(), 0u);
        EXPECT_EQ(Name(info.Get()), names[slot]);
        EXPECT_EQ(Extension(info.Get()), extensions[slot]);
    }
    EXPECT_EQ(FormatInfo(3), 0u);

    Filters many;
    // The extensions run from x10 to x34 and are all different, so it is the limit of the list and
    // not the duplicate check that cuts 25 filters to 21.
    for (int i = 0; i < 25; ++i) many.push_back({"F" + std::to_string(i), "/f/x.flt,x" + std::to_string(10 + i)});
    ASSERT_EQ(f.Attach(many), 1);
    EXPECT_EQ(qfDLLGetFileFmtNum(), 21);

    // Attach has no way to leave out the section, so the steps are done by hand. An ini without
    // the section is no error: attaching succeeds with an empty list.
    qfDetach();
    WriteIni({{"A", "/f/a.flt,pcx"}}, false);
    ASSERT_EQ(qfAttach(), 1);
    EXPECT_EQ(qfDLLGetFileFmtNum(), 0);
}

TEST(GffFilterList, KindsGiveTheTypeWordAndTheInfoFields) {
    GffFixture f;
    ASSERT_EQ(f.Attach({{"Raster", "/f/r.flt,PCX,R"}, {"Vector", "/f/v.flt,cgm,v"}, {"Other", "/f/o.flt,wpg"}}), 1);
    // The word for a filter without a kind letter joins the bits of the other two: 0x802F | 0x8080
    // = 0x80AF. The lower-case v shows that the case of the letter does not matter.
    const WORD words[] = {0x802F, 0x8080, 0x80AF};
    const char* extensions[] = {"pcx", "cgm", "wpg"};
    for (int slot = 0; slot < 3; ++slot) {
        qlm::ScopedGlobal info(FormatInfo(slot));
        // Declared after the block's owner, so the lock is released before the block is freed.
        qlm::GlobalLockGuard lock(info.Get());
        const BYTE* b = lock.Data();
        EXPECT_EQ(WORD(b[0] | (b[1] << 8)), words[slot]) << slot;
        EXPECT_EQ(FioGetLong(b, 24), -1);
        EXPECT_STREQ(reinterpret_cast<const char*>(b + 28), extensions[slot]);
        EXPECT_EQ(FioGetLong(b, 80), 1);
    }
}

TEST(GffImport, RefusalsAndFilterResults) {
    GffFixture f;
    ASSERT_EQ(f.Attach({{"PCX filter", "/f/pcx.flt,pcx,R"}}), 1);
    ScriptRectangle(f.Script());
    // Another extension, a missing file: 0 and the lock free.
    EXPECT_EQ(FileData(0, f.File("a.tif")), 0u);
    EXPECT_TRUE(LockIsFree());
    EXPECT_EQ(FileData(0, f.Env().WorkDir() + "/missing.pcx"), 0u);
    EXPECT_TRUE(LockIsFree());
    // Both refusals came before the filter was called at all.
    EXPECT_EQ(f.Script().imports, 0);

    struct Case {
        int result;
        WORD upi;
        HGLOBAL answer;
        UINT id;
    };
    // Result 2 and 3 answer with the failure value, 0 and unknown numbers with 0. An unknown
    // number becomes the error id itself, as 5301 does. In the last case the filter succeeds, but
    // a header with 0 units per inch is treated like result 0, as no size can be worked out from
    // it.
    const Case cases[] = {{2, 96, kFioFileDataFailed, 530}, {3, 96, kFioFileDataFailed, 7015},
                          {0, 96, 0, 529},                   {5301, 96, 0, 5301},
                          {1, 0, 0, 529}};
    // The upper-case extension still has to match the filter's "pcx", or none of the cases would
    // reach the import.
    const std::string file = f.File("a.PCX");
    for (const Case& c : cases) {
        f.Script().result = c.result;
        f.Script().header.unitsPerInch = c.upi;
        // Without the reset an id left by the case before could pass for this one's.
        c32ResetDLLErrInfo();
        EXPECT_EQ(FileData(0, file), c.answer) << c.result;
        EXPECT_EQ(c32GetDLLErrInfo().id, c.id) << c.result;
        EXPECT_TRUE(LockIsFree());
    }
    // The loop ended on another error, so the cancelled import is repeated to look at its text.
    f.Script().result = 2;
    FileData(0, file);
    EXPECT_EQ(c32GetDLLErrInfo().text, "Operation terminated by user.");
    // The file's folder goes to the import; nothing changes the current folder.
    EXPECT_EQ(f.Script().lastFolder, f.Env().WorkDir());
    EXPECT_EQ(f.Script().lastFilterPath, "/f/pcx.flt");
    // This includes the import that succeeded and was turned down for its units per inch.
    EXPECT_EQ(qlm::HandleTable::Instance().Count(qlm::HandleKind::Metafile), 0u);
}

TEST(GffDescription, RasterAndVectorPictures) {
    GffFixture f;
    DisplayDepth depth(24);
    ASSERT_EQ(f.Attach({{"Raster", "/f/r.flt,pcx,R"}, {"Vector", "/f/v.flt,cgm,V"}, {"Other", "/f/o.flt,wpg"}}), 1);
    // One bitmap record: raster at the header's units per inch.
    f.Script().metafile = MetafileOf({BitmapRecord(2, 2, 600, 400)});
    f.Script().header = {{0, 0, 599, 399}, 300};
    qlm::ScopedGlobal raster(FileData(0, f.File("a.pcx")));
    ASSERT_NE(raster.Get(), 0u);
    EXPECT_EQ(Long(raster.Get(), gff::kBitmapOnly), 1);
    // Resolutions are kept in ten-thousandths: 300 x 10000. The raster picture keeps its 600 x 400
    // units as pixels.
    EXPECT_EQ(Long(raster.Get(), fio::kResolutionX), 3000000);
    EXPECT_EQ(Long(raster.Get(), fio::kWidth), 600);
    EXPECT_EQ(Long(raster.Get(), fio::kHeight), 400);
    EXPECT_EQ(Long(raster.Get(), fio::kImageType), kFioTypeTrueColour);
    EXPECT_EQ(Long(raster.Get(), fio::kBits), 24);
    EXPECT_EQ(Word(raster.Get(), fio::kKind), 0);
    {
        qlm::GlobalLockGuard lock(raster.Get());
        EXPECT_EQ(std::memcmp(lock.Data() + fio::kTag, "GFFF", 4), 0);
    }
    EXPECT_EQ(Word(raster.Get(), fio::kVersion), 400);
    EXPECT_EQ(Long(raster.Get(), fio::kTailSize), 58);
    EXPECT_EQ(GlobalSize(raster.Get()), 794u);
    EXPECT_EQ(Long(raster.Get(), fio::kValid), 1);

    // A rectangle: vector, at the display's 96 pixels per inch.
    f.Script().metafile = MetafileOf({RedRectangle(0, 0, 720, 960)});
    // 1440 units at 1440 per inch are one inch, so 96 pixels; 960 units give 960 x 96 / 1440 = 64.
    // The window extent further down keeps the unscaled 1440 x 960, which the later rendering
    // needs.
    f.Script().header = {{0, 0, 1439, 959}, 1440};
    qlm::ScopedGlobal vector(FileData(1, f.File("a.cgm")));
    ASSERT_NE(vector.Get(), 0u);
    EXPECT_EQ(Long(vector.Get(), gff::kBitmapOnly), 0);
    EXPECT_EQ(Long(vector.Get(), fio::kResolutionX), 960000);
    EXPECT_EQ(Long(vector.Get(), fio::kWidth), 96);
    EXPECT_EQ(Long(vector.Get(), fio::kHeight), 64);
    EXPECT_EQ(Word(vector.Get(), fio::kKind), 2);
    EXPECT_EQ(Word(vector.Get(), fio::kUnitsPerInch), 1440);
    EXPECT_EQ(Long(vector.Get(), gff::kWindowExt), 1440);
    EXPECT_EQ(Long(vector.Get(), gff::kWindowExt + 4), 960);

    // An "other" filter follows the records; a vector filter says vector
    // even for a bitmap.
    qlm::ScopedGlobal other(FileData(2, f.File("a.wpg")));
    EXPECT_EQ(Word(other.Get(), fio::kKind), 2);
    f.Script().metafile = MetafileOf({BitmapRecord(2, 2, 600, 400)});
    f.Script().header = {{0, 0, 599, 399}, 300};
    qlm::ScopedGlobal otherRaster(FileData(2, f.File("b.wpg")));
    EXPECT_EQ(Word(otherRaster.Get(), fio::kKind), 0);
    qlm::ScopedGlobal vectorRaster(FileData(1, f.File("b.cgm")));
    EXPECT_EQ(Word(vectorRaster.Get(), fio::kKind), 2);
}

TEST(GffDescription, PaletteDisplays) {
    GffFixture f;
    ASSERT_EQ(f.Attach({{"Vector", "/f/v.flt,cgm,V"}}), 1);
    ScriptRectangle(f.Script());
    const std::string file = f.File("a.cgm");
    DisplayDepth depth(8);
    {
        qlm::ScopedGlobal data(FileData(0, file));
        ASSERT_NE(data.Get(), 0u);
        EXPECT_EQ(Long(data.Get(), fio::kImageType), kFioTypePalette256);
        EXPECT_EQ(Long(data.Get(), fio::kBits), 8);
        EXPECT_EQ(Long(data.Get(), gff::kColourCount), 256);
        const auto entries = EntriesOf(HPALETTE(Long(data.Get(), fio::kPalette)));
        EXPECT_EQ(entries, qlm::SystemPaletteOfDepth(8));
        // Release gives up the block first, otherwise ScopedGlobal would free it a second time.
        q32FileFreeFileData(data.Release());
    }
    // With the system palette gone the description falls back on the palette of q32MiscPalette.
    // The test makes its own copy to compare the entries, and has to delete it.
    qlm::SetSystemPaletteUnavailable(true);
    {
        qlm::ScopedGlobal data(FileData(0, file));
        ASSERT_NE(data.Get(), 0u);
        const HPALETTE misc = q32MiscPalette(0, 0);
        EXPECT_EQ(EntriesOf(HPALETTE(Long(data.Get(), fio::kPalette))), EntriesOf(misc));
        DeleteObject(misc);
        q32FileFreeFileData(data.Release());
    }
    // The system palette is still switched off, so now both sources fail and the import ends with
    // 7025.
    qlm::SetMiscPaletteUnavailable(true);
    c32ResetDLLErrInfo();
    EXPECT_EQ(FileData(0, file), 0u);
    EXPECT_EQ(c32GetDLLErrInfo().id, 7025u);
    // Both palettes are still missing, yet the error is 7023: an unsupported depth is reported
    // ahead of a missing palette.
    qlm::SetDisplayDepthOverride(2);
    c32ResetDLLErrInfo();
    EXPECT_EQ(FileData(0, file), 0u);
    EXPECT_EQ(c32GetDLLErrInfo().id, 7023u);
    EXPECT_TRUE(LockIsFree());
}

TEST(GffRead, RendersTheMetafileIntoRows) {
    GffFixture f;
    DisplayDepth depth(24);
    ASSERT_EQ(f.Attach({{"Vector", "/f/v.flt,cgm,V"}}), 1);
    ScriptRectangle(f.Script());
    const std::string file = f.File("a.cgm");
    qlm::ScopedGlobal data(FileData(0, file));
    ASSERT_NE(data.Get(), 0u);
    ASSERT_EQ(Long(data.Get(), fio::kWidth), 200);
    Rows rows;
    EXPECT_EQ(Read(data.Get(), file, &rows), 1);
    ASSERT_EQ(rows.byY.size(), 100u);
    // The first call lacks the last-rows flag, so the 100 rows arrive in more than one call.
    EXPECT_EQ(rows.flags.front(), kQfRowsData | kQfRowsFirst);
    EXPECT_EQ(rows.flags.back(), kQfRowsData | kQfRowsLast);
    EXPECT_EQ(rows.info.type, kFioTypeTrueColour);
    for (int y : {0, 50, 99}) {
        const auto& row = rows.byY[y];
        EXPECT_EQ(row[0], 255) << y;
        EXPECT_EQ(row[1], 0);
        // The rectangle ends before x = 100: pixel 99 is still red and pixel 100 is white. Green
        // and blue tell the two apart, since red is 255 in both.
        EXPECT_EQ(row[99 * 3], 255);
        EXPECT_EQ(row[99 * 3 + 2], 0);
        EXPECT_EQ(row[100 * 3], 255);
        EXPECT_EQ(row[100 * 3 + 1], 255);
        EXPECT_EQ(row[199 * 3 + 2], 255);
    }
    // The metafile is gone after a read.
    Rows again;
    // Reading uses up the metafile held by the description, so a second read fails before it
    // delivers a row. A caller who wants the picture again has to import again.
    EXPECT_EQ(Read(data.Get(), file, &again), -1);
    EXPECT_TRUE(again.byY.empty());
    EXPECT_EQ(qlm::HandleTable::Instance().Count(qlm::HandleKind::Metafile), 0u);

    // A size asked for renders at that size.
    qlm::ScopedGlobal sized(FileData(0, file));
    Rows half;
    EXPECT_EQ(Read(sized.Get(), file, &half, 50, 20), 1);
    EXPECT_EQ(half.byY.size(), 20u);
    EXPECT_EQ(half.width, 50);
    // 200 pixels shrink to 50, so the edge at 100 moves to 25: pixel 24 is red and pixel 25 white.
    EXPECT_EQ(half.byY[10][24 * 3], 255);
    EXPECT_EQ(half.byY[10][25 * 3 + 1], 255);
    EXPECT_TRUE(LockIsFree());
}

TEST(GffRead, SixteenColourDisplayGivesOneBytePerPixel) {
    GffFixture f;
    DisplayDepth depth(4);
    ASSERT_EQ(f.Attach({{"Vector", "/f/v.flt,cgm,V"}}), 1);
    ScriptRectangle(f.Script());
    const std::string file = f.File("a.cgm");
    qlm::ScopedGlobal data(FileData(0, file));
    ASSERT_NE(data.Get(), 0u);
    EXPECT_EQ(Long(data.Get(), fio::kImageType), kFioTypePalette16);
    // The type says 16 colours, but each pixel takes a whole byte, hence 200 bytes for a row of
    // 200 pixels.
    EXPECT_EQ(Long(data.Get(), fio::kBits), 8);
    const auto palette = EntriesOf(HPALETTE(Long(data.Get(), fio::kPalette)));
    ASSERT_EQ(palette.size(), 16u);
    Rows rows;
    EXPECT_EQ(Read(data.Get(), file, &rows), 1);
    const auto& row = rows.byY[40];
    ASSERT_EQ(row.size(), 200u);
    const PALETTEENTRY red{255, 0, 0, 0}, white{255, 255, 255, 0};
    // The bytes are indexes, so the colours are looked up in the described palette and no fixed
    // index is expected.
    EXPECT_TRUE(palette[row[10]] == red);
    EXPECT_TRUE(palette[row[150]] == white);
}

TEST(GffVector, HandsTheMetafileOverOnceThenImportsAgain) {
    GffFixture f;
    ASSERT_EQ(f.Attach({{"Vector", "/f/v.flt,cgm,V"}}), 1);
    ScriptRectangle(f.Script());
    const std::string file = f.File("a.cgm");
    qlm::ScopedGlobal data(FileData(0, file));
    const HMETAFILE kept = HMETAFILE(Long(data.Get(), gff::kMetafile));
    ASSERT_NE(kept, 0u);
    // The cast checks nothing, so this signature must match the bridge's function exactly.
    const auto readVector = reinterpret_cast<int (*)(int, const char*, HGLOBAL, HMETAFILE*, int, int, int)>(
        qfGetProcByOrdinal(FioOrdinal(kFioOrdFileReadVector, 0)));
    HMETAFILE out = 0;
    EXPECT_EQ(readVector(-1, file.c_str(), data.Get(), &out, 0, 0, 0), 1);
    EXPECT_EQ(out, kept);
    // The field is cleared as the handle goes out, which keeps the description from using or
    // freeing a metafile that now belongs to the host.
    EXPECT_EQ(Long(data.Get(), gff::kMetafile), 0);
    EXPECT_EQ(f.Script().imports, 1);
    HMETAFILE second = 0;
    // With the field empty the bridge imports the file anew. The first metafile is still alive at
    // this point, so the new handle has to differ from it.
    EXPECT_EQ(readVector(-1, file.c_str(), data.Get(), &second, 0, 0, 0), 1);
    EXPECT_EQ(f.Script().imports, 2);
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, kept);
    // The host owns both.
    EXPECT_TRUE(DeleteMetaFile(out));
    EXPECT_TRUE(DeleteMetaFile(second));
    // Nothing left to read.
    Rows rows;
    // The second import went straight to the host and not back into the description.
    EXPECT_EQ(Read(data.Get(), file, &rows), -1);
}

TEST(GffOptions, RunsTheFiltersDialog) {
    GffFixture f;
    ASSERT_EQ(f.Attach({{"Vector", "/f/v.flt,cgm,V"}}), 1);
    const auto options = reinterpret_cast<int (*)(int, int, HWND__*, int, int)>(
        qfGetProcByOrdinal(FioOrdinal(kFioOrdShowDlgOpenOption, 0)));
    EXPECT_EQ(options(0, 0, nullptr, 0, 0), 1);
    EXPECT_EQ(f.Script().dialogs, 1);
    EXPECT_EQ(f.Script().ends, 1);
    for (auto failing : {&GffFakeScript::failInit, &GffFakeScript::failDialog}) {
        // Both switches are cleared first, so that exactly one step fails in each round; either
        // one gives 528.
        f.Script().failInit = f.Script().failDialog = false;
        f.Script().*failing = true;
        c32ResetDLLErrInfo();
        EXPECT_EQ(options(0, 0, nullptr, 0, 0), 0);
        EXPECT_EQ(c32GetDLLErrInfo().id, 528u);
    }
    // A filter that cannot be loaded.
    ASSERT_EQ(f.Attach({{"Vector", "/f/v.flt,cgm,V"}}), 1);
    f.Script().failLoad = true;
    c32ResetDLLErrInfo();
    EXPECT_EQ(options(0, 0, nullptr, 0, 0), 0);
    EXPECT_EQ(c32GetDLLErrInfo().id, 526u);
    EXPECT_EQ(f.Script().dialogs, 0);
}

TEST(GffCorelDraw, StoredPreviewsOfBothForms) {
    GffFixture f;
    DisplayDepth depth(24);
    ASSERT_EQ(f.Attach({{"CorelDRAW", "/f/cdr.flt,cdr,V"}}), 1);
    // The filter's picture comes from the script, while the preview is read from the bytes of the
    // file.
    ScriptRectangle(f.Script());
    const auto dib = DibOf(5, 3, 8, 256);
    const std::string file = f.File("a.cdr", Cdr4File(dib));
    qlm::ScopedGlobal data(FileData(0, file));
    ASSERT_NE(data.Get(), 0u);
    EXPECT_EQ(Long(data.Get(), fio::kHasPreview), 1);
    EXPECT_EQ(Long(data.Get(), fio::kPreviewType), kFioTypePalette256);
    EXPECT_EQ(Long(data.Get(), fio::kPreviewBits), 8);
    EXPECT_EQ(Long(data.Get(), fio::kPreviewWidth), 5);
    EXPECT_EQ(Long(data.Get(), fio::kPreviewHeight), 3);
    const auto palette = EntriesOf(HPALETTE(Long(data.Get(), fio::kPreviewPalette)));
    ASSERT_EQ(palette.size(), 256u);
    EXPECT_TRUE((palette[7] == PALETTEENTRY{3, 248, 7, 0}));

    Rows rows;
    EXPECT_EQ(Read(data.Get(), file, &rows, 0, 0, true), 1);
    // Rows go out in stored order, bottom row first, one per call. The flags are 1 on each call,
    // with 4 added on the first and 2 on the last.
    EXPECT_EQ(rows.ys, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(rows.flags, (std::vector<DWORD>{5, 1, 3}));
    // The bottom row is stored first.
    EXPECT_EQ(rows.byY[2][0], 0);
    // The top row is the third one stored, so its second byte holds 2 * 16 + 1 = 33.
    EXPECT_EQ(rows.byY[0][1], 2 * 16 + 1);

    const std::string old = f.File("b.cdr", CdrFile(DibOf(4, 2, 24, 0)));
    qlm::ScopedGlobal oldData(FileData(0, old));
    ASSERT_NE(oldData.Get(), 0u);
    EXPECT_EQ(Long(oldData.Get(), fio::kHasPreview), 1);
    EXPECT_EQ(Long(oldData.Get(), fio::kPreviewType), kFioTypeTrueColour);
    EXPECT_EQ(Long(oldData.Get(), fio::kPreviewWidth), 4);
    Rows rgb;
    EXPECT_EQ(Read(oldData.Get(), old, &rgb, 0, 0, true), 1);
    // Stored blue, green, red: delivered red first.
    EXPECT_EQ(rgb.byY[1][0], 2);
    EXPECT_EQ(rgb.byY[1][2], 0);

    // A file without a preview has none.
    const std::string plain = f.File("c.cdr", "RIFF");
    qlm::ScopedGlobal none(FileData(0, plain));
    ASSERT_NE(none.Get(), 0u);
    EXPECT_EQ(Long(none.Get(), fio::kHasPreview), 0);
}
