// Full and read-only disks: for every writer and every write that fails
// with ENOSPC, and for refused creation, opening and renaming, the old
// files and store values stay as they were, nothing partial or temporary is
// left, the writer says so in its own words, and the next run works. As
// root the same runs on a real 1 MiB tmpfs and a read-only remount, when
// the mount works here; else those cases are skipped.
#include "fault_support.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using namespace qlm::fault_test;

struct WriterCase {
    const char* name;
    std::vector<std::string> args; // "{work}" and "{v}" as in the kill sweep
    const char* fullMessage;       // in the output when a write fails; "" none
    const char* createMessage;     // when its file cannot be created; "" none
    bool store = false;            // writes the store
    bool writesOld = true;         // false: there is no old version (a new record)
};

const WriterCase kWriters[] = {
    {"settings", {"settings", "{v}"}, "the settings were not saved", "", true},
    {"presets", {"presets", "{v}"}, "", "", true},
    {"favourites", {"favorites", "{v}"}, "the favourites were not saved", "", true},
    {"handover-record", {"handover-record", "{v}"}, "", "", true, false},
    {"palette", {"pal", "{work}/colours.pal", "{v}"}, "写入文件时出错：数据不完整。", ""},
    {"exchange", {"exchange", "{v}"}, "Unable to write data into the file, maybe disk is full.",
     "Unable to create temporary file."},
    {"plug-in list", {"list", "{work}/{v}-a.png", "{work}/{v}-b.png"}, "", ""},
    {"recent files", {"mru", "{v}"}, "", "", true},
    {"slice table", {"qvs", "export", "{work}/table.qvs", "{work}/{v}.bmp", "--vline", "{n}"},
     "无法导出切割表格文件", "无法导出切割表格文件"},
    {"rollover data", {"qvj", "export", "{work}/roll.qvj", "{work}/{v}.bmp", "--hline", "{n}"},
     "无法导出 JavaScript 数据", "无法导出 JavaScript 数据"},
    {"image map",
     {"qvm", "export", "{work}/map.qvm", "{work}/{v}.bmp", "--rect", "2,2,{n},{n}", "--url",
      "http://{v}.example/"},
     "No space left on device", ""},
    {"batch list", {"qvf", "write", "{work}/files.qvf", "{work}/{v}.bmp", "{work}/old.bmp"},
     "message=4021", ""},
    {"animated cursor", {"fio", "write-ani", "{work}/{v}-icon.bmp", "{work}/cursor.ani"}, "", ""},
    {"optimised image", {"optimise", "{work}/{v}.bmp", "{work}/out.gif", "--format", "gif"}, "",
     ""},
    {"page",
     {"page", "{work}/{v}.bmp", "{work}/index.htm", "--vline", "{n}", "--hline", "{n}",
      "--format", "gif"},
     "", ""},
};

using DiskFullTest = WriterCaseTest<WriterCase>;

TEST_P(DiskFullTest, FailedWritesChangeNothingAndSaySo) {
    const WriterCase& c = GetParam();
    const std::string work = m_env.WorkDir();
    if (c.writesOld) {
        ASSERT_EQ(RunWriter("-", ExpandArgs(c.args, work, "old")).code, 0);
    }
    m_scene.Keep();
    const Files& oldOutputs = m_scene.KeptOutputs();
    StoreKeys oldStore;
    ASSERT_EQ(ReadStore(m_env.RegistryDir(), &oldStore), "");

    // The new version, recorded: how many writes it takes.
    const std::string record = m_env.Folder() + "/record.txt";
    const auto newArgs = ExpandArgs(c.args, work, "new");
    ASSERT_EQ(RunWriter("record=" + record, newArgs).code, 0);
    const int writes = Writes(ReadRecord(record));
    ASSERT_GT(writes, 0);
    StoreKeys newStore;
    ASSERT_EQ(ReadStore(m_env.RegistryDir(), &newStore), "");
    const Files newOutputs = m_scene.Outputs();

    const auto expectNothingLost = [&](const qlm::test::ProgramRun& run, const char* message) {
        StoreKeys store;
        ASSERT_EQ(ReadStore(m_env.RegistryDir(), &store), "");
        EXPECT_EQ(MixedKey(store, oldStore, newStore), "") << "a group mixes old and new values";
        // A writer that got over the failure (a cell image optimised again,
        // the store's log folded back later) must have written everything.
        if (run.code == 0) {
            EXPECT_EQ(m_scene.Outputs(), newOutputs) << "reported as success";
            return;
        }
        EXPECT_NE(run.code, 0) << "reported as success";
        EXPECT_NE(run.output.find(message), std::string::npos) << run.output;
        // Old files as they were; a file the run added (a page's cell image
        // written before the page failed) only whole, and no temporary file.
        for (const auto& [name, bytes] : m_scene.Outputs()) {
            const auto before = oldOutputs.find(name);
            const auto after = newOutputs.find(name);
            if (before != oldOutputs.end()) EXPECT_TRUE(before->second == bytes) << name;
            else EXPECT_TRUE(after != newOutputs.end() && after->second == bytes) << name;
        }
        for (const auto& [name, bytes] : oldOutputs)
            EXPECT_TRUE(m_scene.Outputs().count(name)) << name << " is gone";
        if (!c.store) {
            EXPECT_EQ(store, oldStore);
        }
    };
    for (int n = 1; n <= writes; ++n) {
        SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes) + " failed");
        m_scene.Restore();
        expectNothingLost(RunWriter("full@" + std::to_string(n), newArgs), c.fullMessage);
    }
    for (const char* plan : {"erofs=create", "eacces=create+open", "erofs=rename"}) {
        SCOPED_TRACE(plan);
        m_scene.Restore();
        const auto run = RunWriter(plan, newArgs);
        // A record or a file that is only ever created is never renamed.
        if (std::string(plan) == "erofs=rename" && run.code == 0) continue;
        expectNothingLost(run, std::string(plan) == "erofs=rename" ? "" : c.createMessage);
    }
    // The next run works.
    m_scene.Restore();
    const auto again = RunWriter("-", newArgs);
    EXPECT_EQ(again.code, 0) << again.output;
}

INSTANTIATE_TEST_SUITE_P(Writers, DiskFullTest, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<WriterCase>& info) {
                             return CaseName(info.param.name);
                         });

// A real 1 MiB tmpfs, filled to the last byte, then remounted read-only.
class RealDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_mount = m_env.Folder() + "/disk";
        fs::create_directories(m_mount);
        if (geteuid() != 0) GTEST_SKIP() << "not root: no tmpfs can be mounted";
        if (mount("tmpfs", m_mount.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
            GTEST_SKIP() << "tmpfs cannot be mounted here: " << std::strerror(errno);
        m_mounted = true;
    }
    void TearDown() override {
        if (m_mounted) umount2(m_mount.c_str(), MNT_DETACH);
    }
    // Fills the file system until a write fails.
    void Fill() {
        const int fd = open((m_mount + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        while (write(fd, block.data(), 1) > 0) {
        }
        close(fd);
    }
    qlm::test::ScopedTestEnv m_env;
    std::string m_mount;
    bool m_mounted = false;
};

TEST_F(RealDiskTest, PaletteOnAFullAndAReadOnlyDiskKeepsTheOldFile) {
    const std::string target = m_mount + "/colours.pal";
    ASSERT_EQ(RunWriter("-", {"pal", target, "old"}).code, 0);
    const std::string old = qlm::test::ReadFileBytes(target);
    Fill();
    auto run = RunWriter("-", {"pal", target, "new"});
    EXPECT_NE(run.code, 0) << "reported as success";
    EXPECT_NE(run.output.find("写入文件时出错"), std::string::npos) << run.output;
    EXPECT_EQ(qlm::test::ReadFileBytes(target), old);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_mount))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"colours.pal", "filler"}));

    fs::remove(m_mount + "/filler");
    if (mount(nullptr, m_mount.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        GTEST_SKIP() << "cannot remount read-only here: " << std::strerror(errno);
    run = RunWriter("-", {"pal", target, "new"});
    EXPECT_NE(run.code, 0) << "reported as success";
    EXPECT_EQ(qlm::test::ReadFileBytes(target), old);
}

TEST_F(RealDiskTest, SettingsOnAFullDiskKeepTheOldValues) {
    // The store itself on the small disk.
    setenv("QLM_REGISTRY_DIR", (m_mount + "/registry").c_str(), 1);
    ASSERT_EQ(RunWriter("-", {"settings", "old"}).code, 0);
    StoreKeys before;
    ASSERT_EQ(ReadStore(m_mount + "/registry", &before), "");
    Fill();
    RunWriter("-", {"settings", "new"});
    fs::remove(m_mount + "/filler");
    StoreKeys after;
    ASSERT_EQ(ReadStore(m_mount + "/registry", &after), "");
    EXPECT_EQ(MixedKey(after, before, before), "");
    const auto load = RunWriter("-", {"load"});
    EXPECT_EQ(load.code, 0) << load.output;
}

} // namespace
