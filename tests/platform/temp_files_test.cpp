/*
 * Exercises a private temporary root, the per-process and shared folders below it, and the files
 * made in them, all on the real file system. Each test starts with a ScopedTestEnv, which supplies
 * the root and a separate work folder. A test that changes the environment calls TempRootReset
 * afterwards, so that the next call works the root out again; the reset also makes that call count
 * as the first use, which is when leftover folders are swept. Refusal shows as an empty string or
 * false, so the tests compare results with "" instead of expecting exceptions.
 */
#include "temp_files.h"

#include "named_mutex.h"
#include "spawned_helper.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using qlm::test::ReadFileBytes;
using qlm::test::ScopedTestEnv;
using qlm::test::SpawnedHelper;
using qlm::test::WriteFileBytes;

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask drops the
// file type and keeps the permission, set-id and sticky bits. A path that cannot be read gives 0,
// which fails a comparison with 0700 or 0600.
mode_t ModeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(TempFilesTest, RootAndFoldersArePrivate) {
    ScopedTestEnv env;
    const std::string root = qlm::TempRoot();
    ASSERT_EQ(root, env.TempDir());
    EXPECT_EQ(ModeOf(root), 0700u);
    const std::string own = qlm::ProcessTempDir();
    EXPECT_EQ(own, root + "/p" + std::to_string(getpid()));
    EXPECT_EQ(ModeOf(own), 0700u);
    const std::string shared = qlm::SharedTempDir("QLMP30");
    EXPECT_EQ(shared, root + "/QLMP30");
    EXPECT_EQ(ModeOf(shared), 0700u);
    // Besides empty names, dot names and separators, "p" followed by a digit is refused: "p123"
    // would be the folder of process 123.
    for (const char* bad : {"", "..", ".hidden", "a/b", "p123", "p12-3"})
        EXPECT_EQ(qlm::SharedTempDir(bad), "") << bad;
}

TEST(TempFilesTest, DefaultRootIsPerUserUnderTmpdir) {
    ScopedTestEnv env;
    const char* oldTmp = std::getenv("TMPDIR");
    // Copied because the pointer from getenv may no longer be valid once setenv changes the
    // variable. Afterwards oldTmp serves only to tell unset from set.
    const std::string savedTmp = oldTmp ? oldTmp : "";
    unsetenv("QLM_TEMP_DIR");
    setenv("TMPDIR", env.WorkDir().c_str(), 1);
    qlm::TempRootReset();
    const std::string root = qlm::TempRoot();
    // TMPDIR is put back before the checks, so a failing one cannot leave the changed value to
    // later tests.
    if (oldTmp) setenv("TMPDIR", savedTmp.c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_EQ(root, env.WorkDir() + "/quenra-lumivo-" + std::to_string(geteuid()));
    EXPECT_EQ(ModeOf(root), 0700u);
}

// A root someone else could swap or fill is refused, and nothing is made in it.
TEST(TempFilesTest, UnsafeRootIsRefused) {
    ScopedTestEnv env;
    const std::string work = env.WorkDir();
    fs::create_directory(work + "/real");
    fs::create_directory_symlink(work + "/real", work + "/link");
    fs::create_directory(work + "/group");
    // The mode is set by chmod because the one given at creation is cut down by the umask. 0770
    // lets the group write and 0757 lets others write; either is enough for refusal.
    chmod((work + "/group").c_str(), 0770);
    fs::create_directory(work + "/other");
    chmod((work + "/other").c_str(), 0757);
    ASSERT_TRUE(WriteFileBytes(work + "/file", "x"));
    // "link" leads to a folder that is acceptable by itself, so its refusal comes from being a
    // link; "file" is not a folder at all.
    for (const char* name : {"link", "group", "other", "file"}) {
        SCOPED_TRACE(name);
        setenv("QLM_TEMP_DIR", (work + "/" + name).c_str(), 1);
        qlm::TempRootReset();
        EXPECT_EQ(qlm::TempRoot(), "");
        EXPECT_EQ(qlm::ProcessTempDir(), "");
        EXPECT_EQ(qlm::SharedTempDir("QLMP30"), "");
        EXPECT_FALSE(qlm::IsInsideTempRoot(work + "/" + name + "/a"));
        // The named mutex depends on the root too: without one, creating it fails.
        EXPECT_FALSE(qlm::NamedMutex::Create("qlmplugin_mutext", true, nullptr));
    }
    // Still empty, so none of the calls above wrote through "link" into its target.
    EXPECT_TRUE(fs::is_empty(work + "/real"));

    // An existing folder of ours that only we can write is kept as it is;
    // a missing one is made private, with its parents.
    chmod((work + "/real").c_str(), 0755);
    for (std::string path : {work + "/real", work + "/new/deeper/root"}) {
        setenv("QLM_TEMP_DIR", path.c_str(), 1);
        qlm::TempRootReset();
        EXPECT_EQ(qlm::TempRoot(), path);
    }
    // The existing folder keeps 0755 and is not tightened to 0700; only the newly made root gets
    // the private mode.
    EXPECT_EQ(ModeOf(work + "/real"), 0755u);
    EXPECT_EQ(ModeOf(work + "/new/deeper/root"), 0700u);
}

// At first use, folders of processes that ended are removed without following
// links out of the root; live processes' folders stay.
TEST(TempFilesTest, StaleProcessFoldersAreRemovedAtFirstUse) {
    ScopedTestEnv env;
    const std::string root = env.TempDir();
    // With "hold" the helper prints its folder, then "ready", and keeps running until Finish.
    // Waiting for "ready" ensures its folder exists before the sweep.
    SpawnedHelper live({"mutex", "tempdir", "hold"});
    const std::string liveDir = live.ReadLine();
    ASSERT_EQ(live.ReadLine(), "ready");
    SpawnedHelper dead({"mutex", "tempdir"});
    const std::string deadDir = dead.ReadLine();
    const int deadPid = dead.Pid();
    // The helper must have ended before the sweep, or its folder would count as a live one and
    // stay.
    ASSERT_EQ(dead.Finish(), 0);
    ASSERT_EQ(deadDir, root + "/p" + std::to_string(deadPid));

    // Outside things a stale folder links to must survive its removal.
    const std::string outside = env.WorkDir() + "/keep";
    fs::create_directory(outside);
    ASSERT_TRUE(WriteFileBytes(outside + "/file", "kept"));
    fs::create_directory_symlink(outside, deadDir + "/dirlink");
    fs::create_symlink(outside + "/file", deadDir + "/filelink");
    fs::create_directories(deadDir + "/sub/deeper");
    ASSERT_TRUE(WriteFileBytes(deadDir + "/sub/deeper/f", "x"));
    // Half-made folders: the dead process's goes, a live maker's stays.
    const std::string deadStaging = root + "/.new-" + std::to_string(deadPid) + "-abc";
    const std::string liveStaging = root + "/.new-" + std::to_string(live.Pid()) + "-abc";
    fs::create_directory(deadStaging);
    fs::create_directory(liveStaging);
    const std::string shared = root + "/QLMP30";
    fs::create_directory(shared);

    // Makes the following ProcessTempDir call a first use again, so the sweep runs now, with the
    // folders and links above in place.
    qlm::TempRootReset();
    const std::string own = qlm::ProcessTempDir();
    EXPECT_FALSE(fs::exists(fs::symlink_status(deadDir)));
    EXPECT_FALSE(fs::exists(deadStaging));
    EXPECT_TRUE(fs::is_directory(liveStaging));
    EXPECT_TRUE(fs::is_directory(liveDir));
    EXPECT_TRUE(fs::is_directory(own));
    // A shared folder carries no process id in its name and is not swept.
    EXPECT_TRUE(fs::is_directory(shared));
    EXPECT_EQ(ReadFileBytes(outside + "/file"), "kept");
    // Finished last, since the live helper has to outlast the sweep for its folder and staging
    // folder to be kept.
    EXPECT_EQ(live.Finish(), 0);
}

TEST(TempFilesTest, ExclusiveFilesGetFreshNames) {
    ScopedTestEnv env;
    const std::string dir = qlm::ProcessTempDir();
    ASSERT_NE(dir, "");
    const std::regex pattern("qv([0-9a-f]{6})\\.(gif|tmp)");
    const std::string first = qlm::CreateTempFileExclusive(dir, "gif");
    ASSERT_NE(first, "");
    // Content that would be lost if a later call reopened or truncated this file; it is read back
    // after the loop.
    ASSERT_TRUE(WriteFileBytes(first, "keep"));
    std::set<std::string> names{first};
    // Many within the same millisecond: each must skip the names taken.
    for (int i = 0; i < 100; ++i) {
        // Odd rounds ask for "gif", even ones give no extension and get ".tmp", which the pattern
        // allows for.
        std::string path = qlm::CreateTempFileExclusive(dir, i % 2 ? "gif" : "");
        ASSERT_NE(path, "");
        EXPECT_TRUE(names.insert(path).second) << path;
    }
    for (const std::string& path : names) {
        std::smatch match;
        const std::string name = fs::path(path).filename().string();
        ASSERT_TRUE(std::regex_match(name, match, pattern)) << name;
        // The six hex digits stay at or below 0x0f423f, which is 999999, although six digits could
        // hold up to 0xffffff.
        EXPECT_LE(std::stoul(match[1].str(), nullptr, 16), 0x0f423fu);
        EXPECT_EQ(fs::path(path).parent_path(), dir);
        EXPECT_EQ(ModeOf(path), 0600u);
    }
    EXPECT_EQ(ReadFileBytes(first), "keep");
    // A missing folder is not created on demand, and an extension containing a separator is
    // refused, so the file cannot land outside the given folder.
    EXPECT_EQ(qlm::CreateTempFileExclusive(dir + "/missing", "gif"), "");
    EXPECT_EQ(qlm::CreateTempFileExclusive(dir, "x/../../y"), "");
    // A prefix names the file; one with a separator is refused.
    const std::string aps = qlm::CreateTempFileExclusive(dir, "tmp", "aps");
    EXPECT_TRUE(std::regex_match(fs::path(aps).filename().string(),
                                 std::regex("aps[0-9a-f]{6}\\.tmp")))
        << aps;
    EXPECT_EQ(qlm::CreateTempFileExclusive(dir, "tmp", "../aps"), "");
}

TEST(TempFilesTest, InsideTempRootComparesWholeComponents) {
    ScopedTestEnv env;
    const std::string root = qlm::TempRoot();
    ASSERT_NE(root, "");
    // One link leads out of the root and one stays within it, so the cases can tell a resolved
    // path from its spelling.
    fs::create_directory_symlink(env.WorkDir(), root + "/out");
    fs::create_directory(root + "/in");
    fs::create_directory_symlink(root + "/in", root + "/inlink");
    struct Case {
        std::string path;
        bool inside;
    };
    // Paths are judged after resolving links and "..", and need not exist: "/a/b/../c" becomes
    // "/a/c" and is inside, while "/a/.." becomes the root itself, which is not inside itself. The
    // root's name followed by "x/a" shares the leading characters but is a sibling folder.
    const Case cases[] = {
        {root + "/a", true},
        {root + "/in/new/file.gif", true},
        {root + "/a/b/../c", true},
        {root + "/inlink/x", true},
        {root, false},
        {root + "/", false},
        {root + "/a/..", false},
        {root + "/../x", false},
        {root + "/in/../../x", false},
        {root + "x/a", false},
        {root + "/out", false},
        {root + "/out/x", false},
        {"/etc/passwd", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(qlm::IsInsideTempRoot(c.path), c.inside) << c.path;
}

} // namespace
