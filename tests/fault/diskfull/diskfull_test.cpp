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
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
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
    std::vector<std::string> prepare = {}; // run first (an existing page to update)
};

// The writer's name in test output rather than the struct's bytes.
void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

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
    // The same page saved again with other lines: its cell images are replaced.
    {"page saved again",
     {"page", "{work}/old.bmp", "{work}/index.htm", "--vline", "{n}", "--hline", "{n}",
      "--format", "gif"},
     "", ""},
    {.name = "page update",
     // The same table (named after its image) with other lines and cell images.
     .args = {"update", "{work}/index.htm", "{work}/old.bmp", "--vline", "{n}", "--hline", "{n}",
              "--format", "gif"},
     .fullMessage = "the page was not updated",
     .createMessage = "the page was not updated",
     .prepare = {"page", "{work}/old.bmp", "{work}/index.htm", "--vline", "5", "--format", "png"}},
    {.name = "batch slicer preset",
     .args = {"batch-preset", "{v}", "{work}/{v}.bmp", "--vline", "{n}", "--hline", "{n}"},
     .fullMessage = "the batch slicer preset was not saved",
     .createMessage = "",
     .store = true},
    {.name = "visual open",
     .args = {"visual-open", "{v}"},
     .fullMessage = "the visual open settings were not saved",
     .createMessage = "",
     .store = true},
    {.name = "file list",
     .args = {"file-list", "{work}/{v}-a.png", "{work}/{v}-b.png"},
     .fullMessage = "the file list was not handed over",
     .createMessage = "",
     .store = true,
     .writesOld = false},
    {.name = "batch hand-over",
     .args = {"batch-handover", "{v}"},
     .fullMessage = "the batch was not handed over",
     .createMessage = "",
     .store = true,
     .writesOld = false},
    {.name = "addresses and proxy",
     .args = {"url-list", "{v}"},
     .fullMessage = "the address list was not saved",
     .createMessage = "",
     .store = true},
};

using DiskFullTest = WriterCaseTest<WriterCase>;

TEST_P(DiskFullTest, FailedWritesChangeNothingAndSaySo) {
    const WriterCase& c = GetParam();
    const std::string work = m_env.WorkDir();
    StartFromOldVersion(c);
    if (HasFatalFailure()) return;
    const Files& oldOutputs = m_scene.KeptOutputs();
    const StoreKeys& oldStore = m_oldStore;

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
        SetSaveRecordAs(&store, oldStore);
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

// The automatic batch's report: (file, result) per row, from fault_writer's output.
std::vector<std::pair<std::string, std::string>> BatchRows(const std::string& output) {
    std::vector<std::pair<std::string, std::string>> rows;
    std::size_t start = 0;
    while (start < output.size()) {
        const std::size_t end = std::min(output.find('\n', start), output.size());
        const std::string line = output.substr(start, end - start);
        if (const std::size_t tab = line.find('\t'); tab != std::string::npos)
            rows.emplace_back(line.substr(0, tab), line.substr(tab + 1));
        start = end + 1;
    }
    return rows;
}

bool IsFailedRow(const std::string& result) { return result.rfind("失败: ", 0) == 0; }

// Three images for the automatic batch; its words with the output folder.
std::vector<std::string> BatchArgs(const std::string& work, const std::string& out) {
    std::vector<std::string> args{"auto-batch", out};
    for (int i = 1; i <= 3; ++i) {
        const std::string image = work + "/image" + std::to_string(i) + ".bmp";
        WriteTestBmp(image, 40, 30, i);
        args.push_back(image);
    }
    return args;
}

// A write of a file's image that fails gives that file a "失败: …" row and
// the run goes on with the next; a row that reports success has its image
// whole, and no partial image is left.
TEST(AutoBatchOnAFullDisk, FailedFileGetsItsRowAndTheRunGoesOn) {
    qlm::test::ScopedTestEnv env;
    const std::string out = env.WorkDir() + "/out";
    fs::create_directories(out);
    const auto args = BatchArgs(env.WorkDir(), out);
    WriterScene scene(env.WorkDir(), env.RegistryDir(), env.TempDir());
    scene.Keep();
    const std::string record = env.Folder() + "/record.txt";
    const auto whole = RunWriter("record=" + record, args);
    ASSERT_EQ(whole.code, 0) << whole.output;
    const auto wholeRows = BatchRows(whole.output);
    ASSERT_EQ(wholeRows.size(), 3u) << whole.output;
    for (const auto& [file, result] : wholeRows) ASSERT_EQ(result.rfind("成功", 0), 0u) << result;
    const Files done = ReadTree(out);
    ASSERT_FALSE(done.empty());

    // The writes that go into the output folder.
    std::vector<int> imageWrites;
    int n = 0;
    for (const auto& [op, path] : ReadRecord(record)) {
        if (op != "write") continue;
        ++n;
        if (path.rfind(out + "/", 0) == 0) imageWrites.push_back(n);
    }
    ASSERT_FALSE(imageWrites.empty());
    for (const int write : imageWrites) {
        SCOPED_TRACE("write " + std::to_string(write) + " failed");
        scene.Restore();
        fs::create_directories(out);
        const auto run = RunWriter("full@" + std::to_string(write), args);
        ASSERT_EQ(run.code, 0) << run.output;
        const auto rows = BatchRows(run.output);
        ASSERT_EQ(rows.size(), 3u) << run.output;
        const Files now = ReadTree(out);
        int failed = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto& [file, result] = rows[i];
            EXPECT_EQ(file, wholeRows[i].first);
            const std::string stem = fs::path(file).stem().string();
            if (IsFailedRow(result)) {
                ++failed;
                EXPECT_GT(result.size(), std::string("失败: ").size()) << result;
                for (const auto& [name, bytes] : now)
                    EXPECT_NE(fs::path(name).stem().string(), stem) << name << " of a failed file";
                continue;
            }
            EXPECT_EQ(result, wholeRows[i].second) << "neither a success nor a failure";
            for (const auto& [name, bytes] : done) {
                if (fs::path(name).stem().string() == stem) {
                    EXPECT_TRUE(now.count(name) && now.at(name) == bytes) << name << " is not whole";
                }
            }
        }
        for (const auto& [name, bytes] : now)
            EXPECT_TRUE(done.count(name) && done.at(name) == bytes) << name << " is partial";
        // A write the writer got over leaves every image whole.
        if (failed == 0) {
            EXPECT_EQ(now, done);
        }
    }
}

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

TEST_F(RealDiskTest, AutomaticBatchIntoAFullDiskFailsEachFileAndEnds) {
    const auto args = BatchArgs(m_env.WorkDir(), m_mount);
    Fill();
    const auto run = RunWriter("-", args);
    ASSERT_EQ(run.code, 0) << run.output;
    const auto rows = BatchRows(run.output);
    ASSERT_EQ(rows.size(), 3u) << run.output;
    for (const auto& [file, result] : rows) EXPECT_TRUE(IsFailedRow(result)) << file << ": " << result;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_mount))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"filler"});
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

// A 2 x 2 24-bit BMP.
std::string SmallBmp() {
    const auto le32 = [](std::uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    std::string bmp = "BM" + le32(70) + le32(0) + le32(54) + le32(40) + le32(2) + le32(2) +
                      std::string{1, 0, 24, 0} + le32(0) + le32(16) + le32(0) + le32(0) +
                      le32(0) + le32(0);
    for (int row = 0; row < 2; ++row) bmp += std::string{10, 20, 30, 40, 50, 60, 0, 0};
    return bmp;
}

// A store on a full disk (the seam's full disk, and a real one where it can
// be mounted) reads as before, refuses writes as a full disk, never as a
// damaged store, and is whole once there is room; an image written there
// names the cause.
void CheckStoreAndImageOnAFullDisk(const std::string& plan, const std::function<void()>& fill,
                                   const std::function<void()>& unfill, const std::string& input,
                                   const std::string& folder) {
    const std::string key = "Software\\Quenra Systems\\Full";
    ASSERT_EQ(RunWriter("-", {"reg", "set", "HKCU", key, "kept", "dword", "5"}).code, 0);
    ASSERT_TRUE(qlm::test::WriteFileBytes(input, SmallBmp()));
    fill();
    auto run = RunWriter(plan, {"reg", "get", "HKCU", key, "kept"});
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("5 (0x00000005)"), std::string::npos) << run.output;
    run = RunWriter(plan, {"reg", "set", "HKCU", key, "new", "dword", "6"});
    EXPECT_NE(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("(112)"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("1009"), std::string::npos) << run.output;
    run = RunWriter(plan, {"code", input, folder + "/o.gif", "--gif"});
    EXPECT_NE(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("cannot write: No space left on device"), std::string::npos)
        << run.output;
    unfill();
    EXPECT_EQ(RunWriter("-", {"reg", "set", "HKCU", key, "new", "dword", "6"}).code, 0);
    run = RunWriter("-", {"reg", "get", "HKCU", key, "kept"});
    EXPECT_NE(run.output.find("5 (0x00000005)"), std::string::npos) << run.output;
}

TEST(DiskFull, StoreReadsOnAndImagesNameTheCause) {
    qlm::test::ScopedTestEnv env;
    fs::create_directories(env.WorkDir());
    CheckStoreAndImageOnAFullDisk("full", [] {}, [] {}, env.WorkDir() + "/in.bmp", env.WorkDir());
}

TEST_F(RealDiskTest, StoreReadsOnAndImagesNameTheCause) {
    qlm::test::ScopedEnv vars;
    vars.Set("QLM_REGISTRY_DIR", m_mount + "/registry");
    CheckStoreAndImageOnAFullDisk(
        "-", [this] { Fill(); }, [this] { fs::remove(m_mount + "/filler"); },
        m_env.WorkDir() + "/in.bmp", m_mount);
}

} // namespace
