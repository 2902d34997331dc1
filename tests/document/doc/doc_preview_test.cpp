// Page update on files, preview pages, browser commands and the hand-over to
// the web-page editor.
#include "automation.h"
#include "browsers.h"
#include "child_process.h"
#include "cmd_ui.h"
#include "command_ids.h"
#include "doc_preview.h"
#include "doc_test_support.h"
#include "files.h"
#include "launch_mode.h"
#include "message.h"
#include "page_markers.h"
#include "page_update.h"
#include "scripted_prompts.h"
#include "temp_files.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <filesystem>
#include <poll.h>
#include <regex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using qlm::test::ReadFileBytes;
using qlm::test::WriteFileBytes;

constexpr UINT kCmdDefaultBrowser = 32851;

std::string Own(UINT id) {
    const char* text = qlm::LoadOwnString(id);
    return text ? text : "";
}

// The block the writer makes for a key: only the table part matters to the
// update's placement.
std::string Block(const std::string& key, const std::string& body) {
    return "\r\n" + qlm::TableStartMarker(key) + "\r\n<TABLE>" + body + "</TABLE>\r\n" +
           qlm::TableEndMarker(key) + "\r\n";
}

// Builds a fixed block and writes plain preview pages with a spacer beside
// them, recording what it was asked.
class FakePageOutput final : public qlm::IPageOutput {
public:
    FakePageOutput() { qlm::SetPageOutput(this); }
    ~FakePageOutput() override { qlm::SetPageOutput(nullptr); }

    BOOL BuildTableHtml(CQSlicerDoc&, std::string* out, int kind, const char* pagePath) override {
        builds.push_back({kind, pagePath ? pagePath : ""});
        if (fail)
            return FALSE;
        *out = block;
        return TRUE;
    }
    BOOL SaveHtml(CQSlicerDoc&, const char* path, int kind, BOOL onlyBuild) override {
        saves.push_back({kind, path});
        if (fail || onlyBuild)
            return FALSE;
        return WriteFileBytes(GetFolderPart(path, FALSE) + qlm::kShimGifName, "GIF") &&
               WriteFileBytes(path, "<HTML>" + std::to_string(saves.size()) + "</HTML>");
    }

    struct Call {
        int kind;
        std::string path;
    };
    std::string block;
    bool fail = false;
    std::vector<Call> builds, saves;
};

class PreviewHost : public qlm::test::RecordingDocHost {
public:
    BOOL HasPreviewBrowser() override { return browser; }
    void StopPreviewBrowser() override { calls.push_back("Stop"); }
    void NavigatePreviewBrowser(const std::string& page) override {
        calls.push_back("Navigate");
        pages.push_back(page);
    }
    void SyncPropertyBar() override { calls.push_back("SyncPropertyBar"); }
    void SetCustomBrowserButtonIcon(const std::string& path) override {
        calls.push_back("Icon " + path);
    }
    BOOL browser = TRUE;
    std::vector<std::string> pages;
};

class DocPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        qlm::SetProductKey(qlm::kProductKey);
        MessageBoxesOn = 1;
        LaunchMode = kLaunchPlain;
        fs::create_directories(env.WorkDir());
        ASSERT_TRUE(qlm::test::MakeBlankGrid(doc, 40, 20, 1, 2));
        doc.SetPathName(Work("page.htm"));
    }
    void TearDown() override { LaunchMode = kLaunchPlain; }

    std::string Work(const std::string& name) const { return env.WorkDir() + "/" + name; }

    qlm::test::ScopedTestEnv env;
    qlm::test::ScriptedPrompts prompts;
    FakePageOutput writer;
    PreviewHost host;
    ScopedDocHost hostScope{&host};
    CQSlicerDoc doc;
    qlm::test::ScopedDefaultPreferences preferences;
};

// Page update ----------------------------------------------------------------

std::string ToLf(std::string text) {
    std::erase(text, '\r');
    return text;
}

const std::string kHead = "<HTML>\r\n<HEAD>\r\n<TITLE>t</TITLE>\r\n</HEAD>\r\n<BODY>\r\n";
const std::string kTail = "</BODY>\r\n</HTML>\r\n";

struct UpdateCase {
    const char* name;
    std::string page; // CRLF form; each case also runs on its LF form
    int answer;       // the answer to the insert question, 0 when none is expected
    BOOL result;
    std::string expected; // empty: the page stays as it was
    UINT message;         // the box shown instead of the question, or 0
};

TEST_F(DocPreviewTest, UpdateInsertsReplacesOrRefusesAsThePageSays) {
    writer.block = Block("page", "NEW");
    const std::string otherTable = Block("other", "OTHER").substr(2);
    const std::string ownTable = Block("page", "OLD").substr(2);
    const UpdateCase cases[] = {
        {"no markers, Yes", kHead + "<P>x</P>\r\n" + kTail, IDYES, TRUE,
         kHead + "<P>x</P>\r\n" + writer.block + kTail, 0},
        {"no markers, No", kHead + "<P>x</P>\r\n" + kTail, IDNO, FALSE, "", 0},
        {"another key, Yes", kHead + otherTable + kTail, IDYES, TRUE,
         kHead + writer.block + otherTable + kTail, 0},
        {"same key", kHead + "<P>a</P>\r\n" + ownTable + "<P>b</P>\r\n" + kTail, 0, TRUE,
         kHead + "<P>a</P>\r\n" + writer.block + "<P>b</P>\r\n" + kTail, 0},
        {"key of another case", kHead + Block("Page", "OLD").substr(2) + kTail, IDYES, TRUE,
         kHead + writer.block + Block("Page", "OLD").substr(2) + kTail, 0},
        {"no </HEAD>", "<HTML>\r\n<BODY>\r\n" + kTail, 0, FALSE, "",
         qlm::kPageMarkersMissingMessage},
        {"no </BODY>", kHead + "</HTML>\r\n", 0, FALSE, "", qlm::kPageMarkersMissingMessage},
    };
    // The images' sub-folder is made for the update and goes again with a
    // page left as it was.
    PreferFlags |= kPreferImageSubfolder;
    PreferWebImageFolder = "images";
    for (const UpdateCase& c : cases) {
        for (const bool lf : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (lf ? " (LF page)" : " (CRLF page)"));
            const std::string original = lf ? ToLf(c.page) : c.page;
            ASSERT_TRUE(WriteFileBytes(Work("page.htm"), original));
            prompts.boxes.clear();
            writer.builds.clear();
            if (c.answer)
                prompts.boxAnswers = {c.answer};

            fs::remove_all(Work("images"));
            EXPECT_EQ(doc.UpdateHtmlFile(Work("page.htm").c_str()), c.result);
            EXPECT_EQ(fs::is_directory(Work("images")), c.result != FALSE);
            // The page always comes back with CRLF line ends.
            EXPECT_EQ(ReadFileBytes(Work("page.htm")), c.expected.empty() ? original : c.expected);
            ASSERT_EQ(writer.builds.size(), 1u);
            EXPECT_EQ(writer.builds[0].kind, kHtmlPage);
            EXPECT_EQ(writer.builds[0].path, Work("page.htm"));
            const UINT shown = c.answer ? qlm::kPageInsertQuestion : c.message;
            if (shown) {
                ASSERT_EQ(prompts.boxes.size(), 1u);
                EXPECT_EQ(prompts.boxes[0].text, Own(shown));
                EXPECT_EQ(prompts.boxes[0].type & 0xF, c.answer ? MB_YESNO : MB_OK);
            } else {
                EXPECT_TRUE(prompts.boxes.empty());
            }
            prompts.boxAnswers.clear();
        }
    }
}

TEST_F(DocPreviewTest, UpdateFailuresLeaveTheOldPage) {
    writer.block = Block("page", "NEW");
    const std::string original = kHead + kTail;
    const std::string page = Work("page.htm");

    // No page: the file error is shown and nothing is built for it.
    EXPECT_FALSE(doc.UpdateHtmlFile(Work("missing.htm").c_str()));
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, "找不到文件“" + Work("missing.htm") + "”。");
    // A folder is no page either.
    fs::create_directories(Work("folder.htm"));
    EXPECT_FALSE(doc.UpdateHtmlFile(Work("folder.htm").c_str()));
    EXPECT_EQ(prompts.boxes.size(), 2u);
    EXPECT_TRUE(writer.builds.empty());

    // The writer failed (and said why): no further message.
    ASSERT_TRUE(WriteFileBytes(page, original));
    writer.fail = true;
    prompts.boxes.clear();
    EXPECT_FALSE(doc.UpdateHtmlFile(page.c_str()));
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(ReadFileBytes(page), original);
    writer.fail = false;

    // The new page cannot be written: a file size limit below its size makes
    // the write fail, for root as well.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = original.size() + 8;
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    prompts.boxAnswers = {IDYES};
    const BOOL updated = doc.UpdateHtmlFile(page.c_str());
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(updated);
    ASSERT_EQ(prompts.boxes.size(), 2u);
    EXPECT_EQ(prompts.boxes[0].text, Own(qlm::kPageInsertQuestion));
    EXPECT_EQ(prompts.boxes[1].text, "文件操作出错。");
    EXPECT_EQ(ReadFileBytes(page), original);
    // Nothing unfinished is left beside it.
    for (const auto& entry : fs::directory_iterator(env.WorkDir()))
        EXPECT_EQ(entry.path().filename().string().rfind(".qlm", 0), std::string::npos)
            << entry.path();
}

// With the real writer: the images land beside the page, and the second update
// finds the table of its key.
TEST_F(DocPreviewTest, UpdateWithTheWriterPutsTheImagesBesideThePage) {
    qlm::SetPageOutput(nullptr);
    const std::string page = Work("site.htm");
    ASSERT_TRUE(WriteFileBytes(page, ToLf(kHead + "<P>mine</P>\r\n" + kTail)));
    prompts.boxAnswers = {IDYES};
    ASSERT_TRUE(doc.UpdateHtmlFile(page.c_str())) << LastMessageText;
    const std::string html = ReadFileBytes(page);
    const size_t start = html.find(qlm::TableStartMarker("page"));
    ASSERT_NE(start, std::string::npos) << html;
    EXPECT_LT(html.find("<P>mine</P>\r\n"), start);
    EXPECT_LT(start, html.find("</BODY>"));
    const std::regex source("SRC=\"([^\"]*)\"");
    int images = 0;
    for (std::sregex_iterator it(html.begin(), html.end(), source), end; it != end; ++it, ++images)
        EXPECT_TRUE(fs::exists(Work((*it)[1].str()))) << (*it)[1].str();
    EXPECT_EQ(images, 2);

    // The blank line that led the old block stays as a line of the page.
    ASSERT_TRUE(doc.UpdateHtmlFile(page.c_str()));
    EXPECT_EQ(prompts.boxes.size(), 1u);
    const std::string again = ReadFileBytes(page);
    EXPECT_EQ(again.substr(again.find(qlm::TableStartMarker("page"))), html.substr(start));
    EXPECT_EQ(again.find(qlm::TableStartMarker("page")), start + 2);
    qlm::SetPageOutput(&writer);
}

// Preview pages ----------------------------------------------------------------

TEST_F(DocPreviewTest, PreviewPageIsReusedUntilTheDocumentChanges) {
    std::string first;
    EXPECT_EQ(doc.WritePreviewPage(&first, kHtmlPreview), first);
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(qlm::IsInsideTempRoot(first));
    EXPECT_EQ(GetFileExtension(first), "htm");
    const std::string spacer = GetFolderPart(first, FALSE) + qlm::kShimGifName;
    ASSERT_TRUE(fs::exists(spacer));
    ASSERT_EQ(writer.saves.size(), 1u);
    EXPECT_EQ(writer.saves[0].kind, kHtmlPreview);
    EXPECT_EQ(writer.saves[0].path, first);

    std::string again;
    doc.WritePreviewPage(&again, kHtmlPreview);
    EXPECT_EQ(again, first);
    EXPECT_EQ(writer.saves.size(), 1u);

    // A change: the old page and its spacer go, a new page is written.
    doc.SetModifiedFlag(TRUE);
    std::string second;
    doc.WritePreviewPage(&second, kHtmlPreview);
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(writer.saves.size(), 2u);
    EXPECT_EQ(ReadFileBytes(second), "<HTML>2</HTML>");

    // A page deleted behind the document's back is written again.
    fs::remove(second);
    std::string third;
    doc.WritePreviewPage(&third, kHtmlPreview);
    EXPECT_TRUE(fs::exists(third));
    EXPECT_EQ(writer.saves.size(), 3u);

    // A failed write gives "" and is tried again next time.
    doc.SetModifiedFlag(TRUE);
    writer.fail = true;
    std::string failed = "x";
    EXPECT_EQ(doc.WritePreviewPage(&failed, kHtmlPreview), "");
    EXPECT_EQ(failed, "");
    EXPECT_FALSE(fs::exists(third));
    EXPECT_EQ(doc.IsPreviewStale(), 1);
    writer.fail = false;
    std::string fourth;
    doc.WritePreviewPage(&fourth, kHtmlPreview);
    EXPECT_TRUE(fs::exists(fourth));

    // Closing the document deletes the page and the spacer.
    doc.DeleteContents();
    EXPECT_FALSE(fs::exists(fourth));
    EXPECT_FALSE(fs::exists(spacer));
}

TEST_F(DocPreviewTest, RefreshAndAbsolutePositionsRenavigateThePreviewMode) {
    // Outside the preview mode the page only goes stale.
    doc.RefreshPreview();
    EXPECT_EQ(doc.IsPreviewStale(), 1);
    EXPECT_TRUE(writer.saves.empty());
    EXPECT_TRUE(host.pages.empty());

    doc.SetWorkModeValue(kWorkModePreview);
    host.calls.clear();
    doc.RefreshPreview();
    ASSERT_EQ(host.pages.size(), 1u);
    EXPECT_EQ(host.calls.front(), "Stop");
    EXPECT_EQ(host.pages[0], doc.GetPreviewPagePath());

    const DWORD flags = PreferFlags;
    CCmdUI ui(kCmdAbsolutePosition);
    ASSERT_TRUE(doc.OnCmdMsg(kCmdAbsolutePosition, CmdMode::Execute, nullptr));
    EXPECT_EQ(PreferFlags, flags ^ kPreferLayers);
    ASSERT_EQ(host.pages.size(), 2u);
    EXPECT_NE(host.pages[1], host.pages[0]);
    EXPECT_FALSE(fs::exists(host.pages[0]));
    ASSERT_TRUE(doc.OnCmdMsg(kCmdAbsolutePosition, CmdMode::Update, &ui));
    EXPECT_EQ(ui.GetCheck(), (PreferFlags & kPreferLayers) ? 1 : 0);
    EXPECT_TRUE(ui.IsEnabled());

    // Without the browser control nothing is written or shown.
    host.browser = FALSE;
    doc.RefreshPreview();
    EXPECT_EQ(host.pages.size(), 2u);
    EXPECT_EQ(writer.saves.size(), 2u);
}

// The real writer: preview pages name their images "JS%d" and refer to the
// files beside them by bare name.
TEST_F(DocPreviewTest, PreviewPageOfTheWriterUsesScriptNamesAndBareFiles) {
    qlm::SetPageOutput(nullptr);
    std::string page;
    doc.WritePreviewPage(&page, kHtmlPreview);
    ASSERT_FALSE(page.empty()) << LastMessageText;
    const std::string html = ReadFileBytes(page);
    const std::regex image("<IMG NAME=\"([^\"]*)\" SRC=\"([^\"]*)\"");
    int count = 0;
    for (std::sregex_iterator it(html.begin(), html.end(), image), end; it != end; ++it) {
        EXPECT_EQ((*it)[1].str(), "JS" + std::to_string(count));
        const std::string src = (*it)[2].str();
        EXPECT_EQ(src.find('/'), std::string::npos) << src;
        EXPECT_TRUE(fs::exists(GetFolderPart(page, FALSE) + src)) << src;
        ++count;
    }
    EXPECT_EQ(count, 2);
    qlm::SetPageOutput(&writer);
}

// Browsers -----------------------------------------------------------------------

// What a fake browser wrote into a FIFO: waits for it to open, write and close
// the FIFO, with a time limit in case it never starts.
std::string ReadFifo(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "open failed";
    std::string data;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0)
            break;
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            data.append(buffer, std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EAGAIN)
            continue;
        break;
    }
    ::close(fd);
    return data;
}

TEST_F(DocPreviewTest, BrowserCommandsStartTheBrowserWithThePreviewPage) {
    const std::string fifo = Work("args");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string browser = Work("my browser");
    ASSERT_TRUE(WriteFileBytes(browser, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + fifo + "'\n"));
    ASSERT_EQ(chmod(browser.c_str(), 0755), 0);

    doc.SetBrowserPaths("", "", browser);
    ASSERT_TRUE(doc.OnCmdMsg(kCmdPreviewCustom, CmdMode::Execute, nullptr));
    EXPECT_EQ(ReadFifo(fifo), writer.saves.at(0).path + "\n");
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_TRUE(host.Called("SyncPropertyBar"));

    struct Failure {
        const char* name;
        std::string program;
        std::string text;
    };
    const std::string notAProgram = Work("old.exe");
    ASSERT_TRUE(WriteFileBytes(notAProgram, "MZ\x90"));
    ASSERT_EQ(chmod(notAProgram.c_str(), 0755), 0);
    const Failure failures[] = {
        {"not a program", notAProgram, notAProgram + " 不是有效的 Win32 应用程序。"},
        {"no such file", Work("gone/browser"), Own(20060)},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        prompts.boxes.clear();
        EXPECT_FALSE(doc.RunBrowser(f.program.c_str()));
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].text, f.text);
    }
    // The same preview page served all of them.
    EXPECT_EQ(writer.saves.size(), 1u);

    // No writable preview: nothing is started and nothing more is said.
    doc.SetModifiedFlag(TRUE);
    writer.fail = true;
    prompts.boxes.clear();
    EXPECT_FALSE(doc.RunBrowser(notAProgram.c_str()));
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(DocPreviewTest, BrowserCommandsFollowTheStoredPaths) {
    // No browser installed, no desktop default.
    const std::string bin = Work("bin");
    std::filesystem::create_directories(bin);
    qlm::test::ScopedEnv vars;
    vars.Set("PATH", bin);
    for (const char* name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"})
        vars.Set(name, Work("none"));
    // Nothing stored: the three commands are disabled and say so when run.
    doc.SetBrowserPaths("", "", "");
    const UINT messages[] = {20058, 20059, 20060};
    for (UINT id = kCmdPreviewIe; id <= kCmdPreviewCustom; ++id) {
        SCOPED_TRACE(id);
        CCmdUI ui(id);
        ASSERT_TRUE(doc.OnCmdMsg(id, CmdMode::Update, &ui));
        EXPECT_FALSE(ui.IsEnabled());
        prompts.boxes.clear();
        doc.OnBrowserPreview(id);
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].text, Own(messages[id - kCmdPreviewIe]));
    }
    EXPECT_TRUE(writer.saves.empty());

    // With detection on only the custom browser is stored; the first two
    // are the browsers installed.
    PreferSettings.browserDetection = 1;
    const std::string firefox = bin + "/firefox";
    ASSERT_TRUE(WriteFileBytes(firefox, "#!/bin/sh\n"));
    ASSERT_EQ(chmod(firefox.c_str(), 0755), 0);
    host.calls.clear();
    doc.SetBrowserPaths("/opt/ie", "/opt/nn", "/opt/custom");
    std::string out;
    EXPECT_EQ(*GetBrowserPath(&out, kBrowserIe), firefox);
    EXPECT_EQ(*GetBrowserPath(&out, kBrowserNetscape), "");
    EXPECT_EQ(*GetBrowserPath(&out, kBrowserCustom), "/opt/custom");
    EXPECT_TRUE(host.Called("Icon /opt/custom"));
    EXPECT_EQ(doc.GetBrowserPath(1), "/opt/ie");

    PreferSettings.browserDetection = 0;
    doc.SetBrowserPaths("/opt/ie", "/opt/nn", "/opt/custom");
    EXPECT_EQ(*GetBrowserPath(&out, kBrowserIe), "/opt/ie");
    EXPECT_EQ(*GetBrowserPath(&out, kBrowserNetscape), "/opt/nn");

    // The update handler looks the paths up again and keeps them.
    SetCustomNNPath("/opt/nn2");
    for (UINT id : {kCmdPreviewIe, kCmdPreviewNetscape, kCmdPreviewCustom, kCmdDefaultBrowser,
                    kCmdDefaultBrowser + 1}) {
        CCmdUI ui(id);
        ASSERT_TRUE(doc.OnCmdMsg(id, CmdMode::Update, &ui)) << id;
        EXPECT_TRUE(ui.IsEnabled()) << id;
    }
    EXPECT_EQ(doc.GetBrowserPath(2), "/opt/nn2");

    // The full-screen preview needs an image, as do all others.
    CCmdUI full(kCmdFullScreenPreview);
    ASSERT_TRUE(doc.OnCmdMsg(kCmdFullScreenPreview, CmdMode::Update, &full));
    EXPECT_TRUE(full.IsEnabled());
    doc.DeleteContents();
    for (UINT id : {kCmdPreviewCustom, kCmdDefaultBrowser, kCmdAbsolutePosition,
                    kCmdFullScreenPreview}) {
        CCmdUI ui(id);
        ASSERT_TRUE(doc.OnCmdMsg(id, CmdMode::Update, &ui)) << id;
        EXPECT_FALSE(ui.IsEnabled()) << id;
    }
}

// Developer driver -----------------------------------------------------------------

#ifdef QLM_LMDEV
TEST_F(DocPreviewTest, LmdevUpdateAnswersTheQuestion) {
    const std::string image = Work("shot.png");
    QImage picture(60, 30, QImage::Format_RGB888);
    picture.fill(QColor(10, 120, 200));
    ASSERT_TRUE(picture.save(QString::fromStdString(image), "PNG"));
    const std::string page = Work("site.htm");
    const std::string original = ToLf(kHead + kTail);
    ASSERT_TRUE(WriteFileBytes(page, original));

    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"update", page, image});
        qlm::test::ChildProcess child(QLM_LMDEV, args);
        child.ReadAll();
        return child.Finish();
    };
    EXPECT_EQ(run({"--vline", "20", "--no"}), 1);
    EXPECT_EQ(ReadFileBytes(page), original);
    EXPECT_EQ(run({"--vline", "20", "--format", "gif"}), 0);
    const std::string html = ReadFileBytes(page);
    EXPECT_NE(html.find(qlm::TableStartMarker("shot")), std::string::npos) << html;
    EXPECT_TRUE(fs::exists(Work("shot-1x2.gif")));
    EXPECT_EQ(run({"--bad"}), 2);
}

// Every file below a folder with its bytes, and every folder.
std::map<std::string, std::string> FolderState(const std::string& folder) {
    std::map<std::string, std::string> state;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        state[entry.path().string()] = entry.is_directory() ? "/" : ReadFileBytes(entry.path());
    return state;
}

// A page the table cannot go into is refused (61283) with nothing written:
// no cell image, no sub-folder, no leftover, the page as it was.
TEST_F(DocPreviewTest, LmdevUpdateRefusedLeavesTheFolderAsItWas) {
    const std::string folder = Work("site");
    fs::create_directories(folder);
    const std::string image = Work("shot.png");
    QImage picture(60, 30, QImage::Format_RGB888);
    picture.fill(QColor(10, 120, 200));
    ASSERT_TRUE(picture.save(QString::fromStdString(image), "PNG"));
    const std::string page = folder + "/site.htm";
    ASSERT_TRUE(WriteFileBytes(page, "<HTML>\r\n<BODY>\r\n<P>x</P>\r\n</BODY>\r\n</HTML>\r\n"));
    ASSERT_TRUE(WriteFileBytes(folder + "/shot-1x1.gif", "theirs"));
    const auto before = FolderState(folder);
    qlm::test::ChildProcess child(
        QLM_LMDEV, {"update", page, image, "--vline", "20", "--hline", "10", "--format", "gif"},
        true);
    const std::string out = child.ReadAll();
    EXPECT_EQ(child.Finish(), 1) << out;
    EXPECT_NE(out.find(qlm::LoadOwnString(qlm::kPageMarkersMissingMessage)), std::string::npos)
        << out;
    EXPECT_EQ(FolderState(folder), before);
}
#endif

// Web-page editor ------------------------------------------------------------------

// The editor's automation server: its page and the insertions it is asked for.
class FakeEditor final : public qlm::IAutomationObject {
public:
    FakeEditor(long result, std::vector<std::string>* log) : m_result(result), m_log(log) {}
    BOOL Invoke(LONG id, const std::vector<qlm::AutomationValue>& args,
                qlm::AutomationValue* result) override {
        if (id == 21) {
            *result = std::string("current.htm");
            return TRUE;
        }
        if (id != 19 || args.size() != 3)
            return FALSE;
        const auto text = [](const qlm::AutomationValue& v) {
            const std::string* s = std::get_if<std::string>(&v);
            return s ? *s : std::string("null");
        };
        m_log->push_back(text(args[0]) + "|" + text(args[1]) + "|" + text(args[2]));
        *result = LONG(m_result);
        return TRUE;
    }

private:
    long m_result;
    std::vector<std::string>* m_log;
};

class FakeConnector final : public qlm::IAutomationFactory {
public:
    std::unique_ptr<qlm::IAutomationObject> CreateObject(const std::string& progId) override {
        if (progId != "FrontPage.Editor.4.0")
            return nullptr;
        return std::make_unique<FakeEditor>(result, &log);
    }
    long result = 1;
    std::vector<std::string> log;
};

TEST_F(DocPreviewTest, SavedPageIsHandedToTheEditor) {
    // None can be reached here.
    EXPECT_FALSE(qlm::HandPageToWebEditor(Work("page.htm")));
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, Own(20095));

    FakeConnector connector;
    qlm::SetAutomationFactory(&connector);
    prompts.boxes.clear();
    EXPECT_TRUE(qlm::HandPageToWebEditor(Work("page.htm")));
    EXPECT_TRUE(prompts.boxes.empty());
    connector.result = 0;
    EXPECT_FALSE(qlm::HandPageToWebEditor(Work("page.htm")));
    qlm::SetAutomationFactory(nullptr);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, Own(20098));
    const std::string expected = "current.htm|null|" + Work("page.htm");
    EXPECT_EQ(connector.log, (std::vector<std::string>{expected, expected}));
}

} // namespace
