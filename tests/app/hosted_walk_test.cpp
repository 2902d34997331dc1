// The hosted walk: a program started with a hand-over opens the listed files
// one by one, asking before each but the first, and ends after the last.
#include "app_test_support.h"
#include "batch_pass.h"
#include "batch_settings.h"
#include "cell_image_source.h"
#include "command_ids.h"
#include "files.h"
#include "codepage.h"
#include "handover_image.h"
#include "hosted_dialogs.h"
#include "launch_mode.h"
#include "main_frame.h"
#include "q32base.h"
#include "registry.h"
#include "scripted_prompts.h"
#include "slicer_doc.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QImage>

#include <deque>
#include <tuple>
#include <filesystem>

namespace {

using qlm::test::TestSlicerApp;

// The record's key name and the command line both use these digits, and the started program finds
// the list only because the two agree.
constexpr const char* kIpc = "123456";

// The optimised-image writer of the engine, which the program installs.
std::vector<std::string> g_written;
// Notes the path before saving, so a failed save is counted too. The file is a white PNG of the
// picture's size whatever extension the path has; cell options, area and rectangle are ignored.
BOOL RecordingWriter(const CCellOpti&, const CLMEArea&, const RECT&, const CQAikImage& picture,
                     const CQAikImage*, const char* path, int) {
    g_written.push_back(path);
    QImage image(picture.Width(), picture.Height(), QImage::Format_RGB32);
    image.fill(Qt::white);
    return image.save(QString::fromUtf8(path), "PNG") ? TRUE : FALSE;
}

// Installs itself for its lifetime. The destructor sets null and does not bring back an earlier
// instance, so a second one made inside a test replaces the fixture's for good.
class ScriptedHostedDialogs final : public qlm::IHostedDialogs {
public:
    ScriptedHostedDialogs() { qlm::SetHostedDialogs(this); }
    ~ScriptedHostedDialogs() override { qlm::SetHostedDialogs(nullptr); }
    int RunContinueBatch(HWND, const std::string& name, BOOL* switchToAutomatic) override {
        asked.push_back(name);
        *switchToAutomatic = switchAnswer;
        // An unplanned question gets "no to all", which ends the walk instead of prolonging it.
        // The name is already in asked by then, so the test still sees the extra question.
        if (answers.empty()) return kContinueNoToAll;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Starts no batch: it counts the request and reports the result the test has chosen.
    BOOL StartAutoBatch(CMainFrame&) override {
        ++autoStarts;
        return autoStartWorks;
    }

    // Used from the front, one for each question.
    std::deque<int> answers;
    BOOL switchAnswer = FALSE;
    BOOL autoStartWorks = FALSE;
    int autoStarts = 0;
    // Names in the order of the questions, including those of files that were then refused.
    std::vector<std::string> asked;
};

// Holds three images, scripted answers and an app that is not yet started. A test writes the
// hand-over and sets app.args before InitInstance, then calls Settle, because the files are opened
// by posted commands. Each further step is a command or a close followed by Settle, with the
// result read from OpenImage, dialogs.asked and the main window.
class HostedWalk : public ::testing::Test {
protected:
    void SetUp() override {
        qlm::test::App();
        qlm::SetDisplayDepthOverride(24);
        // The list is a global and would otherwise still hold the paths of the test before.
        g_written.clear();
        qlm::SetOptimizedImageWriter(&RecordingWriter);
        // QImage::save does not create folders, so the work folder has to exist first.
        std::filesystem::create_directories(env.WorkDir());
        for (int i = 0; i < 3; ++i) {
            images.push_back(env.WorkDir() + "/image" + std::to_string(i) + ".png");
            // The sizes are 8x6, 9x6 and 10x6 and the red parts 0, 40 and 80, so no two images are
            // alike.
            QImage image(8 + i, 6, QImage::Format_RGB32);
            image.fill(QColor(40 * i, 100, 200));
            ASSERT_TRUE(image.save(QString::fromStdString(images.back()), "PNG"));
        }
    }
    void TearDown() override {
        // LaunchMode is a global that outlives the app object. It goes back to plain before the
        // frame is destroyed, and the next test starts from there.
        LaunchMode = kLaunchPlain;
        // A walk that reached its end has already closed its window, so there may be no frame
        // here.
        if (CMainFrame* frame = app.GetMainFrame()) frame->DestroyWindow();
        app.ExitInstance();
        qlm::SetDisplayDepthOverride(0);
        qlm::SetOptimizedImageWriter(nullptr);
        // Runs what the shutdown left in the queue while the fixture's members still exist.
        qlm::test::ProcessEvents();
    }
    // Runs the posted commands until none is left.
    static void Settle() {
        // One pass can run a command that posts the next, so a single pass is not enough. The
        // fixed count keeps a command that posts itself again from hanging the test.
        for (int i = 0; i < 8; ++i) qlm::test::ProcessEvents();
    }
    void WriteFileListRecord() {
        qlm::SetProductKey(qlm::kProductKey);
        HKEY key = CreateProductKey(qlm::HandoverKeyName(kIpc).c_str(), TRUE);
        ASSERT_NE(key, nullptr);
        std::string list;
        // A bar follows every path, the last one included: "a|b|c|".
        for (const std::string& image : images) list += image + "|";
        // The size counts the terminating zero, which belongs to a REG_SZ value.
        ASSERT_EQ(RegSetValueEx(key, "FileList", REG_SZ, reinterpret_cast<const BYTE*>(list.c_str()),
                                DWORD(list.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Gives an empty string when the frame, the document or the image is absent, so a comparison
    // with a path fails without touching a null pointer.
    std::string OpenImage() {
        CMainFrame* frame = app.GetMainFrame();
        CQSlicerDoc* doc = frame ? frame->GetSlicerDoc() : nullptr;
        return doc && doc->HasImage() ? doc->GetSourcePath() : std::string();
    }

    // Members are destroyed in reverse order, so the app goes before the dialogs, the prompts and
    // the environment it works with. Keep it declared after them.
    qlm::test::ScopedTestEnv env;
    qlm::test::ScriptedPrompts prompts;
    ScriptedHostedDialogs dialogs;
    TestSlicerApp app;
    std::vector<std::string> images;
};

TEST_F(HostedWalk, ImageBrowserOpensTheFirstWithoutAsking) {
    WriteFileListRecord();
    app.args = {"/fs", kIpc};
    ASSERT_TRUE(app.InitInstance());
    Settle();
    EXPECT_EQ(LaunchMode, kLaunchImageBrowser);
    EXPECT_EQ(OpenImage(), images[0]);
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_TRUE(app.GetMainFrame()->isVisible());
    // Starting uses up the hand-over: the key is gone once the list has been read.
    EXPECT_EQ(OpenProductKey(qlm::HandoverKeyName(kIpc).c_str(), TRUE), nullptr);
}

// The shell's list asks about its first file too; closing the frame goes on
// with the next file, and "no to all" ends the program.
TEST_F(HostedWalk, ContextMenuAsksFirstAndCloseGoesOn) {
    WriteFileListRecord();
    // One answer for each of the three files. The first two open images 0 and 1, and the third
    // refuses image 2.
    dialogs.answers = {kContinueYes, kContinueYes, kContinueNoToAll};
    app.args = {"-CM", kIpc};
    ASSERT_TRUE(app.InitInstance());
    Settle();
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0], images[0]);
    EXPECT_EQ(OpenImage(), images[0]);

    app.GetMainFrame()->close();
    Settle();
    // The close was taken as a step to the next file, so the program still has its main window.
    ASSERT_NE(app.GetMainWnd(), nullptr);
    EXPECT_EQ(OpenImage(), images[1]);

    app.GetMainFrame()->close();
    Settle();
    EXPECT_EQ(dialogs.asked.size(), 3u);
    EXPECT_EQ(app.GetMainWnd(), nullptr);
}

// "Yes to all" stops the questions; with the switch box the run turns
// automatic at the file asked about.
TEST_F(HostedWalk, YesToAll) {
    // Each pass runs its own app and dialogs; the fixture's app is never started. Image 0 opens
    // unasked, and leaving it brings the question about image 1, which gets "yes to all".
    for (const BOOL switchBox : {FALSE, TRUE}) {
        SCOPED_TRACE(switchBox);
        TestSlicerApp run;
        ScriptedHostedDialogs scripted;
        scripted.answers = {kContinueYesToAll};
        scripted.switchAnswer = switchBox;
        scripted.autoStartWorks = TRUE;
        // Written anew in each pass, because the start of the pass before has consumed the record.
        WriteFileListRecord();
        run.args = {"/fs", kIpc};
        ASSERT_TRUE(run.InitInstance());
        Settle();
        run.GetMainFrame()->SendCommand(kCmdExitWithoutSaving);
        Settle();
        if (switchBox) {
            EXPECT_EQ(LaunchMode, kLaunchAutoBatch);
            // The cursor counts from zero, so 1 is the file asked about. It has not been opened
            // here: the automatic run is to begin with it, and the frame stays hidden and empty.
            EXPECT_EQ(run.m_listCursor, 1);
            EXPECT_EQ(scripted.autoStarts, 1);
            EXPECT_FALSE(run.GetMainFrame()->GetSlicerDoc()->HasImage());
            EXPECT_FALSE(run.GetMainFrame()->isVisible());
        } else {
            // The first exit opened image 1 after the question; this one has to reach image 2
            // without another.
            run.GetMainFrame()->SendCommand(kCmdExitWithoutSaving);
            Settle();
            EXPECT_EQ(scripted.asked.size(), 1u); // the third is not asked
            EXPECT_EQ(run.GetMainFrame()->GetSlicerDoc()->GetSourcePath(), images[2]);
        }
        // TearDown looks after the fixture's app only, so this run is shut down here, in the same
        // order.
        LaunchMode = kLaunchPlain;
        run.GetMainFrame()->DestroyWindow();
        run.ExitInstance();
    }
}

// The web-page editor's pass asks for an image; cancelling ends the program.
TEST_F(HostedWalk, WebEditorAsksForAnImage) {
    // Starts without arguments and then sets the mode and posts the command by hand, in place of a
    // hand-over from the editor.
    ASSERT_TRUE(app.InitInstance());
    LaunchMode = kLaunchWebEditor;
    prompts.fileAnswers = {images[1]};
    app.GetMainFrame()->PostCommand(kCmdWebEditorHandover);
    Settle();
    EXPECT_EQ(OpenImage(), images[1]);
    EXPECT_TRUE(app.GetMainFrame()->isVisible());

    // Cancelling the image prompt closes the frame; the opened image is not
    // saved.
    prompts.boxAnswers = {IDNO};
    // The only file answer went to the first command, so this request counts as cancelled. IDNO
    // answers the question about saving the open image.
    app.GetMainFrame()->PostCommand(kCmdWebEditorHandover);
    Settle();
    EXPECT_EQ(app.GetMainWnd(), nullptr);
}

// Save and exit writes the page and goes on; after the third file the
// program ends. Closing the frame also goes on while the list lasts.
TEST_F(HostedWalk, SaveAndExitWalksTheListAndEnds) {
    WriteFileListRecord();
    // Two answers are enough for three files, as the first opens without a question.
    dialogs.answers = {kContinueYes, kContinueYes};
    app.args = {"/fs", kIpc};
    ASSERT_TRUE(app.InitInstance());
    Settle();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(app.GetMainFrame(), nullptr);
        EXPECT_EQ(OpenImage(), images[std::size_t(i)]);
        const std::string page = env.WorkDir() + "/page" + std::to_string(i) + ".htm";
        prompts.fileAnswers = {page};
        // SendCommand has done the saving when it returns. The checks that follow come before
        // Settle, which lets the walk move on to the next file.
        app.GetMainFrame()->SendCommand(kCmdSaveAndExit);
        EXPECT_EQ(prompts.fileRequests.size(), std::size_t(i + 1));
        // The optimiser pane of the Optimizer mode wrote the cell's file when
        // the image opened; saving takes that file, so the recording writer
        // runs at most once a file.
        EXPECT_LE(g_written.size(), std::size_t(i + 1));
        // A one-cell document is saved as its one image beside the page name.
        bool saved = false;
        // Only the stem is compared, so page0 counts with whatever extension the save gave it.
        for (const auto& entry : std::filesystem::directory_iterator(env.WorkDir()))
            saved = saved || entry.path().stem() == "page" + std::to_string(i);
        EXPECT_TRUE(saved);
        EXPECT_TRUE(prompts.boxes.empty());
        Settle();
    }
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{images[1], images[2]}));
    EXPECT_EQ(app.GetMainWnd(), nullptr);
    // After the last file the cursor is -1; it does not stay at 2 or run on to 3.
    EXPECT_EQ(app.m_listCursor, -1);
}

// Display names of the list file are GB18030 bytes; the question shows them
// as text.
TEST_F(HostedWalk, PluginBatchAsksWithTheDisplayNameAsText) {
    std::string list;
    for (int i = 0; i < 2; ++i) {
        HandoverImageFile file;
        file.width = 3;
        file.height = 3;
        // 27 bytes are 3 x 3 pixels of 3 bytes each.
        file.pixels.assign(27, BYTE(9));
        HandoverListRecord record;
        ASSERT_TRUE(qlm::MakeHandoverListRecord(qlm::WriteHandoverImageFile(file, "img"),
                                                qlm::Utf8ToGb18030("图层 " + std::to_string(i)),
                                                &record));
        // The list is the raw bytes of the records, one after another with no separator, so its
        // length is a multiple of the record size.
        list.append(reinterpret_cast<const char*>(&record), sizeof record);
    }
    const std::string listPath =
        qlm::WriteHandoverFile(std::vector<BYTE>(list.begin(), list.end()), "lst");
    // The first record opens unasked, so the single question is about the second, "图层 1". The name
    // goes in as GB18030 and has to come back as UTF-8.
    dialogs.answers = {kContinueNoToAll};
    app.args = {"/qpib", listPath};
    ASSERT_TRUE(app.InitInstance());
    Settle();
    app.GetMainFrame()->SendCommand(kCmdExitWithoutSaving);
    Settle();
    EXPECT_EQ(dialogs.asked, std::vector<std::string>{"图层 1"});
}

// The plug-in batch reads each exchange file in turn (asking with its
// display name); leaving without saving writes nothing and goes on.
TEST_F(HostedWalk, PluginBatchExitWithoutSaving) {
    std::vector<std::string> exchange;
    for (int i = 0; i < 3; ++i) {
        HandoverImageFile file;
        // Widths 5, 6 and 7 tell later which file was read. The rows carry no padding: the first
        // file has 5 * 4 * 3 = 60 bytes.
        file.width = 5 + i;
        file.height = 4;
        file.pixels.assign(std::size_t(file.width) * 4 * 3, BYTE(60 * i));
        exchange.push_back(qlm::WriteHandoverFile(file.ToBytes(), "img"));
        ASSERT_FALSE(exchange.back().empty());
    }
    const std::string list = qlm::WriteHandoverFile(qlm::MakeHandoverList(exchange), "lst");
    // The first file is not asked about; "no" skips the second and "yes" opens the third.
    dialogs.answers = {kContinueNo, kContinueYes};
    app.args = {"/qpib", list};
    ASSERT_TRUE(app.InitInstance());
    Settle();
    // The list file is deleted once it has been read, and each exchange file when it is read or
    // skipped.
    EXPECT_FALSE(std::filesystem::exists(list));
    ASSERT_NE(app.GetMainFrame(), nullptr);
    SIZE size{};
    ASSERT_TRUE(app.GetMainFrame()->GetSlicerDoc()->GetImageSize(&size));
    EXPECT_EQ(size.cx, 5);
    EXPECT_FALSE(std::filesystem::exists(exchange[0]));

    // The second is skipped (and deleted), the third read.
    app.GetMainFrame()->SendCommand(kCmdExitWithoutSaving);
    Settle();
    ASSERT_NE(app.GetMainFrame(), nullptr);
    ASSERT_TRUE(app.GetMainFrame()->GetSlicerDoc()->GetImageSize(&size));
    EXPECT_EQ(size.cx, 7);
    // These records came from bare paths, so the question shows the file name without its folder.
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{GetFileNamePart(exchange[1]),
                                                        GetFileNamePart(exchange[2])}));
    for (const std::string& path : exchange) EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(prompts.fileRequests.empty());
    EXPECT_TRUE(g_written.empty());

    app.GetMainFrame()->SendCommand(kCmdExitWithoutSaving);
    Settle();
    EXPECT_EQ(app.GetMainWnd(), nullptr);
}

// The interactive batch resizes by percent (4 pixels at the least) and
// slices evenly, one cell per 16 pixels capped by the settings.
TEST_F(HostedWalk, InteractiveBatchResizesAndSlices) {
    const std::string small = env.WorkDir() + "/small.png";
    const std::string tall = env.WorkDir() + "/tall.png";
    for (const auto& [path, width, height] :
         {std::tuple{small, 7, 5}, std::tuple{tall, 80, 400}}) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::gray);
        ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG"));
    }
    qlm::SetProductKey(qlm::kProductKey);
    // The two 3s cap the rows and columns, and the two 50s are the new width and height. They
    // count as percent because kBatchResizePixels is not among the flags.
    BatchStore.data = BatchSettings{9301, 9311, 9321, 3, 3, 50, 50, 2};
    BatchStore.flag = kBatchResize | kBatchSlice;
    // BatchStore has to be filled before this call, which hands it over and returns the digits for
    // the command line.
    const std::string digits = qlm::WriteBatchHandover();
    ASSERT_FALSE(digits.empty());
    const std::string listText = small + "|" + tall + "|";
    const std::string list =
        qlm::WriteHandoverFile(std::vector<BYTE>(listText.begin(), listText.end()), "lst");
    dialogs.answers = {kContinueYes};
    app.args = {"/ba", digits, "/fls", list};
    ASSERT_TRUE(app.InitInstance());
    Settle();
    ASSERT_NE(app.GetMainFrame(), nullptr);
    CQSlicerDoc* doc = app.GetMainFrame()->GetSlicerDoc();
    SIZE size{};
    ASSERT_TRUE(doc->GetImageSize(&size));
    // Half of 7x5 would be under 4 pixels each way, so both sides are raised to 4. With less than
    // 16 pixels a side, the image stays one cell.
    EXPECT_EQ(size.cx, 4);
    EXPECT_EQ(size.cy, 4);
    EXPECT_EQ(doc->GetCellCount(), 1);
    EXPECT_TRUE(app.GetMainFrame()->isVisible());

    app.GetMainFrame()->SendCommand(kCmdExitWithoutSaving);
    Settle();
    ASSERT_NE(app.GetMainFrame(), nullptr);
    doc = app.GetMainFrame()->GetSlicerDoc();
    ASSERT_TRUE(doc->GetImageSize(&size));
    EXPECT_EQ(size.cx, 40);
    EXPECT_EQ(size.cy, 200);
    // 80x400 becomes 40x200. 200 / 16 gives 12 rows, capped at 3, and 40 / 16 gives 2 columns,
    // hence 6 cells.
    EXPECT_EQ(doc->GetRowCount(), 3);
    EXPECT_EQ(doc->GetCellCount(), 6);
    EXPECT_EQ(dialogs.asked, std::vector<std::string>{tall});
}

// Checks the arithmetic of the batch alone, so it needs neither the fixture nor a running app.
TEST(BatchPass, ResizedSizeAndEvenGrid) {
    struct ResizeCase {
        SIZE image;
        LONG width, height;
        BatchFlag flag;
        SIZE expected;
    };
    // Without the pixel flag the numbers are percent: 200x100 at 150 and 10 gives 300x10. With it
    // they are the size itself, and keeping the aspect fits 200x100 into 50x50 as 50x25. The floor
    // of 4 holds in both ways.
    for (const ResizeCase& c : {
             ResizeCase{{7, 5}, 50, 50, 0, {4, 4}},
             ResizeCase{{200, 100}, 150, 10, 0, {300, 10}},
             ResizeCase{{200, 100}, 50, 50, kBatchResizePixels | kBatchKeepAspect, {50, 25}},
             ResizeCase{{200, 100}, 30, 20, kBatchResizePixels, {30, 20}},
             ResizeCase{{200, 100}, 2, 2, kBatchResizePixels, {4, 4}},
         }) {
        BatchSettings data{};
        data.resizeWidth = c.width;
        data.resizeHeight = c.height;
        const SIZE size = BatchResizedSize(c.image, data, c.flag);
        EXPECT_EQ(size.cx, c.expected.cx) << c.image.cx << "x" << c.image.cy;
        EXPECT_EQ(size.cy, c.expected.cy) << c.image.cx << "x" << c.image.cy;
    }

    struct GridCase {
        SIZE image;
        LONG rows, columns;
        int expectedRows, expectedColumns;
    };
    // The cap and the 16-pixel rule apply to each direction by itself. 10x10 would give no cell
    // and is raised to one; 320x32 gives 2 rows, and its 20 columns are cut to 8.
    for (const GridCase& c : {GridCase{{40, 200}, 3, 3, 3, 2}, GridCase{{10, 10}, 3, 3, 1, 1},
                              GridCase{{320, 32}, 4, 8, 2, 8}}) {
        BatchSettings data{};
        data.sliceRows = c.rows;
        data.sliceColumns = c.columns;
        int rows = 0, columns = 0;
        BatchEvenGrid(c.image, data, &rows, &columns);
        EXPECT_EQ(rows, c.expectedRows);
        EXPECT_EQ(columns, c.expectedColumns);
    }
}

} // namespace
