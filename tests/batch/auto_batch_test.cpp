// The automatic batch run, driven in-process as the second copy from a
// prepared hand-over: one report row per file, the warnings of a missing
// slice table, Pause, Continue and Exit, and the web-page form.
#include "auto_batch_dlg.h"
#include "batch_test_support.h"
#include "cell_image_source.h"
#include "file_modes.h"
#include "files.h"
#include "handover_file.h"
#include "launch_mode.h"
#include "main_frame.h"
#include "open_url_test_support.h"
#include "command_ids.h"
#include "program_dialogs.h"
#include "test_application.h"
#include "registry.h"
#include "slicer_doc.h"

#include <QImage>
#include <QTableView>
#include <mutex>

namespace {

using qlm::test::BatchDialogTest;
using qlm::test::TestSlicerApp;

// The optimised-image writer of the engine, which the program installs:
// every cell image is a small PNG of the cell's size. The document writes
// cells on several threads at once.
std::vector<SIZE> g_written;
// Held for the push_back in RecordingWriter. The tests read g_written without it, after Settle()
// has returned.
std::mutex g_writtenLock;
// Stands in for the real optimiser. The recorded size is that of the picture handed in; the cell's
// settings and rectangle are ignored. A real file is written as well, because the tests also look
// at the outputs on disk.
BOOL RecordingWriter(const CCellOpti&, const CLMEArea&, const RECT&, const CQAikImage& picture,
                     const CQAikImage*, const char* path, int) {
    {
        // The lock ends with this block, so threads wait for each other over the list and not over
        // the PNG encoding below.
        std::lock_guard<std::mutex> lock(g_writtenLock);
        g_written.push_back(SIZE{picture.Width(), picture.Height()});
    }
    QImage image(picture.Width(), picture.Height(), QImage::Format_RGB32);
    // A QImage made from a size has undefined pixels until it is filled.
    image.fill(Qt::white);
    // The format is named outright, so a cell path ending in .jpg still receives PNG bytes.
    return image.save(QString::fromUtf8(path), "PNG") ? TRUE : FALSE;
}

// Set by a test: what to do at a status change.
std::function<void(CAutoBatchDlg&, const std::string&)> g_onStatus;
// Registered once in SetUp. Behind it a test puts its own lambda, capturing its locals, into
// g_onStatus. Calling an empty std::function throws, hence the check.
void StatusHook(CAutoBatchDlg& dialog, const std::string& status) {
    if (g_onStatus) g_onStatus(dialog, status);
}

// The order in a test is: add flags to BatchStore or UrlBatchStore, call Start() with the files,
// set g_onStatus or a fault if wanted, call Settle(), then read the rows through Dialog() and
// Result(). The steps of a run are posted, so changes made between Start() and Settle() still take
// effect on them.
class AutoBatch : public BatchDialogTest {
protected:
    void SetUp() override {
        BatchDialogTest::SetUp();
        qlm::SetDisplayDepthOverride(24);
        // A global outlives the test, so sizes from an earlier test would spoil the counts.
        g_written.clear();
        g_onStatus = nullptr;
        qlm::SetOptimizedImageWriter(&RecordingWriter);
        CAutoBatchDlg::SetStatusHook(&StatusHook);
        qlm::InstallProgramDialogs();
        qlm::SetProductKey(qlm::kProductKey);
        // A fresh default for each test, which then adds its bits to the flag with |=. A test that
        // wants another resize box or percentage overwrites the fields it needs.
        BatchStore.data = BatchSettings{9301, 9311, 9321, 3, 3, 100, 100, 0};
        BatchStore.flag = kBatchAutomatic;
    }
    // The hooks go first, since g_onStatus may hold a lambda whose captured locals died with the
    // test body and closing the window could still change a status. Then the frame and the program
    // are shut down, and the process-wide settings are put back.
    void TearDown() override {
        CAutoBatchDlg::SetStatusHook(nullptr);
        CAutoBatchDlg::SetRowInsertFault(false);
        g_onStatus = nullptr;
        // The frame may already be gone, as after the test that clicks Exit.
        if (CMainFrame* frame = app.GetMainFrame()) frame->DestroyWindow();
        app.ExitInstance();
        LaunchMode = kLaunchPlain;
        qlm::RemoveProgramDialogs();
        qlm::SetDisplayDepthOverride(0);
        qlm::SetOptimizedImageWriter(nullptr);
        // Delivers what the shutdown left in the event queue while the base fixture is still set
        // up.
        qlm::test::ProcessEvents();
        BatchDialogTest::TearDown();
    }
    // Writes a one-colour PNG into the work folder and returns its full path. The check is an
    // EXPECT because an ASSERT cannot be used in a function that returns a value.
    std::string Image(const std::string& name, int width, int height) {
        const std::string path = env.WorkDir() + "/" + name;
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(30, 120, 200));
        EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
        return path;
    }
    // Hands the files over and starts the second copy.
    void Start(const std::vector<std::string>& files, bool url = false,
               const char* mode = nullptr) {
        // The writers take no arguments, so the matching store has to be filled before Start() is
        // called.
        const std::string digits = url ? qlm::WriteUrlBatchHandover() : qlm::WriteBatchHandover();
        // A failed ASSERT leaves this helper only; the test body continues after the call.
        ASSERT_FALSE(digits.empty());
        std::string text;
        // The separator follows the last name too: two files become "a.png|b.png|".
        for (const std::string& file : files) text += file + "|";
        const std::string list =
            qlm::WriteHandoverFile(std::vector<BYTE>(text.begin(), text.end()), "lst");
        // An explicit mode wins over the url flag; the switching test passes "/ba" to begin
        // interactively.
        app.args = {mode ? mode : url ? "/uaba" : "/aba", digits, "/fls", list};
        ASSERT_TRUE(app.InitInstance());
    }
    // Asked for anew at every use, since the dialog comes and goes with the automatic run. It is
    // null while the batch is still interactive.
    CAutoBatchDlg* Dialog() const { return RunningAutoBatch(); }
    // Runs the posted steps until the run ends or pauses.
    void Settle() {
        // The limit turns a stuck run into a failed check instead of a hang. Returning from here
        // therefore does not prove that the run ended, which is why tests assert IsEnded() or the
        // row count afterwards.
        for (int i = 0; i < 400; ++i) {
            qlm::test::ProcessEvents();
            CAutoBatchDlg* dialog = Dialog();
            if (dialog && (dialog->IsEnded() || dialog->IsPaused())) break;
        }
    }
    // The report columns checked here are 0 the file name, 1 its folder or the page's address, 2
    // the result, 3 the source size and 4 the output size.
    std::string Result(int row) const { return Dialog()->Row(row).columns[2]; }
    std::string Status() const {
        return qlm::batch::Item(Dialog(), 9562)->property("text").toString().toStdString();
    }

    TestSlicerApp app;
};

TEST_F(AutoBatch, EvenSlicingIsLimitedBySizeAndMissingFilesAreReported) {
    // With no value at kBatchSliceHowShift the image is cut evenly. The slice table test puts 1
    // there to cut by a table file.
    BatchStore.flag |= kBatchSlice;
    const std::string wide = Image("wide.png", 100, 40);
    const std::string narrow = Image("narrow.png", 12, 100);
    // This path is not created. The file still gets its own row, and the run goes on to the next
    // one.
    const std::string missing = env.WorkDir() + "/missing.png";
    Start({wide, missing, narrow});
    Settle();
    CAutoBatchDlg* dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->IsEnded());
    ASSERT_EQ(dialog->RowCount(), 3);
    // The limit works per side: the 100 wide, 40 high image gets 2 rows of 3 cells, while the one
    // 12 wide and 100 high below keeps a single column of 3 rows.
    EXPECT_EQ(Result(0), "成功 - 图像已被切割为 2 * 3。");
    EXPECT_EQ(dialog->Row(0).columns[0], "wide.png");
    EXPECT_EQ(dialog->Row(0).columns[1], env.WorkDir() + "/");
    EXPECT_EQ(dialog->Row(0).columns[3], std::to_string(std::filesystem::file_size(wide)));
    EXPECT_FALSE(dialog->Row(0).columns[4].empty());
    EXPECT_EQ(Result(1), "图像文件未找到");
    EXPECT_EQ(dialog->Row(1).columns[3], "");
    EXPECT_EQ(Result(2), "成功 - 图像已被切割为 3 * 1。");
    // Six cell images for the first file, three for the last.
    EXPECT_EQ(g_written.size(), 9u);
    EXPECT_EQ(Status(), "完成");
    EXPECT_FALSE(qlm::batch::Item(dialog, 9665)->isEnabled());

    dialog->ShowDetails();
    dialog->resize(900, 320);
    Screenshot(dialog, "batch_188_details");
    dialog->ShowNormalSize();
    Screenshot(dialog, "batch_188");

    // After the end, Exit closes without asking.
    Click(dialog, 9568);
    for (int i = 0; i < 5; ++i) qlm::test::ProcessEvents();
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(app.m_listCursor, -1);
    EXPECT_EQ(app.GetMainWnd(), nullptr);
}

// Normal view: the name and the result, half the list each; details: the
// window wider by the list's width, the list doubled, seven equal columns.
// Pages and cell images of a run are for a web server that may run as
// another user: the umask's mode, though the cells come from private files.
TEST_F(AutoBatch, SlicedOutputsAreReadableByOthers) {
    // Set before the source is written, because the source is among the files checked. New files
    // ask for 0666, and 0666 without 022 is 0644. A cell moved over from a private 0600 file would
    // show up here.
    const qlm::test::ScopedUmask mask(022);
    BatchStore.flag |= kBatchSlice;
    const std::string folder = Folder("modes");
    const std::string source = folder + "/wide.png";
    ASSERT_TRUE(QImage(100, 40, QImage::Format_RGB32).save(QString::fromStdString(source)));
    Start({source});
    Settle();
    ASSERT_TRUE(Dialog()->IsEnded());
    EXPECT_EQ(Result(0), "成功 - 图像已被切割为 2 * 3。");
    const auto modes = qlm::test::FileModes(folder);
    ASSERT_EQ(modes.size(), 8u); // the source, the page and six cells
    for (const auto& [file, mode] : modes) EXPECT_EQ(mode, 0644u) << file;
}

// deep.jpg and deep.bmp both become deep.jpg: the later source fails with
// both named and the earlier one's result stays. deep.jpg itself, there
// before the run, is replaced by its own result as usual.
TEST_F(AutoBatch, LaterSourceNeverReplacesAnEarlierOnesOutput) {
    const std::string folder = Folder("same");
    const std::string first = folder + "/deep.jpg";
    const std::string second = folder + "/deep.bmp";
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(first), "JPG"));
    // The second source has another shape, 30 by 10, so the size of deep.jpg after the run tells
    // whose result it holds.
    ASSERT_TRUE(image.scaled(30, 10).save(QString::fromStdString(second), "BMP"));
    Start({first, second});
    Settle();
    ASSERT_TRUE(Dialog()->IsEnded());
    ASSERT_EQ(Dialog()->RowCount(), 2);
    EXPECT_EQ(Result(0), "成功!");
    const std::string failed = Result(1);
    // rfind with position 0 can match only at the start, so this tests for the prefix.
    EXPECT_EQ(failed.rfind("失败: ", 0), 0u) << failed;
    EXPECT_NE(failed.find(first), std::string::npos) << failed;
    EXPECT_NE(failed.find(second), std::string::npos) << failed;
    // No output was written for this row, so there is no size to report.
    EXPECT_EQ(Dialog()->Row(1).columns[4], "");

    const QImage kept(QString::fromStdString(first));
    EXPECT_EQ(kept.size(), QSize(20, 20));
    const auto files = qlm::test::FileModes(folder);
    // The failed source must not leave a third file behind, under a temporary or a changed name.
    EXPECT_EQ(files.size(), 2u);
}

TEST_F(AutoBatch, DetailsDoubleTheListAndNormalSizeRestoresIt) {
    Start({Image("a.png", 20, 20)});
    Settle();
    CAutoBatchDlg* dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    auto* list = qlm::batch::ItemAs<QTableView>(dialog, 9563);
    const QSize normal = dialog->size();
    const int listWidth = list->width();
    // The columns share the width inside the frame. With a list 402 wide and a frame of 1, that is
    // 400, so 200 for each of the two shown columns.
    const int inside = listWidth - 2 * list->frameWidth();
    const auto expectNormal = [&] {
        for (int column = 0; column < 7; ++column) {
            const bool shown = column == 0 || column == 2;
            EXPECT_EQ(list->isColumnHidden(column), !shown) << column;
            if (shown) {
                EXPECT_EQ(list->columnWidth(column), inside / 2) << column;
            }
        }
    };
    expectNormal();
    // Taken before the switch: the button has to move right by exactly the width the window gains.
    const int exitRight = qlm::batch::Item(dialog, 9568)->geometry().right();

    dialog->ShowDetails();
    qlm::test::ProcessEvents();
    EXPECT_EQ(dialog->size(), QSize(normal.width() + listWidth, normal.height()));
    EXPECT_EQ(list->width(), 2 * listWidth);
    for (int column = 0; column < 7; ++column) {
        EXPECT_FALSE(list->isColumnHidden(column)) << column;
        // The division drops the remainder, as the dialog's must. For a list 402 wide the doubled
        // one has 802 inside, giving 114 per column.
        EXPECT_EQ(list->columnWidth(column), (2 * listWidth - 2 * list->frameWidth()) / 7) << column;
    }
    EXPECT_EQ(qlm::batch::Item(dialog, 9568)->geometry().right(), exitRight + listWidth);
    // The two view buttons replace each other. isHidden() looks at the widget's own hidden state,
    // so the answer does not depend on whether the window is on screen.
    EXPECT_TRUE(qlm::batch::Item(dialog, 9569)->isHidden());
    EXPECT_FALSE(qlm::batch::Item(dialog, 9567)->isHidden());

    dialog->ShowNormalSize();
    qlm::test::ProcessEvents();
    EXPECT_EQ(dialog->size(), normal);
    EXPECT_EQ(list->width(), listWidth);
    expectNormal();
    EXPECT_FALSE(qlm::batch::Item(dialog, 9569)->isHidden());
}

TEST_F(AutoBatch, ResizeRoundsPercentUpAndFitsPixelsInside) {
    // kBatchResizePixels is left out, so the 10 below is a percentage: 10% of 5 pixels is 0.5,
    // which has to become 1 and not 0.
    BatchStore.flag |= kBatchResize;
    BatchStore.data.resizeWidth = 10;
    BatchStore.data.resizeHeight = 10;
    Start({Image("tiny.png", 5, 5)});
    Settle();
    ASSERT_EQ(g_written.size(), 1u);
    EXPECT_EQ(g_written[0], (SIZE{1, 1}));
    EXPECT_EQ(Result(0), "成功!");
}

TEST_F(AutoBatch, PixelsWithKeptRatioFitTheBox) {
    // The box is the 100 by 100 from SetUp. The width of 200 needs a factor of 0.5, and the same
    // factor makes the height 50.
    BatchStore.flag |= kBatchResize | kBatchResizePixels | kBatchKeepAspect;
    Start({Image("wide.png", 200, 100)});
    Settle();
    ASSERT_EQ(g_written.size(), 1u);
    EXPECT_EQ(g_written[0], (SIZE{100, 50}));
}

TEST_F(AutoBatch, MissingSliceTableWarnsOnceAndTheRunGoesOnUnsliced) {
    const std::string table = env.WorkDir() + "/table.qvs";
    ASSERT_TRUE(qlm::test::WriteFileBytes(table, "placeholder"));
    BatchStore.flag |= kBatchSlice | (1u << kBatchSliceHowShift);
    BatchStore.sliceFile = table;
    Start({Image("a.png", 64, 64), Image("b.png", 64, 64)});
    // Removed after InitInstance has returned but before Settle() runs the posted steps, so it is
    // the run itself that finds the table missing.
    std::filesystem::remove(table);
    Settle();
    // Two files give three rows: the warning takes row 0 and moves the files to rows 1 and 2.
    ASSERT_EQ(Dialog()->RowCount(), 3);
    EXPECT_EQ(Result(0), "图像切割文件未找到。其它图像将不被切割。");
    EXPECT_EQ(Result(1), "成功!");
    EXPECT_EQ(Result(2), "成功!");
    // Unsliced: written whole, so the report's output size comes from the file.
    EXPECT_NE(Dialog()->Row(2).columns[4], "");
    // The slice bit is dropped from the program's own flag, so the second file is neither cut nor
    // warned about again.
    EXPECT_FALSE(app.m_batchFlag & kBatchSlice);
}

TEST_F(AutoBatch, FailedStepShowsItsFirstMessage) {
    const std::string broken = env.WorkDir() + "/broken.png";
    // The file exists but cannot be decoded, so it fails with a message after the prefix instead
    // of being reported as not found.
    ASSERT_TRUE(qlm::test::WriteFileBytes(broken, "not an image at all"));
    Start({broken, Image("good.png", 20, 20)});
    Settle();
    ASSERT_EQ(Dialog()->RowCount(), 2);
    const std::string failed = Result(0);
    EXPECT_EQ(failed.rfind("失败: ", 0), 0u) << failed;
    EXPECT_GT(failed.size(), std::string("失败: ").size());
    EXPECT_EQ(Result(1), "成功!");
}

TEST_F(AutoBatch, PauseDuringSaveThenContinueSavesOnce) {
    BatchStore.flag |= kBatchSlice;
    Start({Image("wide.png", 100, 40)});
    bool paused = false;
    g_onStatus = [&](CAutoBatchDlg& dialog, const std::string& status) {
        // The paused flag lets the pause happen once; without it the same status after Continue
        // could pause the run again.
        if (!paused && status == "正在保存网络图像...") {
            paused = true;
            // Called from inside the status change, before any cell is written. The checks below
            // rely on that: no row yet and no recorded size.
            dialog.OnPause();
        }
    };
    Settle();
    ASSERT_TRUE(paused);
    ASSERT_TRUE(Dialog()->IsPaused());
    EXPECT_FALSE(Dialog()->IsEnded());
    EXPECT_EQ(Dialog()->RowCount(), 0);
    EXPECT_TRUE(g_written.empty());
    EXPECT_FALSE(qlm::batch::Item(Dialog(), 9566)->isHidden());
    CQSlicerDoc* doc = app.GetMainFrame()->GetSlicerDoc();
    // The cutting is already done when the pause takes hold, so Continue has only the saving left.
    EXPECT_EQ(doc->GetCellCount(), 6);

    Click(Dialog(), 9566);
    Settle();
    ASSERT_TRUE(Dialog()->IsEnded());
    ASSERT_EQ(Dialog()->RowCount(), 1);
    EXPECT_EQ(Result(0), "成功 - 图像已被切割为 2 * 3。");
    // Six and not twelve: the pause must not make the save run twice.
    EXPECT_EQ(g_written.size(), 6u);
}

TEST_F(AutoBatch, ExitAnsweredNoLetsTheRunGoOn) {
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) files.push_back(Image("f" + std::to_string(i) + ".png", 20, 20));
    Start(files);
    int asked = 0;
    g_onStatus = [&](CAutoBatchDlg& dialog, const std::string& status) {
        // The status returns for each of the three files, so the counter limits the question to
        // the first.
        if (asked == 0 && status == "正在打开文件...") {
            ++asked;
            // The answer has to be queued first, because OnExit() asks its question before it
            // returns.
            prompts.boxAnswers.push_back(IDNO);
            dialog.OnExit();
        }
    };
    Settle();
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, "您确实希望中断当前进行的自动批量处理吗 ?");
    ASSERT_TRUE(Dialog()->IsEnded());
    ASSERT_EQ(Dialog()->RowCount(), 3);
    for (int row = 0; row < 3; ++row) EXPECT_EQ(Result(row), "成功!");
}

TEST_F(AutoBatch, FailingRowEndsTheRun) {
    Start({Image("a.png", 20, 20), Image("b.png", 20, 20)});
    // Set once the program has started; rows are inserted by the posted steps, so the first one
    // already fails. The fault is static and TearDown clears it.
    CAutoBatchDlg::SetRowInsertFault(true);
    Settle();
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_TRUE(Dialog()->IsEnded());
    EXPECT_EQ(Dialog()->RowCount(), 0);
    EXPECT_EQ(app.m_listCursor, -1);
    // The memory detail comes in the box, or in a second one when the
    // dialog cannot carry both.
    ASSERT_GE(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text.rfind("无法执行批量处理。", 0), 0u);
    // With two boxes the detail is the text of the second; otherwise it is carried by the first.
    const std::string detail =
        prompts.boxes.size() == 2 ? prompts.boxes[1].text : prompts.boxes[0].detail;
    EXPECT_FALSE(detail.empty());
    EXPECT_EQ(Status(), "完成");
}

TEST_F(AutoBatch, WebPageFormOfLocalFilesKeepsFullPaths) {
    UrlBatchStore.flag = kUrlBatchAutomatic | kUrlBatchLocalPage;
    UrlBatchStore.data = UrlBatchSettings{9301, 9311, 9321};
    const std::string image = Image("page-img.png", 30, 20);
    Start({image}, true);
    EXPECT_EQ(LaunchMode, kLaunchAutoUrlBatch);
    Settle();
    ASSERT_EQ(Dialog()->RowCount(), 1);
    EXPECT_EQ(Result(0), "成功!");
    // For a local page the column keeps the image's folder. A fetched page shows its address there
    // instead, as the next test checks.
    EXPECT_EQ(Dialog()->Row(0).columns[1], env.WorkDir() + "/");
    EXPECT_NE(Dialog()->Row(0).columns[4], "");
}

TEST_F(AutoBatch, FetchedPageShowsItsAddress) {
    UrlBatchStore.flag = kUrlBatchAutomatic | kUrlBatchSaveFolder;
    UrlBatchStore.batchSave = Folder("out");
    // The image handed over is a local file; the address matters here for the report's second
    // column and its URL heading.
    UrlBatchStore.address = "http://example.com/page.html";
    UrlBatchStore.data = UrlBatchSettings{9301, 9311, 9321};
    Start({Image("img.png", 30, 20)}, true);
    Settle();
    ASSERT_EQ(Dialog()->RowCount(), 1);
    auto* list = qlm::batch::ItemAs<QTableView>(Dialog(), 9563);
    EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("URL"));
    EXPECT_EQ(Dialog()->Row(0).columns[1], "http://example.com/page.html");
}

// A web page whose images are a good one, a missing one and a good one: the fetch reports the
// missing image with its address and status and keeps the others, and the run optimises both.
TEST_F(AutoBatch, WebPageWithAMissingImageOptimisesTheOthers) {
    qlm::test::TestHttpServer server;
    const std::string png = qlm::test::ReadFileBytes(Image("served.png", 30, 20));
    server.handler = [&png](const qlm::test::HttpRequestSeen& seen) {
        if (seen.target == "/d/p.htm")
            return qlm::test::HttpAnswer{
                200, {}, "<img src=\"a.png\"><img src=\"no.png\"><img src=\"b.png\">"};
        if (seen.target == "/d/no.png") return qlm::test::HttpAnswer{404, {}, ""};
        // Any other target gets the picture, so a.png and b.png are served with the same bytes.
        return qlm::test::HttpAnswer{200, {{"Content-Type", "image/png"}}, png};
    };
    qlm::test::ScriptedOpenUrl fetch(nullptr, true);
    qlm::batch::ItemAs<QComboBox>(&fetch, 1000)->setEditText(
        QString::fromStdString(server.Base() + "/d/p.htm"));
    fetch.choose = std::vector<int>{0, 1, 2};
    // One answer for the one failing image; with it the fetch carries on and PressOk() succeeds.
    fetch.errorAnswers = {true};
    ASSERT_TRUE(fetch.PressOk());
    EXPECT_EQ(fetch.errors, std::vector<std::string>{server.Base() +
                                                     "/d/no.png: 服务器应答 HTTP 状态 404。"});
    std::vector<std::string> fetched;
    for (int i = 0;; ++i) {
        // Walks the '|' separated list until there is no further item or an empty one, which is
        // what a closing separator yields.
        const std::optional<std::string> entry = GetListItem(fetch.m_files, i, '|');
        if (!entry || entry->empty()) break;
        fetched.push_back(*entry);
    }
    ASSERT_EQ(fetched.size(), 2u);

    UrlBatchStore.flag = kUrlBatchAutomatic | kUrlBatchSaveFolder;
    UrlBatchStore.batchSave = Folder("out");
    UrlBatchStore.address = server.Base() + "/d/p.htm";
    UrlBatchStore.data = UrlBatchSettings{9301, 9311, 9321};
    Start(fetched, true);
    Settle();
    ASSERT_NE(Dialog(), nullptr);
    ASSERT_EQ(Dialog()->RowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(Result(row), "成功!") << row;
        // The expected names come from the fetched paths, since the fetch decides what the local
        // copies are called.
        EXPECT_EQ(Dialog()->Row(row).columns[0], std::filesystem::path(fetched[size_t(row)])
                                                     .filename().string());
    }
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(Folder("out")))
        written.push_back(entry.path().filename().string());
    // A directory iterator has no fixed order; sorting keeps the list in a failure message steady.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written.size(), 2u) << ::testing::PrintToString(written);
}

// The question before the second file switches the interactive batch to
// the automatic run, which starts at the file asked about.
TEST_F(AutoBatch, SwitchFromTheQuestionStartsTheRunAtTheAskedFile) {
    // Clears the automatic bit from SetUp, so that the batch begins interactively with the first
    // file open in the frame.
    BatchStore.flag = 0;
    const std::vector<std::string> files = {Image("a.png", 20, 20), Image("b.png", 20, 20),
                                            Image("c.png", 20, 20)};
    Start(files, false, "/ba");
    // Settle() would not do here: with no dialog yet it would go through all of its 400 rounds.
    for (int i = 0; i < 5; ++i) qlm::test::ProcessEvents();
    EXPECT_EQ(LaunchMode, kLaunchBatch);
    ASSERT_NE(app.GetMainFrame(), nullptr);
    EXPECT_EQ(app.GetMainFrame()->GetSlicerDoc()->GetSourcePath(), files[0]);
    std::string asked;
    // Has to be in place before the command below, which brings up the question. The asked name is
    // read before the clicks, which answer and close the box.
    qlm::test::OnModal([&](QWidget* modal) {
        asked = qlm::batch::ItemAs<QLineEdit>(modal, 306)->text().toStdString();
        Click(modal, 307);
        Click(modal, 309);
    });
    app.GetMainFrame()->SendCommand(kCmdExitWithoutSaving);
    Settle();
    EXPECT_EQ(asked, files[1]);
    EXPECT_EQ(LaunchMode, kLaunchAutoBatch);
    ASSERT_NE(Dialog(), nullptr);
    ASSERT_TRUE(Dialog()->IsEnded());
    // a.png was dealt with interactively, so the report begins with b.png, the file the question
    // was about.
    ASSERT_EQ(Dialog()->RowCount(), 2);
    EXPECT_EQ(Dialog()->Row(0).columns[0], "b.png");
    EXPECT_EQ(Dialog()->Row(1).columns[0], "c.png");
}

} // namespace
