// Each writer killed at every crash point in turn (1, 2, ... until it
// completes): the files it writes are their old or their whole new version,
// the store opens, passes its integrity check and holds each group all old or
// all new, the next start (and, after the last kill, the program itself)
// loads every table, and only the writer's hidden file may be left beside a
// target.
#include "fault_support.h"
#include "program_start.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace qlm::fault_test;

struct WriterCase {
    const char* name;
    // The writer's words; "{work}" stands for the test's work folder and
    // "{v}" for the variant ("old" first, then "new").
    std::vector<std::string> args;
    bool writesOld = true; // false: there is no old version (a new file or record)
    // Run first, with the variant "old" (an existing page to update).
    std::vector<std::string> prepare = {};
    // Keys written as one group: all old or all new together ("" none).
    const char* group = "";
};

// The writer's name in test output rather than the struct's bytes.
void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }



const WriterCase kWriters[] = {
    {"settings", {"settings", "{v}"}},
    {"presets", {"presets", "{v}"}},
    {"favourites", {"favorites", "{v}"}},
    {"handover-record", {"handover-record", "{v}"}, false},
    {"palette", {"pal", "{work}/colours.pal", "{v}"}},
    {"exchange", {"exchange", "{v}"}, false},
    {"plug-in list", {"list", "{work}/{v}-a.png", "{work}/{v}-b.png"}, false},
    {"recent files", {"mru", "{v}"}},
    {"slice table", {"qvs", "export", "{work}/table.qvs", "{work}/{v}.bmp", "--vline", "{n}"}},
    {"rollover data", {"qvj", "export", "{work}/roll.qvj", "{work}/{v}.bmp", "--hline", "{n}"}},
    {"image map",
     {"qvm", "export", "{work}/map.qvm", "{work}/{v}.bmp", "--rect", "2,2,{n},{n}", "--url",
      "http://{v}.example/"}},
    {"batch list", {"qvf", "write", "{work}/files.qvf", "{work}/{v}.bmp", "{work}/old.bmp"}},
    {"animated cursor", {"fio", "write-ani", "{work}/{v}-icon.bmp", "{work}/cursor.ani"}},
    {"optimised image", {"optimise", "{work}/{v}.bmp", "{work}/out.gif", "--format", "gif"}},
    {"page",
     {"page", "{work}/{v}.bmp", "{work}/index.htm", "--vline", "{n}", "--hline", "{n}",
      "--format", "gif"}},
    {.name = "page update",
     // The same table (named after its image) with other lines and cell images.
     .args = {"update", "{work}/index.htm", "{work}/old.bmp", "--vline", "{n}", "--hline", "{n}",
              "--format", "gif"},
     .writesOld = true,
     .prepare = {"page", "{work}/old.bmp", "{work}/index.htm", "--vline", "5", "--format", "png"}},
    {.name = "batch slicer preset",
     .args = {"batch-preset", "{v}", "{work}/{v}.bmp", "--vline", "{n}", "--hline", "{n}"},
     .group = "\\Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0\\Batch Slicer Preset"},
    {.name = "visual open", .args = {"visual-open", "{v}"}},
    {.name = "file list",
     .args = {"file-list", "{work}/{v}-a.png", "{work}/{v}-b.png"},
     .writesOld = false},
    {.name = "batch hand-over", .args = {"batch-handover", "{v}"}, .writesOld = false},
    {.name = "addresses and proxy",
     .args = {"url-list", "{v}"},
     .group = "\\Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0\\URL List"},
};

// An unfinished file of the writers' own hidden patterns: ".qlmsave.<pid>."
// beside a saved file, a set's journal ".qlmjournal.<pid>", ".aps<pid>-" in
// the hand-over place.
bool IsHiddenSaveFile(const std::string& relative) {
    const std::string name = fs::path(relative).filename().string();
    return name.rfind(".qlmsave.", 0) == 0 || name.rfind(".qlmjournal.", 0) == 0 ||
           (relative.rfind("handover/", 0) == 0 && name.rfind(".aps", 0) == 0 &&
            name.find('-') != std::string::npos);
}

using KillSweepTest = WriterCaseTest<WriterCase>;

TEST_P(KillSweepTest, EveryKillLeavesOldOrNew) {
    const WriterCase& c = GetParam();
    const std::string work = m_env.WorkDir();
    StartFromOldVersion(c);
    if (HasFatalFailure()) return;
    const Files& oldOutputs = m_scene.KeptOutputs();
    const StoreKeys& oldStore = m_oldStore;

    // The whole run, recorded: how many crash points it has, and its result.
    const std::string record = m_env.Folder() + "/record.txt";
    const auto newArgs = ExpandArgs(c.args, work, "new");
    const auto full = RunWriter("record=" + record, newArgs);
    ASSERT_EQ(full.code, 0) << full.output;
    const auto calls = ReadRecord(record);
    const int points = CrashPoints(calls);
    ASSERT_GT(points, 0);
    EXPECT_EQ(RenameWithoutSync(calls), "");
    const Files newOutputs = m_scene.Outputs();
    StoreKeys newStore;
    ASSERT_EQ(ReadStore(m_env.RegistryDir(), &newStore), "");

    for (int n = 1; n <= points + 1; ++n) {
        SCOPED_TRACE("killed at crash point " + std::to_string(n) + " of " +
                     std::to_string(points));
        m_scene.Restore();

        const auto run = RunWriter("kill@" + std::to_string(n), newArgs);
        if (n <= points) ASSERT_EQ(run.code, kKilled) << run.output;
        else ASSERT_EQ(run.code, 0) << run.output;

        // Files: each one old or whole new; new files appear only whole.
        for (const auto& [name, bytes] : m_scene.Outputs()) {
            if (IsHiddenSaveFile(name)) continue;
            const auto before = oldOutputs.find(name);
            const bool isOld = before != oldOutputs.end() && before->second == bytes;
            bool isNew = false;
            for (const auto& [newName, newBytes] : newOutputs)
                isNew = isNew || (newBytes == bytes &&
                                  (newName == name || name.rfind("handover/", 0) == 0));
            EXPECT_TRUE(isOld || isNew) << name << " is neither its old nor its new version";
        }
        StoreKeys store;
        ASSERT_EQ(ReadStore(m_env.RegistryDir(), &store), "");
        const bool recorded = SetSaveRecordAs(&store, oldStore);
        EXPECT_EQ(MixedKey(store, oldStore, newStore), "") << "a group mixes old and new values";
        if (*c.group) {
            const StoreKeys now = KeysUnder(store, c.group);
            EXPECT_TRUE(now == KeysUnder(oldStore, c.group) || now == KeysUnder(newStore, c.group))
                << c.group << " mixes old and new values";
        }

        // The next start: every table loads without a message, and the
        // folders of processes that are gone are removed.
        if (!oldStore.empty() || !newStore.empty()) {
            const auto load = RunWriter("-", {"load"});
            EXPECT_EQ(load.code, 0) << load.output;
            EXPECT_EQ(load.output, "");
            if (recorded) {
                ASSERT_EQ(ReadStore(m_env.RegistryDir(), &store), "");
                EXPECT_TRUE(store[kInterruptedSavesKey].empty()) << "the record outlives the start";
            }
            int processFolders = 0;
            for (const auto& entry : fs::directory_iterator(m_env.TempDir()))
                processFolders += entry.path().filename().string()[0] == 'p';
            EXPECT_LE(processFolders, 1);
            // The program only after the last kill: starting it takes long.
            if (n == points) ExpectProgramStartsCleanly();
        }
    }
}

// A hand-over writer killed mid-file leaves its hidden file; the next one
// removes it.
TEST(KillSweep, HiddenHandoverFilesOfDeadWritersAreRemoved) {
    qlm::test::ScopedTestEnv env;
    WriterScene scene(env.WorkDir(), env.RegistryDir(), env.TempDir());
    ASSERT_EQ(RunWriter("kill@2", {"exchange", "old"}).code, kKilled);
    const auto hiddenCount = [&scene] {
        int n = 0;
        for (const auto& [name, bytes] : scene.Outputs()) n += IsHiddenSaveFile(name);
        return n;
    };
    ASSERT_EQ(hiddenCount(), 1);
    const auto run = RunWriter("-", {"exchange", "new"});
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(hiddenCount(), 0);
    EXPECT_EQ(scene.Outputs().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Writers, KillSweepTest, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<WriterCase>& info) {
                             return CaseName(info.param.name);
                         });

} // namespace
