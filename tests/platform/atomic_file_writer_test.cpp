/*
 * Runs the atomic writer, the keeper of file sets and the journal recovery against a real folder
 * tree, then checks contents, leftover hidden files and recorded errors. Hidden files and journals
 * carry their writer's process id in their names, so child processes supply ids of ended writers
 * and one live writer that can be killed. Locks taken with flock show a writer at work where the
 * id can't. The journal tests share a fixture that lays out by hand what a dead writer leaves,
 * including the registry record, before they call the recovery functions.
 */
#include "atomic_file_writer.h"

#include "q32comm.h"
#include "read_only_folder.h"
#include "registry.h"
#include "save_journal.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using qlm::AtomicFileWriter;

// The chain stops at the first step that fails, so a failed Open or Write never reaches Commit.
// The writer is destroyed on return in either case.
bool WriteWhole(const std::string& path, const std::string& bytes) {
    AtomicFileWriter writer;
    return writer.Open(path) && writer.Write(bytes.data(), bytes.size()) && writer.Commit();
}

// A process that has ended and been collected: its id names no process.
pid_t EndedProcess() {
    const pid_t pid = fork();
    // _exit skips the exit handlers and stream flushing inherited from the test process, which
    // must not run a second time in the child.
    if (pid == 0)
        _exit(0);
    int status = 0;
    // Until it is waited for, an ended child stays a zombie and its id still counts as a process.
    // After this the id is free, and the tests rely on the system not giving it out again at once.
    waitpid(pid, &status, 0);
    return pid;
}

// A child that opens a writer in the folder, says so, and waits to be killed.
class WriterChild {
public:
    // The pipe makes construction wait for the child: on return either the child has written its
    // byte into an open writer, or Ready() is false. Callers must check Ready() before they count
    // on the hidden file.
    explicit WriterChild(const std::string& target) {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(ready[0]);
            AtomicFileWriter writer;
            // There is no Commit, so the data stays in the hidden file for as long as the child
            // lives.
            const char ok = writer.Open(target) && writer.Write("x", 1) ? '1' : '0';
            if (write(ready[1], &ok, 1) != 1)
                _exit(1);
            // The child must not return into the test code. pause() comes back after a handled
            // signal, hence the loop.
            for (;;)
                pause();
        }
        // The parent has to drop its own write end before it reads. Otherwise a child that died
        // without reporting would leave read() waiting forever instead of seeing end of file.
        close(ready[1]);
        char ok = 0;
        m_ready = m_pid > 0 && read(ready[0], &ok, 1) == 1 && ok == '1';
        close(ready[0]);
    }
    ~WriterChild() { Kill(); }
    bool Ready() const { return m_ready; }
    void Kill() {
        // Guards more than a repeated call: kill() with -1 would signal every process this user
        // may signal.
        if (m_pid <= 0)
            return;
        // SIGKILL can't be caught, so the child's writer gets no chance to clean up. The kernel
        // closes its descriptors, which also releases locks held through them.
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
        // Makes the destructor harmless after an explicit Kill(), when the id may already belong
        // to another process.
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

// Looks at the folder itself, not at its sub-folders, and returns the names in no set order, so
// callers sort before comparing lists. Journals have another prefix and are not counted.
std::vector<std::string> SaveFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        if (name.rfind(".qlmsave.", 0) == 0)
            names.push_back(name);
    }
    return names;
}

TEST(AtomicFileWriter, FailureRecordsTheSystemCause) {
    qlm::test::ScopedTestEnv env;
    const std::string work = env.WorkDir();
    // The first target lies in a folder that does not exist, the second uses a regular file as a
    // folder. The two give different system errors, so a fixed or stale code can't pass both.
    const struct {
        std::string target;
        int error;
    } cases[] = {
        {work + "/missing/page.htm", ENOENT},
        {work + "/file.txt/page.htm", ENOTDIR},
    };
    // The second case gives ENOTDIR only if file.txt is already there as a regular file.
    ASSERT_TRUE(WriteWhole(work + "/file.txt", "x"));
    for (const auto& c : cases) {
        c32ResetDLLErrInfo();
        AtomicFileWriter writer;
        EXPECT_FALSE(writer.Open(c.target)) << c.target;
        EXPECT_EQ(writer.Error(), c.error) << c.target;
        // errno must still hold the cause after Open has returned, so cleanup inside Open may not
        // overwrite it.
        EXPECT_EQ(errno, c.error) << c.target;
        EXPECT_EQ(c32GetDLLErrInfo().cause, std::strerror(c.error)) << c.target;
        // Information recorded over it keeps the cause until the next reset.
        c32SetDLLErrInfo("the page was not written", 0, 1, 0, 0, 0);
        EXPECT_EQ(c32GetDLLErrInfo().cause, std::strerror(c.error));
    }
    // A later write starts without the old cause.
    ASSERT_TRUE(WriteWhole(work + "/other.txt", "y"));
    // No reset comes between the last case and this check, so the successful write itself has to
    // clear the cause.
    EXPECT_EQ(c32GetDLLErrInfo().cause, "");
}

TEST(AtomicFileWriter, ReadOnlyFolderNamesItsCauseAndKeepsTheOldFile) {
    qlm::test::ScopedTestEnv env;
    const std::string folder = env.WorkDir() + "/site";
    fs::create_directories(folder);
    // The old file has to be in place before the guard below makes the folder refuse writes.
    ASSERT_TRUE(WriteWhole(folder + "/page.htm", "old"));
    qlm::test::ReadOnlyFolder readOnly(folder);
    if (!readOnly.Active())
        GTEST_SKIP() << readOnly.Why();
    c32ResetDLLErrInfo();
    EXPECT_FALSE(WriteWhole(folder + "/page.htm", "new"));
    // Compared with the error the guard reports rather than a fixed one, since a refusal can be
    // EACCES or EROFS depending on how the folder is protected.
    EXPECT_EQ(c32GetDLLErrInfo().cause, std::strerror(readOnly.Error()));
    EXPECT_EQ(qlm::test::ReadFileBytes(folder + "/page.htm"), "old");
}

TEST(AtomicFileWriter, FilesOfWritersThatDiedAreRemovedAndLiveOnesKept) {
    qlm::test::ScopedTestEnv env;
    const std::string folder = env.WorkDir();
    WriterChild live(folder + "/page.htm");
    ASSERT_TRUE(live.Ready());
    const std::string dead = ".qlmsave." + std::to_string(EndedProcess()) + ".Ab12Cd";
    const std::string deadLocked = ".qlmsave." + std::to_string(EndedProcess()) + ".Ef34Gh";
    const std::string unnamed = ".qlmsave.Xy56Zw"; // no writer to tell by
    // The parent of the test process is running but holds no lock on this file, so the id alone
    // has to keep it.
    const std::string running = ".qlmsave." + std::to_string(getppid()) + ".Ij78Kl";
    for (const std::string& name : {dead, deadLocked, unnamed, running})
        ASSERT_TRUE(qlm::test::WriteFileBytes(folder + "/" + name, "partial"));
    // Still locked: its writer lives on elsewhere (another host, another
    // pid namespace).
    const int held = open((folder + "/" + deadLocked).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // A flock lock belongs to this one opening of the file. An attempt through another descriptor
    // conflicts with it even inside the same process, so the save below sees the file as locked.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    // Four files planted here and one from the live child.
    ASSERT_EQ(SaveFiles(folder).size(), 5u);

    // This save does the cleaning. Its own hidden file is renamed to page.htm, so the count falls
    // from 5 to 4 by the removal of the dead one alone.
    ASSERT_TRUE(WriteWhole(folder + "/page.htm", "whole"));
    auto left = SaveFiles(folder);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(std::count(left.begin(), left.end(), dead), 0);
    for (const std::string& kept : {deadLocked, unnamed, running})
        EXPECT_EQ(std::count(left.begin(), left.end(), kept), 1) << kept;
    EXPECT_EQ(left.size(), 4u); // the live child's file too

    // Killed mid-write: its file goes at the next save into the folder.
    live.Kill();
    // Closing the only descriptor releases the lock. From here deadLocked has neither a running
    // process nor a lock, and must go together with the killed child's file.
    close(held);
    ASSERT_TRUE(WriteWhole(folder + "/other.htm", "whole"));
    left = SaveFiles(folder);
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected{unnamed, running};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(qlm::test::ReadFileBytes(folder + "/page.htm"), "whole");
}

// A keeper holds back the files written below its folder (its sub-folders
// too) until it commits them as one set, and drops them and the files it
// created exclusively unless committed; files elsewhere are replaced at once.
TEST(AtomicFileWriter, KeeperPutsItsFilesInPlaceOnlyWhenCommitted) {
    qlm::test::ScopedTestEnv env;
    const std::string page = env.WorkDir() + "/page";
    const std::string elsewhere = env.WorkDir() + "/elsewhere";
    fs::create_directories(page + "/images");
    fs::create_directories(elsewhere);
    // Both rounds begin by writing the old contents, so they differ only in whether Commit is
    // called before the keeper goes out of scope.
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "failed");
        for (const std::string& path :
             {page + "/a.gif", page + "/images/b.gif", elsewhere + "/c.gif"})
            ASSERT_TRUE(WriteWhole(path, "old"));
        {
            // The inner block ends the keeper's life before the final checks. In the failed round
            // its destructor is what drops the set.
            qlm::ReplacedFilesKeeper keeper(page);
            ASSERT_TRUE(WriteWhole(page + "/a.gif", "new"));
            // A second write to the same target while the first is still held back: the later one
            // must win, giving "newer" and leaving no second hidden file.
            ASSERT_TRUE(WriteWhole(page + "/a.gif", "newer"));
            ASSERT_TRUE(WriteWhole(page + "/images/b.gif", "new"));
            ASSERT_TRUE(WriteWhole(page + "/images/added.gif", "new"));
            AtomicFileWriter exclusive;
            // Commit(false) creates the file exclusively. It can succeed in both rounds because
            // copy.gif is removed at the end of each.
            ASSERT_TRUE(exclusive.Open(page + "/copy.gif") && exclusive.Write("c", 1) &&
                        exclusive.Commit(false));
            ASSERT_TRUE(WriteWhole(elsewhere + "/c.gif", "new"));
            // Until the commit every reader sees the old set.
            EXPECT_EQ(qlm::test::ReadFileBytes(page + "/a.gif"), "old");
            EXPECT_EQ(qlm::test::ReadFileBytes(page + "/images/b.gif"), "old");
            EXPECT_FALSE(fs::exists(page + "/images/added.gif"));
            // Code that needs to read back what it has just written goes through PendingFilePath,
            // as the target's own name still gives the old content.
            EXPECT_EQ(qlm::test::ReadFileBytes(qlm::PendingFilePath(page + "/a.gif")), "newer");
            if (commit) {
                EXPECT_TRUE(keeper.Commit());
            }
        }
        EXPECT_EQ(qlm::test::ReadFileBytes(page + "/a.gif"), commit ? "newer" : "old");
        EXPECT_EQ(qlm::test::ReadFileBytes(page + "/images/b.gif"), commit ? "new" : "old");
        EXPECT_EQ(fs::exists(page + "/images/added.gif"), commit);
        EXPECT_EQ(fs::exists(page + "/copy.gif"), commit);
        // Outside the keeper's folder, so it is new in both rounds, even when the set is dropped.
        EXPECT_EQ(qlm::test::ReadFileBytes(elsewhere + "/c.gif"), "new");
        for (const std::string& folder : {page, page + "/images", elsewhere})
            EXPECT_TRUE(SaveFiles(folder).empty()) << folder;
        // The keeper runs in this process, so its journal would carry this process's id.
        EXPECT_FALSE(fs::exists(page + "/.qlmjournal." + std::to_string(getpid())));
        // fs::remove returns false for a missing file instead of throwing, so this also works
        // after the failed round, where neither file exists.
        fs::remove(page + "/images/added.gif");
        fs::remove(page + "/copy.gif");
    }
}

// A rename that fails half-way through a set puts back what was renamed:
// the old set stays whole, with nothing hidden left.
TEST(AtomicFileWriter, KeeperThatCannotPlaceItsSetLeavesTheOldOne) {
    qlm::test::ScopedTestEnv env;
    const std::string page = env.WorkDir();
    ASSERT_TRUE(WriteWhole(page + "/a.gif", "old"));
    {
        qlm::ReplacedFilesKeeper keeper(page);
        ASSERT_TRUE(WriteWhole(page + "/a.gif", "new"));
        ASSERT_TRUE(WriteWhole(page + "/new.gif", "new"));
        ASSERT_TRUE(WriteWhole(page + "/b.gif", "new"));
        // Something else takes the last file's place meanwhile.
        fs::create_directories(page + "/b.gif/in-the-way");
        // Zeroed so that a value found afterwards must come from Commit, including any undoing it
        // did before returning.
        errno = 0;
        EXPECT_FALSE(keeper.Commit());
        EXPECT_NE(errno, 0);
    }
    // Two kinds of undoing are checked: a.gif had an older version that has to come back, while
    // new.gif had none and has to vanish.
    EXPECT_EQ(qlm::test::ReadFileBytes(page + "/a.gif"), "old");
    EXPECT_FALSE(fs::exists(page + "/new.gif"));
    EXPECT_TRUE(fs::is_directory(page + "/b.gif/in-the-way"));
    EXPECT_TRUE(SaveFiles(page).empty());
    EXPECT_FALSE(fs::exists(page + "/.qlmjournal." + std::to_string(getpid())));
}

TEST(AtomicFileWriter, RealFilePathFollowsLinks) {
    qlm::test::ScopedTestEnv env;
    const std::string work = env.WorkDir();
    fs::create_directories(work + "/real");
    ASSERT_TRUE(WriteWhole(work + "/real/page.htm", "x"));
    // A relative link target is resolved from the link's own folder, not from the current
    // directory.
    fs::create_symlink("real/page.htm", work + "/link.htm");
    fs::create_directory_symlink("real", work + "/dir");
    // The work folder may itself lie behind a link, so the expected path has to be made canonical
    // too.
    const std::string real = fs::canonical(work + "/real/page.htm").string();
    EXPECT_EQ(qlm::RealFilePath(work + "/link.htm"), real);
    EXPECT_EQ(qlm::RealFilePath(work + "/dir/page.htm"), real);
    // A target that does not exist yet comes back as it was given.
    EXPECT_EQ(qlm::RealFilePath(work + "/new.htm"), work + "/new.htm");
}

constexpr const char* kProduct = "Software\\Quenra Systems\\Journal Test";

// Gives the value names below the record key, which are journal paths. A missing key counts as an
// empty list, so callers need not tell the two apart.
std::vector<std::string> RecordedJournals() {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, (std::string(kProduct) + "\\Interrupted Saves").c_str(),
                     &key) != ERROR_SUCCESS)
        return names;
    std::string name;
    // Enumeration ends at the first index that gives no value. Nothing is deleted inside the loop,
    // as that could shift the indexes and skip entries.
    for (DWORD i = 0; RegEnumValue(key, i, &name) == ERROR_SUCCESS; ++i) names.push_back(name);
    RegCloseKey(key);
    return names;
}

// A folder with the old set (a.gif, images/b.gif) and what a writer that
// died left of the new one: its hidden files and its journal.
class JournalLeft : public ::testing::Test {
protected:
    // The registry is emptied first, so that the counts of recorded journals start from zero in
    // each test.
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
    // With writer 0 the name carries the fixture's ended process: if m_writer is 4711, Temp("A1")
    // gives ".qlmsave.4711.A1". A real id makes the file look like another writer's.
    std::string Temp(const std::string& tag, pid_t writer = 0) const {
        return ".qlmsave." + std::to_string(writer ? writer : m_writer) + "." + tag;
    }
    // Writes the hidden files (content "new") and the journal of the lines
    // "TEMP\tTARGET", closed by "end" unless torn; records its folder.
    void Leave(const std::vector<std::pair<std::string, std::string>>& entries, bool torn = false) {
        // With writer 4711, one entry from Temp("A1") to a.gif gives the lines "qlm-journal 1",
        // ".qlmsave.4711.A1", a tab and "a.gif", then "end".
        std::string text = "qlm-journal 1\n";
        for (const auto& [temp, target] : entries) {
            text += temp + "\t" + target + "\n";
            // A temp name with a slash points out of the folder. Writing it here would change the
            // very file that the test expects to stay untouched.
            if (temp.find('/') == std::string::npos)
                qlm::test::WriteFileBytes(m_folder + "/" + temp, "new");
        }
        if (!torn)
            text += "end\n";
        qlm::test::WriteFileBytes(Journal(), text);
        HKEY key = nullptr;
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER,
                                 (std::string(kProduct) + "\\Interrupted Saves").c_str(), &key),
                  ERROR_SUCCESS);
        // The value's name is the journal's path and its data the folder.
        ASSERT_TRUE(qlm::RegWriteString(key, Journal().c_str(), m_folder));
        RegCloseKey(key);
    }
    std::string Journal() const { return m_folder + "/.qlmjournal." + std::to_string(m_writer); }
    std::string Read(const std::string& name) const {
        return qlm::test::ReadFileBytes(m_folder + "/" + name);
    }

    // Must stay declared before the paths below: members are initialized in this order, and both
    // ask it for the work folder. It is also destroyed after them.
    qlm::test::ScopedTestEnv m_env;
    // canonical() fails on a missing path, so it is applied to the existing work folder and "site"
    // is added afterwards.
    std::string m_folder = fs::canonical(m_env.WorkDir()).string() + "/site";
    std::string m_outside = fs::canonical(m_env.WorkDir()).string() + "/outside";
    pid_t m_writer = EndedProcess();
};

// The start and the next save into the folder both finish the set, and
// only once: the record and the journal go.
TEST_F(JournalLeft, NextStartAndNextSaveFinishTheSet) {
    for (const bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "next start" : "next save");
        // The first round leaves all three files with new content, which would let the second pass
        // without any recovery.
        for (const char* name : {"a.gif", "images/b.gif", "images/c.gif"})
            fs::remove(m_folder + "/" + name);
        qlm::test::WriteFileBytes(m_folder + "/a.gif", "old");
        qlm::test::WriteFileBytes(m_folder + "/images/b.gif", "old");
        // b.gif was renamed before the kill: its hidden file is gone.
        Leave({{Temp("A1"), "a.gif"}, {Temp("B2"), "images/b.gif"}, {Temp("C3"), "images/c.gif"}});
        // Recovery has to take a missing hidden file as already renamed, and still place the other
        // two.
        fs::remove(m_folder + "/" + Temp("B2"));
        qlm::test::WriteFileBytes(m_folder + "/images/b.gif", "new");
        ASSERT_EQ(RecordedJournals().size(), 1u);
        if (atStart) {
            qlm::FinishRecordedSaves();
        } else {
            // The file saved here is not part of the set; any save into the folder is meant to
            // finish it.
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
    // Makes "out/x.gif" look as if it lay inside the folder, though it resolves to the file
    // outside.
    fs::create_directory_symlink(m_outside, m_folder + "/out");
    // Each case starts with the valid entry for a.gif. If only the bad line were skipped, a.gif
    // would become "new", so finding "old" shows that the whole journal was refused.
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
        // Still one entry outside: x.gif was neither moved away nor joined by another file.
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
    // Had the link been renamed to a.gif, reading it would lead to the file outside and not give
    // "old".
    EXPECT_EQ(Read("a.gif"), "old");
    EXPECT_FALSE(fs::exists(Journal()));
}

// A journal whose lock is held belongs to a writer still at work.
TEST_F(JournalLeft, LockedJournalIsLeftToItsWriter) {
    Leave({{Temp("A1"), "a.gif"}});
    const int held = open(Journal().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // The id in the journal's name belongs to an ended process, so the lock is the only sign of a
    // writer at work.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    qlm::FinishRecordedSaves();
    // Recovery is tried by both routes, from the registry record and from the folder, and each
    // must respect the lock.
    qlm::FinishInterruptedSaves(m_folder);
    EXPECT_EQ(Read("a.gif"), "old");
    EXPECT_TRUE(fs::exists(Journal()));
    EXPECT_EQ(RecordedJournals().size(), 1u);
    // Only the lock changes here, so the next call finishing the set shows that the earlier ones
    // had left everything usable.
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
    // The hidden file still holds "new", but without a journal nothing tells which target it
    // belongs to.
    EXPECT_EQ(Read("a.gif"), "old");
}

} // namespace
