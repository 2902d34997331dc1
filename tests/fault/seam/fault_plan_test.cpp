// The fault seam itself: each plan runs in a forked child (a plan stays for
// the life of its process), and the parent checks what is left on disk.
#include "fault_plan.h"

#include "atomic_file_writer.h"
#include "registry.h"
#include "temp_files.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using qlm::FaultOp;
using qlm::FaultOpBit;
using qlm::FaultPlan;
using qlm::test::ReadFileBytes;
using qlm::test::WriteFileBytes;

// Exactly one field carries the result: a child killed by SIGKILL gives {true, -1}, one that exits
// with 28 gives {false, 28}. A child ended by another signal gives {false, -1}, so a crash doesn't
// pass for a planned kill.
struct ChildEnd {
    bool killed = false; // ended by SIGKILL
    int code = -1;       // exit code otherwise
};

// Runs body in a child under the plan; the child's exit code is body's.
ChildEnd RunPlanned(FaultPlan plan, const std::function<int()>& body) {
    // The child works on a copy of the test's memory, so what body changes there is lost; only the
    // disk and the exit code reach the parent.
    const pid_t pid = fork();
    if (pid == 0) {
        qlm::InstallFaultPlan(plan);
        // _exit skips exit handlers, stdio flushing and the destructors of the copied fixture, so
        // the child can't tear down what the parent still uses. Only the low eight bits of body's
        // result survive, which is enough for the small codes and errno values used here.
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ChildEnd end;
    end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    end.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return end;
}

const std::string kOld = "old contents";
// Three pieces of 4096 bytes, matching the loop in WriteNew. A file cut off after one or two
// pieces equals neither kNew nor kOld.
const std::string kNew(3 * 4096, 'n');

// Writes kNew in three pieces through the file writer: 0 done, else the errno value.
int WriteNew(const std::string& target) {
    qlm::AtomicFileWriter writer;
    if (!writer.Open(target)) return writer.Error();
    for (int i = 0; i < 3; ++i)
        if (!writer.Write(kNew.data() + i * 4096, 4096)) return writer.Error();
    // On success the errno value is 0, so the result can serve directly as the child's exit code
    // in RunPlanned.
    return writer.Commit() ? 0 : writer.Error();
}

// Hidden files are listed too, in no fixed order, so comparing the result with a whole list is
// reliable only for a single name.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

class FaultPlanTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_env.WorkDir());
        m_target = m_env.WorkDir() + "/page.htm";
        // The record is only named here; Recorded creates it for the tests that ask for one.
        m_record = m_env.Folder() + "/record.txt";
        ASSERT_TRUE(WriteFileBytes(m_target, kOld));
    }
    FaultPlan Recorded(FaultPlan plan = {}) {
        // The file is opened before the fork, so the child inherits the descriptor and the parent
        // can read the record afterwards. O_CLOEXEC doesn't interfere, as it acts on exec and the
        // child only forks.
        m_recordFd = open(m_record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        plan.recordFd = m_recordFd;
        return plan;
    }
    void TearDown() override {
        if (m_recordFd >= 0) close(m_recordFd);
    }
    // The recorded operations' names in order.
    std::vector<std::string> RecordedOps() {
        std::istringstream in(ReadFileBytes(m_record));
        std::vector<std::string> ops;
        // A line starts with the operation's name, ended by a space. If there is no space, find
        // gives npos and the whole line is taken.
        for (std::string line; std::getline(in, line);)
            ops.push_back(line.substr(0, line.find(' ')));
        return ops;
    }

    qlm::test::ScopedTestEnv m_env;
    std::string m_target;
    std::string m_record;
    int m_recordFd = -1;
};

TEST_F(FaultPlanTest, WithoutPlanNothingIsChecked) {
    // This runs in the parent, where RunPlanned never installs a plan, so the checks must let
    // everything through and the save must succeed.
    EXPECT_EQ(qlm::FaultCheck(FaultOp::kWrite, "x"), 0);
    EXPECT_EQ(qlm::FaultCheck(FaultOp::kRename, "x"), 0);
    EXPECT_EQ(WriteNew(m_target), 0);
    EXPECT_EQ(ReadFileBytes(m_target), kNew);
}

TEST_F(FaultPlanTest, RecordsTheWritersCallsWithSyncBeforeRename) {
    const ChildEnd end = RunPlanned(Recorded(), [&] { return WriteNew(m_target); });
    ASSERT_EQ(end.code, 0);
    // The sync must come before the rename: otherwise a power loss could leave the target's name
    // on data that never reached the disk.
    EXPECT_EQ(RecordedOps(), (std::vector<std::string>{"create", "write", "write", "write", "sync",
                                                       "flush", "rename"}));
    EXPECT_EQ(ReadFileBytes(m_target), kNew);
}

// Every crash point of a save: the target is the old file or the whole new
// one, and only the writer's hidden file may be left, which the next save
// in the folder removes.
TEST_F(FaultPlanTest, KillAtEveryCrashPointLeavesOldOrNew) {
    // Counting starts at 1, and each round runs the same save with the kill one crash point later.
    // Nothing has to be written back between rounds, because a killed save is expected to leave
    // kOld in place.
    int n = 1;
    for (;; ++n) {
        FaultPlan plan;
        plan.killAt = n;
        const ChildEnd end = RunPlanned(plan, [&] { return WriteNew(m_target); });
        const std::string now = ReadFileBytes(m_target);
        EXPECT_TRUE(now == kOld || now == kNew) << "killed at " << n;
        for (const std::string& name : FolderNames(m_env.WorkDir()))
            EXPECT_TRUE(name == "page.htm" || name.rfind(".qlmsave.", 0) == 0) << name;
        // The first child that outlives its plan has passed all crash points and finished the
        // save, which ends the loop.
        if (!end.killed) {
            EXPECT_EQ(end.code, 0);
            break;
        }
        // Even the kill at the sixth point, the rename, must leave the old file, because the kill
        // comes before the operation and not after it.
        EXPECT_EQ(now, kOld) << "killed before the rename at " << n;
        // The child has been waited for, so its hidden file has no writer any more. Removing it
        // now also gives the next round a folder with only the page.
        qlm::RemoveAbandonedSaveFiles(m_env.WorkDir());
        EXPECT_EQ(FolderNames(m_env.WorkDir()), std::vector<std::string>{"page.htm"});
    }
    EXPECT_EQ(n, 7); // three writes, sync, flush, rename: the seventh is never reached
    EXPECT_EQ(ReadFileBytes(m_target), kNew);
}

TEST_F(FaultPlanTest, FailedWritesAndRefusalsKeepTheOldFile) {
    struct Case {
        const char* name;
        FaultPlan plan;
        int error;
    };
    FaultPlan full2;
    // The first piece gets through and the second fails, so the writer has a partly filled hidden
    // file to clear away.
    full2.failWriteAt = 2;
    // The refusal hits Open, before any data is written.
    FaultPlan roCreate;
    roCreate.refuseError = EROFS;
    roCreate.refuseOps = FaultOpBit(FaultOp::kCreate);
    // All three pieces are written by the time the rename fails, so this is the latest point at
    // which the old file can still be kept.
    FaultPlan deniedRename;
    deniedRename.refuseError = EACCES;
    deniedRename.refuseOps = FaultOpBit(FaultOp::kRename);
    const Case cases[] = {{"disk full at the second write", full2, ENOSPC},
                          {"read-only folder", roCreate, EROFS},
                          {"rename refused", deniedRename, EACCES}};
    for (const Case& c : cases) {
        const ChildEnd end = RunPlanned(c.plan, [&] { return WriteNew(m_target); });
        EXPECT_FALSE(end.killed) << c.name;
        EXPECT_EQ(end.code, c.error) << c.name;
        EXPECT_EQ(ReadFileBytes(m_target), kOld) << c.name;
        // Unlike a killed writer, one that gets an error is still running and must remove its own
        // hidden file before it returns.
        EXPECT_EQ(FolderNames(m_env.WorkDir()), std::vector<std::string>{"page.htm"}) << c.name;
    }
}

TEST_F(FaultPlanTest, ExclusiveTemporaryFilesAreRefusedToo) {
    FaultPlan plan;
    plan.refuseError = EROFS;
    plan.refuseOps = FaultOpBit(FaultOp::kCreate);
    const ChildEnd end = RunPlanned(plan, [&] {
        const std::string path = qlm::CreateTempFileExclusive(m_env.WorkDir(), "gif");
        // errno is read right after the failed call, before anything else can change it. A file
        // created despite the plan would give 0 and fail the test.
        return path.empty() ? errno : 0;
    });
    EXPECT_EQ(end.code, EROFS);
    EXPECT_EQ(FolderNames(m_env.WorkDir()), std::vector<std::string>{"page.htm"});
}

// The store ---------------------------------------------------------------------------

const char* const kGroupKey = "Software\\Quenra Systems\\Fault Test";

// Writes the group's three values in one transaction: 0 done, 1 refused.
int WriteGroup(const std::string& value) {
    qlm::RegTransaction transaction(HKEY_CURRENT_USER);
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, kGroupKey, &key) != ERROR_SUCCESS) return 1;
    bool ok = true;
    // The write stands before "&& ok", so all three are tried even after one fails. Each value is
    // 2003 bytes long, its first three letters telling the version.
    for (const char* name : {"A", "B", "C"})
        ok = qlm::RegWriteString(key, name, value + std::string(2000, 'x')) && ok;
    RegCloseKey(key);
    // Commit is reached only if all three writes succeeded; otherwise the transaction is destroyed
    // uncommitted.
    return ok && transaction.Commit() ? 0 : 1;
}

// The group as the store holds it now: "old", "new" or what is wrong.
std::string GroupState(const std::string& folder) {
    // The file is first checked with SQLite directly, read-only, and only then read through the
    // registry functions, so damage is reported as such and not as missing values.
    sqlite3* db = nullptr;
    const std::string path = folder + "/user.db";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // A failed open can still leave a handle, which has to be closed; closing a null one does
        // nothing.
        sqlite3_close(db);
        return "cannot open";
    }
    std::string check;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
    if (stmt && sqlite3_step(stmt) == SQLITE_ROW)
        check = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (check != "ok") return "integrity: " + check;
    qlm::RegistryReset();
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kGroupKey, &key) != ERROR_SUCCESS) return "no key";
    // Three letters of each value are enough: a new A beside old B and C gives "mixed:
    // new,old,old,".
    std::string values;
    for (const char* name : {"A", "B", "C"}) {
        std::string value;
        qlm::RegReadString(key, name, &value);
        values += value.substr(0, 3) + ",";
    }
    RegCloseKey(key);
    // This reset comes before the caller's next fork; an SQLite connection must not be carried
    // across one.
    qlm::RegistryReset();
    if (values == "old,old,old,") return "old";
    if (values == "new,new,new,") return "new";
    return "mixed: " + values;
}

TEST_F(FaultPlanTest, StoreGroupIsAllOldOrAllNewAfterEveryKill) {
    ASSERT_EQ(WriteGroup("old"), 0);
    qlm::RegistryReset();
    int n = 1;
    // The limit keeps the loop finite if the kills never stop. Rounds need no restoring, since a
    // killed transaction must leave the old group for the next one.
    for (; n < 200; ++n) {
        FaultPlan plan;
        plan.killAt = n;
        const ChildEnd end = RunPlanned(plan, [] { return WriteGroup("new"); });
        const std::string state = GroupState(m_env.RegistryDir());
        if (!end.killed) {
            EXPECT_EQ(end.code, 0);
            EXPECT_EQ(state, "new");
            break;
        }
        EXPECT_EQ(state, "old") << "killed at " << n;
    }
    // At least one child must have been killed and one must have finished, or the sweep proved
    // nothing.
    EXPECT_GT(n, 1);
    EXPECT_LT(n, 200);
}

TEST_F(FaultPlanTest, StoreGroupOnAFullDiskKeepsTheOldValues) {
    ASSERT_EQ(WriteGroup("old"), 0);
    qlm::RegistryReset();
    for (int n = 1; n < 50; ++n) {
        FaultPlan plan;
        plan.failWriteAt = n;
        const ChildEnd end = RunPlanned(plan, [] {
            const int rc = WriteGroup("new");
            // 28 is the Linux number of ENOSPC. Any other cause gives 2, so a refusal for the
            // wrong reason fails the test.
            return rc == 0 ? 0 : qlm::RegLastCause() == ENOSPC ? 28 : 2;
        });
        const std::string state = GroupState(m_env.RegistryDir());
        // Success means the failing write was moved past what the group needs, so all earlier
        // positions have been tried.
        if (end.code == 0) {
            EXPECT_EQ(state, "new");
            return;
        }
        EXPECT_EQ(end.code, 28) << "failed write " << n;
        EXPECT_EQ(state, "old") << "failed write " << n;
    }
    ADD_FAILURE() << "the group was never written";
}

} // namespace
