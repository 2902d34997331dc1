#include "browsers.h"

#include "automation.h"
#include "dde.h"
#include "files.h"
#include "message.h"
#include "process.h"
#include "read_only_folder.h"
#include "registry.h"
#include "scripted_prompts.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using qlm::test::ReadFileBytes;
using qlm::test::ScopedEnv;
using qlm::test::WriteFileBytes;

class BrowsersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The desktop's folders, all inside the test's folder.
        m_config = m_env.WorkDir() + "/config";
        m_data = m_env.WorkDir() + "/data";
        m_bin = m_env.WorkDir() + "/bin";
        for (const std::string& d : {m_config, m_data + "/applications", m_bin})
            fs::create_directories(d);
        m_vars.Set("HOME", m_env.WorkDir());
        m_vars.Set("XDG_CONFIG_HOME", m_config);
        m_vars.Set("XDG_CONFIG_DIRS", m_env.WorkDir() + "/none");
        m_vars.Set("XDG_DATA_HOME", m_data);
        m_vars.Set("XDG_DATA_DIRS", m_env.WorkDir() + "/none");
        m_vars.Unset("XDG_CURRENT_DESKTOP");
        m_vars.Set("PATH", m_bin + ":/usr/bin:/bin");
        qlm::SetProductKey(qlm::kProductKey);
        MessageBoxesOn = 1;
    }

    // A browser that writes its arguments, one a line, to the file given.
    std::string FakeBrowser(const std::string& name, const std::string& log) {
        const std::string path = m_bin + "/" + name;
        EXPECT_TRUE(WriteFileBytes(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; "
                                         "done > '" +
                                             log + "'\n"));
        chmod(path.c_str(), 0755);
        return path;
    }

    void SetDefaultHandler(const std::string& ids, const std::string& exec) {
        ASSERT_TRUE(WriteFileBytes(m_config + "/mimeapps.list",
                                   "[Added Associations]\nx-scheme-handler/http=other.desktop;\n"
                                   "[Default Applications]\ntext/html=other.desktop\n"
                                   "x-scheme-handler/http=" +
                                       ids + "\n"));
        ASSERT_TRUE(WriteFileBytes(m_data + "/applications/fake.desktop",
                                   "[Desktop Entry]\nName=Fake\nExec=" + exec +
                                       "\n"
                                       "[Desktop Action new]\nExec=wrong\n"));
    }

    // Starts and waits for the browser; its log's lines.
    std::string RunAndLog(const std::string& browser, const std::string& target,
                          const std::string& log) {
        int pid = -1;
        EXPECT_EQ(qlm::StartBrowserProgram(browser, target, &pid), 0u);
        int code = -1;
        EXPECT_TRUE(qlm::WaitProcess(pid, 20000, &code));
        EXPECT_EQ(code, 0);
        return ReadFileBytes(log);
    }

    qlm::test::ScopedTestEnv m_env;
    ScopedEnv m_vars;
    std::string m_config, m_data, m_bin;
};

TEST_F(BrowsersTest, StoredPathsAreTheCurrentUsersKeys) {
    std::string out = "stale";
    for (int kind : {kBrowserIe, kBrowserNetscape, kBrowserCustom}) {
        EXPECT_EQ(*GetBrowserPath(&out, kind), "") << kind;
    }
    SetCustomIEPath("/opt/ie/bin/ie");
    SetCustomNNPath("/opt/nn/nn");
    SetCustomBrowserPath("/opt/my browser/run");
    EXPECT_EQ(*GetBrowserPath(&out, kBrowserIe), "/opt/ie/bin/ie");
    EXPECT_EQ(*GetBrowserPath(&out, kBrowserNetscape), "/opt/nn/nn");
    EXPECT_EQ(*GetBrowserPath(&out, kBrowserCustom), "/opt/my browser/run");
    GetCustomBrowserPath(&out);
    EXPECT_EQ(out, "/opt/my browser/run");
    EXPECT_EQ(*GetBrowserPath(&out, 7), "");

    // The default value of each key under the user's product key.
    HKEY key = RegOpenProductKey(TRUE, "Custom NN Path");
    ASSERT_NE(key, nullptr);
    std::string value;
    EXPECT_TRUE(qlm::RegReadString(key, nullptr, &value));
    EXPECT_EQ(value, "/opt/nn/nn");
    RegCloseKey(key);
    EXPECT_EQ(RegOpenProductKey(FALSE, "Custom Browser"), nullptr);

    // The custom path is read through a 1024-byte buffer.
    SetCustomBrowserPath(std::string(1100, 'x').c_str());
    GetCustomBrowserPath(&out);
    EXPECT_EQ(out, "");
}

TEST_F(BrowsersTest, SettersTellWhetherThePathWasStored) {
    EXPECT_TRUE(SetCustomIEPath("/opt/ie"));
    EXPECT_TRUE(SetCustomNNPath(""));
    qlm::RegistryReset();
    {
        qlm::test::ReadOnlyFolder readOnly(m_env.RegistryDir());
        if (!readOnly.Active())
            GTEST_SKIP() << readOnly.Why();
        // A value that cannot be written, and a key that cannot be made.
        EXPECT_FALSE(SetCustomIEPath("/opt/other"));
        EXPECT_FALSE(SetCustomBrowserPath("/opt/other"));
        std::string out;
        EXPECT_EQ(*GetBrowserPath(&out, kBrowserIe), "/opt/ie");
        qlm::RegistryReset();
    }
    EXPECT_TRUE(SetCustomBrowserPath("/opt/other"));
}

TEST_F(BrowsersTest, DefaultHandlerFromTheDesktopsLists) {
    std::string out;
    EXPECT_EQ(*GetBrowserPath(&out, kBrowserDefault), "");
    EXPECT_TRUE(qlm::DefaultBrowserCommand("http://a/").empty());

    const std::string log = m_env.WorkDir() + "/args.txt";
    const std::string program = FakeBrowser("fakebrowser", log);
    // An id that is not installed is passed over; a program without a folder
    // is found on PATH.
    SetDefaultHandler("missing.desktop;fake.desktop;", "fakebrowser --new-window %u %i");
    EXPECT_EQ(*GetBrowserPath(&out, kBrowserDefault), program);
    EXPECT_EQ(qlm::DefaultBrowserCommand("http://a/"),
              (std::vector<std::string>{program, "--new-window", "http://a/"}));

    // Quoted words, escapes, a field code inside a word, and no field code at all.
    SetDefaultHandler("fake.desktop", "\"" + program + "\" \"--x=a\\\\\"b\" --url=%u");
    EXPECT_EQ(qlm::DefaultBrowserCommand("http://a/"),
              (std::vector<std::string>{program, "--x=a\"b", "--url=http://a/"}));
    SetDefaultHandler("fake.desktop", program + " --50%%");
    EXPECT_EQ(qlm::DefaultBrowserCommand("/p.htm"),
              (std::vector<std::string>{program, "--50%", "/p.htm"}));

    // An id that would leave the applications folder is not followed.
    fs::create_directories(m_env.WorkDir() + "/apps2");
    ASSERT_TRUE(WriteFileBytes(m_env.WorkDir() + "/apps2/evil.desktop",
                               "[Desktop Entry]\nExec=" + program + "\n"));
    SetDefaultHandler("../../apps2/evil.desktop", "unused");
    EXPECT_EQ(*GetBrowserPath(&out, kBrowserDefault), "");

    // With the default handler the page is started through its Exec line.
    SetDefaultHandler("fake.desktop", "fakebrowser %f");
    const std::string page = m_env.WorkDir() + "/a b;$(touch pwned) 'q'.htm";
    EXPECT_EQ(RunAndLog("", page, log), page + "\n");
    EXPECT_FALSE(fs::exists(m_env.WorkDir() + "/pwned"));
}

// With detection on, kinds 1 and 2 are the first two browsers installed
// here: the desktop's default, the x-www-browser alternative, then the usual
// names on PATH, each program once. With it off they are the stored paths.
TEST_F(BrowsersTest, DetectionFillsKindsOneAndTwoWithTheInstalledBrowsers) {
    const std::string more = m_env.WorkDir() + "/bin2";
    fs::create_directories(more);
    m_vars.Set("PATH", m_bin + ":" + more);
    const auto program = [](const std::string& path, int mode = 0755) {
        EXPECT_TRUE(WriteFileBytes(path, "#!/bin/sh\n"));
        chmod(path.c_str(), mode_t(mode));
        return path;
    };
    LONG detection = 1;
    qlm::SetBrowserDetectionField(&detection);
    SetCustomIEPath("/opt/ie");
    SetCustomNNPath("/opt/nn");
    const auto kinds = [] {
        std::string ie, nn;
        GetBrowserPath(&ie, kBrowserIe);
        GetBrowserPath(&nn, kBrowserNetscape);
        return std::vector<std::string>{ie, nn};
    };
    using List = std::vector<std::string>;
    EXPECT_EQ(qlm::InstalledBrowsers(), List{});
    EXPECT_EQ(kinds(), (List{"", ""}));

    // The usual names in their order; a file that is no program is passed over.
    const std::string chromium = program(m_bin + "/chromium");
    const std::string firefox = program(more + "/firefox");
    program(m_bin + "/opera", 0644);
    EXPECT_EQ(qlm::InstalledBrowsers(), (List{firefox, chromium}));
    EXPECT_EQ(kinds(), (List{firefox, chromium}));

    // The desktop's default browser comes first; another name of the same
    // program is not counted twice.
    SetDefaultHandler("fake.desktop", "chromium --new-window %U");
    fs::create_symlink(chromium, more + "/google-chrome");
    EXPECT_EQ(qlm::InstalledBrowsers(), (List{chromium, firefox}));

    // The alternative stands for the program its links end at.
    const std::string own = program(more + "/own-browser");
    fs::create_directories(m_env.WorkDir() + "/alternatives");
    fs::create_symlink(own, m_env.WorkDir() + "/alternatives/x-www-browser");
    fs::create_symlink(m_env.WorkDir() + "/alternatives/x-www-browser", m_bin + "/x-www-browser");
    EXPECT_EQ(qlm::InstalledBrowsers(), (List{chromium, own, firefox}));

    // A default whose command needs a launcher in front is not a browser path.
    program(m_bin + "/flatpak");
    SetDefaultHandler("fake.desktop", "flatpak run org.example.Browser %u");
    EXPECT_EQ(kinds(), (List{own, firefox}));

    detection = 0;
    EXPECT_EQ(kinds(), (List{"/opt/ie", "/opt/nn"}));
    qlm::SetBrowserDetectionField(nullptr);
    EXPECT_EQ(kinds(), (List{"/opt/ie", "/opt/nn"}));
}

// A program's icon is the Icon of the desktop entry that runs it.
TEST_F(BrowsersTest, ProgramIconComesFromTheEntryThatRunsIt) {
    const std::string log = m_env.WorkDir() + "/args.txt";
    const std::string browser = FakeBrowser("surfer", log);
    const std::string other = FakeBrowser("other", log);
    const auto entry = [this](const std::string& name, const std::string& body) {
        ASSERT_TRUE(WriteFileBytes(m_data + "/applications/" + name, body));
    };
    EXPECT_EQ(qlm::ProgramIconName(browser), "");
    entry("a.desktop", "[Desktop Entry]\nExec=other %u\nIcon=other-icon\n");
    entry("b.desktop", "[Desktop Action x]\nIcon=wrong\n[Desktop Entry]\nExec=\"" + browser +
                           "\" %u\nIcon=/icons/surfer.png\n");
    entry("c.desktop", "[Desktop Entry]\nExec=surfer\nIcon=later\n");
    EXPECT_EQ(qlm::ProgramIconName(browser), "/icons/surfer.png");
    EXPECT_EQ(qlm::ProgramIconName(other), "other-icon");
    EXPECT_EQ(qlm::ProgramIconName(m_bin + "/missing"), "");
}

TEST_F(BrowsersTest, PageIsOneArgumentWithoutAShell) {
    const std::string log = m_env.WorkDir() + "/args.txt";
    const std::string program = FakeBrowser("my browser", log);
    const std::string page = m_env.WorkDir() + "/x \"y\" `touch pwned`.htm";
    EXPECT_EQ(RunAndLog(program, page, log), page + "\n");
    EXPECT_FALSE(fs::exists(m_bin + "/pwned"));
    // A relative name that looks like an option stays a file name.
    EXPECT_EQ(RunAndLog(program, "-new.htm", log), "./-new.htm\n");
}

TEST_F(BrowsersTest, StartFailuresMapToTheirMessages) {
    const std::string dir = m_env.WorkDir();
    const auto makeFile = [](const std::string& path, const std::string& bytes, int mode) {
        EXPECT_TRUE(WriteFileBytes(path, bytes));
        chmod(path.c_str(), mode_t(mode));
        return path;
    };
    struct Case {
        const char* name;
        std::string program;
        UINT message;
    } cases[] = {
        {"missing program", dir + "/nothing/browser", 20060},
        {"a folder", m_bin, 20099},
        {"not executable", makeFile(dir + "/plain", "#!/bin/sh\nexit 0\n", 0644), 20099},
        {"a foreign program format", makeFile(dir + "/win16.exe", "MZ\x90\x00rest", 0755), 20099},
        {"a script without its interpreter",
         makeFile(dir + "/noint", "#!/nonexistent/shell\n", 0755), 20099},
        {"an empty file", makeFile(dir + "/empty", "", 0755), 20099},
        {"a damaged native program",
         makeFile(dir + "/broken",
                  "\x7f"
                  "ELF\x01\x01",
                  0755),
         20061},
        {"no default handler", "", 20060},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qlm::StartBrowserProgram(c.program, "/tmp/page.htm"), c.message);
    }

    // Shown in one box each; 20099 names the program.
    qlm::test::ScriptedPrompts prompts;
    EXPECT_FALSE(qlm::OpenInBrowser(dir + "/win16.exe", "/tmp/page.htm"));
    EXPECT_FALSE(qlm::OpenInBrowser(dir + "/nothing/browser", "/tmp/page.htm"));
    // A default handler that is no program: the box names the handler's program.
    SetDefaultHandler("fake.desktop", dir + "/win16.exe %u");
    EXPECT_EQ(qlm::StartBrowserProgram("", "/tmp/page.htm"), 20099u);
    EXPECT_FALSE(qlm::OpenInBrowser("", "/tmp/page.htm"));
    ASSERT_EQ(prompts.boxes.size(), 3u);
    if (qlm::LoadOwnString(20099)) {
        EXPECT_NE(prompts.boxes[0].text.find(dir + "/win16.exe"), std::string::npos);
        EXPECT_NE(prompts.boxes[2].text.find(dir + "/win16.exe"), std::string::npos);
    }
}

TEST_F(BrowsersTest, NoDdeAndNoWebEditorHere) {
    EXPECT_FALSE(OpenUrlByDde("/usr/bin/iexplore", "http://a/"));
    CEditorDispatch driver;
    EXPECT_EQ(AttachWebEditor(&driver, TRUE), -1);
    EXPECT_FALSE(driver.IsAttached());
    EXPECT_EQ(ProbeWebEditor(FALSE), -1);
}

// Plays the running browsers' DDE servers and records what they are asked.
class FakeDde final : public qlm::IDdeClient {
public:
    BOOL Initialize() override {
        log.push_back("init");
        return TRUE;
    }
    void Uninitialize() override { log.push_back("uninit"); }
    HCONV Connect(const std::string& service, const std::string& topic) override {
        log.push_back("connect " + service + " " + topic);
        if (service != running)
            return nullptr;
        m_conversations.push_back(topic);
        return reinterpret_cast<HCONV>(m_conversations.size());
    }
    BOOL Execute(HCONV conv, const std::string& bytes) override {
        log.push_back("execute " + Topic(conv) + " " + bytes);
        return accept;
    }
    BOOL Request(HCONV conv, const std::string& item, UINT format) override {
        log.push_back("request " + Topic(conv) + " " + item + " " + std::to_string(format));
        return TRUE;
    }
    void Disconnect(HCONV conv) override { log.push_back("disconnect " + Topic(conv)); }

    std::string running = "iexplore";
    BOOL accept = TRUE;
    std::vector<std::string> log;

private:
    std::string Topic(HCONV conv) const {
        return m_conversations.at(reinterpret_cast<std::size_t>(conv) - 1);
    }
    std::vector<std::string> m_conversations;
};

TEST_F(BrowsersTest, RunningBrowserIsAskedOverDde) {
    FakeDde dde;
    qlm::SetDdeClient(&dde);
    const std::string url = "http://h/d/p.htm";
    const std::string sent = url + std::string(1, '\0');
    EXPECT_TRUE(OpenUrlByDde("/opt/IE/IEXPLORE.EXE", url.c_str()));
    EXPECT_EQ(dde.log, (std::vector<std::string>{
                           "init", "connect iexplore www_openurl", "execute www_openurl " + sent,
                           "connect iexplore www_activate", "request www_activate www_activate 1",
                           "disconnect www_activate", "disconnect www_openurl", "uninit"}));

    // Netscape is the "nsshell" service; a refused address is not activated.
    dde.log.clear();
    dde.running = "nsshell";
    dde.accept = FALSE;
    EXPECT_FALSE(OpenUrlByDde("/usr/lib/netscape/netscape", url.c_str()));
    EXPECT_EQ(dde.log,
              (std::vector<std::string>{"init", "connect nsshell www_openurl",
                                        "execute www_openurl " + sent, "disconnect www_openurl",
                                        "uninit"}));

    // Not running: nothing to end but DDE itself.
    dde.log.clear();
    dde.running.clear();
    EXPECT_FALSE(OpenUrlByDde("/usr/bin/iexplore", url.c_str()));
    EXPECT_EQ(dde.log, (std::vector<std::string>{"init", "connect iexplore www_openurl", "uninit"}));

    // Other browsers, a name only in the folder, and empty texts are not asked.
    dde.log.clear();
    dde.running = "iexplore";
    for (const char* program : {"/usr/bin/firefox", "/opt/iexplore/browser", ""})
        EXPECT_FALSE(OpenUrlByDde(program, url.c_str())) << program;
    EXPECT_FALSE(OpenUrlByDde("/usr/bin/iexplore", ""));
    EXPECT_TRUE(dde.log.empty());
    qlm::SetDdeClient(nullptr);
}

// Automation servers by identifier; each object answers the editor's two
// methods and counts itself while it lives.
class FakeEditors final : public qlm::IAutomationFactory {
public:
    class Editor final : public qlm::IAutomationObject {
    public:
        explicit Editor(FakeEditors& owner) : m_owner(owner) { ++m_owner.alive; }
        ~Editor() override { --m_owner.alive; }
        BOOL Invoke(LONG id, const std::vector<qlm::AutomationValue>& args,
                    qlm::AutomationValue* result) override {
            m_owner.calls.push_back(id);
            if (id == 21 && args.empty()) {
                *result = m_owner.page;
                return TRUE;
            }
            return FALSE;
        }

    private:
        FakeEditors& m_owner;
    };

    std::unique_ptr<qlm::IAutomationObject> CreateObject(const std::string& progId) override {
        tried.push_back(progId);
        if (std::find(installed.begin(), installed.end(), progId) == installed.end())
            return nullptr;
        return std::make_unique<Editor>(*this);
    }

    std::vector<std::string> installed;
    std::vector<std::string> tried;
    std::vector<LONG> calls;
    std::string page;
    int alive = 0;
};

TEST_F(BrowsersTest, WebEditorByIdentifierNewestFirst) {
    FakeEditors editors;
    qlm::SetAutomationFactory(&editors);
    CEditorDispatch driver;

    // Nothing installed: all four are tried, nothing stays connected.
    EXPECT_EQ(AttachWebEditor(&driver, FALSE), -1);
    EXPECT_EQ(editors.tried,
              (std::vector<std::string>{"FrontPage.Editor.4.0", "FrontPage.Editor.3.0",
                                        "FrontPage.Editor.2.0", "FrontPage.Editor"}));
    EXPECT_FALSE(driver.IsAttached());

    // Only the 3.0 editor, with an open page: version 2, asked for its page.
    editors.installed = {"FrontPage.Editor.3.0"};
    editors.page = "index.htm";
    editors.tried.clear();
    EXPECT_EQ(ProbeWebEditor(TRUE), 2);
    EXPECT_EQ(editors.tried,
              (std::vector<std::string>{"FrontPage.Editor.4.0", "FrontPage.Editor.3.0"}));
    EXPECT_EQ(editors.calls, (std::vector<LONG>{21}));
    EXPECT_EQ(editors.alive, 0);

    // Attaching keeps the connection on success.
    EXPECT_EQ(AttachWebEditor(&driver, TRUE), 2);
    EXPECT_TRUE(driver.IsAttached());
    EXPECT_EQ(editors.alive, 1);
    EXPECT_EQ(driver.GetActivePage(), "index.htm");

    // A page needed and none open: -1, released; the unversioned editor is
    // not tried then.
    editors.page.clear();
    editors.tried.clear();
    EXPECT_EQ(AttachWebEditor(&driver, TRUE), -1);
    EXPECT_FALSE(driver.IsAttached());
    EXPECT_EQ(editors.alive, 0);
    EXPECT_EQ(editors.tried,
              (std::vector<std::string>{"FrontPage.Editor.4.0", "FrontPage.Editor.3.0"}));
    EXPECT_EQ(ProbeWebEditor(TRUE), -1);

    // Without the need for a page the empty page does not matter; the
    // unversioned editor is never asked for one.
    EXPECT_EQ(AttachWebEditor(&driver, FALSE), 2);
    editors.installed = {"FrontPage.Editor"};
    editors.calls.clear();
    EXPECT_EQ(AttachWebEditor(&driver, TRUE), 0);
    EXPECT_TRUE(driver.IsAttached());
    EXPECT_TRUE(editors.calls.empty());
    EXPECT_EQ(editors.alive, 1);
    driver.ReleaseDispatch();
    EXPECT_EQ(editors.alive, 0);

    qlm::SetAutomationFactory(nullptr);
    EXPECT_EQ(ProbeWebEditor(FALSE), -1);
}

} // namespace
