/*
 * Checks how a CCell builds its file name, takes over state from a template cell and goes through
 * an archive. The fixture supplies a fake owner whose cell count and table key feed the default
 * names, so tests set those before asking for one. Init with a template moves the image sources
 * and the held file to the new cell and leaves copies of the sources behind. The archive tests
 * write a cell into a byte buffer and read it back whole, as properties only, or damaged.
 */
#include "cell.h"

#include "archive.h"
#include "cell_test_images.h"
#include "fake_cell_owner.h"
#include "files.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class CellTest : public ::testing::Test {
protected:
    // A kind-1 cell showing logo.final.png, written as PNG.
    std::unique_ptr<CCell> ExternalCell(int row, int column) {
        const std::string path = env.WorkDir() + "/logo.final.png";
        EXPECT_TRUE(WriteTestPng(path, 8, 6));
        auto cell = std::make_unique<CCell>();
        const RECT rect{0, 0, 8, 6};
        cell->Init(row, column, &rect, nullptr);
        cell->SetKind(kCellExternalImage);
        auto source = std::make_unique<CCellImageSource>();
        EXPECT_TRUE(source->LoadFile(path.c_str()));
        // Format 2 gives the .png extension; names of a kind-1 cell take it from here rather than
        // from the cell's own Opti().
        source->GetSettings()->format = 2;
        cell->SetExternalSource(std::move(source));
        return cell;
    }

    qlm::test::ScopedTestEnv env;
    FakeCellOwner owner;
};

// Row and column are counted from 0 but named from 1, so row 1, column 2 gives -2x3. The suffix
// appears only when the owner has more than one cell. A cell without an image has no base name and
// keeps just the extension.
TEST_F(CellTest, FileNames) {
    struct Case {
        const char* name;
        int cells, kind, row, column, format;
        BOOL withExtension;
        const char* expected;
    } cases[] = {
        {"one cell", 1, kCellDocumentImage, 0, 0, 1, TRUE, "page.gif"},
        {"one cell, no extension", 1, kCellDocumentImage, 0, 0, 1, FALSE, "page"},
        {"first of several", 2, kCellDocumentImage, 0, 0, 0, TRUE, "page-1x1.jpg"},
        {"second of several", 2, kCellDocumentImage, 0, 1, 2, TRUE, "page-1x2.png"},
        {"second row, third column", 9, kCellDocumentImage, 1, 2, 1, TRUE, "page-2x3.gif"},
        {"no image", 2, kCellNoImage, 0, 1, 1, TRUE, ".gif"},
        {"no image, no extension", 2, kCellNoImage, 0, 1, 1, FALSE, ""},
        {"unknown format", 1, kCellDocumentImage, 0, 0, 5, TRUE, "page."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.cellCount = c.cells;
        CCell cell;
        const RECT rect{0, 0, 10, 10};
        cell.Init(c.row, c.column, &rect, nullptr);
        cell.SetKind(c.kind);
        cell.Opti().format = c.format;
        std::string name;
        cell.GetFileName(&name, c.withExtension);
        EXPECT_EQ(name, c.expected);
    }

    // A kind-1 cell takes its base and its extension from the external image.
    owner.cellCount = 2;
    std::unique_ptr<CCell> external = ExternalCell(0, 1);
    // Format 0 would give .jpg if the cell's own setting were used, so the expected .png can only
    // come from the source.
    external->Opti().format = 0;
    std::string name;
    external->GetFileName(&name, TRUE);
    EXPECT_EQ(name, "logo.final-1x2.png");
}

TEST_F(CellTest, NamesThatLeaveThePageFolderAreRefused) {
    CCell cell;
    for (const char* bad : {"../page", "a/b", "a\\b", "..", "x..y"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(cell.SetName(bad));
    }
    EXPECT_TRUE(cell.SetName("page-1x1"));

    // A default name made from such a title is mended, never left empty,
    // and stays within a file name's 255 bytes with its extension.
    const std::string longKey(300, 'a');
    // The second dot of a pair turns into an underscore, so x... becomes x._. with the third dot
    // kept, as it no longer follows a dot. Each backslash becomes an underscore too. The
    // 300-letter key is cut to 247, since 247 + 4 for -1x1 + 4 for an extension such as .png is
    // 255.
    const struct {
        std::string key;
        int cells;
        std::string expected;
    } derived[] = {
        {"..", 1, "._"},
        {"x..y", 4, "x._y-1x1"},
        {"x...", 1, "x._."},
        {"a\\b", 2, "a_b-1x1"},
        {"a\\..\\b", 1, "a_.__b"},
        {longKey, 4, std::string(247, 'a') + "-1x1"},
    };
    for (const auto& d : derived) {
        SCOPED_TRACE(d.key);
        owner.tableKey = d.key;
        owner.cellCount = d.cells;
        CCell fresh;
        std::string name;
        fresh.GetFileName(&name, FALSE);
        EXPECT_EQ(name, d.expected);
        // SetName must accept each default name, so the mending here and the refusals above have
        // to follow the same rules.
        EXPECT_TRUE(cell.SetName(name));
    }
}

TEST_F(CellTest, TitlesAndSizeText) {
    CCell cell;
    const RECT rect{0, 0, 4, 4};
    cell.Init(2, 0, &rect, nullptr);
    std::string text;
    cell.GetSizeText(&text);
    EXPECT_EQ(text, "3x1");
    cell.GetFileTitle(&text, "page", TRUE);
    EXPECT_EQ(text, "page3x1.");
    cell.GetFileTitle(&text, "page", FALSE);
    EXPECT_EQ(text, "page.");
    // Replaces the fixture's owner until the end of the test; without an owner the title comes
    // back empty even though a base is passed.
    ScopedActiveCellOwner none(nullptr);
    cell.GetFileTitle(&text, "page", TRUE);
    EXPECT_EQ(text, "");
}

TEST_F(CellTest, InitWithAKindOneTemplateMovesSourcesAndFile) {
    owner.cellCount = 2;
    std::unique_ptr<CCell> from = ExternalCell(0, 1);
    from->SetBackgroundSource(std::make_unique<CCellImageSource>());
    from->GetBackgroundSource()->SetColor(0x123456);
    from->Prop().GetLink().SetStrings("a.htm", "_top", "");
    from->Opti().format = 1;
    const std::string file = MakeTempFileName("png");
    ASSERT_TRUE(WriteTestPng(file, 2, 2));
    from->Holder().Load(file.c_str(), 1);
    // Kept as raw pointers so the checks can tell a moved object from an equal copy. They stay
    // valid because Init hands the objects themselves to the new cell.
    CCellImageSource* external = from->GetExternalSource();
    CCellImageSource* background = from->GetBackgroundSource();

    CCell cell;
    const RECT rect{8, 0, 16, 6};
    cell.Init(0, 1, &rect, from.get());
    EXPECT_EQ(cell.GetKind(), kCellExternalImage);
    EXPECT_EQ(cell.GetExternalSource(), external);
    EXPECT_EQ(cell.GetBackgroundSource(), background);
    ASSERT_NE(from->GetExternalSource(), nullptr);
    EXPECT_NE(from->GetExternalSource(), external);
    EXPECT_EQ(from->GetExternalSource()->GetPath(), external->GetPath());
    ASSERT_NE(from->GetBackgroundSource(), nullptr);
    EXPECT_EQ(from->GetBackgroundSource()->GetColor(), 0x123456u);
    EXPECT_EQ(cell.Holder().GetPath(), file);
    // The file passes to the new holder and leaves the old one, so destroying the template below
    // must not remove it from disk.
    EXPECT_TRUE(from->Holder().IsEmpty());
    EXPECT_EQ(cell.Prop().GetLink().GetUrl(), "a.htm");
    EXPECT_EQ(cell.Opti().format, 1);
    std::string name;
    cell.GetFileName(&name, TRUE);
    EXPECT_EQ(name, "logo.final-1x2.png");

    from.reset(); // the template's copies go; the new cell's objects stay
    EXPECT_TRUE(FileExists(file));
    EXPECT_EQ(cell.GetExternalSource()->GetPath().empty(), false);
}

TEST_F(CellTest, SnapshotRoundTripAndPropertiesOnly) {
    owner.cellCount = 2;
    CCell cell;
    const RECT rect{0, 0, 4, 4};
    cell.Init(0, 0, &rect, nullptr);
    cell.SetKind(kCellNoImage);
    cell.Prop().GetLink().SetStrings("x.htm", "", "n");
    cell.Prop().m_alt = "替代";
    cell.Opti().format = 2;
    ASSERT_TRUE(cell.Java().Entry(1).ResetTargets(2, 0));
    ASSERT_TRUE(cell.Java().Entry(1).SetSoundPath("/s.wav"));
    cell.SetBackgroundSource(std::make_unique<CCellImageSource>());
    // The loaded cell reports its background source as this id, and gives 0 where the saved cell
    // had no source, as for the external one here.
    const DWORD backgroundId = cell.GetBackgroundSource()->GetId();

    std::vector<BYTE> bytes;
    {
        CArchive ar(&bytes);
        ar.WriteObject(&cell);
    }
    CArchive ar(bytes.data(), bytes.size());
    std::unique_ptr<CCell> loaded = ar.ReadOwnedObject<CCell>();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetKind(), kCellNoImage);
    EXPECT_EQ(loaded->GetLoadedBackgroundRef(), backgroundId);
    EXPECT_EQ(loaded->GetLoadedExternalRef(), 0u);
    EXPECT_EQ(loaded->Prop().GetLink().GetName(), "n");
    EXPECT_EQ(loaded->Prop().m_alt, "替代");
    EXPECT_EQ(loaded->Opti().format, 2);
    EXPECT_EQ(loaded->Java().Entry(1).GetSoundPath(), "/s.wav");
    EXPECT_EQ(loaded->Java().Entry(1).GetTargetFlag(0), 1);

    // Properties only: link and settings, nothing else.
    CCell target;
    // The stream holds a complete cell; the flag on the reader decides what is taken. The kind
    // stays at its default although kCellNoImage was written, and the sound path set here
    // survives.
    target.SetPropertiesOnly(1);
    target.Java().Entry(1).SetSoundPath("/mine.wav");
    std::vector<BYTE> plain;
    {
        CArchive out(&plain);
        cell.Serialize(out);
    }
    CArchive in(plain.data(), plain.size());
    target.Serialize(in);
    EXPECT_EQ(target.GetKind(), kCellDocumentImage);
    EXPECT_EQ(target.Prop().m_alt, "替代");
    EXPECT_EQ(target.Opti().format, 2);
    EXPECT_EQ(target.Java().Entry(1).GetSoundPath(), "/mine.wav");
}

TEST_F(CellTest, SnapshotsWithBadKindsOrMissingMembersAreRefused) {
    CCell cell;
    std::vector<BYTE> plain;
    {
        CArchive out(&plain);
        cell.Serialize(out);
    }
    std::vector<BYTE> badKind = plain;
    // The kind sits at the start of the stream, so changing the first byte is enough to have the
    // cell refused.
    badKind[0] = 3;
    std::vector<BYTE> noMembers(plain.begin(), plain.begin() + 12);
    noMembers.push_back(0); // a null link object
    noMembers.push_back(0);
    for (const auto* bytes : {&badKind, &noMembers}) {
        CCell victim;
        // Values that differ from the defaults, so a read that stored anything before failing
        // would show. A refused stream must leave the cell as it was.
        victim.SetKind(kCellNoImage);
        victim.Prop().m_alt = "kept";
        CArchive in(bytes->data(), bytes->size());
        EXPECT_THROW(victim.Serialize(in), CArchiveException);
        EXPECT_EQ(victim.GetKind(), kCellNoImage);
        EXPECT_EQ(victim.Prop().m_alt, "kept");
    }
}

} // namespace
