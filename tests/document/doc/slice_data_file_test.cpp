// Slice-table (.qvs) and rollover (.qvj) data files: bytes, round trips,
// older forms and damaged files.
#include "codepage.h"
#include "doc_command_host.h"
#include "q32comm.h"
#include "rollover_state.h"
#include "slice_data_file.h"
#include "file_modes.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

namespace {

using qlm::test::DocCommandTest;

// Reads in binary mode up to the end of the stream. A file that cannot be opened gives an empty
// vector, so callers see that as a failed comparison or size check.
std::vector<BYTE> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// An existing file is truncated first, which lets the loops below reuse one name for many damaged
// files. The stream is closed on return, so the import that follows reads the full content.
void WriteBytes(const std::string& path, const std::vector<BYTE>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Gives two lower-case digits a byte, with a leading zero: 0x0a becomes "0a". The buffer holds
// those two digits and the terminator.
std::string Hex(const std::vector<BYTE>& bytes) {
    std::string out;
    char buffer[3];
    for (BYTE b : bytes) {
        std::snprintf(buffer, sizeof(buffer), "%02x", b);
        out += buffer;
    }
    return out;
}

// The six-byte magic puts the integers at offsets that are not multiples of four, hence memcpy
// instead of a cast pointer. The caller must make sure that at + 4 does not pass the end.
std::int32_t IntAt(const std::vector<BYTE>& bytes, std::size_t at) {
    std::int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Appends the four bytes in memory order. The files store the low byte first, as "64000000" for
// 100 shows, so this matches them on a little-endian machine.
void PutInt(std::vector<BYTE>& bytes, std::int32_t value) {
    const BYTE* p = reinterpret_cast<const BYTE*>(&value);
    bytes.insert(bytes.end(), p, p + 4);
}

// Appends the record exactly as it lies in memory, so T must be a plain, trivially copyable type
// whose size equals the record length in the file. Padding would shift the records that follow.
template <typename T> void PutRecord(std::vector<BYTE>& bytes, const T& record) {
    const BYTE* p = reinterpret_cast<const BYTE*>(&record);
    bytes.insert(bytes.end(), p, p + sizeof(T));
}

// Rollover event, scope and enables are process-wide settings that the tests change and imports
// overwrite. The fixture saves them before each test and puts them back afterwards, so that no
// test depends on the order of the others.
class DataFileTest : public DocCommandTest {
protected:
    void SetUp() override {
        DocCommandTest::SetUp();
        m_audioDir = PreferDefaultAudioDir;
        m_event = qlm::CurrentRolloverEvent();
        m_scope = qlm::RolloverScopeCode();
        for (int e = 0; e < kRolloverEventCount; ++e) m_enabled[e] = qlm::RolloverEventEnabled(e);
        // Both default folders point to a place that does not exist, so a picture or sound that is
        // missing at its stored path cannot turn up by accident. A test that wants the fallback
        // sets its own folder.
        PreferDefaultImageDir = env.WorkDir() + "/no-such-folder";
        PreferDefaultAudioDir = env.WorkDir() + "/no-such-folder";
    }
    void TearDown() override {
        // The settings saved here are restored before the base class takes down its own part, the
        // reverse of the order in SetUp.
        PreferDefaultAudioDir = m_audioDir;
        qlm::SetCurrentRolloverEvent(m_event);
        qlm::SetRolloverScopeCode(m_scope);
        for (int e = 0; e < kRolloverEventCount; ++e) qlm::SetRolloverEventEnabled(e, m_enabled[e]);
        DocCommandTest::TearDown();
    }
    std::string Path(const std::string& name) { return env.WorkDir() + "/" + name; }
    // Adds a line across the whole picture and then rebuilds the cells, which do not follow the
    // lines by themselves. A failed assertion leaves this helper but not the calling test, so the
    // tests check the cell count afterwards where it matters.
    void Line(CQSlicerDoc& doc, int pos, BOOL vertical) {
        CSLineMgr* lines = doc.GetLines();
        ASSERT_TRUE(lines->AddSegment(pos, 0, vertical ? lines->GetHeight() : lines->GetWidth(),
                                      vertical));
        ASSERT_TRUE(doc.UpdateCellsFromLines(kCellsFromLines));
    }
    // Returns the source with its ownership. ASSERT cannot be used in a function that returns a
    // value, so a failed load is reported and the source is still handed back.
    std::unique_ptr<CCellImageSource> Loaded(const std::string& path) {
        auto source = std::make_unique<CCellImageSource>();
        EXPECT_TRUE(source->LoadFile(path.c_str()));
        return source;
    }

private:
    std::string m_audioDir;
    int m_event = 0;
    int m_scope = 0;
    // Kept as integers because an enable can be set to values other than 0 and 1; one test below
    // uses 5.
    int m_enabled[kRolloverEventCount] = {};
};

TEST_F(DataFileTest, SliceTableFileBytes) {
    CQSlicerDoc doc;
    Open(doc, 100, 50);
    const std::string file = Path("t.qvs");

    // Lines only, no interior lines: magic, 100, 50, 0, 0 and the sum 150.
    PreferFlags |= kPreferSliceLinesOnly;
    ASSERT_TRUE(doc.ExportSliceTable(file.c_str()));
    // After the magic come width, height, the count of vertical segments and the count of
    // horizontal ones, then the sum: 6 + 4 x 4 + 4 = 26 bytes.
    EXPECT_EQ(Hex(ReadBytes(file)), "7d2d3c2a3e7e"
                                    "64000000320000000000000000000000"
                                    "96000000");

    // With cell data: the length of one record, the record, the trailer 16.
    PreferFlags &= ~kPreferSliceLinesOnly;
    ASSERT_TRUE(doc.ExportSliceTable(file.c_str()));
    std::vector<BYTE> bytes = ReadBytes(file);
    // The 22 bytes are the magic and four integers. The length, one record of 1315 bytes and the
    // trailer follow, 1345 bytes in all.
    ASSERT_EQ(bytes.size(), 22u + 4 + 1315 + 4);
    // This magic differs from the one of the lines-only form above, so the first six bytes already
    // tell the two forms apart.
    EXPECT_EQ(std::memcmp(bytes.data(), "{->*<~", 6), 0);
    EXPECT_EQ(IntAt(bytes, 22), 1315);
    // The trailer is the size of the lines block without the magic: four integers with no segment
    // make 16. Each segment adds three integers, so one line gives 28.
    EXPECT_EQ(IntAt(bytes, bytes.size() - 4), 16);

    // A full-height line at x = 50, lines only.
    Line(doc, 50, TRUE);
    PreferFlags |= kPreferSliceLinesOnly;
    ASSERT_TRUE(doc.ExportSliceTable(file.c_str()));
    // The segment stands directly after its count, as position, start and end: 50, 0, 50. The
    // horizontal count 0 comes last. The sum covers all seven integers: 100 + 50 + 1 + 50 + 0 + 50
    // + 0 = 251, or 0xfb.
    EXPECT_EQ(Hex(ReadBytes(file)), "7d2d3c2a3e7e"
                                    "64000000" "32000000" "01000000" "32000000" "00000000"
                                    "32000000" "00000000" "fb000000");
    // No export so far may have shown a message. This also makes the single box counted below
    // belong to the export without a table.
    EXPECT_TRUE(prompts.boxes.empty());

    // No table: 20036 and no file.
    CQSlicerDoc empty;
    EXPECT_FALSE(empty.ExportSliceTable(Path("none.qvs").c_str()));
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, qlm::LoadOwnString(20036));
    EXPECT_FALSE(std::filesystem::exists(Path("none.qvs")));
}

TEST_F(DataFileTest, ExportAndImportRoundTripEveryField) {
    const std::string logo = Png("logo.png", 16, 16);
    const std::string tile = Png("tile.png", 8, 8);
    CQSlicerDoc doc;
    Open(doc, 120, 80);
    Line(doc, 60, TRUE);
    Line(doc, 40, FALSE);
    // One vertical and one horizontal line across the whole picture cross and give 2 x 2 cells.
    // Each of the four is then set up for a different branch of the export.
    ASSERT_EQ(doc.GetCellCount(), 4);

    CCell& gif = *doc.GetCell(0);
    gif.Opti().format = 1;
    gif.Opti().gifOptions.palette = 3; // user-defined: stored as optimised
    // An arbitrary value that must pass through unchanged, in contrast to the palette beside it,
    // which is changed on the way out.
    gif.Opti().gifOptions.dither = 77;
    gif.Prop().GetLink().SetStrings("http://例子.example/页", "_blank", "");
    gif.Prop().m_alt = "替代文字";
    auto colour = std::make_unique<CCellImageSource>();
    colour->m_enabled = 1;
    // The colour is set before the move, since the cell owns the source from then on.
    colour->SetColor(0x00336699);
    gif.SetBackgroundSource(std::move(colour));

    CCell& external = *doc.GetCell(1);
    auto source = Loaded(logo);
    // An external picture brings its own output settings. They are given format 2 here, and the
    // cell itself gets format 0 further down.
    source->GetSettings()->format = 2;
    source->GetSettings()->pngOptions.palette = 3;
    external.SetExternalSource(std::move(source));
    external.SetKind(kCellExternalImage);
    // The cell's format differs from the source's on purpose. The stored record must show 2, which
    // proves that the export takes the settings of the external source for such a cell.
    external.Opti().format = 0;
    auto image = Loaded(tile);
    image->m_enabled = 1;
    // This flag makes the background a file instead of a colour: the record gets background kind 2
    // and a path, where the coloured cell gets kind 1 and a colour value.
    image->m_isFile = 1;
    external.SetBackgroundSource(std::move(image));

    doc.GetCell(2)->SetKind(kCellNoImage);
    doc.GetCell(3)->SetKind(kCellExternalImage); // no source: stored as kind 0
    auto disabled = std::make_unique<CCellImageSource>();
    disabled->SetColor(0x123456); // not enabled: no background
    doc.GetCell(3)->SetBackgroundSource(std::move(disabled));

    const std::string file = Path("round.qvs");
    ASSERT_TRUE(doc.ExportSliceTable(file.c_str()));
    const std::vector<BYTE> bytes = ReadBytes(file);
    // The magic and four integers take 22 bytes, two segments of 12 bytes take 24, and the length
    // takes 4, so the first record starts at offset 50.
    const std::size_t records = 22 + 24 + 4;
    ASSERT_EQ(bytes.size(), records + 4 * 1315 + 4);
    SliceCellRecord stored[4];
    // The four records are copied out in one piece. This relies on SliceCellRecord being exactly
    // 1315 bytes long, the size that the check above uses.
    std::memcpy(stored, bytes.data() + records, sizeof(stored));
    EXPECT_EQ(stored[0].format, 1);
    // The palette is byte 4 of the option block. The user-defined value 3 is written as 0, because
    // the record has no place for the colours of such a palette.
    EXPECT_EQ(stored[0].options[4], 0);
    // Texts are UTF-8 in the document and GB18030 in the file, so the expected value is converted
    // before the comparison.
    EXPECT_EQ(std::string(stored[0].alt), qlm::Utf8ToGb18030("替代文字"));
    EXPECT_EQ(stored[0].backgroundKind, 1);
    EXPECT_EQ(stored[0].backgroundColor, 0x00336699u);
    EXPECT_EQ(stored[1].kind, 1);
    EXPECT_EQ(stored[1].format, 2);
    EXPECT_EQ(stored[1].options[4], 0);
    EXPECT_EQ(std::string(stored[1].externalPath), logo);
    EXPECT_EQ(stored[1].backgroundKind, 2);
    EXPECT_EQ(std::string(stored[1].backgroundPath), tile);
    EXPECT_EQ(stored[2].kind, 2);
    EXPECT_EQ(stored[3].kind, 0);
    EXPECT_EQ(stored[3].backgroundKind, 0);

    CQSlicerDoc copy;
    // The copy has the same size as the original, so no line is scaled and the cell rectangles can
    // be compared directly.
    Open(copy, 120, 80);
    ASSERT_TRUE(copy.ImportSliceTable(file.c_str(), FALSE));
    EXPECT_TRUE(prompts.boxes.empty());
    ASSERT_EQ(copy.GetCellCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(copy.GetCell(i)->GetRect(), doc.GetCell(i)->GetRect()) << i;
    const CCell& g = *copy.GetCell(0);
    EXPECT_EQ(g.Opti().format, 1);
    // The palette comes back as 0 and not as the 3 set above: the replacement made at export is
    // final.
    EXPECT_EQ(g.Opti().gifOptions.palette, 0);
    EXPECT_EQ(g.Opti().gifOptions.dither, 77);
    EXPECT_EQ(g.Prop().GetLink().GetUrl(), "http://例子.example/页");
    EXPECT_EQ(g.Prop().GetLink().GetTarget(), "_blank");
    EXPECT_EQ(g.Prop().m_alt, "替代文字");
    ASSERT_NE(g.GetBackgroundSource(), nullptr);
    EXPECT_EQ(g.GetBackgroundSource()->GetColor(), 0x00336699u);
    EXPECT_TRUE(g.GetBackgroundSource()->m_enabled);
    const CCell& e = *copy.GetCell(1);
    EXPECT_EQ(e.GetKind(), kCellExternalImage);
    ASSERT_NE(e.GetExternalSource(), nullptr);
    EXPECT_EQ(e.GetExternalSource()->GetPath(), logo);
    EXPECT_EQ(e.GetExternalSource()->GetSettings()->format, 2);
    EXPECT_EQ(e.GetExternalSource()->GetSettings()->pngOptions.palette, 0);
    // The record holds a path and no pixels, so an output image here shows that the import loaded
    // the file again.
    EXPECT_NE(e.GetExternalSource()->GetOutputImage(), nullptr);
    ASSERT_NE(e.GetBackgroundSource(), nullptr);
    EXPECT_TRUE(e.GetBackgroundSource()->m_isFile);
    EXPECT_EQ(e.GetBackgroundSource()->GetPath(), tile);
    EXPECT_EQ(copy.GetCell(2)->GetKind(), kCellNoImage);
    // An external kind without a source was stored as kind 0, which reads back as an ordinary
    // document cell.
    EXPECT_EQ(copy.GetCell(3)->GetKind(), kCellDocumentImage);
    EXPECT_EQ(copy.GetCell(3)->GetBackgroundSource(), nullptr);

    // Exported again, the copy gives the same bytes.
    ASSERT_TRUE(copy.ExportSliceTable(Path("again.qvs").c_str()));
    // Everything the export changes, such as palette 3 or a kind without its source, was settled
    // the first time, so a second pass has nothing left to alter. Equal bytes also require that
    // unused parts of the records hold fixed values.
    EXPECT_EQ(ReadBytes(Path("again.qvs")), bytes);
}

TEST_F(DataFileTest, ImportScalesLinesAndFindsImagesInTheDefaultFolder) {
    CQSlicerDoc doc;
    Open(doc, 400, 300);
    Line(doc, 100, TRUE);
    Line(doc, 150, FALSE);
    std::filesystem::create_directories(Path("defaults"));
    ASSERT_TRUE(qlm::test::WriteTestPng(Path("defaults/logo.png"), 16, 16));
    // The path has backslashes and a drive letter. The import must take "logo.png" as its name
    // part and find that in the default folder, although the stored path does not exist here.
    const std::string gone = "C:\\Images\\logo.png";
    SliceCellRecord moved;
    moved.kind = kCellExternalImage;
    qlm::SetRecordText(moved.externalPath, gone);
    SliceCellRecord lost = moved;
    qlm::SetRecordText(lost.externalPath, "/gone/lost.png");
    SliceCellRecord escaping = moved;
    qlm::SetRecordText(escaping.externalPath, "C:\\Images\\..");
    // There is one record for each of the four cells. The last is a default record that names no
    // picture, so it must not cause a message.
    std::vector<SliceCellRecord> records{moved, lost, escaping, SliceCellRecord{}};
    // The file is written straight from records, which lets them hold paths that could not be
    // loaded into a document here.
    ASSERT_TRUE(qlm::WriteSliceFile(Path("big.qvs"), *doc.GetLines(), &records));

    // Set after the file is written and before it is imported, as the folder is needed only while
    // stored paths are looked up.
    PreferDefaultImageDir = Path("defaults");
    CQSlicerDoc big;
    Open(big, 800, 600);
    ASSERT_TRUE(big.ImportSliceTable(Path("big.qvs").c_str(), FALSE));
    // The file was made for 400 x 300 and the picture is 800 x 600, so positions double: 100
    // becomes 200 and 150 becomes 300. The outer edges follow the new picture.
    EXPECT_EQ(LinePositions(big, TRUE), (std::vector<int>{0, 200, 800}));
    EXPECT_EQ(LinePositions(big, FALSE), (std::vector<int>{0, 300, 600}));
    ASSERT_EQ(big.GetCellCount(), 4);
    EXPECT_EQ(big.GetCell(0)->GetKind(), kCellExternalImage);
    EXPECT_EQ(big.GetCell(0)->GetExternalSource()->GetPath(), Path("defaults/logo.png"));
    // Found nowhere: 20062 with the stored path, kind 0. A name part that is
    // not a plain name is never joined to the folder.
    EXPECT_EQ(big.GetCell(1)->GetKind(), kCellDocumentImage);
    EXPECT_EQ(big.GetCell(2)->GetKind(), kCellDocumentImage);
    ASSERT_EQ(prompts.boxes.size(), 2u);
    EXPECT_EQ(prompts.boxes[0].text, "找不到文件“/gone/lost.png”。");
    EXPECT_EQ(prompts.boxes[1].text, "找不到文件“C:\\Images\\..”。");

    // Keeping the output settings: every cell gets the current cell's.
    prompts.boxes.clear();
    // Cell 3 becomes the current cell and gets a format that no record holds, so the 2 found in
    // all cells after the import can come from nowhere else.
    big.SetCurrentCell(3);
    big.GetCell(3)->Opti().format = 2;
    ASSERT_TRUE(big.ImportSliceTable(Path("big.qvs").c_str(), TRUE));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(big.GetCell(i)->Opti().format, 2) << i;
        // Cell 0 would find its picture in the default folder, yet it stays a document cell: with
        // TRUE the pictures named in the records are not applied, and for the same reason no
        // message about missing files appears.
        EXPECT_EQ(big.GetCell(i)->GetKind(), kCellDocumentImage) << i;
    }
    EXPECT_TRUE(prompts.boxes.empty());
}

// A page saved after its slice data was imported: the cell images are
// copies of private temporary files but must be readable by a web server.
TEST_F(DataFileTest, PageSavedAfterImportIsReadableByOthers) {
    const qlm::test::ScopedUmask mask(022);
    CQSlicerDoc doc;
    Open(doc, 120, 80);
    Line(doc, 60, TRUE);
    Line(doc, 40, FALSE);
    // GIF cells but one JPEG cell; these tests register no presets, so the
    // JPEG cell gets its quality here.
    for (int i = 0; i < 4; ++i) doc.GetCell(i)->Opti().format = i == 1 ? 0 : 1;
    // Both qualities are set before the export, so they travel through the file and reach the JPEG
    // cell again on import.
    doc.GetCell(1)->Opti().jpegOptions.quality = 75;
    doc.GetCell(1)->Opti().jpegOptions.secondQuality = 75;
    ASSERT_TRUE(doc.ExportSliceTable(Path("cut.qvs").c_str()));

    // The photo opened again, its slice data imported.
    Open(doc, 120, 80);
    // Opening the picture again drops the lines and leaves one cell. The four cells counted after
    // the import therefore come from the file.
    ASSERT_EQ(doc.GetCellCount(), 1);
    ASSERT_TRUE(doc.ImportSliceTable(Path("cut.qvs").c_str(), FALSE));
    ASSERT_EQ(doc.GetCellCount(), 4);
    std::filesystem::create_directories(Path("site"));
    // The flags are restored directly after the save and before its result is asserted, because a
    // failed ASSERT returns at once and would leave the changed flags for later tests.
    const DWORD flags = PreferFlags;
    PreferFlags &= ~(kPreferImageSubfolder | kPreferAudioSubfolder | kPreferLayers);
    const BOOL saved = doc.SaveHtml(Path("site/page.htm").c_str(), kHtmlPage, FALSE);
    PreferFlags = flags;
    // Collects the messages shown during the save, so that a failure report carries their text and
    // detail.
    std::string shown;
    for (const auto& box : prompts.boxes) shown += box.text + " / " + box.detail + "\n";
    ASSERT_TRUE(saved) << shown << c32GetDLLErrInfo().text << " " << c32GetDLLErrInfo().id;
    const auto modes = qlm::test::FileModes(Path("site"));
    // The page and four cell images make at least five files. Without this check a folder with
    // fewer files could pass the loop.
    ASSERT_GE(modes.size(), 5u);
    for (const auto& [file, mode] : modes) EXPECT_EQ(mode, 0644u) << file;
}

TEST_F(DataFileTest, LinesOnlyAndOlderFilesImport) {
    CQSlicerDoc doc;
    Open(doc, 100, 50);
    // A text set before the import, which must be gone afterwards: a file without cell data resets
    // the cells to defaults and does not keep the old ones.
    doc.GetCell(0)->Prop().m_alt = "before";
    // Lines only: default cells, no message.
    const std::vector<BYTE> linesOnly = {0x7d, 0x2d, 0x3c, 0x2a, 0x3e, 0x7e, 0x64, 0, 0, 0, 0x32,
                                         0,    0,    0,    1,    0,    0,    0,    0x32, 0, 0, 0,
                                         0,    0,    0,    0,    0x32, 0,    0,    0,    0, 0, 0,
                                         0,    0xfb, 0,    0,    0};
    WriteBytes(Path("lines.qvs"), linesOnly);
    ASSERT_TRUE(doc.ImportSliceTable(Path("lines.qvs").c_str(), FALSE));
    EXPECT_TRUE(prompts.boxes.empty());
    ASSERT_EQ(doc.GetCellCount(), 2);
    EXPECT_EQ(doc.GetCell(0)->Prop().m_alt, "");
    // A lines-only file whose sum does not match is damaged.
    std::vector<BYTE> wrongSum = linesOnly;
    // The sum is in the last four bytes, low byte first, so this turns 251 into 252 and leaves the
    // rest of the file intact.
    wrongSum[wrongSum.size() - 4] = 0xfc;
    WriteBytes(Path("sum.qvs"), wrongSum);
    // Cleared first so that the number checked below comes from this import and not from an
    // earlier failure.
    c32ResetDLLErrInfo();
    EXPECT_FALSE(doc.ImportSliceTable(Path("sum.qvs").c_str(), FALSE));
    EXPECT_EQ(c32GetDLLErrInfo().id, 20015u);
    // The refused file left a message. It is removed here so that the check after the next import
    // sees that import alone.
    prompts.boxes.clear();

    // An older file: "}-<*>~", the lines, 781-byte records, trailer = line bytes.
    std::vector<BYTE> old(linesOnly.begin(), linesOnly.end() - 4);
    OldSliceCellRecord jpeg;
    jpeg.format = 0;
    // The old JPEG block has five meaningful bytes and the current one has six. The import repeats
    // the fifth, so {60, 1, 0, 1, 9} is expected as {60, 1, 0, 1, 9, 9}.
    const BYTE jpegBytes[5] = {60, 1, 0, 1, 9};
    std::memcpy(jpeg.options, jpegBytes, 5);
    qlm::SetRecordText(jpeg.url, "http://old.example/");
    OldSliceCellRecord gif;
    gif.format = 1;
    // Bytes numbered 1 to 12 make a shifted copy visible: byte 10 must come back as 11. The last
    // one, 12, is not taken over, and byte 11 reads as 0.
    for (int i = 0; i < 12; ++i) gif.options[i] = BYTE(i + 1);
    // Replaces the running number 5 with the palette value 3, to show that old files get the same
    // replacement on import as new ones get on export.
    gif.options[4] = 3;
    qlm::SetRecordText(gif.alt, "旧的");
    // The length counts bytes and not records: two records of 781 bytes give 1562.
    PutInt(old, 2 * 781);
    PutRecord(old, jpeg);
    PutRecord(old, gif);
    PutInt(old, 28);
    WriteBytes(Path("old.qvs"), old);
    doc.GetCell(1)->SetKind(kCellNoImage);
    ASSERT_TRUE(doc.ImportSliceTable(Path("old.qvs").c_str(), FALSE));
    EXPECT_TRUE(prompts.boxes.empty());
    const CCell& first = *doc.GetCell(0);
    EXPECT_EQ(first.Opti().format, 0);
    const BYTE* block = reinterpret_cast<const BYTE*>(&first.Opti().jpegOptions);
    EXPECT_EQ(std::vector<BYTE>(block, block + 6), (std::vector<BYTE>{60, 1, 0, 1, 9, 9}));
    EXPECT_EQ(first.Prop().GetLink().GetUrl(), "http://old.example/");
    const CCell& second = *doc.GetCell(1);
    EXPECT_EQ(second.Opti().format, 1);
    const BYTE* gifBlock = reinterpret_cast<const BYTE*>(&second.Opti().gifOptions);
    EXPECT_EQ(gifBlock[0], 1);
    EXPECT_EQ(gifBlock[4], 0); // palette 3 applied as optimised
    EXPECT_EQ(gifBlock[10], 11);
    EXPECT_EQ(gifBlock[11], 0);
    EXPECT_EQ(second.Prop().m_alt, "旧的");
}

TEST_F(DataFileTest, DamagedFilesChangeNothing) {
    CQSlicerDoc source;
    Open(source, 100, 50);
    Line(source, 50, TRUE);
    const std::string good = Path("good.qvs");
    ASSERT_TRUE(source.ExportSliceTable(good.c_str()));
    const std::vector<BYTE> bytes = ReadBytes(good);
    // The sizes add up to 2672 bytes for one line and two cells. The offsets used for the damage
    // below depend on this layout.
    ASSERT_EQ(bytes.size(), 6u + 28 + 4 + 2 * 1315 + 4);

    // Both helpers work on a copy of the good file: this one overwrites one integer and the next
    // keeps a prefix. Each case therefore has a single defect.
    auto with = [&](std::size_t at, std::int32_t value) {
        std::vector<BYTE> b = bytes;
        std::memcpy(b.data() + at, &value, 4);
        return b;
    };
    auto cut = [&](std::size_t size) {
        return std::vector<BYTE>(bytes.begin(), bytes.begin() + std::ptrdiff_t(size));
    };
    auto extra = bytes;
    // Inserted before the trailer, so the trailer is still correct and the byte is noticed because
    // the record length no longer fits the file.
    extra.insert(extra.end() - 4, BYTE(0));
    std::vector<BYTE> otherMagic = bytes;
    // This is the magic of the rollover file, which the slice import must refuse.
    std::memcpy(otherMagic.data(), "*<~{_>", 6);
    // The length is at offset 34, after the magic and 28 bytes of lines; the trailer is the last
    // four bytes, at 2668.
    const std::size_t lengthAt = 6 + 28, trailerAt = bytes.size() - 4;
    struct Case {
        const char* name;
        std::vector<BYTE> file;
        UINT detail;
    };
    // Offset 6 is the width, 14 the vertical count and 18 the position of the first segment. A
    // file too short for its lines gives 4021, as does a length that runs past the end while the
    // trailer is intact. Cutting inside the records loses the trailer too and gives 20015. The
    // huge count times 12 bytes does not fit in 32 bits, so the size must be checked without
    // overflow.
    const Case cases[] = {
        {"other magic", otherMagic, 20015},
        {"empty", {}, 4021},
        {"magic only", cut(6), 4021},
        {"cut in the lines", cut(20), 4021},
        {"cut in a record", cut(lengthAt + 4 + 1000), 20015},
        {"one byte short", cut(bytes.size() - 1), 20015},
        {"trailer changed", with(trailerAt, 29), 20015},
        {"length not whole records", with(lengthAt, 1316), 20015},
        {"length beyond the file", with(lengthAt, 3 * 1315), 4021},
        {"negative length", with(lengthAt, -1315), 20015},
        {"huge segment count", with(14, 0x7fffffff), 4021},
        {"negative segment count", with(14, -1), 20015},
        {"segment outside the image", with(18, 500), 20015},
        {"zero width", with(6, 0), 20015},
        {"byte after the records", extra, 20015},
    };

    CQSlicerDoc doc;
    Open(doc, 100, 50);
    // The target has a horizontal line at 30 where the file has a vertical one at 50, and one text
    // of its own. Anything taken over from a bad file would show.
    Line(doc, 30, FALSE);
    doc.GetCell(1)->Prop().m_alt = "kept";
    // The same document is used for all cases, so a change left by one would also show in the
    // next. A failed import must give exactly one general message, with the particular cause in
    // the error information.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Path("bad.qvs");
        WriteBytes(file, c.file);
        prompts.boxes.clear();
        c32ResetDLLErrInfo();
        EXPECT_FALSE(doc.ImportSliceTable(file.c_str(), FALSE));
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].text, "无法引入切割表格数据文件“" + file + "”。");
        EXPECT_EQ(c32GetDLLErrInfo().id, c.detail);
        EXPECT_EQ(LinePositions(doc, TRUE), (std::vector<int>{0, 100}));
        EXPECT_EQ(LinePositions(doc, FALSE), (std::vector<int>{0, 30, 50}));
        ASSERT_EQ(doc.GetCellCount(), 2);
        EXPECT_EQ(doc.GetCell(1)->Prop().m_alt, "kept");
    }
    prompts.boxes.clear();
    // A file that does not exist has its own number, 4004, apart from those for damaged content.
    EXPECT_FALSE(doc.ImportSliceTable(Path("missing.qvs").c_str(), FALSE));
    EXPECT_EQ(c32GetDLLErrInfo().id, 4004u);

    // A rollover file refuses a slice table: 20120.
    prompts.boxes.clear();
    // The file is a valid slice table, so the magic alone is the reason to refuse it. The cause is
    // 20110 here, where the slice import gives 20015.
    EXPECT_FALSE(doc.ImportRolloverData(good.c_str()));
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, "无法引入 JavaScript 数据文件“" + good + "”。");
    EXPECT_EQ(c32GetDLLErrInfo().id, 20110u);
    EXPECT_EQ(doc.GetCell(1)->Prop().m_alt, "kept");
}

TEST_F(DataFileTest, RolloverDataRoundTripsAndSkipsForeignTargets) {
    const std::string over = Png("over.png", 10, 10);
    const std::string state = Png("state.png", 200, 100);
    const std::string sound = Path("click.wav");
    // Four bytes are enough, since the test follows the path of the sound and not its content.
    WriteBytes(sound, {'R', 'I', 'F', 'F'});
    CQSlicerDoc doc;
    Open(doc, 200, 100);
    Line(doc, 100, TRUE);
    ASSERT_EQ(doc.GetCellCount(), 2);
    doc.GetCell(0)->Prop().GetLink().SetStrings("http://a/", "", "");
    // All entries of both cells are prepared for two targets, with their own cell as the chosen
    // one, before single flags are changed below.
    for (int cell = 0; cell < 2; ++cell)
        for (int event = 0; event < kRolloverEventCount; ++event)
            ASSERT_TRUE(doc.GetCell(cell)->Java().Entry(event).ResetTargets(2, cell));
    CRolloverState& entry = doc.GetCell(0)->Java().Entry(kRolloverClick);
    // The click on cell 0 is turned from its own cell to cell 1. Flag, chosen target, picture,
    // state image and sound then differ from the defaults and can be followed through the file.
    entry.SetTargetFlag(0, 0);
    entry.SetTargetFlag(1, 1);
    entry.m_chosenTarget = 1;
    ASSERT_TRUE(entry.SetTargetImage(1, Loaded(over)));
    ASSERT_TRUE(entry.SetStateImagePath(state));
    ASSERT_TRUE(entry.SetSoundPath(sound));
    entry.m_soundFlag = 1;
    qlm::SetCurrentRolloverEvent(kRolloverClick);
    qlm::SetRolloverScopeCode(kRolloverScopeCells);
    // Event 2 is switched off and the others get 5. The file stores 1 for them, so any value other
    // than 0 counts as on and the number itself is not kept.
    for (int e = 0; e < kRolloverEventCount; ++e) qlm::SetRolloverEventEnabled(e, e != 2 ? 5 : 0);

    const std::string file = Path("r.qvj");
    ASSERT_TRUE(doc.ExportRolloverData(file.c_str()));
    const std::vector<BYTE> bytes = ReadBytes(file);
    EXPECT_EQ(std::memcmp(bytes.data(), "*<~{_>", 6), 0);
    // The selector follows the magic and the lines, at offset 34. After it come four enables, the
    // record length at +20, the records from +24, the length of the target list, the targets and
    // the trailer.
    const std::size_t after = 6 + 28;
    EXPECT_EQ(IntAt(bytes, after), 11); // click + 10 x rollover cells
    EXPECT_EQ(IntAt(bytes, after + 4), 1);
    EXPECT_EQ(IntAt(bytes, after + 12), 0);
    EXPECT_EQ(IntAt(bytes, after + 20), 2 * 3411);
    // Behind two cell records of 3411 bytes stands the length of the target list. One target was
    // set, so it is the size of a single record, 272.
    EXPECT_EQ(IntAt(bytes, after + 24 + 2 * 3411), 272);
    EXPECT_EQ(IntAt(bytes, bytes.size() - 4), 28);

    // A foreign target record (cell 7) joins the file; it is skipped.
    qlm::RolloverFileContents contents;
    ASSERT_TRUE(qlm::ParseRolloverFile(bytes, &contents));
    ASSERT_EQ(contents.targets.size(), 1u);
    RolloverTargetRecord foreign = contents.targets[0];
    // The same variable is used for two bad records, which works because push_back stores a copy.
    // The first names a cell that does not exist; the second has a valid cell but event 9, beyond
    // the range of events.
    foreign.target = 7;
    contents.targets.push_back(foreign);
    foreign.target = 1;
    foreign.event = 9;
    contents.targets.push_back(foreign);
    ASSERT_TRUE(qlm::WriteRolloverFile(file, *doc.GetLines(), contents.records, contents.selector,
                                       contents.enables, contents.targets));

    // The settings are moved away from the stored ones, so the values found after the import must
    // have come from the file.
    qlm::SetCurrentRolloverEvent(kRolloverOver);
    qlm::SetRolloverScopeCode(kRolloverScopeNone);
    qlm::SetRolloverEventEnabled(2, 1);
    CQSlicerDoc copy;
    Open(copy, 400, 200);
    ASSERT_TRUE(copy.ImportRolloverData(file.c_str()));
    // The text of the first box is evaluated only if the check fails, which is when a box exists.
    EXPECT_TRUE(prompts.boxes.empty()) << prompts.boxes[0].text;
    EXPECT_EQ(qlm::CurrentRolloverEvent(), kRolloverClick);
    EXPECT_EQ(qlm::RolloverScopeCode(), kRolloverScopeCells);
    EXPECT_EQ(qlm::RolloverEventEnabled(0), 1);
    EXPECT_EQ(qlm::RolloverEventEnabled(2), 0);
    // The picture is twice as large as the one exported, so the line moves from 100 to 200.
    EXPECT_EQ(LinePositions(copy, TRUE), (std::vector<int>{0, 200, 400}));
    ASSERT_EQ(copy.GetCellCount(), 2);
    EXPECT_EQ(copy.GetCell(0)->Prop().GetLink().GetUrl(), "http://a/");
    const CRolloverState& got = copy.GetCell(0)->Java().Entry(kRolloverClick);
    EXPECT_EQ(got.GetTargetFlag(0), 0);
    EXPECT_EQ(got.GetTargetFlag(1), 1);
    EXPECT_EQ(got.m_chosenTarget, 1);
    ASSERT_NE(got.GetTargetImage(1), nullptr);
    EXPECT_EQ(got.GetTargetImage(1)->GetPath(), over);
    EXPECT_EQ(got.GetStateImagePath(), state);
    EXPECT_EQ(got.GetSoundPath(), sound);
    EXPECT_EQ(got.m_soundFlag, 1);
    // Entries without targets choose their own cell.
    EXPECT_EQ(copy.GetCell(1)->Java().Entry(kRolloverOver).m_chosenTarget, 1);

    // Damaged files: 20120, and the imported document stays as it is.
    const std::vector<BYTE> good = ReadBytes(file);
    auto cut = [&](std::size_t size) {
        return std::vector<BYTE>(good.begin(), good.begin() + std::ptrdiff_t(size));
    };
    // The tens of the selector are the scope and the units the event, as in 11 above. With 37 the
    // file has a correct length and fails on its content alone.
    std::vector<BYTE> badSelector = good;
    const std::int32_t selector = 37; // scope 3 does not exist
    std::memcpy(badSelector.data() + after, &selector, 4);
    // The cuts fall inside the lines, right after the selector, after the first of two records,
    // and one byte before the end.
    const std::vector<BYTE> damaged[] = {cut(9), cut(after + 4), cut(after + 24 + 3411),
                                         cut(good.size() - 1), badSelector};
    const std::string bad = Path("bad.qvj");
    for (const std::vector<BYTE>& bytes : damaged) {
        SCOPED_TRACE(bytes.size());
        WriteBytes(bad, bytes);
        prompts.boxes.clear();
        EXPECT_FALSE(copy.ImportRolloverData(bad.c_str()));
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].text, "无法引入 JavaScript 数据文件“" + bad + "”。");
        EXPECT_EQ(LinePositions(copy, TRUE), (std::vector<int>{0, 200, 400}));
        EXPECT_EQ(copy.GetCell(0)->Java().Entry(kRolloverClick).GetTargetFlag(1), 1);
        // The scope is checked as well, because it lies outside the document: process-wide
        // settings must not change before the whole file has been accepted.
        EXPECT_EQ(qlm::RolloverScopeCode(), kRolloverScopeCells);
    }
}

// Files without any record (and rollover files without targets) read as
// empty lists; nothing is copied for them (checked by the sanitizer build).
TEST_F(DataFileTest, FilesWithoutRecordsParse) {
    CQSlicerDoc doc;
    Open(doc, 40, 20);
    // The pointer passed below is valid and the list behind it empty, so the file is built with
    // cell data of length 0 and not from a missing list.
    const std::vector<SliceCellRecord> noCells;
    qlm::SliceFileContents slice;
    ASSERT_TRUE(qlm::ParseSliceFile(qlm::BuildSliceFileBytes(*doc.GetLines(), &noCells), &slice));
    EXPECT_TRUE(slice.records.empty());

    const std::string file = Path("empty.qvj");
    // Both lists are empty while the selector and the four enables are still present, so the
    // reader must go past two zero lengths to reach the trailer.
    ASSERT_TRUE(qlm::WriteRolloverFile(file, *doc.GetLines(), {}, 1, {1, 0, 0, 0}, {}));
    qlm::RolloverFileContents rollover;
    ASSERT_TRUE(qlm::ReadRolloverFile(file, &rollover));
    EXPECT_TRUE(rollover.records.empty());
    EXPECT_TRUE(rollover.targets.empty());
}

#ifdef QLM_LMDEV
TEST_F(DataFileTest, LmdevWritesAndReadsTheFiles) {
    const std::string small = Png("small.png", 100, 50);
    const std::string large = Png("large.png", 200, 100);
    auto run = [](const std::string& args) {
        // The command goes through the shell without quotes, so the paths must not contain spaces.
        // Error output is discarded, which leaves the result lines alone in the returned text.
        const std::string command = std::string(QLM_LMDEV) + " " + args + " 2>/dev/null";
        std::string out;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return std::make_pair(-1, out);
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        const int raw = pclose(pipe);
        // A program ended by a signal has no exit code and gives -1, the same as a pipe that could
        // not be opened, so neither can pass for an expected result.
        return std::make_pair(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, out);
    };
    const std::string qvs = Path("driver.qvs");
    EXPECT_EQ(run("qvs export " + qvs + " " + small + " --vline 50 --lines-only").first, 0);
    // The same bytes as the document's own export of a line at 50, so program and document write
    // one format.
    EXPECT_EQ(Hex(ReadBytes(qvs)), "7d2d3c2a3e7e"
                                   "64000000" "32000000" "01000000" "32000000" "00000000"
                                   "32000000" "00000000" "fb000000");
    const auto imported = run("qvs import " + qvs + " " + large);
    EXPECT_EQ(imported.first, 0);
    // Only the part before the first "cell " is compared, which leaves out the cell details. The
    // cut at 50 of 100 pixels lands at 100 of 200.
    EXPECT_EQ(imported.second.substr(0, imported.second.find("cell ")),
              "work 200x100\n0,0,100,100 1 x 1\n100,0,200,100 1 x 1\n");
    const std::string qvj = Path("driver.qvj");
    EXPECT_EQ(run("qvj export " + qvj + " " + small + " --hline 25").first, 0);
    const auto rollover = run("qvj import " + qvj + " " + large);
    EXPECT_EQ(rollover.first, 0);
    EXPECT_EQ(rollover.second.substr(0, rollover.second.find("cell ")),
              "work 200x100\n0,0,200,50 1 x 1\n0,50,200,100 1 x 1\n");
    // A file of the other kind is a failed run with code 1, while an unknown option is a usage
    // error with code 2.
    EXPECT_EQ(run("qvs import " + qvj + " " + large).first, 1);
    EXPECT_EQ(run("qvs export " + qvs + " " + small + " --bogus").first, 2);
}

// The exported cells carry the option blocks the program gives them, not
// empty ones that import as quality 0 and no colours.
TEST_F(DataFileTest, LmdevExportsTheCellsOptionBlocks) {
    QImage photo(100, 50, QImage::Format_RGB32);
    photo.fill(QColor(20, 120, 200));
    const std::string jpeg = Path("photo.jpg");
    ASSERT_TRUE(photo.save(QString::fromStdString(jpeg), "JPG"));
    const std::string qvs = Path("cells.qvs");
    const std::string command =
        std::string(QLM_LMDEV) + " qvs export " + qvs + " " + jpeg + " --vline 50 >/dev/null 2>&1";
    // The shell returns the program's status, so 0 means that the export succeeded; all its output
    // is discarded.
    ASSERT_EQ(std::system(command.c_str()), 0);
    CQSlicerDoc doc;
    Open(doc, 100, 50);
    ASSERT_TRUE(doc.ImportSliceTable(qvs.c_str(), FALSE));
    ASSERT_EQ(doc.GetCellCount(), 2);
    for (int i = 0; i < 2; ++i) {
        // The test does not assume which format the program chose. It looks at the block that
        // belongs to the stored format, which must hold a usable quality or number of colours.
        const CCellOpti& opti = doc.GetCell(i)->Opti();
        if (opti.format == 0) EXPECT_GT(opti.jpegOptions.quality, 0) << i;
        else if (opti.format == 1) EXPECT_GT(opti.gifOptions.Colours(), 0) << i;
        else EXPECT_GT(opti.pngOptions.Colours(), 0) << i;
    }
}
#endif

TEST(RecordText, LongTextsAreCutOnACharacterBoundaryInsideTheField) {
    char field[8];
    // Filled with x first, to show that the bytes behind a short text are really cleared and do
    // not keep old content.
    std::memset(field, 'x', sizeof(field));
    qlm::SetRecordText(field, "abc");
    EXPECT_EQ(std::string(field, sizeof(field)), std::string("abc\0\0\0\0\0", 8));
    // The text needs 2 + 4 x 2 = 10 bytes. Seven are usable beside the terminator, and a third
    // character would end at 8, so the text stops after two characters at 6 bytes rather than in
    // the middle of one.
    qlm::SetRecordText(field, "ab汉字汉字"); // 2 + 2 bytes a character in GB18030
    EXPECT_EQ(std::string(field), qlm::Utf8ToGb18030("ab汉字"));
    EXPECT_EQ(field[7], '\0');
    EXPECT_EQ(qlm::RecordText(field), "ab汉字");
    std::memset(field, 'y', sizeof(field)); // no terminator: the whole field
    // Reading must stop at the end of the field when there is no terminator, and not run on into
    // the memory behind it.
    EXPECT_EQ(qlm::RecordText(field), "yyyyyyyy");
    // Eight characters fill the field and leave no room for the terminator, so they do not fit;
    // seven do.
    EXPECT_FALSE(qlm::FitsRecordText(sizeof(field), "12345678"));
    EXPECT_TRUE(qlm::FitsRecordText(sizeof(field), "1234567"));
}

TEST_F(DataFileTest, OlderRolloverFileSetsThreeEnablesAndClearsTheFourth) {
    const std::string over = Png("over.png", 10, 10);
    std::vector<BYTE> file(6);
    std::memcpy(file.data(), "*>~}-<", 6);
    // The same lines block as in a slice table: width, height, one vertical segment at 50 from 0
    // to 50, and no horizontal one. That is 28 bytes, the value of the trailer below.
    for (std::int32_t v : {100, 50, 1, 50, 0, 50, 0}) PutInt(file, v);
    PutInt(file, 2);                                  // selector: down, no scope
    for (std::int32_t v : {1, 0, 7}) PutInt(file, v); // three enables
    OldRolloverCellRecord records[2];
    qlm::SetRecordText(records[0].cell.url, "http://old/");
    // In this form a target stands inside the record of its event as a single cell number. The
    // import turns it into flags: 1 gives flag 0 clear, flag 1 set and chosen target 1.
    records[0].events[0].target = 1;
    qlm::SetRecordText(records[0].events[0].targetImagePath, over);
    records[1].events[0].target = 1;
    // The old records are 3157 bytes long. No list of targets follows them; the trailer comes
    // next.
    PutInt(file, 2 * 3157);
    PutRecord(file, records[0]);
    PutRecord(file, records[1]);
    PutInt(file, 28);
    WriteBytes(Path("old.qvj"), file);

    // All four are switched on beforehand, so the zeros expected for events 1 and 3 must be
    // written by the import. Event 3 has no value in the file and is cleared.
    for (int e = 0; e < kRolloverEventCount; ++e) qlm::SetRolloverEventEnabled(e, 1);
    CQSlicerDoc doc;
    Open(doc, 100, 50);
    ASSERT_TRUE(doc.ImportRolloverData(Path("old.qvj").c_str()));
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(qlm::RolloverEventEnabled(0), 1);
    EXPECT_EQ(qlm::RolloverEventEnabled(1), 0);
    // The stored 7 reads as 1: as in the newer form, any value other than 0 means on.
    EXPECT_EQ(qlm::RolloverEventEnabled(2), 1);
    EXPECT_EQ(qlm::RolloverEventEnabled(3), 0);
    EXPECT_EQ(qlm::CurrentRolloverEvent(), kRolloverDown);
    ASSERT_EQ(doc.GetCellCount(), 2);
    EXPECT_EQ(doc.GetCell(0)->Prop().GetLink().GetUrl(), "http://old/");
    const CRolloverState& entry = doc.GetCell(0)->Java().Entry(kRolloverOver);
    EXPECT_EQ(entry.m_chosenTarget, 1);
    EXPECT_EQ(entry.GetTargetFlag(0), 0);
    EXPECT_EQ(entry.GetTargetFlag(1), 1);
    ASSERT_NE(entry.GetTargetImage(1), nullptr);
    EXPECT_EQ(entry.GetTargetImage(1)->GetPath(), over);
}

} // namespace
