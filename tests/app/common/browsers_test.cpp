#include "browsers.h"

#include "files.h"
#include "message.h"
#include "process.h"
#include "registry.h"
#include "scripted_prompts.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using qlm::test::ReadFileBytes;
using qlm::test::WriteFileBytes;

// Sets environment variables for the life of a test and puts them back.
class ScopedEnv {
public:
    void Set(const char* name, const std::string& value) {
        Remember(name);
        setenv(name, value.c_str(), 1);
    }
    void Unset(const char* name) {
        Remember(name);
        unsetenv(name);
    }
    ~ScopedEnv() {
        for (auto it = m_old.rbegin(); it != m_old.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    void Remember(const char* name) {
        const char* v = std::getenv(name);
        m_old.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_old;
};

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
    std::unique_ptr<qlm::IWebEditorDispatch> dispatch;
    EXPECT_EQ(AttachWebEditor(&dispatch, TRUE), -1);
    EXPECT_EQ(dispatch, nullptr);
    EXPECT_EQ(ProbeWebEditor(FALSE), -1);
}

// A fake editor drives the attached branch.
class FakeDispatch final : public qlm::IWebEditorDispatch {
public:
    explicit FakeDispatch(std::string page, int* alive) : m_page(std::move(page)), m_alive(alive) {
        ++*m_alive;
    }
    ~FakeDispatch() override { --*m_alive; }
    std::string GetActivePage() override { return m_page; }
    long InsertHtmlFile(const std::string&, const char*, const std::string&) override { return 1; }

private:
    std::string m_page;
    int* m_alive;
};

class FakeConnector final : public qlm::IWebEditorConnector {
public:
    int Attach(BOOL, std::unique_ptr<qlm::IWebEditorDispatch>* dispatch) override {
        *dispatch = std::make_unique<FakeDispatch>(page, &alive);
        return version;
    }
    int version = 3;
    std::string page;
    int alive = 0;
};

TEST_F(BrowsersTest, WebEditorNeedsAPageWhenAsked) {
    FakeConnector fake;
    qlm::SetWebEditorConnector(&fake);
    std::unique_ptr<qlm::IWebEditorDispatch> dispatch;
    EXPECT_EQ(AttachWebEditor(&dispatch, FALSE), 3);
    EXPECT_EQ(fake.alive, 1);
    // A versioned editor without a page is released when a page is needed.
    EXPECT_EQ(AttachWebEditor(&dispatch, TRUE), -1);
    EXPECT_EQ(fake.alive, 0);
    fake.page = "index.htm";
    EXPECT_EQ(AttachWebEditor(&dispatch, TRUE), 3);
    EXPECT_EQ(dispatch->GetActivePage(), "index.htm");
    dispatch.reset();
    // The unversioned editor counts without a page; a probe lets it go.
    fake.page.clear();
    fake.version = 0;
    EXPECT_EQ(ProbeWebEditor(TRUE), 0);
    EXPECT_EQ(fake.alive, 0);
    qlm::SetWebEditorConnector(nullptr);
    EXPECT_EQ(ProbeWebEditor(FALSE), -1);
}

} // namespace
