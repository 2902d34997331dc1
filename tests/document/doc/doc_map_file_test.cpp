// The image-map data file of the document: export, import clipped to a
// smaller image, the import's undo item, and files that must change nothing.
#include "doc_command_host.h"
#include "image_map_stream.h"
#include "shape_rect.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using qlm::test::AddArea;
using qlm::test::AreaRect;
using qlm::test::DocCommandTest;

// Adds two text helpers and a ready map file to the command fixture, so that the tests can compare
// the messages shown and start from an export made on a larger image than the one they import
// into.
class DocMapFile : public DocCommandTest {
protected:
    // Every text and detail shown since the last call.
    std::string Shown() {
        // Emptying the boxes makes each call report only what came after the previous one. A
        // caller that searches the result several times must therefore keep it in a variable, as
        // the loop over the bad files does.
        std::string all;
        for (const auto& box : prompts.boxes) all += box.text + "|" + box.detail + "|";
        prompts.boxes.clear();
        return all;
    }
    // Fills the first "%s" of the resource string with arg. A text without the placeholder comes
    // back unchanged, and with the default arg the placeholder is simply removed.
    std::string Text(UINT id, const std::string& arg = {}) {
        std::string text = qlm::LoadOwnString(id);
        const auto at = text.find("%s");
        if (at != std::string::npos) text.replace(at, 2, arg);
        return text;
    }
    // A 200 x 100 document with an area inside 100 x 60, one across its
    // edge and one beyond it, exported to map.qvm.
    std::string ExportThreeAreas() {
        CQSlicerDoc doc;
        Open(doc, 200, 100);
        AddArea(doc, {10, 10, 50, 40}, "http://a.example/");
        // Measured against 100 x 60, this area crosses the right edge (80 to 150) and the bottom
        // edge (20 to 90), while the next one starts at 150,70 and so lies wholly beyond both.
        AddArea(doc, {80, 20, 150, 90}, "http://b.example/");
        AddArea(doc, {150, 70, 190, 95}, "http://c.example/");
        const std::string path = env.WorkDir() + "/map.qvm";
        // EXPECT is needed here because a gtest ASSERT returns without a value and does not
        // compile in a function that returns a string.
        EXPECT_TRUE(doc.ExportImageMap(path.c_str()));
        return path;
    }
};

TEST_F(DocMapFile, ExportedMapImportsIntoASmallerImageClippedNotShifted) {
    const std::string path = ExportThreeAreas();
    const std::string bytes = qlm::test::ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 4u);
    // The length is passed because the mark contains zero bytes: built from the bare literal, the
    // string would end after two bytes. The size check before keeps substr from comparing a
    // shorter piece.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x68\x24\0\0", 4));

    CQSlicerDoc doc;
    Open(doc, 100, 60);
    AddArea(doc, {1, 1, 5, 5}, "old");
    // The import has to leave this mode for the image map by itself. Clearing the calls afterwards
    // means that those checked below can only come from the import.
    doc.SetWorkModeValue(kWorkModeOptimizer);
    host.calls.clear();
    ASSERT_TRUE(doc.ImportImageMapWithUndo(path.c_str())) << Shown();
    EXPECT_TRUE(host.Called("SetWorkMode 2"));
    EXPECT_TRUE(host.Called("UpdatePropertyBar"));
    EXPECT_TRUE(doc.IsModified());
    // Three areas were exported; the one at 150,70 has no part inside 100 x 60 and is dropped. The
    // other two keep their order, and the area named "old" is replaced, not added to.
    ASSERT_EQ(doc.ImageMap().GetCount(), 2);
    EXPECT_EQ(AreaRect(doc, 0), (RECT{10, 10, 50, 40}));
    // Across the edge: kept whole and in place.
    EXPECT_EQ(AreaRect(doc, 1), (RECT{80, 20, 150, 90}));
    EXPECT_EQ(doc.ImageMap().GetArea(1)->GetLink().GetUrl(), "http://b.example/");
    EXPECT_EQ(UndoName(doc), UndoActionName(kUndoImportMap));

    // The undo item gives the former map back.
    doc.OnEditUndo();
    ASSERT_EQ(doc.ImageMap().GetCount(), 1);
    EXPECT_EQ(doc.ImageMap().GetArea(0)->GetLink().GetUrl(), "old");
}

TEST_F(DocMapFile, ExportWithoutAreasSaysSoAndWritesNothing) {
    CQSlicerDoc doc;
    Open(doc, 50, 50);
    const std::string path = env.WorkDir() + "/none.qvm";
    EXPECT_FALSE(doc.ExportImageMap(path.c_str()));
    EXPECT_NE(Shown().find(Text(20035)), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(doc.ImageMapToBlock().empty());

    // A folder that does not exist: reported, nothing left behind.
    AddArea(doc, {1, 1, 9, 9}, "u");
    // The document has an area now, so the missing folder is the only reason left for the export
    // to fail.
    EXPECT_FALSE(doc.ExportImageMap((env.WorkDir() + "/missing/x.qvm").c_str()));
    EXPECT_FALSE(Shown().empty());
}

TEST_F(DocMapFile, BadFilesChangeNothingAndDiscardTheUndoItem) {
    const std::string good = qlm::test::ReadFileBytes(ExportThreeAreas());
    // A map made on the larger image with its one area beyond 100 x 60.
    std::string outside;
    {
        CQSlicerDoc big;
        Open(big, 200, 100);
        // Valid on the 200 x 100 image, but 120,70 is past both edges of a 100 x 60 one, so the
        // import finds a readable map with nothing to keep. The block from ImageMapToBlock serves
        // as the content of the file.
        AddArea(big, {120, 70, 190, 95}, "far");
        const std::vector<BYTE> block = big.ImageMapToBlock();
        outside.assign(block.begin(), block.end());
    }
    std::string wrongMark = good;
    // Only the first byte differs from the good file (0x68 becomes 0x69), so the refusal can only
    // be due to the mark.
    wrongMark[0] = 0x69;
    struct Case {
        const char* name;
        std::string bytes; // written unless missing
        bool missing;
        // Texts that must all appear in what was shown. An empty list still requires some message,
        // whatever its wording.
        std::vector<std::string> expected;
    };
    const std::string dir = env.WorkDir() + "/";
    // The cut files stop at different depths: half way through the data, right after the four-byte
    // mark, inside the mark, and before the first byte.
    const std::vector<Case> cases = {
        {"wrong-mark.qvm", wrongMark, false,
         {Text(20034, dir + "wrong-mark.qvm"), Text(20037)}},
        {"truncated.qvm", good.substr(0, good.size() / 2), false, {}},
        {"mark-only.qvm", good.substr(0, 4), false, {}},
        {"short.qvm", good.substr(0, 3), false, {}},
        {"empty.qvm", "", false, {}},
        {"outside.qvm", outside, false, {Text(20034, dir + "outside.qvm"), Text(20105)}},
        {"missing.qvm", "", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + c.name;
        if (!c.missing) {
            ASSERT_TRUE(qlm::test::WriteFileBytes(path, c.bytes));
        }
        CQSlicerDoc doc;
        Open(doc, 100, 60);
        AddArea(doc, {1, 1, 5, 5}, "old");
        // Cleared after the area is added, so that a set flag at the end could only come from the
        // failed import.
        doc.SetModifiedFlag(FALSE);
        prompts.boxes.clear();
        // Counted right before the import: an item recorded for it must be gone again once it has
        // failed.
        const int undoBefore = doc.UndoManager().GetUndoCount();
        EXPECT_FALSE(doc.ImportImageMapWithUndo(path.c_str()));
        const std::string shown = Shown();
        EXPECT_FALSE(shown.empty());
        for (const std::string& text : c.expected)
            EXPECT_NE(shown.find(text), std::string::npos) << shown;
        ASSERT_EQ(doc.ImageMap().GetCount(), 1);
        EXPECT_EQ(doc.ImageMap().GetArea(0)->GetLink().GetUrl(), "old");
        EXPECT_FALSE(doc.IsModified());
        EXPECT_EQ(doc.UndoManager().GetUndoCount(), undoBefore);
    }
}

TEST_F(DocMapFile, BlocksRoundTripThroughTheDocument) {
    CQSlicerDoc from;
    Open(from, 120, 80);
    AddArea(from, {5, 5, 40, 30}, "http://x.example/");
    const std::vector<BYTE> block = from.ImageMapToBlock();
    ASSERT_FALSE(block.empty());
    CQSlicerDoc to;
    Open(to, 120, 80);
    ASSERT_TRUE(to.ImageMapFromBlock(block.data(), int(block.size())));
    ASSERT_EQ(to.ImageMap().GetCount(), 1);
    EXPECT_EQ(to.ImageMap().GetArea(0)->GetLink().GetUrl(), "http://x.example/");
    // Writing the map that was read gives the same bytes, so nothing is lost or reordered on the
    // way.
    EXPECT_EQ(to.ImageMapToBlock(), block);
    // Nothing to read: refused, the map kept.
    EXPECT_FALSE(to.ImageMapFromBlock(nullptr, 0));
    // Three bytes cannot even hold the four-byte mark.
    EXPECT_FALSE(to.ImageMapFromBlock(block.data(), 3));
    EXPECT_EQ(to.ImageMap().GetCount(), 1);
}

#ifdef QLM_LMDEV
using qlm::test::RunLmdev;

TEST_F(DocMapFile, LmdevExportsAndImportsThroughTheDocument) {
    const std::string big = Png("big.png", 200, 100);
    const std::string small = Png("small.png", 100, 60);
    const std::string qvm = env.WorkDir() + "/driver.qvm";
    int status = -1;
    // The second area has no URL and lies beyond 100 x 60. It counts in the export, "2 areas", but
    // the import into the small image leaves only the first.
    EXPECT_EQ(RunLmdev("qvm export " + qvm + " " + big +
                           " --rect 10,10,50,40 --url http://a/ --rect 150,70,190,95",
                       &status),
              "wrote " + qvm + ": 2 areas\n");
    EXPECT_EQ(status, 0);
    const std::string out = RunLmdev("qvm import " + qvm + " " + small, &status);
    EXPECT_EQ(status, 0);
    // Compares the output up to the undo line; that line is checked separately for the name of the
    // action.
    EXPECT_EQ(out.substr(0, out.find("undo ")),
              "image 100x60\nareas: 1, current: 0\n"
              "0: Rect 10,10,50,40 url=\"http://a/\" target=\"\" name=\"\" alt=\"\"\n");
    EXPECT_NE(out.find(UndoActionName(kUndoImportMap)), std::string::npos) << out;
    // Exporting without any rectangle ends with status 1, and an import that names no image with
    // status 2.
    RunLmdev("qvm export " + env.WorkDir() + "/none.qvm " + big, &status);
    EXPECT_EQ(status, 1);
    RunLmdev("qvm import " + qvm, &status);
    EXPECT_EQ(status, 2);
}
#endif

} // namespace
