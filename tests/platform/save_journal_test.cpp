#include "save_journal.h"

#include "atomic_file_writer.h"
#include "registry.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kProduct = "Software\\Quenra Systems\\Journal Test";

pid_t EndedProcess() {
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    return pid;
}

std::vector<std::string> RecordedJournals() {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, (std::string(kProduct) + "\\Interrupted Saves").c_str(),
                     &key) != ERROR_SUCCESS)
        return names;
    std::string name;
    for (DWORD i = 0; RegEnumValue(key, i, &name) == ERROR_SUCCESS; ++i) names.push_back(name);
    RegCloseKey(key);
    return names;
}

// A folder with the old set (a.gif, images/b.gif) and what a writer that
// died left of the new one: its hidden files and its journal.
class JournalLeft : public ::testing::Test {
protected:
    void SetUp() override {
        qlm::RegistryReset();
        qlm::SetInterruptedSavesRecord(kProduct);
        fs::create_directories(m_folder + "/images");
        fs::create_directories(m_outside);
        for (const char* name : {"a.gif", "images/b.gif"})
            qlm::test::WriteFileBytes(m_folder + "/" + name, "old");
        qlm::test::WriteFileBytes(m_outside + "/x.gif", "outside");
    }
    void TearDown() override {
        qlm::SetInterruptedSavesRecord("");
        qlm::RegistryReset();
    }
    std::string Temp(const std::string& tag, pid_t writer = 0) const {
        return ".qlmsave." + std::to_string(writer ? writer : m_writer) + "." + tag;
    }
    // Writes the hidden files (content "new") and the journal of the lines
    // "TEMP\tTARGET", closed by "end" unless torn; records its folder.
    void Leave(const std::vector<std::pair<std::string, std::string>>& entries, bool torn = false) {
        std::string text = "qlm-journal 1\n";
        for (const auto& [temp, target] : entries) {
            text += temp + "\t" + target + "\n";
            if (temp.find('/') == std::string::npos)
                qlm::test::WriteFileBytes(m_folder + "/" + temp, "new");
        }
        if (!torn)
            text += "end\n";
        qlm::test::WriteFileBytes(Journal(), text);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER,
                                 (std::string(kProduct) + "\\Interrupted Saves").c_str(), &key),
                  ERROR_SUCCESS);
        ASSERT_TRUE(qlm::RegWriteString(key, Journal().c_str(), m_folder));
        RegCloseKey(key);
    }
    std::string Journal() const { return m_folder + "/.qlmjournal." + std::to_string(m_writer); }
    std::string Read(const std::string& name) const {
        return qlm::test::ReadFileBytes(m_folder + "/" + name);
    }

    qlm::test::ScopedTestEnv m_env;
    std::string m_folder = fs::canonical(m_env.WorkDir()).string() + "/site";
    std::string m_outside = fs::canonical(m_env.WorkDir()).string() + "/outside";
    pid_t m_writer = EndedProcess();
};

// The start and the next save into the folder both finish the set, and
// only once: the record and the journal go.
TEST_F(JournalLeft, NextStartAndNextSaveFinishTheSet) {
    for (const bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "next start" : "next save");
        for (const char* name : {"a.gif", "images/b.gif", "images/c.gif"})
            fs::remove(m_folder + "/" + name);
        qlm::test::WriteFileBytes(m_folder + "/a.gif", "old");
        qlm::test::WriteFileBytes(m_folder + "/images/b.gif", "old");
        // b.gif was renamed before the kill: its hidden file is gone.
        Leave({{Temp("A1"), "a.gif"}, {Temp("B2"), "images/b.gif"}, {Temp("C3"), "images/c.gif"}});
        fs::remove(m_folder + "/" + Temp("B2"));
        qlm::test::WriteFileBytes(m_folder + "/images/b.gif", "new");
        ASSERT_EQ(RecordedJournals().size(), 1u);
        if (atStart) {
            qlm::FinishRecordedSaves();
        } else {
            qlm::AtomicFileWriter other;
            ASSERT_TRUE(other.Open(m_folder + "/table.qvs") && other.Write("t", 1) &&
                        other.Commit());
        }
        EXPECT_EQ(Read("a.gif"), "new");
        EXPECT_EQ(Read("images/b.gif"), "new");
        EXPECT_EQ(Read("images/c.gif"), "new");
        EXPECT_FALSE(fs::exists(Journal()));
        EXPECT_TRUE(RecordedJournals().empty());
        for (const auto& entry : fs::directory_iterator(m_folder))
            EXPECT_NE(entry.path().filename().string().rfind(".qlm", 0), 0u) << entry.path();
    }
}

// A journal that is torn or names what its writer may not rename is dropped
// without a rename: the old set stays, nothing outside the folder is touched.
TEST_F(JournalLeft, JournalThatOverstepsIsDroppedWhole) {
    fs::create_directory_symlink(m_outside, m_folder + "/out");
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;
        bool torn;
    } cases[] = {
        {"torn", {{Temp("A1"), "a.gif"}}, true},
        {"parent", {{Temp("A1"), "a.gif"}, {Temp("X1"), "../outside/x.gif"}}, false},
        {"absolute", {{Temp("A1"), "a.gif"}, {Temp("X2"), m_outside + "/x.gif"}}, false},
        {"dot part", {{Temp("A1"), "a.gif"}, {Temp("X3"), "images/./b.gif"}}, false},
        {"link out", {{Temp("A1"), "a.gif"}, {Temp("X4"), "out/x.gif"}}, false},
        {"temp elsewhere", {{Temp("A1"), "a.gif"}, {"../outside/x.gif", "images/b.gif"}}, false},
        {"temp of another", {{Temp("A1"), "a.gif"}, {Temp("B1", getppid()), "images/b.gif"}}, false},
        {"no temp name", {{Temp("A1"), "a.gif"}, {"b.gif", "images/b.gif"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Leave(c.entries, c.torn);
        qlm::FinishRecordedSaves();
        EXPECT_EQ(Read("a.gif"), "old");
        EXPECT_EQ(Read("images/b.gif"), "old");
        EXPECT_EQ(qlm::test::ReadFileBytes(m_outside + "/x.gif"), "outside");
        EXPECT_EQ(std::distance(fs::directory_iterator(m_outside), fs::directory_iterator()), 1);
        EXPECT_FALSE(fs::exists(Journal()));
        EXPECT_TRUE(RecordedJournals().empty());
    }
}

// A hidden file that is no regular file is not renamed.
TEST_F(JournalLeft, HiddenFileThatIsALinkStays) {
    fs::create_symlink(m_outside + "/x.gif", m_folder + "/" + Temp("L1"));
    Leave({{Temp("L1"), "a.gif"}});
    qlm::FinishRecordedSaves();
    EXPECT_EQ(Read("a.gif"), "old");
    EXPECT_FALSE(fs::exists(Journal()));
}

// A journal whose lock is held belongs to a writer still at work.
TEST_F(JournalLeft, LockedJournalIsLeftToItsWriter) {
    Leave({{Temp("A1"), "a.gif"}});
    const int held = open(Journal().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    qlm::FinishRecordedSaves();
    qlm::FinishInterruptedSaves(m_folder);
    EXPECT_EQ(Read("a.gif"), "old");
    EXPECT_TRUE(fs::exists(Journal()));
    EXPECT_EQ(RecordedJournals().size(), 1u);
    close(held);
    qlm::FinishRecordedSaves();
    EXPECT_EQ(Read("a.gif"), "new");
    EXPECT_TRUE(RecordedJournals().empty());
}

// A record whose folder or journal is gone is dropped.
TEST_F(JournalLeft, StaleRecordsAreDropped) {
    Leave({{Temp("A1"), "a.gif"}});
    fs::remove(Journal());
    qlm::FinishRecordedSaves();
    EXPECT_TRUE(RecordedJournals().empty());
    EXPECT_EQ(Read("a.gif"), "old");
}

} // namespace
