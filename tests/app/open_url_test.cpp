/*
 * Checks how the desktop's default browser is looked up and started for an address. The fixture
 * turns the XDG variables to folders below the test's work folder, and the tests write their own
 * mimeapps.list and web.desktop there. BrowserCommandFor then gives the argument list without
 * starting anything, while OpenUrlInDefaultBrowser runs the command or shows a message box, which
 * ScriptedPrompts records.
 */
#include "open_url.h"

#include "scripted_prompts.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Points the desktop's configuration and data folders at the test folder.
class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
            const char* old = std::getenv(name);
            // An unset variable is kept as nullopt, apart from one set to "", so TearDown can
            // unset it again instead of leaving it empty.
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        m_root = env.WorkDir() + "/desktop";
        fs::create_directories(m_root + "/config");
        fs::create_directories(m_root + "/data/applications");
        setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
        // "none" is never created, so handlers installed on the machine cannot leak into the
        // results.
        setenv("XDG_CONFIG_DIRS", (m_root + "/none").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_root + "/data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (m_root + "/none").c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : m_saved) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    void Write(const std::string& relative, const std::string& text) {
        ASSERT_TRUE(qlm::test::WriteFileBytes(m_root + "/" + relative, text));
    }

    qlm::test::ScopedTestEnv env;
    std::string m_root;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(Desktop, DefaultHandlerGetsTheAddressAsOneArgument) {
    // other.desktop comes first under Added Associations and second under Default Applications;
    // web.desktop must win as the first default.
    Write("config/mimeapps.list",
          "[Added Associations]\nx-scheme-handler/http=other.desktop;\n"
          "[Default Applications]\nx-scheme-handler/http=web.desktop;other.desktop;\n");
    Write("data/applications/web.desktop",
          "[Desktop Entry]\nName=Web\nExec=/bin/echo --new-window \"two words\" %u\n");
    // The space and semicolon must not split the address: it replaces %u whole, as the fourth
    // argument after the quoted "two words".
    const std::string url = "http://example.com/a b;rm -rf";
    const std::vector<std::string> expected = {"/bin/echo", "--new-window", "two words", url};
    EXPECT_EQ(BrowserCommandFor(url), expected);
}

TEST_F(Desktop, ExecWithoutFieldCodeGetsTheAddressLast) {
    Write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=web.desktop\n");
    // The entry has no Icon, so %i adds no argument, and %% becomes a single percent sign. With
    // the address appended that makes three arguments.
    Write("data/applications/web.desktop", "[Desktop Entry]\nExec=echo %i 100%%\n");
    const std::vector<std::string> command = BrowserCommandFor("http://x/");
    ASSERT_EQ(command.size(), 3u);
    // Only the file name is compared, as the bare "echo" may come back with its folder.
    EXPECT_EQ(fs::path(command[0]).filename(), "echo");
    EXPECT_EQ(command[1], "100%");
    EXPECT_EQ(command[2], "http://x/");
}

TEST_F(Desktop, NoBrowserShowsItsMessage) {
    qlm::test::ScriptedPrompts prompts;
    EXPECT_TRUE(BrowserCommandFor("http://x/").empty());
    OpenUrlInDefaultBrowser("http://x/");
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, "找不到应用程序打开 URL 或 HTML 页。");
    // A handler whose program is nowhere counts as none.
    Write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=web.desktop\n");
    Write("data/applications/web.desktop", "[Desktop Entry]\nExec=no-such-browser-qlm %u\n");
    EXPECT_TRUE(BrowserCommandFor("http://x/").empty());
    // An empty address does nothing.
    OpenUrlInDefaultBrowser("");
    EXPECT_EQ(prompts.boxes.size(), 1u);
}

// The browser is started with the address as its only argument. Its words
// come back through a pipe it inherits; the read ends when it has exited.
TEST_F(Desktop, BrowserGetsTheAddressAsItsOnlyArgument) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string browser = m_root + "/browser";
    // The script prints each argument on its own line, so a split address would give two lines.
    // The child can open the descriptor by number because pipe() leaves it inheritable.
    Write("browser", "#!/bin/sh\nprintf '%s\\n' \"$@\" > /dev/fd/" + std::to_string(fds[1]) + "\n");
    fs::permissions(browser, fs::perms::owner_all);
    Write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=web.desktop\n");
    Write("data/applications/web.desktop", "[Desktop Entry]\nExec=" + browser + " %u\n");
    qlm::test::ScriptedPrompts prompts;
    OpenUrlInDefaultBrowser("http://example.com/a b");
    // The test's own write end has to go before the loop, or read would wait forever instead of
    // returning 0.
    close(fds[1]);
    std::string words;
    char buffer[256];
    ssize_t got = 0;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) words.append(buffer, size_t(got));
    close(fds[0]);
    EXPECT_EQ(words, "http://example.com/a b\n");
    EXPECT_TRUE(prompts.boxes.empty());
}

} // namespace
