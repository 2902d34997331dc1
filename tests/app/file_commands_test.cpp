// The file commands of the application: the slicing-data file names, the
// dialog coming back after a refused name, and the thumbnail open request.
#include "app_test_support.h"
#include "afx_ids.h"
#include "afx_prompts.h"
#include "batch_launch.h"
#include "batch_settings.h"
#include "dlg_table_name.h"
#include "file_command_dialogs.h"
#include "file_commands.h"
#include "files.h"
#include "main_frame.h"
#include "message.h"
#include "q32base.h"
#include "q32comm.h"
#include "scripted_prompts.h"
#include "slicer_doc.h"
#include "test_application.h"
#include "test_env.h"
#include "control_bars.h"
#include "control_command.h"
#include "widget_services.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>

namespace {

using qlm::test::TestSlicerApp;

TEST(SliceDataFileName, ExtensionAndLength) {
    struct Case {
        const char* given;
        const char* used;
    } const cases[] = {
        {"/d/table.txt", "/d/table.txt.qvs"}, // another extension: ".qvs" appended
        {"/d/table.QVS", "/d/table.QVS"},     // any case of "qvs" is kept
        {"/d/table.qvs", "/d/table.qvs"},
        {"/d/table", "/d/table"},             // no dot: as typed
        {"/d.x/table", "/d.x/table"},         // a dot in the folder is no extension
    };
    for (const Case& c : cases) EXPECT_EQ(qlm::WithSliceDataExtension(c.given), c.used) << c.given;

    const std::string hundred(100, 'n');
    EXPECT_FALSE(qlm::DataFileTitleTooLong("/d/" + hundred + ".qvs"));
    EXPECT_TRUE(qlm::DataFileTitleTooLong("/d/" + hundred + "n.qvs"));
    // Characters, not bytes.
    std::string wide;
    for (int i = 0; i < 100; ++i) wide += "表";
    EXPECT_FALSE(qlm::DataFileTitleTooLong("/d/" + wide + ".qvs"));
}

// Slicing-data dialogs answered from a list; the thumbnail open records
// its request.
class ScriptedDialogs final : public qlm::IFileCommandDialogs {
public:
    std::deque<std::string> sliceAnswers;
    int sliceRuns = 0;
    VISUALOPENFILENAME visualRequest{};
    std::string visualTitle, visualKey;
    std::string visualAnswer;

    int batchSheetAnswer = IDCANCEL;
    int folderResult = IDCANCEL;
    std::vector<std::string> folderPaths;

    int RunBatchSheet(HWND) override { return batchSheetAnswer; }
    int RunFolderSearch(HWND, std::vector<std::string>* found) override {
        *found = folderPaths;
        return folderResult;
    }
    int RunOpenUrl(HWND, OpenUrlResult*) override { return IDCANCEL; }
    int RunHtmlOptimizeSettings(HWND) override { return IDCANCEL; }
    int RunSaveSlice(HWND, BOOL, std::string* path) override {
        ++sliceRuns;
        if (sliceAnswers.empty()) return IDCANCEL;
        *path = sliceAnswers.front();
        sliceAnswers.pop_front();
        return IDOK;
    }
    int VisualOpen(VISUALOPENFILENAME* request) override {
        visualRequest = *request;
        visualTitle = request->lpstrTitle;
        visualKey = request->lpstrRegKey;
        if (visualAnswer.empty()) return 0;
        std::strcpy(request->lpstrFile, visualAnswer.c_str());
        return 1;
    }
};

class FileCommands : public ::testing::Test {
protected:
    void SetUp() override {
        qlm::test::App();
        qlm::SetDisplayDepthOverride(24);
        qlm::SetFileCommandDialogs(&dialogs);
        image = env.WorkDir() + "/photo.png";
        QImage pixels(64, 48, QImage::Format_RGB888);
        pixels.fill(Qt::darkCyan);
        ASSERT_TRUE(pixels.save(QString::fromStdString(image), "PNG"));
    }
    void TearDown() override {
        qlm::SetFileCommandDialogs(nullptr);
        qlm::test::ProcessEvents();
        qlm::SetDisplayDepthOverride(0);
    }
    qlm::test::ScopedTestEnv env;
    qlm::test::ScriptedPrompts prompts;
    ScriptedDialogs dialogs;
    std::string image;
};

// Exporting: a 101-character name is refused with 61238 and the dialog comes
// back; the next name, with a text extension, is written with ".qvs" added.
TEST_F(FileCommands, ExportRefusesLongNamesAndAppendsTheExtension) {
    TestSlicerApp app;
    app.args = {image};
    ASSERT_TRUE(app.InitInstance());
    CQSlicerDoc* doc = app.GetMainFrame()->GetSlicerDoc();
    ASSERT_TRUE(doc && doc->HasImage());
    ASSERT_TRUE(doc->MakeEvenGrid(2, 2, TRUE));

    const std::string tooLong = env.WorkDir() + "/" + std::string(101, 'x') + ".qvs";
    dialogs.sliceAnswers = {tooLong, env.WorkDir() + "/table.txt"};
    app.OnExportSliceTable();
    EXPECT_EQ(dialogs.sliceRuns, 2);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, "此文件名太长。\n请输入一个少于 100 个字符的文件名。");
    EXPECT_FALSE(std::filesystem::exists(tooLong));
    EXPECT_TRUE(std::filesystem::exists(env.WorkDir() + "/table.txt.qvs"));
    EXPECT_FALSE(std::filesystem::exists(env.WorkDir() + "/table.txt"));

    // Importing the same name looks for the file with ".qvs" and takes it.
    prompts.boxes.clear();
    dialogs.sliceRuns = 0;
    dialogs.sliceAnswers = {env.WorkDir() + "/table.txt"};
    app.OnImportSliceTable();
    EXPECT_EQ(dialogs.sliceRuns, 1);
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(doc->GetCellCount(), 4);

    prompts.boxAnswers = {IDNO};
    app.GetMainFrame()->close();
    app.ExitInstance();
}

// Updating a page: a page name of 101 characters is refused with 61238 and
// the page dialog comes back.
TEST_F(FileCommands, UpdateHtmlRefusesLongPageNames) {
    TestSlicerApp app;
    app.args = {image};
    ASSERT_TRUE(app.InitInstance());
    prompts.fileAnswers = {env.WorkDir() + "/" + std::string(101, 'p') + ".htm"};
    app.OnUpdateHtml();
    EXPECT_EQ(prompts.fileRequests.size(), 2u);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, qlm::LoadOwnString(61238));
    prompts.boxAnswers = {IDNO};
    app.GetMainFrame()->close();
    app.ExitInstance();
}

// Updating a page from an untitled table: the table name is asked through
// its dialog first, and the page dialog follows.
TEST_F(FileCommands, UpdateHtmlOfAnUntitledTableAsksForItsName) {
    TestSlicerApp app;
    app.args = {image};
    bool named = false, pageAsked = false;
    std::string title;
    // Inside the program's own loop: a loop left by an earlier program in
    // this process would end every dialog at once.
    app.SetRunningCallback([&] {
        QTimer::singleShot(0, [&] {
            CQSlicerDoc* doc = app.GetMainFrame()->GetSlicerDoc();
            ASSERT_TRUE(doc && doc->HasImage());
            const std::string untitled = qlm::LoadString(kStrUntitled);
            doc->SetPathName(untitled, FALSE);
            doc->SetTitle(untitled);

            qlm::WidgetPromptService widgets;
            qlm::SetPromptService(&widgets);
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                QWidget* modal = QApplication::activeModalWidget();
                if (!modal || !modal->isVisible()) return;
                if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                    pageAsked = true;
                    files->reject();
                    return;
                }
                if (named) return;
                QLineEdit* edit = nullptr;
                for (QLineEdit* e : modal->findChildren<QLineEdit*>())
                    if (qlm::GetDlgCtrlID(e) == CDlgTableName::kNameEditId) edit = e;
                QPushButton* ok = nullptr;
                for (QPushButton* b : modal->findChildren<QPushButton*>())
                    if (qlm::GetDlgCtrlID(b) == IDOK) ok = b;
                if (!edit || !ok) return;
                named = true;
                edit->setText("shop");
                ok->click();
            });
            poll.start(10);
            app.OnUpdateHtml();
            poll.stop();
            qlm::SetPromptService(&prompts);
            title = doc->GetTitle();
            prompts.boxAnswers = {IDNO};
            app.GetMainFrame()->close();
        });
    });
    app.Run();

    EXPECT_TRUE(named);
    EXPECT_TRUE(pageAsked);
    EXPECT_EQ(title, "shop");
}

// A failed open leaves the emptied document with nothing to save, so the
// next open goes ahead unasked; the status bar no longer shows the old cell.
TEST_F(FileCommands, FailedOpenLeavesNothingToSave) {
    TestSlicerApp app;
    app.args = {image};
    ASSERT_TRUE(app.InitInstance());
    CQSlicerDoc* doc = app.GetMainFrame()->GetSlicerDoc();
    ASSERT_TRUE(doc && doc->HasImage());
    ASSERT_TRUE(doc->IsModified());
    CStatusBar* status = app.GetMainFrame()->GetStatusBar();
    status->SetPaneText(1, "单元格: (0,0) - (40x30)");
    const std::string bad = env.WorkDir() + "/bad.png";
    ASSERT_TRUE(qlm::test::WriteFileBytes(bad, "not an image"));

    prompts.boxAnswers = {IDNO}; // keep the changes unsaved
    EXPECT_EQ(app.OpenDocumentFile(bad.c_str()), nullptr);
    EXPECT_FALSE(doc->HasImage());
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(status->GetPaneText(1), "");

    prompts.boxes.clear();
    EXPECT_EQ(app.OpenDocumentFile(image.c_str()), doc);
    EXPECT_TRUE(doc->HasImage());
    EXPECT_TRUE(prompts.boxes.empty());
    prompts.boxAnswers = {IDNO};
    app.GetMainFrame()->close();
    app.ExitInstance();
}

// A file that is no image, or a damaged one, keeps the open message and adds
// why in Chinese: never a system text that says the file is missing.
TEST_F(FileCommands, FailedOpenSaysWhyInChinese) {
    TestSlicerApp app;
    ASSERT_TRUE(app.InitInstance());
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const std::string whole = env.WorkDir() + "/whole.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(whole), "PNG"));
    const std::string png = qlm::test::ReadFileBytes(whole);
    const struct {
        const char* name;
        std::string bytes;
        const char* cause;
    } cases[] = {{"notes.png", "just some text\n", "此文件不是图像，或其格式不被支持。"},
                 {"cut.png", png.substr(0, png.size() / 2), "图像文件已损坏或不完整。"}};
    for (const auto& c : cases) {
        const std::string path = env.WorkDir() + "/" + c.name;
        ASSERT_TRUE(qlm::test::WriteFileBytes(path, c.bytes));
        prompts.boxes.clear();
        errno = ENOENT;
        EXPECT_EQ(app.OpenDocumentFile(path.c_str()), nullptr) << c.name;
        ASSERT_FALSE(prompts.boxes.empty()) << c.name;
        EXPECT_EQ(prompts.boxes[0].text, "不能打开此图像文件: " + path) << c.name;
        std::string shown;
        for (const qlm::MessageBoxCall& box : prompts.boxes) shown += box.text + "\n" + box.detail;
        EXPECT_NE(shown.find(c.cause), std::string::npos) << shown;
        EXPECT_EQ(shown.find(std::strerror(ENOENT)), std::string::npos) << shown;
    }
    app.GetMainFrame()->close();
    app.ExitInstance();
}

// A 256-colour bitmap on the clipboard opens as a 24-bit image; without an
// image the command says so.
TEST_F(FileCommands, OpenFromClipboard) {
    TestSlicerApp app;
    ASSERT_TRUE(app.InitInstance());
    QGuiApplication::clipboard()->setText("no image");
    app.OnOpenFromClipboard();
    ASSERT_FALSE(prompts.boxes.empty());
    EXPECT_EQ(prompts.boxes[0].text, qlm::LoadOwnString(20051));
    EXPECT_FALSE(app.GetMainFrame()->GetSlicerDoc()->HasImage());

    prompts.boxes.clear();
    QImage indexed(40, 30, QImage::Format_Indexed8);
    indexed.setColorCount(256);
    for (int i = 0; i < 256; ++i) indexed.setColor(i, qRgb(i, 255 - i, 7));
    indexed.fill(200);
    QGuiApplication::clipboard()->setImage(indexed);
    app.OnOpenFromClipboard();
    EXPECT_TRUE(prompts.boxes.empty());
    CQSlicerDoc* doc = app.GetMainFrame()->GetSlicerDoc();
    ASSERT_TRUE(doc->HasImage());
    const ImageFrame* frame = doc->DocImage().GetFrame(0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 40);
    EXPECT_EQ(frame->height, 30);
    qlm::BufLock lock(frame->buffer);
    ASSERT_NE(lock.Pixels(), nullptr);
    EXPECT_EQ(lock.Pixels()[0], 200);
    EXPECT_EQ(lock.Pixels()[1], 55);
    EXPECT_EQ(lock.Pixels()[2], 7);
    prompts.boxAnswers = {IDNO};
    app.GetMainFrame()->close();
    app.ExitInstance();
}

// A batch from a folder search hands the found files to the second copy;
// each way the search ends has its message, and nothing is started then.
TEST_F(FileCommands, BatchFromFolderSearch) {
    TestSlicerApp app;
    ASSERT_TRUE(app.InitInstance());
    std::vector<std::vector<std::string>> started;
    qlm::SetSecondCopyStarter(
        [&started](const std::string&, const std::vector<std::string>& args) {
            started.push_back(args);
            return true;
        },
        "/opt/fake/qlmpro");
    BatchStore.flag &= ~(kBatchFileList | kBatchAutomatic);
    dialogs.batchSheetAnswer = IDOK;

    struct Ending {
        int result;
        std::vector<std::string> found;
        UINT message;
    } const endings[] = {{-2, {}, 1001}, {-1, {}, 20074}, {IDCANCEL, {}, 20138}, {IDOK, {}, 20073}};
    for (const Ending& e : endings) {
        prompts.boxes.clear();
        dialogs.folderResult = e.result;
        dialogs.folderPaths = e.found;
        app.OnBatch();
        ASSERT_EQ(prompts.boxes.size(), 1u) << e.message;
        const char* own = qlm::LoadOwnString(e.message);
        EXPECT_EQ(prompts.boxes[0].text, own ? own : c32GetString(e.message));
    }
    EXPECT_TRUE(started.empty());

    prompts.boxes.clear();
    dialogs.folderResult = IDOK;
    dialogs.folderPaths = {"/pics/a.png", "/pics/b c.jpg"};
    app.OnBatch();
    EXPECT_TRUE(prompts.boxes.empty());
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0][1], "/ba");
    EXPECT_EQ(qlm::test::ReadFileBytes(started[0][4]), "/pics/a.png|/pics/b c.jpg|");
    qlm::SetSecondCopyStarter(nullptr);
    app.GetMainFrame()->DestroyWindow();
    app.ExitInstance();
}

// The thumbnail open dialog gets its request record filled as the library
// expects, and the path it returns is opened.
TEST_F(FileCommands, VisualOpenFillsTheRequestAndOpensTheChoice) {
    TestSlicerApp app;
    ASSERT_TRUE(app.InitInstance());
    dialogs.visualAnswer = image;
    app.OnVisualOpen();
    EXPECT_EQ(dialogs.visualRequest.lStructSize, 52u);
    EXPECT_EQ(dialogs.visualRequest.nMaxFile, 260);
    EXPECT_EQ(dialogs.visualRequest.Flags, 0u);
    EXPECT_EQ(dialogs.visualTitle, "可视化打开");
    EXPECT_EQ(dialogs.visualKey, "Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0\\Visual Open");
    CQSlicerDoc* doc = app.GetMainFrame()->GetSlicerDoc();
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->HasImage());
    prompts.boxAnswers = {IDNO};
    app.GetMainFrame()->close();
    app.ExitInstance();
}

// Without an installed dialog the command runs the library's thumbnail
// dialog, and the file picked there is opened.
TEST_F(FileCommands, VisualOpenRunsTheThumbnailDialogOfTheLibrary) {
    qlm::SetFileCommandDialogs(nullptr);
    TestSlicerApp app;
    ASSERT_TRUE(app.InitInstance());
    bool shown = false;
    qlm::test::OnModal([&](QWidget* dialog) {
        shown = true;
        for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
            if (qlm::GetDlgCtrlID(edit) == 2101) edit->setText(QString::fromStdString(image));
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (qlm::GetDlgCtrlID(button) == IDOK) button->click();
    });
    app.OnVisualOpen();
    EXPECT_TRUE(shown);
    CQSlicerDoc* doc = app.GetMainFrame()->GetSlicerDoc();
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->HasImage());
    EXPECT_EQ(doc->GetSourcePath(), image);
    prompts.boxAnswers = {IDNO};
    app.GetMainFrame()->close();
    app.ExitInstance();
}

} // namespace
