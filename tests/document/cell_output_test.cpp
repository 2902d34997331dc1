/*
 * Checks how a cell produces its output file and how batch runs name and place it. The fake owner
 * supplies a source image and, for pictures with a mask, a backdrop; a recording writer leaves a
 * file on disk; the cell then keeps that file in its holder and the backdrop in its second cache
 * for the next request. SaveBatchImage builds on this and copies the held file to the planned
 * path, which gets a prefix and suffix in automatic runs. The writer, launch mode and size total
 * are program-wide, so TearDown puts them back.
 */
#include "cell.h"

#include "batch_settings.h"
#include "cell_test_images.h"
#include "fake_cell_owner.h"
#include "files.h"
#include "launch_mode.h"
#include "preset_manager.h"
#include "q32comm.h"
#include "scripted_prompts.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int g_released = 0;

// Counts its releases: every source image the cell asks for must go.
class CountedImage : public CQAikImage {
public:
    // Also runs when the image is deleted through a CQAikImage pointer, because the base
    // destructor is virtual.
    ~CountedImage() override { ++g_released; }
};

// Returns a raw pointer that the caller takes over. Backdrops are made uncounted, so their release
// does not disturb the number of released source images.
CQAikImage* NewImage(bool counted, bool masked = false) {
    CQAikImage* image = counted ? new CountedImage : new CQAikImage;
    image->AllocFrames(1, 6, 4, 24);
    if (masked) // one transparent pixel
        image->GetFrame(0)->mask = static_cast<BYTE*>(std::calloc(6 * 4, 1));
    return image;
}

// A document of 3 columns whose cells have images of 6 x 4.
class ImageOwner : public FakeCellOwner {
public:
    // The fixture's cell is in row 1, column 2, which gives 1 * 3 + 2 = 5, the index expected in
    // the two lists.
    int GetCellIndex(int row, int column) const override { return row * 3 + column; }
    CQAikImage* GetCellSourceImage(int cell) const override {
        // Logged before the decision to give an image, so a refused request shows as well. The
        // method is const, hence the mutable list.
        sourceCells.push_back(cell);
        return giveSource ? NewImage(true, maskedSource) : nullptr;
    }
    CQAikImage* MakeCellImage(int cell) override {
        backdropCells.push_back(cell);
        return giveBackdrop ? NewImage(false) : nullptr;
    }
    CLMEArea* GetDocumentEmphasisArea() override { return &area; }

    bool giveSource = true;
    bool maskedSource = true; // only a picture with a mask needs its backdrop
    bool giveBackdrop = true;
    mutable std::vector<int> sourceCells;
    std::vector<int> backdropCells;
    CLMEArea area;
};

// The arguments of one write. The path and rectangle are copied, but area stays a pointer, so a
// test can tell that the owner's own object was passed.
struct WriterCall {
    RECT rect;
    const CLMEArea* area;
    int pictureWidth;
    bool hasBackdrop;
    std::string path;
};
std::vector<WriterCall> g_writes;
bool g_failWrite = false;

BOOL RecordingWriter(const CCellOpti&, const CLMEArea& area, const RECT& rect,
                     const CQAikImage& picture, const CQAikImage* background, const char* path,
                     int) {
    // Recorded before the failure branch, so a test can look up the paths of failed writes too.
    g_writes.push_back({rect, &area, picture.Width(), background != nullptr, path});
    if (g_failWrite) {
        qlm::test::WriteFileBytes(path, "half"); // a failed writer may leave a piece
        return FALSE;
    }
    return WriteTestPng(path, 6, 4);
}

class CellOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_released = 0;
        g_writes.clear();
        g_failWrite = false;
        qlm::SetOptimizedImageWriter(&RecordingWriter);
        // 6 x 4, the size of the images that the owner makes.
        const RECT rect{10, 20, 16, 24};
        cell.Init(1, 2, &rect, nullptr);
        cell.Opti().format = 2;
        // Six cells in rows of three make index 5 the last one.
        owner.cellCount = 6;
    }
    void TearDown() override {
        qlm::SetOptimizedImageWriter(nullptr);
        LaunchMode = kLaunchPlain;
        // Ends a collection that a test may have left running, whose total would otherwise carry
        // over into the next test.
        qlm::FinishOutputSizeCollection();
    }
    std::string Work(const std::string& name) const { return env.WorkDir() + "/" + name; }

    qlm::test::ScopedTestEnv env;
    qlm::test::ScriptedPrompts prompts;
    ImageOwner owner;
    CCell cell;
};

TEST_F(CellOutputTest, OutputFileIsWrittenOnceAndReused) {
    std::string first;
    int written = 0;
    ASSERT_TRUE(cell.GetOutputImageFile(&first, &written));
    EXPECT_EQ(written, 1);
    ASSERT_EQ(g_writes.size(), 1u);
    EXPECT_EQ(g_writes[0].path, first);
    EXPECT_EQ(GetFileExtension(first), "png");
    EXPECT_EQ(g_writes[0].rect.left, 10);
    EXPECT_EQ(g_writes[0].rect.bottom, 24);
    EXPECT_EQ(g_writes[0].area, &owner.area);
    EXPECT_EQ(g_writes[0].pictureWidth, 6);
    EXPECT_TRUE(g_writes[0].hasBackdrop);
    EXPECT_EQ(owner.sourceCells, std::vector<int>{5});
    EXPECT_EQ(owner.backdropCells, std::vector<int>{5});
    // The source image is released once the file is written, whereas the backdrop stays in the
    // second cache.
    EXPECT_EQ(g_released, 1);
    EXPECT_EQ(cell.Holder().GetPath(), first);
    EXPECT_FALSE(cell.SecondCache().IsEmpty());

    // The file still exists: delivered again without a write.
    std::string second;
    // Cleared so that the 1 below comes from the second call: it reports a delivered file, not a
    // run of the writer.
    written = 0;
    ASSERT_TRUE(cell.GetOutputImageFile(&second, &written));
    EXPECT_EQ(second, first);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(g_writes.size(), 1u);

    // Gone: written anew over the backdrop kept from the first time.
    std::remove(first.c_str());
    std::string third;
    // The holder still has a path, but its file is gone, so existence on disk is what decides. The
    // source image is asked for again, hence the second release; the backdrop is not.
    ASSERT_TRUE(cell.GetOutputImageFile(&third, &written));
    EXPECT_TRUE(FileExists(third));
    EXPECT_EQ(g_writes.size(), 2u);
    EXPECT_EQ(owner.backdropCells.size(), 1u);
    EXPECT_EQ(g_released, 2);
}

// A picture without a mask is written without a backdrop: none is made.
TEST_F(CellOutputTest, OpaquePicturesAreWrittenWithoutABackdrop) {
    owner.maskedSource = false;
    owner.giveBackdrop = false; // asking for one would fail the write
    std::string file;
    int written = 0;
    ASSERT_TRUE(cell.GetOutputImageFile(&file, &written));
    ASSERT_EQ(g_writes.size(), 1u);
    EXPECT_FALSE(g_writes[0].hasBackdrop);
    EXPECT_TRUE(owner.backdropCells.empty());
    EXPECT_TRUE(cell.SecondCache().IsEmpty());
    // The holder keeps the file as usual, so a picture without a backdrop can be reused in the
    // same way.
    EXPECT_EQ(cell.Holder().GetPath(), file);
}

TEST_F(CellOutputTest, OutputFileFailures) {
    // The three bools say which step works. The missing backdrop is the one failure that brings up
    // a box; a failing writer brings up none.
    struct Case {
        const char* what;
        bool source, backdrop, write;
        UINT recorded; // 0: a box instead
        int step;
    } cases[] = {
        {"no source image", false, true, true, 20089, 1},
        {"no backdrop", true, false, true, 0, 0},
        {"writer fails", true, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        owner.giveSource = c.source;
        owner.giveBackdrop = c.backdrop;
        g_failWrite = !c.write;
        g_writes.clear();
        prompts.boxes.clear();
        // The error record outlives a call, so it is cleared; otherwise a check could pass on what
        // an earlier case left behind.
        c32SetDLLErrInfo("", 0, 0, 0, 0, 0);
        // A backdrop kept from an earlier case would spare the cell the very request that has to
        // fail.
        cell.SecondCache().Reset();
        // Not empty beforehand, to show that a failure clears the path.
        std::string out = "old";
        int written = 0;
        EXPECT_FALSE(cell.GetOutputImageFile(&out, &written));
        EXPECT_EQ(written, 0);
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(cell.Holder().IsEmpty());
        if (c.recorded) {
            EXPECT_EQ(c32GetDLLErrInfo().id, c.recorded);
            EXPECT_EQ(c32GetDLLErrInfo().module, 40033);
            EXPECT_EQ(c32GetDLLErrInfo().step, c.step);
        }
        EXPECT_EQ(prompts.boxes.size(), c.backdrop ? 0u : 1u); // not enough memory
        // The failing writer leaves a piece at this path, and the cell has to delete it. Since a
        // file is reused when it exists, a leftover piece could be taken for a finished image.
        for (const WriterCall& w : g_writes)
            EXPECT_FALSE(FileExists(w.path)) << "a failed write leaves no file";
    }
    // The first case makes no source image, the other two make one each, and both must be released
    // although their calls fail.
    EXPECT_EQ(g_released, 2); // every source image made was released
}

TEST_F(CellOutputTest, PlainSaveCopiesToThePlannedPath) {
    std::string target = Work("page-2x3.png");
    int written = 0;
    ASSERT_TRUE(cell.SaveBatchImage(&target, &written));
    EXPECT_EQ(target, Work("page-2x3.png"));
    EXPECT_EQ(written, 1);
    EXPECT_EQ(qlm::test::ReadFileBytes(target), qlm::test::ReadFileBytes(cell.Holder().GetPath()));

    // Onto its own output file: nothing to copy.
    std::string own = cell.Holder().GetPath();
    ASSERT_TRUE(cell.SaveBatchImage(&own, &written));
    EXPECT_EQ(own, cell.Holder().GetPath());
    // Both saves deliver the file made for the first one, so the writer ran once.
    EXPECT_EQ(g_writes.size(), 1u);

    // Into a folder that is not there: recorded, the holder keeps its file.
    std::string lost = Work("missing/page.png");
    EXPECT_FALSE(cell.SaveBatchImage(&lost, &written));
    // The image itself was made, so this is a copy error with an id of its own, not the 20089 of a
    // missing source image.
    EXPECT_EQ(c32GetDLLErrInfo().id, 13000u);
    EXPECT_EQ(c32GetDLLErrInfo().module, 40033);
    EXPECT_EQ(c32GetDLLErrInfo().sub, 102);
    EXPECT_TRUE(FileExists(cell.Holder().GetPath()));
}

TEST_F(CellOutputTest, KindOneCellsPlaceTheirSourceFile) {
    ASSERT_TRUE(WriteTestPng(Work("ext.png"), 6, 4));
    auto source = std::make_unique<CCellImageSource>();
    source->SetTargetSize(6, 4);
    ASSERT_TRUE(source->LoadFile(Work("ext.png").c_str()));
    source->m_isFile = 1;
    // A picture from a file needs this too: the source refuses to prepare its output without a
    // backdrop.
    source->SetBackgroundPicture(std::unique_ptr<CQAikImage>(NewImage(false)));
    cell.SetExternalSource(std::move(source));
    // The kind decides where the picture comes from. With this one the cell uses its external
    // source, so the owner gets no request.
    cell.SetKind(kCellExternalImage);
    std::string target = Work("ext-2x3.png");
    int written = 0;
    ASSERT_TRUE(cell.SaveBatchImage(&target, &written));
    EXPECT_TRUE(FileExists(target));
    EXPECT_TRUE(owner.sourceCells.empty()); // not the document image

    // The kind promises an external source, but none was set. This is recorded under the same id
    // as a missing document image.
    CCell orphan;
    orphan.SetKind(kCellExternalImage);
    EXPECT_FALSE(orphan.SaveBatchImage(&target, &written));
    EXPECT_EQ(c32GetDLLErrInfo().id, 20089u);
}

TEST_F(CellOutputTest, AutomaticRunsRenameAndCountTheirFiles) {
    BatchStore.flag = kBatchPrefix | kBatchSuffix;
    BatchStore.prefix = "web-";
    BatchStore.suffix = "-small";
    LaunchMode = kLaunchAutoBatch;
    qlm::StartOutputSizeCollection();
    std::string target = Work("page-2x3.png");
    int written = 0;
    ASSERT_TRUE(cell.SaveBatchImage(&target, &written));
    // The path comes back changed through the pointer, so the caller learns where the file went:
    // prefix, name, suffix, then the extension.
    EXPECT_EQ(target, Work("web-page-2x3-small.png"));
    DWORD size = 0;
    ASSERT_TRUE(FileExists(target, &size));
    // The file goes straight to its new name and leaves nothing under the planned one.
    EXPECT_FALSE(FileExists(Work("page-2x3.png")));
    EXPECT_EQ(qlm::CollectedOutputSize(), size);
    std::string again = Work("page-2x3.png");
    // This save overwrites the same file, yet its size is added again: the total counts saves, not
    // different files.
    ASSERT_TRUE(cell.SaveBatchImage(&again, &written));
    // Returns the total, then clears it and stops collecting, so the result has to be taken from
    // this call.
    EXPECT_EQ(qlm::FinishOutputSizeCollection(), 2u * size);
    EXPECT_FALSE(qlm::IsCollectingOutputSize());
    EXPECT_EQ(qlm::CollectedOutputSize(), 0u);

    // Not collected while the flag is off, nor outside the automatic modes.
    ASSERT_TRUE(cell.SaveBatchImage(&again, &written));
    // Collecting is on here, but this mode is not an automatic one, so the name stays as planned
    // and the total stays 0.
    LaunchMode = kLaunchBatch;
    qlm::StartOutputSizeCollection();
    std::string plain = Work("page-2x3.png");
    ASSERT_TRUE(cell.SaveBatchImage(&plain, &written));
    EXPECT_EQ(plain, Work("page-2x3.png"));
    EXPECT_EQ(qlm::FinishOutputSizeCollection(), 0u);
}

class BatchNamingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(presets.Load());
        SetPresetManager(&presets);
        // Batch and URL runs have separate program-wide stores. Both are emptied, so a test does
        // not inherit prefixes or flags from an earlier one.
        BatchStore.flag = 0;
        UrlBatchStore.flag = 0;
        BatchStore.prefix = BatchStore.suffix = "";
        UrlBatchStore.prefix = UrlBatchStore.suffix = "";
    }
    void TearDown() override {
        SetPresetManager(nullptr);
        LaunchMode = kLaunchPlain;
    }

    qlm::test::ScopedTestEnv env;
    CPresetManager presets;
};

TEST_F(BatchNamingTest, PrefixSuffixAndPlaceholders) {
    CCellOpti matching; // the options of the first JPEG preset
    matching.format = 0;
    const int id = presets.GetTable(kJpegPresetTable).items[0]->Id();
    // With the options of a known preset, the name placeholder can be expected to give that
    // preset's name.
    ASSERT_GT(presets.GetJpegOptions(id, &matching.jpegOptions), 0);
    std::string presetName;
    ASSERT_TRUE(matching.GetPresetName(&presetName));
    CCellOpti unmatched;
    unmatched.format = 0;
    // No preset has this quality, so the name placeholder falls back to the summary.
    unmatched.jpegOptions.quality = 3;
    std::string summary;
    unmatched.GetSummary(&summary, FALSE);

    struct Case {
        const char* what;
        // The mode picks the store whose flags apply: an automatic batch run reads flag, an
        // automatic URL run urlFlag. Two rows set the other store's flag as well, to show that it
        // is ignored.
        int mode;
        DWORD flag, urlFlag;
        std::string prefix, suffix;
        const CCellOpti* settings;
        // In the row with ../up/ both slashes become underscores, giving .._up_, which keeps a
        // prefix from moving the file to another folder.
        std::string expected; // name in /s/
    } cases[] = {
        {"preset name", kLaunchAutoBatch, kBatchPrefix | kBatchSuffix, 0, "p_", "$[Name]",
         &matching, "p_page-1x2" + presetName + ".gif"},
        {"no preset matches", kLaunchAutoBatch, kBatchSuffix, 0, "", "$[Name]", &unmatched,
         "page-1x2" + summary + ".gif"},
        {"every setting, case-sensitive", kLaunchAutoBatch, kBatchSuffix, 0, "",
         "$[Setting]$[setting]$[Setting]", &unmatched,
         "page-1x2" + summary + "$[setting]" + summary + ".gif"},
        {"flags off", kLaunchAutoBatch, 0, kUrlBatchPrefix, "p_", "_s", &matching, "page-1x2.gif"},
        {"url run", kLaunchAutoUrlBatch, kBatchPrefix, kUrlBatchPrefix | kUrlBatchSuffix, "u_",
         "_v", &matching, "u_page-1x2_v.gif"},
        {"separators stay in the folder", kLaunchAutoBatch, kBatchPrefix, 0, "../up/", "",
         &matching, ".._up_page-1x2.gif"},
        {"not automatic", kLaunchBatch, kBatchPrefix, 0, "p_", "", &matching, "page-1x2.gif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LaunchMode = c.mode;
        BatchStore.flag = c.flag;
        UrlBatchStore.flag = c.urlFlag;
        // Both stores get the same texts, so the flags alone show which store was used.
        BatchStore.prefix = UrlBatchStore.prefix = c.prefix;
        BatchStore.suffix = UrlBatchStore.suffix = c.suffix;
        // Just the name part changes. The extension stays .gif even though both settings have
        // format 0, whose own extension is jpg.
        EXPECT_EQ(qlm::MakeBatchOutputPath("/s/page-1x2.gif", *c.settings), "/s/" + c.expected);
    }
}

TEST_F(BatchNamingTest, LongPathsAreCutBelow250Bytes) {
    LaunchMode = kLaunchAutoBatch;
    CCellOpti settings;
    const std::string folder = "/" + std::string(238, 'f') + "/"; // 240 with both slashes
    // Staying below 250 leaves 249 bytes: minus 240 for the folder and 4 for the extension, 5 of
    // the 20 letters remain.
    EXPECT_EQ(qlm::MakeBatchOutputPath(folder + std::string(20, 'n') + ".gif", settings),
              folder + "nnnnn.gif");
    // Just below the limit: kept.
    EXPECT_EQ(qlm::MakeBatchOutputPath(folder + "abcd.gif", settings), folder + "abcd.gif");
    // A folder past 245: no name left.
    const std::string deep = "/" + std::string(246, 'f') + "/";
    // The folder alone takes 248 bytes. The name shrinks to nothing, but folder and extension are
    // kept whole, so this result has 252 bytes.
    EXPECT_EQ(qlm::MakeBatchOutputPath(deep + "name.gif", settings), deep + ".gif");
    // Never inside a character: 图 is three bytes, 5 bytes keep one of them.
    std::string chinese;
    for (int i = 0; i < 10; ++i)
        chinese += "图";
    // A plain cut at byte 5 would split the second character and leave invalid UTF-8. Backing up
    // to byte 3 gives 240 + 3 + 4 = 247 bytes.
    EXPECT_EQ(qlm::MakeBatchOutputPath(folder + chinese + ".gif", settings), folder + "图.gif");
}

} // namespace
