// The URL dialog over pages: the chosen images downloaded into the run
// folder, credentials kept to the page's server, redirects, names kept
// apart, failing images, Stop and the first copy's clean-up, and local pages.
#include "file_command_dialogs.h"
#include "html_image_list_dlg.h"
#include "open_url_test_support.h"
#include "program_dialogs.h"
#include "test_application.h"
#include "trial_progress_dlg.h"
#include "url_error_dlg.h"

#include <QKeyEvent>
#include <QLabel>

#include <filesystem>

namespace fs = std::filesystem;

namespace qlm::test {
namespace {

// Splits a list in which a '|' follows each path. For "a|b|" indexes 0 and 1 give the paths, and
// index 2 gives nothing or an empty item, which ends the walk. An empty item in the middle would
// end it too.
std::vector<std::string> Listed(const std::string& files) {
    std::vector<std::string> paths;
    for (int i = 0;; ++i) {
        const std::optional<std::string> entry = GetListItem(files, i, '|');
        if (!entry || entry->empty()) break;
        paths.push_back(*entry);
    }
    return paths;
}

// Every file below the folder holding the bytes.
std::vector<std::string> FilesHolding(const std::string& folder, const std::string& bytes) {
    std::vector<std::string> found;
    std::error_code ec;
    // With the error code a folder that cannot be opened gives an empty walk rather than an
    // exception, so a missing folder counts as holding nothing.
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        if (entry.is_regular_file() && ReadFileBytes(entry.path().string()).find(bytes) != std::string::npos)
            found.push_back(entry.path().string());
    return found;
}

// Follows one page through the whole path: the page is fetched, its names are listed, the chosen
// indexes are downloaded in order into one folder, and the address goes to the front of the recent
// list.
TEST_F(OpenUrlTest, ChosenImagesLandInTheRunFolderAndTheAddressIsStored) {
    server.handler = [](const HttpRequestSeen& seen) {
        if (seen.target == "/d/p.htm")
            return HttpAnswer{200, {}, "<html><IMG SRC=\"a.gif\"><img alt=x src='b%20c.png'></html>"};
        // The body repeats the request target, so a saved file shows which request filled it.
        return HttpAnswer{200, {}, "image of " + seen.target};
    };
    ScriptedOpenUrl dialog(nullptr, true);
    const std::string address = server.Base() + "/d/p.htm";
    SetAddress(dialog, address);
    dialog.choose = std::vector<int>{0, 1};
    ASSERT_TRUE(dialog.PressOk());
    ASSERT_EQ(dialog.lists.size(), 1u);
    EXPECT_EQ(dialog.lists[0], (std::vector<std::string>{"a.gif", "b c.png"}));
    const std::vector<std::string> files = Listed(dialog.m_files);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(dialog.m_files, files[0] + "|" + files[1] + "|");
    EXPECT_EQ(fs::path(files[0]).filename(), "a.gif");
    EXPECT_EQ(fs::path(files[1]).filename(), "b c.png");
    EXPECT_EQ(fs::path(files[0]).parent_path(), fs::path(files[1]).parent_path());
    // The file is named with a space while the request kept %20: decoding serves the name only,
    // never the address sent to the server.
    EXPECT_EQ(ReadFileBytes(files[1]), "image of /d/b%20c.png");
    ASSERT_EQ(server.requests.size(), 3u);
    EXPECT_NE(server.requests[0].Header("accept"), "image/*");
    EXPECT_EQ(server.requests[1].Header("accept"), "image/*");
    EXPECT_EQ(server.requests[2].Header("accept"), "image/*");
    EXPECT_EQ(ReadRecent(0), address);
    EXPECT_TRUE(dialog.m_hasResult);
    EXPECT_FALSE(dialog.m_cancelled);
}

// Two servers tell whether credentials cross over: the page lies on one and links an image on
// each. The fixture's server refuses whatever comes without credentials, while the other takes
// anything and records what it was sent.
TEST_F(OpenUrlTest, CredentialsGoOnlyToThePagesServer) {
    TestHttpServer other;
    other.handler = [](const HttpRequestSeen&) { return HttpAnswer{200, {}, "other"}; };
    server.handler = [&other](const HttpRequestSeen& seen) {
        if (seen.Header("authorization").empty()) return HttpAnswer{401, {}, ""};
        if (seen.target == "/d/p.htm")
            return HttpAnswer{200, {}, "<IMG SRC=\"own.gif\"> <IMG SRC=\"" + other.Base() + "/x/far.gif\">"};
        return HttpAnswer{200, {}, "own"};
    };
    ScriptedOpenUrl dialog(nullptr, true);
    SetAddress(dialog, server.Base() + "/d/p.htm");
    dialog.choose = std::vector<int>{0, 1};
    // Set up before PressOk, because PressOk returns only after the password dialog has been
    // answered.
    WhenShown<CUrlPasswordDlg>([](CUrlPasswordDlg* password) {
        SetText(password, 1004, "anna");
        SetText(password, 1005, "pw-8e1f-secret");
        Click(password, IDOK);
    });
    ASSERT_TRUE(dialog.PressOk());
    EXPECT_EQ(Listed(dialog.m_files).size(), 2u);
    // The page refused, the page again with credentials, then own.gif. A fourth request would mean
    // that own.gif was first asked for without them.
    ASSERT_EQ(server.requests.size(), 3u);
    EXPECT_FALSE(server.requests[2].Header("authorization").empty());
    ASSERT_EQ(other.requests.size(), 1u);
    EXPECT_EQ(other.requests[0].Header("authorization"), "");
    // The password is in no file of the store or the temporary root.
    EXPECT_TRUE(FilesHolding(env.RegistryDir(), "pw-8e1f-secret").empty());
    EXPECT_TRUE(FilesHolding(env.TempDir(), "pw-8e1f-secret").empty());
    // Basic authentication sends user:password in base64, so a stored header would hold this form
    // and not the plain password. Both are searched for.
    const std::string encoded = QByteArray("anna:pw-8e1f-secret").toBase64().toStdString();
    EXPECT_TRUE(FilesHolding(env.RegistryDir(), encoded).empty());
}

// The address typed and the address that answers lie in different folders, so the base in use
// shows in the image requests: x.gif taken from /start would be asked for as /x.gif, not /d/x.gif.
TEST_F(OpenUrlTest, RedirectedPageResolvesAgainstItsFinalAddress) {
    server.handler = [this](const HttpRequestSeen& seen) {
        if (seen.target == "/start") return HttpAnswer{302, {{"Location", server.Base() + "/d/p.htm"}}, ""};
        if (seen.target == "/d/p.htm")
            return HttpAnswer{200, {}, "<img src=\"x.gif\"><img src=\"/r/y.gif\">"};
        return HttpAnswer{200, {}, "img"};
    };
    ScriptedOpenUrl dialog(nullptr, true);
    SetAddress(dialog, server.Base() + "/start");
    dialog.choose = std::vector<int>{0, 1};
    ASSERT_TRUE(dialog.PressOk());
    // The redirect, the page and two images make four requests, which fixes the indexes used
    // below.
    ASSERT_EQ(server.requests.size(), 4u);
    EXPECT_EQ(server.requests[2].target, "/d/x.gif");
    // A root-relative reference is taken from the server's root.
    EXPECT_EQ(server.requests[3].target, "/r/y.gif");
}

// The first two images share a file name but not a path. The third hides slashes as %2F, so its
// decoded name reads ../../x.gif and would climb two folders if it were used as a path.
TEST_F(OpenUrlTest, SameNamesAreKeptApartAndEncodedSlashesStayInside) {
    server.handler = [](const HttpRequestSeen& seen) {
        if (seen.target == "/d/p.htm")
            return HttpAnswer{200, {}, "<img src=\"/a/img.gif\"><img src=\"/b/img.gif\"><img src=\"..%2F..%2Fx.gif\">"};
        return HttpAnswer{200, {}, seen.target};
    };
    ScriptedOpenUrl dialog(nullptr, true);
    SetAddress(dialog, server.Base() + "/d/p.htm");
    dialog.choose = std::vector<int>{0, 1, 2};
    ASSERT_TRUE(dialog.PressOk());
    const std::vector<std::string> files = Listed(dialog.m_files);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(fs::path(files[0]).filename(), "img.gif");
    EXPECT_EQ(fs::path(files[1]).filename(), "img-2.gif");
    // The body is the request target, so this shows that the second image went into the renamed
    // file and did not overwrite the first.
    EXPECT_EQ(ReadFileBytes(files[1]), "/b/img.gif");
    const fs::path run = fs::path(files[0]).parent_path();
    // The same parent for all three files shows that the third name did not lead out of the run
    // folder.
    for (const std::string& file : files) EXPECT_EQ(fs::path(file).parent_path(), run) << file;
}

TEST_F(OpenUrlTest, FailingImageAsksWhetherToGoOn) {
    server.handler = [](const HttpRequestSeen& seen) {
        if (seen.target == "/d/p.htm")
            return HttpAnswer{200, {}, "<img src=\"bad.gif\"><img src=\"good.gif\">"};
        // Five bytes are sent against a length of 1000, so the status is 200 and yet the image
        // counts as failed.
        if (seen.target == "/d/bad.gif") return HttpAnswer{200, {}, "short", 1000};
        return HttpAnswer{200, {}, "good"};
    };
    // Going on leaves good.gif as the only file. Stopping at the first image leaves none, yet
    // PressOk still succeeds in both runs, so a caller has to look at the list.
    for (bool goOn : {true, false}) {
        ScriptedOpenUrl dialog(nullptr, true);
        SetAddress(dialog, server.Base() + "/d/p.htm");
        dialog.choose = std::vector<int>{0, 1};
        // One scripted answer is enough, since only bad.gif fails.
        dialog.errorAnswers = {goOn};
        ASSERT_TRUE(dialog.PressOk());
        ASSERT_EQ(dialog.errors.size(), 1u);
        EXPECT_NE(dialog.errors[0].find("bad.gif:"), std::string::npos) << dialog.errors[0];
        const std::vector<std::string> files = Listed(dialog.m_files);
        ASSERT_EQ(files.size(), goOn ? 1u : 0u);
        if (goOn) {
            EXPECT_EQ(fs::path(files[0]).filename(), "good.gif");
        }
    }
    // A missing image between two good ones is reported with its address
    // and cause; the good ones are fetched.
    const struct {
        const char* what;
        // What the server sends for the middle image. The loop case redirects no.gif to itself, so
        // it can end only by the limit on redirects.
        HttpAnswer answer;
        const char* cause;
    } cases[] = {
        {"404", HttpAnswer{404, {}, ""}, "服务器应答 HTTP 状态 404。"},
        {"500", HttpAnswer{500, {}, ""}, "服务器应答 HTTP 状态 500。"},
        {"a redirect loop", HttpAnswer{302, {{"Location", "/d/no.gif"}}, ""},
         "重定向次数过多，或转到了 HTTP 以外的地址。"},
    };
    for (const auto& c : cases) {
        // The handler refers to the current case and is replaced on each pass, before that case's
        // dialog makes its requests.
        server.handler = [&c](const HttpRequestSeen& seen) {
            if (seen.target == "/d/p.htm")
                return HttpAnswer{200, {}, "<img src=\"a.gif\"><img src=\"no.gif\"><img src=\"b.gif\">"};
            if (seen.target == "/d/no.gif") return c.answer;
            return HttpAnswer{200, {}, "good"};
        };
        ScriptedOpenUrl dialog(nullptr, true);
        SetAddress(dialog, server.Base() + "/d/p.htm");
        dialog.choose = std::vector<int>{0, 1, 2};
        dialog.errorAnswers = {true};
        ASSERT_TRUE(dialog.PressOk()) << c.what;
        // A failing image goes through the error question alone, and no message box comes on top
        // of it.
        EXPECT_TRUE(TakeMessages().empty()) << c.what;
        // The whole text is compared: the full address, a colon and a space, then the cause.
        EXPECT_EQ(dialog.errors,
                  std::vector<std::string>{server.Base() + "/d/no.gif: " + c.cause}) << c.what;
        const std::vector<std::string> files = Listed(dialog.m_files);
        ASSERT_EQ(files.size(), 2u) << c.what;
        EXPECT_EQ(fs::path(files[0]).filename(), "a.gif");
        EXPECT_EQ(fs::path(files[1]).filename(), "b.gif");
    }
}

// Uses CDlgOpenUrl itself instead of the scripted subclass, so the real list and error dialogs
// have to be found and answered while PressOk is running.
TEST_F(OpenUrlTest, TheProgramsListAndErrorDialogsAnswerTheFetch) {
    server.handler = [](const HttpRequestSeen& seen) {
        if (seen.target == "/empty.htm") return HttpAnswer{200, {}, "<html>no images here</html>"};
        if (seen.target == "/d/p.htm")
            return HttpAnswer{200, {}, "<img src=\"bad.gif\"><img src=\"good.gif\"><img src=\"bad2.gif\">"};
        if (seen.target == "/d/good.gif") return HttpAnswer{200, {}, "good"};
        // Both bad.gif and bad2.gif end here, one on each side of the good image, so the error
        // dialog comes up twice.
        return HttpAnswer{200, {}, "short", 1000};
    };
    // A page without images: the list with a total of 0 and OK disabled.
    CDlgOpenUrl empty(nullptr, true);
    SetAddress(empty, server.Base() + "/empty.htm");
    // Starts as true, so the check below fails if the list dialog never appears.
    bool okEnabled = true;
    std::string total;
    WhenShown<CHtmlImageListDlg>([&](CHtmlImageListDlg* list) {
        okEnabled = Ctl(list, IDOK)->isEnabled();
        if (auto* label = batch::ItemAs<QLabel>(list, 1003)) total = label->text().toStdString();
        Click(list, IDCANCEL);
    });
    // Cancelling the list keeps the URL dialog open, so PressOk reports false.
    EXPECT_FALSE(empty.PressOk());
    EXPECT_FALSE(okEnabled);
    EXPECT_NE(total.find('0'), std::string::npos) << total;

    // All chosen; Enter on the first error goes on, Escape on the second stops.
    CDlgOpenUrl dialog(nullptr, true);
    SetAddress(dialog, server.Base() + "/d/p.htm");
    WhenShown<CHtmlImageListDlg>([](CHtmlImageListDlg* list) {
        list->SelectAll();
        Screenshot(list, "url_image_list");
        Click(list, IDOK);
    });
    int errors = 0;
    // Each call waits for one error dialog, and the first answer calls it again for the second. It
    // is a std::function so that the lambda can name itself, and it has to live until PressOk
    // returns because the handlers refer to it.
    std::function<void()> answer = [&] {
        WhenShown<CUrlErrorDlg>([&](CUrlErrorDlg* error) {
            ++errors;
            if (errors == 1) Screenshot(error, "url_error");
            // The counter has already been raised, so the first dialog gets Return and the second
            // Escape.
            QKeyEvent press(QEvent::KeyPress, errors == 1 ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(error, &press);
            if (errors == 1) answer();
        });
    };
    answer();
    // Stopping at an error is not a cancel: PressOk succeeds and good.gif, fetched between the two
    // failures, stays in the list.
    ASSERT_TRUE(dialog.PressOk());
    EXPECT_EQ(errors, 2);
    const std::vector<std::string> files = Listed(dialog.m_files);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fs::path(files[0]).filename(), "good.gif");
}

// The web-page command with the dialog's result handed in.
class ResultDialogs final : public IFileCommandDialogs {
public:
    // Filled by the test before the command runs and handed over as if the URL dialog had just
    // closed.
    OpenUrlResult result;
    // Tells whether the command went on to the settings after the URL dialog.
    int settingsRuns = 0;
    int RunBatchSheet(HWND) override { return IDCANCEL; }
    int RunFolderSearch(HWND, std::vector<std::string>*) override { return IDCANCEL; }
    // Answers IDOK even for a cancelled download, so the command has to learn of the cancel from
    // the result's own flag.
    int RunOpenUrl(HWND, OpenUrlResult* out) override {
        *out = result;
        return IDOK;
    }
    int RunHtmlOptimizeSettings(HWND) override {
        ++settingsRuns;
        return IDCANCEL;
    }
    int RunSaveSlice(HWND, BOOL, std::string*) override { return IDCANCEL; }
    int VisualOpen(VISUALOPENFILENAME*) override { return 0; }
};

// Two halves: Stop in the dialog keeps the finished image and sets the cancel flag, then the
// command is given that result and has to remove the files. The checks in between show which of
// the two does the deleting.
TEST_F(OpenUrlTest, StopDuringTheDownloadsCancelsAndTheCommandDeletesThem) {
    server.handler = [](const HttpRequestSeen& seen) {
        if (seen.target == "/d/p.htm") return HttpAnswer{200, {}, "<img src=\"a.gif\"><img src=\"slow.gif\">"};
        // Sends 4 of 100000 bytes and does not finish, so the download is still running when Stop
        // is pressed.
        if (seen.target == "/d/slow.gif") return HttpAnswer{200, {}, "part", 100000, true};
        return HttpAnswer{200, {}, "a"};
    };
    ScriptedOpenUrl dialog(nullptr, true);
    SetAddress(dialog, server.Base() + "/d/p.htm");
    dialog.choose = std::vector<int>{0, 1};
    bool stopped = false;
    std::function<void()> watch = [&] {
        // Stop once the slow image has been asked for.
        // The progress of the images, not the page's own that came first.
        auto* timer = new QTimer;
        // Polls every 5 ms from inside the event processing that PressOk does, since this thread
        // is busy in that call.
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [&, timer] {
            // The page, a.gif and slow.gif make three requests, so from the third on a.gif is done
            // and the slow image is under way.
            if (server.requests.size() < 3) return;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* progress = dynamic_cast<CTrialProgressDlg*>(w);
                if (!progress || !progress->isVisible()) continue;
                // The timer is stopped before the click, so a tick that comes while the click is
                // handled cannot press Stop again.
                timer->stop();
                timer->deleteLater();
                Click(progress, CTrialProgressDlg::kStopId);
                stopped = true;
                return;
            }
        });
        timer->start();
    };
    watch();
    // Stop among a page's images still counts as a result. Only m_cancelled tells it from a full
    // download.
    ASSERT_TRUE(dialog.PressOk());
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(dialog.m_cancelled);
    const std::vector<std::string> files = Listed(dialog.m_files);
    // Only a.gif is listed, as the unfinished image is not handed on.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(fs::exists(files[0]));

    // The command deletes what was downloaded, and the run folder.
    ResultDialogs dialogs;
    dialogs.result.hasResult = dialog.m_hasResult;
    dialogs.result.downloadCancelled = dialog.m_cancelled;
    dialogs.result.files = dialog.m_files;
    // The command takes its dialogs from this pointer, which must be cleared again before the
    // local object goes out of scope.
    SetFileCommandDialogs(&dialogs);
    TestSlicerApp app;
    app.OnOptimizeHtmlImages();
    SetFileCommandDialogs(nullptr);
    // The cancel flag ends the command before the settings dialog.
    EXPECT_EQ(dialogs.settingsRuns, 0);
    EXPECT_FALSE(fs::exists(files[0]));
    EXPECT_TRUE(RunFolders().empty());
}

// Local mode only reads the page and builds paths. The images are never created here, so listing
// them does not depend on their being there.
TEST_F(OpenUrlTest, LocalPageListsPathsUnderItsFolderAndIsStored) {
    const std::string folder = Folder("site/pages");
    const std::string page = folder + "/p.htm";
    ASSERT_TRUE(WriteFileBytes(page, "<IMG SRC=\"img/a.gif\"><IMG SRC=\"../b.png\">"));
    ScriptedOpenUrl dialog(nullptr, false);
    SetText(&dialog, 1389, page);
    dialog.choose = std::vector<int>{0, 1};
    ASSERT_TRUE(dialog.PressOk());
    EXPECT_TRUE(dialog.m_local);
    // The reference is joined to the folder as written: ../b.png becomes folder/../b.png and is
    // not shortened.
    EXPECT_EQ(dialog.m_files, folder + "/img/a.gif|" + folder + "/../b.png|");
    EXPECT_EQ(dialog.listPages, std::vector<std::string>{page});
    // The stored source is 2 for a local page, while a download over HTTP stores 0.
    EXPECT_EQ((UrlBatchStore.flag & kUrlBatchSourceMask) >> kUrlBatchSourceShift, 2u);
    CDlgOpenUrl next(nullptr, false);
    EXPECT_EQ(batch::ItemAs<QLineEdit>(&next, 1389)->text().toStdString(), page);

    // A page that cannot be read: the file error, and the dialog stays.
    ScriptedOpenUrl missing(nullptr, false);
    SetText(&missing, 1389, folder + "/none.htm");
    EXPECT_FALSE(missing.PressOk());
    // One file error box and no list: the failed read stops the dialog before any image is
    // offered.
    EXPECT_EQ(prompts.boxes.size(), 1u);
    EXPECT_TRUE(missing.lists.empty());
}

} // namespace
} // namespace qlm::test
