// The URL dialog and its HTTP fetch against a server on 127.0.0.1: modes,
// schemes, the password loop, redirects, caps, proxy, downloads and the
// store; the download folder's naming; lmdev url-fetch.
#include "icon_button.h"
#include "launch_mode.h"
#include "open_url_test_support.h"
#include "trial_progress_dlg.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>

#include <filesystem>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace qlm::test {
namespace {

// The second constructor argument decides the starting mode. Without HTTP its controls are off and
// the local page is chosen. With HTTP the local controls are off until the user changes over, and
// OK follows whichever field belongs to the mode.
TEST_F(OpenUrlTest, ModesFollowWhetherHttpIsOffered) {
    CDlgOpenUrl local(nullptr, false);
    for (int id : {1387, 1000, 1423, 1424, 1425, 1427, 1428}) EXPECT_FALSE(Ctl(&local, id)->isEnabled()) << id;
    EXPECT_TRUE(IsChecked(&local, 1388));
    EXPECT_TRUE(local.m_local);
    EXPECT_TRUE(Ctl(&local, 1389)->isEnabled());
    EXPECT_FALSE(Ctl(&local, IDOK)->isEnabled());
    // OK needs only some text here; the path does not exist and is not checked until OK is
    // pressed.
    SetText(&local, 1389, "/some/page.htm");
    EXPECT_TRUE(Ctl(&local, IDOK)->isEnabled());
    local.show();
    Screenshot(&local, "url_dialog_local");

    CDlgOpenUrl http(nullptr, true);
    EXPECT_TRUE(IsChecked(&http, 1387));
    EXPECT_FALSE(http.m_local);
    EXPECT_FALSE(Ctl(&http, 1389)->isEnabled());
    // Asks the icon button through its own IsOwnEnabled instead of Qt's isEnabled, so the cast has
    // to succeed.
    EXPECT_FALSE(dynamic_cast<CIconButton*>(Ctl(&http, 1390))->IsOwnEnabled());
    // The proxy fields follow their check; OK follows the address.
    EXPECT_FALSE(Ctl(&http, 1424)->isEnabled());
    Click(&http, 1423);
    for (int id : {1424, 1425, 1427, 1428}) EXPECT_TRUE(Ctl(&http, id)->isEnabled()) << id;
    EXPECT_FALSE(Ctl(&http, IDOK)->isEnabled());
    // An address without a scheme is enough to enable OK, because the scheme is added when OK is
    // pressed.
    SetAddress(http, "h/x");
    EXPECT_TRUE(Ctl(&http, IDOK)->isEnabled());
    // The address list ends with the two fill-in templates.
    auto* combo = batch::ItemAs<QComboBox>(&http, 1000);
    // Nothing has been downloaded in this test's store, so the list holds the templates alone.
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0).toStdString(), CDlgOpenUrl::kTemplates[0]);
    SetText(&http, 1424, "proxy.example.com");
    SetText(&http, 1425, "8080");
    SetAddress(http, "http://www.example.com/index.htm");
    http.show();
    Screenshot(&http, "url_dialog_http");
    // Changing over in the open dialog must move both the flag and the enabled controls, as the
    // constructor does.
    Click(&http, 1388);
    EXPECT_TRUE(http.m_local);
    EXPECT_FALSE(Ctl(&http, 1000)->isEnabled());
    EXPECT_TRUE(dynamic_cast<CIconButton*>(Ctl(&http, 1390))->IsOwnEnabled());
}

TEST_F(OpenUrlTest, AddressWithoutSchemeIsTriedWithHttpAndPageRequestedByItsPath) {
    server.handler = [](const HttpRequestSeen&) { return HttpAnswer{200, {}, "<html>no images</html>"}; };
    ScriptedOpenUrl dialog(nullptr, true);
    const std::string typed = "127.0.0.1:" + std::to_string(server.Port()) + "/d/p.htm";
    SetAddress(dialog, typed);
    EXPECT_FALSE(dialog.PressOk()); // the list is cancelled: the dialog stays
    // The scheme is written back into the field, so the user sees the address that was really
    // requested.
    EXPECT_EQ(Address(dialog), "http://" + typed);
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].target, "/d/p.htm");
    EXPECT_NE(server.requests[0].Header("accept"), "image/*");
    // A page without images still shows the (empty) list.
    ASSERT_EQ(dialog.lists.size(), 1u);
    EXPECT_TRUE(dialog.lists[0].empty());
    EXPECT_TRUE(TakeMessages().empty());
}

// Each bad address must stop at a different check. A scheme other than http, https included, gives
// the unsupported message at step 22. A missing host or a space in the host gives the invalid
// message at step 1.
TEST_F(OpenUrlTest, OtherSchemesAndBadAddressesAreRefusedWithoutConnecting) {
    const struct {
        const char* address;
        UINT message;
        int step;
    } cases[] = {{"ftp://127.0.0.1/x", url::kMsgUnsupportedUrl, 22},
                 {"https://127.0.0.1/x", url::kMsgUnsupportedUrl, 22},
                 {"http://", url::kMsgInvalidUrl, 1},
                 {"http://a b/", url::kMsgInvalidUrl, 1}};
    for (const auto& c : cases) {
        ScriptedOpenUrl dialog(nullptr, true);
        SetAddress(dialog, c.address);
        EXPECT_FALSE(dialog.PressOk()) << c.address;
        // Compares the whole list, so a second box for the same address would fail as well.
        EXPECT_EQ(TakeMessages(), std::vector<std::string>{Msg(c.message, c.step)}) << c.address;
    }
    EXPECT_TRUE(server.requests.empty());
}

// A 401 answer opens the password dialog, and its OK repeats the same request with the
// credentials. Cancel gives up the fetch without an error.
TEST_F(OpenUrlTest, PasswordDialogNeedsBothFieldsAndTheRequestGoesAgainWithThem) {
    server.handler = [](const HttpRequestSeen& seen) {
        if (seen.Header("authorization").empty())
            return HttpAnswer{401, {{"WWW-Authenticate", "Basic realm=\"x\""}}, "no"};
        return HttpAnswer{200, {}, "<html></html>"};
    };
    ScriptedOpenUrl dialog(nullptr, true);
    SetAddress(dialog, server.Base() + "/d/p.htm");
    // Each value starts as the opposite of what is expected, so the checks below fail if the
    // dialog never appears.
    bool okStates[3] = {true, true, false};
    WhenShown<CUrlPasswordDlg>([&okStates](CUrlPasswordDlg* password) {
        okStates[0] = Ctl(password, IDOK)->isEnabled();
        SetText(password, 1004, "anna");
        okStates[1] = Ctl(password, IDOK)->isEnabled();
        SetText(password, 1005, "s3cret");
        okStates[2] = Ctl(password, IDOK)->isEnabled();
        Screenshot(password, "url_password");
        EXPECT_EQ(batch::ItemAs<QLineEdit>(password, 1005)->echoMode(), QLineEdit::Password);
        Click(password, IDOK);
    });
    // The page is fetched in the end, but it has no images and the scripted list is cancelled, so
    // the dialog stays open.
    EXPECT_FALSE(dialog.PressOk());
    EXPECT_FALSE(okStates[0]);
    EXPECT_FALSE(okStates[1]);
    EXPECT_TRUE(okStates[2]);
    ASSERT_EQ(server.requests.size(), 2u);
    EXPECT_EQ(server.requests[0].target, "/d/p.htm");
    EXPECT_EQ(server.requests[1].target, "/d/p.htm");
    // Basic credentials are "anna:s3cret" in base64. The first request went without them, since
    // they are sent only after the server has asked.
    EXPECT_EQ(server.requests[1].Header("authorization"),
              "Basic " + QByteArray("anna:s3cret").toBase64().toStdString());
    EXPECT_EQ(dialog.lists.size(), 1u);
    // The dialog keeps them for the next try, in memory only.
    EXPECT_EQ(dialog.m_user, "anna");
    EXPECT_EQ(dialog.m_password, "s3cret");

    // Cancel of the password dialog keeps the URL dialog open, without a message.
    ScriptedOpenUrl again(nullptr, true);
    SetAddress(again, server.Base() + "/d/p.htm");
    WhenShown<CUrlPasswordDlg>([](CUrlPasswordDlg* password) { Click(password, IDCANCEL); });
    EXPECT_FALSE(again.PressOk());
    EXPECT_TRUE(again.lists.empty());
    EXPECT_TRUE(TakeMessages().empty());
}

// An address ending in an image name skips the page scan and the list: one request with the image
// Accept header, and the answer is saved as it comes.
TEST_F(OpenUrlTest, AddressNamingAnImageIsDownloadedDirectlyAndTheListStored) {
    server.handler = [](const HttpRequestSeen&) { return HttpAnswer{200, {}, "GIF89a-picture"}; };
    ScriptedOpenUrl dialog(nullptr, true);
    const std::string address = server.Base() + "/i/a.gif";
    SetAddress(dialog, address);
    ASSERT_TRUE(dialog.PressOk());
    EXPECT_TRUE(dialog.m_hasResult);
    EXPECT_FALSE(dialog.m_cancelled);
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].Header("accept"), "image/*");
    ASSERT_FALSE(dialog.m_files.empty());
    EXPECT_EQ(dialog.m_files.back(), '|');
    // Cuts off the '|' that follows the path, so that the rest can be used as a file name.
    const std::string path = dialog.m_files.substr(0, dialog.m_files.size() - 1);
    EXPECT_EQ(fs::path(path).filename(), "a.gif");
    EXPECT_EQ(ReadFileBytes(path), "GIF89a-picture");
    // The run folder is new, private and inside the shared place.
    const fs::path folder = fs::path(path).parent_path();
    EXPECT_EQ(folder.parent_path(), fs::path(SharedTempDir("QLMP30")));
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // The mask keeps the permission bits only; 0700 leaves the folder to its owner.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(ReadRecent(0), address);
    EXPECT_EQ(ReadUseProxy(), 0u);
    EXPECT_EQ((UrlBatchStore.flag & kUrlBatchSourceMask) >> kUrlBatchSourceShift, 0u);

    // The next dialog lists it first; the templates are never stored.
    ScriptedOpenUrl next(nullptr, true);
    EXPECT_EQ(Address(next), address);
    EXPECT_EQ(RecentAddresses("http://b/", {address, "HTTP://B/", CDlgOpenUrl::kTemplates[0]}),
              (std::vector<std::string>{"http://b/", address}));
}

// Runs a whole download with a password and then searches the store and the temporary root for it,
// both as typed and as the base64 text of the request header.
TEST_F(OpenUrlTest, PasswordIsInNoFileAfterTheRun) {
    server.handler = [](const HttpRequestSeen& seen) {
        if (seen.Header("authorization").empty()) return HttpAnswer{401, {}, ""};
        return HttpAnswer{200, {}, "picture"};
    };
    ScriptedOpenUrl dialog(nullptr, true);
    SetAddress(dialog, server.Base() + "/i/a.gif");
    WhenShown<CUrlPasswordDlg>([](CUrlPasswordDlg* password) {
        SetText(password, 1004, "anna");
        SetText(password, 1005, "pw-8e1f-secret");
        Click(password, IDOK);
    });
    ASSERT_TRUE(dialog.PressOk());
    // One refused request and one with credentials, which shows that the password was really used
    // before the files are searched.
    ASSERT_EQ(server.requests.size(), 2u);
    EXPECT_EQ(dialog.m_password, "pw-8e1f-secret");
    const std::string encoded = QByteArray("anna:pw-8e1f-secret").toBase64().toStdString();
    for (const std::string& folder : {env.RegistryDir(), env.TempDir()}) {
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
            if (!entry.is_regular_file()) continue;
            const std::string bytes = ReadFileBytes(entry.path().string());
            EXPECT_EQ(bytes.find("pw-8e1f-secret"), std::string::npos) << entry.path();
            EXPECT_EQ(bytes.find(encoded), std::string::npos) << entry.path();
        }
    }
}

// The fixture's server plays both parts, the plain server and the proxy, and the form of the
// request target tells which one it was taken for.
TEST_F(OpenUrlTest, ProxyIsUsedOnlyWithAddressAndPort) {
    server.handler = [](const HttpRequestSeen&) { return HttpAnswer{200, {}, "img"}; };
    {
        // An empty port: straight to the server, and the check is saved clear.
        ScriptedOpenUrl dialog(nullptr, true);
        Click(&dialog, 1423);
        SetText(&dialog, 1424, "127.0.0.1");
        SetAddress(dialog, server.Base() + "/i/a.gif");
        ASSERT_TRUE(dialog.PressOk());
        ASSERT_EQ(server.requests.size(), 1u);
        EXPECT_EQ(server.requests[0].target, "/i/a.gif");
        // The check was set but the port was empty, so the dialog clears it on screen as well as
        // in the store.
        EXPECT_FALSE(IsChecked(&dialog, 1423));
        EXPECT_EQ(ReadUseProxy(), 0u);
    }
    {
        // Through the proxy the request names the whole address.
        ScriptedOpenUrl dialog(nullptr, true);
        Click(&dialog, 1423);
        SetText(&dialog, 1424, "127.0.0.1");
        SetText(&dialog, 1425, std::to_string(server.Port()));
        // Names under .invalid are reserved and never resolve, so an answer can come only through
        // the proxy.
        SetAddress(dialog, "http://pictures.invalid/i/b.gif");
        ASSERT_TRUE(dialog.PressOk());
        // The server still holds the request of the block above, so this one has index 1.
        ASSERT_EQ(server.requests.size(), 2u);
        EXPECT_EQ(server.requests[1].target, "http://pictures.invalid/i/b.gif");
        EXPECT_EQ(ReadUseProxy(), 1u);
    }
    // The next dialog loads the proxy as saved.
    CDlgOpenUrl loaded(nullptr, true);
    EXPECT_TRUE(IsChecked(&loaded, 1423));
    EXPECT_EQ(batch::ItemAs<QLineEdit>(&loaded, 1425)->text().toStdString(), std::to_string(server.Port()));
}

// Counts the redirects through the path: /hopN leads to /hopN-1 and /hop0 is the page. /hop5 needs
// five redirects and arrives, /hop6 needs six and is refused, so the limit is five.
TEST_F(OpenUrlTest, RedirectsAreBoundedAndOnlyToHttp) {
    server.handler = [this](const HttpRequestSeen& seen) {
        const std::string& t = seen.target;
        if (t == "/ftp") return HttpAnswer{302, {{"Location", "ftp://127.0.0.1/x"}}, ""};
        if (t.rfind("/hop", 0) == 0) {
            // Skips the four characters of "/hop", so "/hop6" gives 6.
            const int n = std::stoi(t.substr(4));
            if (n == 0) return HttpAnswer{200, {}, "<html></html>"};
            return HttpAnswer{302, {{"Location", server.Base() + "/hop" + std::to_string(n - 1)}}, ""};
        }
        return HttpAnswer{404, {}, ""};
    };
    for (const char* path : {"/ftp", "/hop6"}) {
        ScriptedOpenUrl dialog(nullptr, true);
        SetAddress(dialog, server.Base() + path);
        EXPECT_FALSE(dialog.PressOk());
        // A redirect to ftp and one redirect too many end in the same message and step.
        EXPECT_EQ(TakeMessages(), std::vector<std::string>{Msg(url::kMsgCannotRead, 12)}) << path;
        EXPECT_TRUE(dialog.lists.empty());
    }
    ScriptedOpenUrl dialog(nullptr, true);
    SetAddress(dialog, server.Base() + "/hop5");
    // The page did arrive. PressOk is false only because its empty list was cancelled, which the
    // missing message and the one list confirm.
    EXPECT_FALSE(dialog.PressOk());
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(dialog.lists.size(), 1u);
    // Other failures: a status and a page above the cap.
    url::FetchLimits small = url::Limits();
    small.pageBytes = 100;
    url::SetLimits(small);
    server.handler = [](const HttpRequestSeen& seen) {
        if (seen.target == "/big") return HttpAnswer{200, {}, std::string(200, 'x')};
        return HttpAnswer{404, {}, ""};
    };
    // Each box keeps the message's text, then names the cause and the address.
    const struct {
        const char* path;
        const char* cause;
    } failures[] = {{"/big", "文件太大。"}, {"/missing", "服务器应答 HTTP 状态 404。"}};
    for (const auto& f : failures) {
        ScriptedOpenUrl failing(nullptr, true);
        SetAddress(failing, server.Base() + f.path);
        EXPECT_FALSE(failing.PressOk());
        EXPECT_EQ(TakeMessages(), std::vector<std::string>{Msg(url::kMsgCannotRead, 12)}) << f.path;
        // The shown text has three lines, parted by \r\n: the message, the cause and the address.
        // Only the cause differs between the two failures.
        EXPECT_EQ(shownTexts, std::vector<std::string>{Text(url::kMsgCannotRead) + "\r\n" + f.cause +
                                                       "\r\n" + server.Base() + f.path});
    }
    // Nobody listening: the connection fails.
    ScriptedOpenUrl refused(nullptr, true);
    SetAddress(refused, "http://127.0.0.1:1/p.htm");
    EXPECT_FALSE(refused.PressOk());
    // A failed connection has a message and step of its own, 8 instead of the 12 used once a
    // server has answered.
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{Msg(url::kMsgConnectFailed, 8)});
    EXPECT_EQ(shownTexts, std::vector<std::string>{Text(url::kMsgConnectFailed) +
                                                   "\r\n无法连接到服务器。\r\nhttp://127.0.0.1:1/p.htm"});
}

// A failed image that was asked for directly leaves PressOk false. In a page's set, by contrast,
// PressOk succeeds with whatever else was fetched.
TEST_F(OpenUrlTest, ShortOrOversizedImageIsAnImageErrorAndLeavesNothing) {
    url::FetchLimits small = url::Limits();
    small.imageBytes = 50;
    url::SetLimits(small);
    server.handler = [](const HttpRequestSeen& seen) {
        // Ten bytes are sent against a length of 100. The other answer has 80 bytes, above the cap
        // of 50 set here.
        if (seen.target == "/short.gif") return HttpAnswer{200, {}, "only ten b", 100};
        return HttpAnswer{200, {}, std::string(80, 'x')};
    };
    for (const char* path : {"/short.gif", "/big.gif"}) {
        ScriptedOpenUrl dialog(nullptr, true);
        SetAddress(dialog, server.Base() + path);
        EXPECT_FALSE(dialog.PressOk()) << path;
        EXPECT_EQ(dialog.errors.size(), 1u) << path;
        EXPECT_TRUE(dialog.m_files.empty());
        // The run folder must go as well, since no file in it was finished.
        EXPECT_TRUE(RunFolders().empty()) << path;
    }
}

TEST_F(OpenUrlTest, StopDuringTheDownloadSetsTheCancelFlagAndLeavesNothing) {
    server.handler = [](const HttpRequestSeen&) {
        // Sends 3000 of 100000 bytes and then holds the answer open, so Stop meets a download that
        // has begun but cannot end by itself.
        return HttpAnswer{200, {}, std::string(3000, 'x'), 100000, true};
    };
    ScriptedOpenUrl dialog(nullptr, true);
    SetAddress(dialog, server.Base() + "/slow.gif");
    WhenShown<CTrialProgressDlg>([](CTrialProgressDlg* progress) { Click(progress, CTrialProgressDlg::kStopId); });
    // Stop during an image is a result, so PressOk succeeds with an empty list and the flag set.
    // Stop during a page leaves it false.
    ASSERT_TRUE(dialog.PressOk());
    EXPECT_TRUE(dialog.m_cancelled);
    EXPECT_TRUE(dialog.m_files.empty());
    EXPECT_TRUE(RunFolders().empty());
}

// Exercises the folder class without a dialog or server: how it numbers repeated names, replaces
// unfit ones and removes its folder. The order of the calls matters, since each name depends on
// those already made.
TEST(DownloadFolder, NamesStayInsideAndAreKeptApart) {
    ScopedTestEnv env;
    TempRootReset();
    url::DownloadFolder folder;
    auto create = [&folder](const std::string& name) {
        std::string path;
        // Create returns an open descriptor that the caller has to close, and passes the path back
        // through the pointer.
        const int fd = folder.Create(name, &path);
        // An EXPECT, since the ASSERT macros return without a value and cannot be used in a lambda
        // that returns a string.
        EXPECT_GE(fd, 0) << name;
        if (fd >= 0) ::close(fd);
        return path;
    };
    const std::string first = create("img.gif");
    ASSERT_FALSE(first.empty());
    const fs::path run = fs::path(first).parent_path();
    EXPECT_EQ(fs::path(first).filename(), "img.gif");
    EXPECT_EQ(fs::path(create("img.gif")).filename(), "img-2.gif");
    EXPECT_EQ(fs::path(create("img.gif")).filename(), "img-3.gif");
    EXPECT_EQ(fs::path(create("README")).filename(), "README");
    // The number goes before the extension, as in img-2.gif, or at the end of a name that has
    // none.
    EXPECT_EQ(fs::path(create("README")).filename(), "README-2");
    EXPECT_EQ(fs::path(create("b c.png")).filename(), "b c.png");
    // Names unfit for a file become "qv%06lx.<ext>" inside the run folder.
    for (const std::string& bad : {std::string("../../x.gif"), std::string(""), std::string("."),
                                   std::string(".."), std::string("a|b.gif"), std::string("a\x01.gif"),
                                   std::string(300, 'n') + ".gif"}) {
        // The last of these names has 304 characters, above the usual limit of 255 for one file
        // name. The others are empty, mean a folder, or hold a slash, the list's '|' or a control
        // character.
        const fs::path made = create(bad);
        EXPECT_EQ(made.parent_path(), run) << bad;
        EXPECT_EQ(made.filename().string().rfind("qv", 0), 0u) << bad;
    }
    // A replaced name keeps the extension, so the kind of image can still be told from it.
    EXPECT_EQ(fs::path(create("../x.gif")).extension(), ".gif");
    // Another run gets its own folder; an empty one goes.
    url::DownloadFolder other;
    ASSERT_TRUE(other.Ensure());
    EXPECT_NE(other.Path(), run.string());
    other.RemoveIfEmpty();
    // Path still gives the old place after the folder is gone.
    EXPECT_FALSE(fs::exists(other.Path()));
    // Deleting the listed files takes the run folder with the last one.
    std::vector<std::string> files;
    // The names are collected first, so that no file is deleted while the folder is being walked.
    for (const auto& entry : fs::directory_iterator(run)) files.push_back(entry.path().string());
    for (const std::string& file : files) url::DeleteDownloadedFile(file);
    EXPECT_FALSE(fs::exists(run));
    TempRootReset();
}

// The dialog leaves one download behind, and a program object started in the URL batch mode then
// takes the list and exits. Exiting has to delete the listed file and, with it, the run folder.
TEST_F(OpenUrlTest, SecondCopyExitLeavesNeitherDownloadsNorTheRunFolder) {
    server.handler = [](const HttpRequestSeen&) { return HttpAnswer{200, {}, "img"}; };
    ScriptedOpenUrl dialog(nullptr, true);
    SetAddress(dialog, server.Base() + "/i/a.gif");
    ASSERT_TRUE(dialog.PressOk());
    ASSERT_EQ(RunFolders().size(), 1u);
    // LaunchMode is shared by the whole program, so it is put back for the tests that follow.
    const int savedMode = LaunchMode;
    {
        TestSlicerApp copy;
        LaunchMode = kLaunchUrlBatch;
        copy.m_urlBatchFlag = 0;
        // Hands the downloaded list to the copy in the form the dialog produced, with its '|' at
        // the end.
        copy.m_listedFiles = dialog.m_files;
        copy.ExitInstance();
    }
    LaunchMode = savedMode;
    EXPECT_TRUE(RunFolders().empty());
}

// lmdev url-fetch runs as a child while this thread serves it.
struct LmdevRun {
    // Stays at -1 when the program could not be started, which no check here takes for a real exit
    // code.
    int code = -1;
    std::string output;
    std::string errors;
    qint64 ms = 0;
};

// Runs the child under an event loop, because a blocking wait would keep this thread from
// answering the child's requests. Quit is connected before the start, so an early end is not
// missed. The 60 second timer belongs to the loop and goes with it, so it cannot reach a finished
// process.
LmdevRun RunLmdev(const QStringList& args) {
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A bound for a child that never ends: the test fails instead of hanging.
    QTimer::singleShot(60000, &loop, [&process] { process.kill(); });
    QElapsedTimer clock;
    clock.start();
    process.start(QLM_LMDEV, QStringList{"url-fetch"} + args);
    // Gives back the default values, so the caller's check of the code fails instead of waiting
    // for a child that never ran.
    if (!process.waitForStarted()) return {};
    loop.exec();
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString(), clock.elapsed()};
}

// Three runs of the driver: no credentials, credentials with the password taken from a file, and a
// scheme it refuses. Failures are printed as the same message and step numbers that the dialog
// uses.
TEST_F(OpenUrlTest, LmdevUrlFetch) {
    server.handler = [](const HttpRequestSeen& seen) {
        if (seen.Header("authorization").empty()) return HttpAnswer{401, {}, ""};
        return HttpAnswer{200, {}, "picture"};
    };
    LmdevRun run = RunLmdev({QString::fromStdString(server.Base() + "/i/a.gif")});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.output, "message=20130 step=7\n");
    const std::string secret = env.WorkDir() + "/secret";
    // The file ends with a line break, as a file written in an editor usually does.
    ASSERT_TRUE(WriteFileBytes(secret, "pw\n"));
    run = RunLmdev({QString::fromStdString(server.Base() + "/i/a.gif"), "--user", "u", "--password-file",
                    QString::fromStdString(secret)});
    EXPECT_EQ(run.code, 0);
    ASSERT_EQ(run.output.rfind("files=1\n", 0), 0u) << run.output;
    // "files=1\n" has 8 characters, so the path starts at index 8. Taking 9 from the size also
    // leaves out the line break at the end.
    const std::string path = run.output.substr(8, run.output.size() - 9);
    EXPECT_EQ(ReadFileBytes(path), "picture");
    run = RunLmdev({"ftp://127.0.0.1/x"});
    EXPECT_EQ(run.output, "message=20128 step=22\n");
}

// An image sent at one byte a second ends by itself at the stated deadline,
// naming the address and the cause, and keeps nothing.
TEST_F(OpenUrlTest, LmdevUrlFetchEndsAtTheDeadline) {
    server.handler = [](const HttpRequestSeen&) {
        HttpAnswer answer{200, {}, std::string(600, 'x')};
        // 600 bytes at one a second would take ten minutes, so only the deadline can end this run
        // in time.
        answer.trickleMs = 1000;
        return answer;
    };
    const std::string address = server.Base() + "/slow.gif";
    const LmdevRun run = RunLmdev({QString::fromStdString(address), "--deadline", "1500"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.output, "message=20130 step=7\n");
    EXPECT_NE(run.errors.find("下载超过了时限。\n" + address + "\n"), std::string::npos) << run.errors;
    // Not before the 1500 ms asked for. The upper bound leaves room for starting the child but
    // lies far below the full transfer.
    EXPECT_GE(run.ms, 1500);
    EXPECT_LT(run.ms, 15000);
    EXPECT_TRUE(RunFolders().empty());
    // The answer is still being sent when the child has gone, so it is cut off here.
    server.CutHanging();
}

// Stop while the page itself comes slowly: the fetch ends at once, the
// dialog stays, and no download folder is left.
TEST_F(OpenUrlTest, StopWhileThePageComesEndsAtOnce) {
    server.handler = [](const HttpRequestSeen&) {
        // The image tag is complete after 23 bytes and only spaces follow. Even so, no list may be
        // built from a page that has not fully arrived.
        HttpAnswer answer{200, {}, "<html><img src=\"a.gif\">" + std::string(600, ' ')};
        answer.trickleMs = 1000;
        return answer;
    };
    ScriptedOpenUrl dialog(nullptr, true);
    SetAddress(dialog, server.Base() + "/p.htm");
    // Would choose the image if the list came up, so a missed Stop would show as a list and a
    // download.
    dialog.choose = std::vector<int>{0};
    bool shown = false;
    WhenShown<CTrialProgressDlg>([&](CTrialProgressDlg* progress) {
        shown = true;
        Click(progress, CTrialProgressDlg::kStopId);
    });
    QElapsedTimer clock;
    clock.start();
    // False here, because Stop came before there was any list to choose from; no cancelled result
    // is handed on.
    EXPECT_FALSE(dialog.PressOk());
    EXPECT_TRUE(shown);
    // The whole page would take over ten minutes, so ending within 5 seconds shows that Stop broke
    // off the wait.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(dialog.lists.empty());
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_TRUE(dialog.m_files.empty());
    EXPECT_TRUE(RunFolders().empty());
    server.CutHanging();
}

} // namespace
} // namespace qlm::test
