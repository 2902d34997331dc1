// What the crash and disk tests share: running fault_writer, and snapshots
// of folders and of the registry store to compare with.
#pragma once

#include "child_process.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qlm::fault_test {

// Relative path -> bytes of every regular file below a folder.
using Files = std::map<std::string, std::string>;
Files ReadTree(const std::string& folder);
// Empties the folder and writes the files back.
void RestoreTree(const std::string& folder, const Files& files);

// Key path -> value name -> type and bytes, of the user hive.
using StoreKeys = std::map<std::string, std::map<std::string, std::string>>;
// Opens the user hive as the next start would: "" with *keys filled, or
// what is wrong with it (it cannot be opened, the integrity check fails).
std::string ReadStore(const std::string& registryDir, StoreKeys* keys);
// The record of the page saves a kill cut short (the folders of their
// journals), which the next start finishes and empties.
inline constexpr const char* kInterruptedSavesKey =
    "\\Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0\\Interrupted Saves";
// Sets the record in *store as it stands in like: a record is no group of
// values, and one a failure left is the next start's to drop. True when
// *store held a record.
bool SetSaveRecordAs(StoreKeys* store, const StoreKeys& like);
// The keys at or below prefix ("\\Software\\..." as ReadStore names them).
StoreKeys KeysUnder(const StoreKeys& keys, const std::string& prefix);
// "" when every key of now equals that key in before or in after (a key
// missing from one counts as empty there); else the first key that mixes.
std::string MixedKey(const StoreKeys& now, const StoreKeys& before, const StoreKeys& after);

// A writer's words with "{work}" (the work folder), "{v}" (the variant) and
// "{n}" (a number of the variant: 10 for "old", 20 otherwise) replaced.
std::vector<std::string> ExpandArgs(const std::vector<std::string>& args,
                                    const std::string& work, const std::string& variant);
// A BMP of width x height (24 bits a pixel, or 8 with a palette) whose
// colours follow seed.
void WriteTestBmp(const std::string& path, int width, int height, int seed, int bits = 24);
// Runs the writer's preparation (its words, variant "old"), then, when it
// has one, its old version: the state a run of the new version starts from.
void WriteOldVersion(const std::vector<std::string>& prepare, const std::vector<std::string>& args,
                     bool writesOld, const std::string& work);
// A test name from a case's name: its letters and digits.
std::string CaseName(const char* name);

// What a writer may touch: the test's work folder and the hand-over place
// (listed as "handover/<name>"), the store and the temporary root, kept
// and put back between runs.
class WriterScene {
public:
    WriterScene(std::string work, std::string registry, std::string temp);
    Files Outputs() const;
    // Remembers the present state as the one Restore puts back.
    void Keep();
    void Restore() const;
    const Files& KeptOutputs() const { return m_outputs; }

private:
    std::string m_work, m_registry, m_temp;
    Files m_outputs, m_registryFiles, m_tempFiles;
};

// The folders of one writer case, with the old and new source images every
// case's arguments name ("{work}/{v}.bmp", "{work}/{v}-icon.bmp").
template <class Case>
class WriterCaseTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        WriteTestBmp(m_env.WorkDir() + "/old.bmp", 40, 30, 1);
        WriteTestBmp(m_env.WorkDir() + "/new.bmp", 40, 30, 2);
        WriteTestBmp(m_env.WorkDir() + "/old-icon.bmp", 32, 32, 1, 8);
        WriteTestBmp(m_env.WorkDir() + "/new-icon.bmp", 32, 32, 2, 8);
    }
    // The state a case's new run starts from: its preparation and old
    // version written, the scene kept (m_scene.KeptOutputs()) and the store
    // read into m_oldStore.
    void StartFromOldVersion(const Case& c) {
        WriteOldVersion(c.prepare, c.args, c.writesOld, m_env.WorkDir());
        if (this->HasFatalFailure()) return;
        m_scene.Keep();
        ASSERT_EQ(ReadStore(m_env.RegistryDir(), &m_oldStore), "");
    }
    qlm::test::ScopedTestEnv m_env;
    WriterScene m_scene{m_env.WorkDir(), m_env.RegistryDir(), m_env.TempDir()};
    StoreKeys m_oldStore;
};

// fault_writer PLAN ARGS... to its end: exit code (137 when killed) and output.
qlm::test::ProgramRun RunWriter(const std::string& plan, const std::vector<std::string>& args);
inline constexpr int kKilled = 128 + 9;

// The recorded calls as (operation, path).
std::vector<std::pair<std::string, std::string>> ReadRecord(const std::string& path);
// Counts of the recorded crash points (write, flush, sync, rename) and writes.
int CrashPoints(const std::vector<std::pair<std::string, std::string>>& record);
int Writes(const std::vector<std::pair<std::string, std::string>>& record);
// "" when each file renamed was synced before; else the first that was not.
std::string RenameWithoutSync(const std::vector<std::pair<std::string, std::string>>& record);

} // namespace qlm::fault_test
