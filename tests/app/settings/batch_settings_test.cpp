/*
 * Runs the batch and URL batch writers against a temporary registry store and checks which values
 * they leave for a given flag word. The fixture fills the two global stores with non-empty
 * strings, so each rule test only changes the flag and compares the value names found in a fresh
 * key. The later tests go through the hand-over functions, which pick their own numbered key: one
 * follows the password into the store and back, the other scripts the random draws to force
 * clashes between key numbers.
 */
#include "batch_settings.h"

#include "byte_order.h"
#include "files.h"
#include "registry.h"
#include "secret.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

using qlm::test::ScopedTestEnv;
using Names = std::set<std::string>;

// The names of the values of a key.
Names ValueNames(HKEY key) {
    // Enumerates by index until the registry reports no further value; the set makes comparisons
    // independent of the order in which values were written.
    Names names;
    std::string name;
    for (DWORD i = 0; RegEnumValue(key, i, &name) == ERROR_SUCCESS; ++i) names.insert(name);
    return names;
}

// The stores are globals that outlive a test, so they are cleared and refilled before each one.
// Tests then set only the flag word, which stays the one thing that decides what is written.
class BatchSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        BatchStore = {};
        UrlBatchStore = {};
        SetDefaultBatchSettings();
        SetDefaultBatchFlag();
        SetDefaultUrlBatchSettings();
        SetDefaultUrlBatchFlag();
        BatchValues& b = BatchStore;
        // Every string gets a value, so a name missing from the key means the writer left it out
        // on purpose, not that there was nothing to store.
        b.sliceFile = "/data/table.qvs";
        b.sourceFolder = "/src";
        b.searchPattern = "gif|png";
        b.sourceFiles = "/src/a.png|";
        b.batchSave = "/out";
        b.prefix = "pre-";
        b.suffix = "-suf";
        UrlBatchValues& u = UrlBatchStore;
        u.sourceFiles = "http://host/a.png|";
        u.batchSave = "/out";
        u.prefix = "pre-";
        u.suffix = "-suf";
        u.address = "ftp://host/page.htm";
        u.userName = "anna";
        // Distinctive enough that finding these bytes in a store file can only mean the password
        // itself was written there.
        u.password = "s3cret-Passw0rd";
    }

    // Writes into a fresh key and gives the names written.
    Names Written(BOOL (*write)(HKEY, BOOL), BOOL forHandover) {
        // Each call takes the next number, so values from an earlier case cannot turn up in the
        // names of this one.
        const std::string name = "Test\\" + std::to_string(++m_keys);
        HKEY key = CreateProductKey(name.c_str(), TRUE);
        EXPECT_TRUE(write(key, forHandover));
        Names names = ValueNames(key);
        RegCloseKey(key);
        return names;
    }

    ScopedTestEnv env;
    int m_keys = 0;
};

TEST_F(BatchSettingsTest, BatchWriterRules) {
    const DWORD automatic = kBatchAutomatic;
    const DWORD outputs = kBatchSaveFolder | kBatchPrefix | kBatchSuffix;
    // The value in the shifted field picks the way of slicing, 1 for a file and 2 for a preset,
    // but it counts only together with kBatchSlice; the case with the shifted 1 alone expects no
    // "Slice file".
    const DWORD fromFile = kBatchSlice | (1u << kBatchSliceHowShift);
    const DWORD withPreset = kBatchSlice | (2u << kBatchSliceHowShift);
    const Names blocks{"Batch Data", "Batch Flag"};
    // Takes its argument by value, so the two blocks, expected in every case, are added to a copy.
    auto with = [&](Names more) {
        more.insert(blocks.begin(), blocks.end());
        return more;
    };
    struct Case {
        const char* what;
        DWORD flag;
        BOOL forHandover;
        Names expected;
    } cases[] = {
        {"non-automatic hand-over writes no folder, prefix or suffix", outputs, TRUE, blocks},
        {"automatic hand-over writes them", automatic | outputs, TRUE,
         with({"Batch save", "Prefix", "Suffix"})},
        {"automatic, only the prefix", automatic | kBatchPrefix, TRUE, with({"Prefix"})},
        {"slicing from a file", automatic | fromFile, TRUE, with({"Slice file"})},
        {"slicing from a file, interactive", fromFile, TRUE, with({"Slice file"})},
        {"slicing with a preset", automatic | withPreset, TRUE, blocks},
        {"file slicing chosen but no slicing", 1u << kBatchSliceHowShift, TRUE, blocks},
        {"settings form writes every string", 0, FALSE,
         with({"Slice file", "Source folder", "Search Pattern", "Source files", "Batch save",
               "Prefix", "Suffix"})},
    };
    // For example, automatic with kBatchPrefix must give "Batch Data", "Batch Flag" and "Prefix",
    // although the folder and suffix are filled in the store too.
    for (const Case& c : cases) {
        BatchStore.flag = c.flag;
        EXPECT_EQ(Written(WriteBatchSettings, c.forHandover), c.expected) << c.what;
    }
}

TEST_F(BatchSettingsTest, UrlBatchWriterRules) {
    // Value 1 in the source field means FTP. The log-on is expected only for a hand-over with this
    // value, no local page and no save folder.
    const DWORD ftp = 1u << kUrlBatchSourceShift;
    const DWORD automatic = kUrlBatchAutomatic;
    const Names blocks{"URL Batch Data", "URL Batch Flag"};
    auto with = [&](Names more) {
        more.insert(blocks.begin(), blocks.end());
        return more;
    };
    // The local page bit wins over the source field: with both set, neither address nor log-on is
    // written.
    struct Case {
        const char* what;
        DWORD flag;
        BOOL forHandover;
        Names expected;
    } cases[] = {
        {"a local page writes no address or credentials", kUrlBatchLocalPage | ftp, TRUE,
         blocks},
        {"an HTTP page writes its address", 0, TRUE, with({"URL Addr"})},
        {"an FTP page writes the log-on", ftp, TRUE,
         with({"URL Addr", "URL Username", "URL Password"})},
        {"no log-on when writing into a folder", ftp | kUrlBatchSaveFolder, TRUE,
         with({"URL Addr"})},
        {"automatic into a folder", automatic | kUrlBatchSaveFolder | kUrlBatchLocalPage, TRUE,
         with({"URL Batch save"})},
        {"prefix and suffix only when automatic", kUrlBatchPrefix | kUrlBatchSuffix | ftp, TRUE,
         with({"URL Addr", "URL Username", "URL Password"})},
        {"automatic prefix and suffix",
         automatic | kUrlBatchPrefix | kUrlBatchSuffix | kUrlBatchLocalPage, TRUE,
         with({"Url Prefix", "Url Suffix"})},
        {"settings form: never address or log-on", ftp, FALSE,
         with({"Url Source files", "URL Batch save", "Url Prefix", "Url Suffix"})},
    };
    for (const Case& c : cases) {
        UrlBatchStore.flag = c.flag;
        EXPECT_EQ(Written(WriteUrlBatchSettings, c.forHandover), c.expected) << c.what;
    }
    // Without a key both writers report failure, whichever form is asked for.
    EXPECT_FALSE(WriteBatchSettings(nullptr, FALSE));
    EXPECT_FALSE(WriteUrlBatchSettings(nullptr, TRUE));
}

TEST_F(BatchSettingsTest, PasswordIsNeverStoredInTheClear) {
    // FTP without a save folder is the combination that makes the writer store the log-on at all.
    UrlBatchStore.flag = 1u << kUrlBatchSourceShift;
    const std::string digits = qlm::WriteUrlBatchHandover();
    ASSERT_EQ(digits.size(), 6u);

    HKEY key = OpenProductKey(qlm::HandoverKeyName(digits).c_str(), TRUE);
    ASSERT_NE(key, nullptr);
    std::vector<BYTE> sealed;
    ASSERT_TRUE(qlm::RegReadBinary(key, "URL Password", &sealed));
    std::string userName;
    EXPECT_TRUE(ReadStringValue(key, "URL Username", userName, 0, ""));
    EXPECT_EQ(userName, "anna");
    RegCloseKey(key);
    // Getting the password back from the sealed bytes proves it was stored, so the file search
    // below cannot pass merely because nothing was written.
    EXPECT_EQ(qlm::UnprotectSecret(sealed), UrlBatchStore.password);

    // Nowhere in the store's files.
    qlm::RegistryReset();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(env.Folder())) {
        if (!entry.is_regular_file()) continue;
        const std::string bytes = qlm::test::ReadFileBytes(entry.path());
        EXPECT_EQ(bytes.find(UrlBatchStore.password), std::string::npos) << entry.path();
    }
}

unsigned Draws[8];
int DrawCount = 0;
// The index stops at the last entry, so longer runs repeat Draws[7] while DrawCount goes on
// counting each call.
unsigned ScriptedDraw() { return Draws[std::min(DrawCount++, 7)]; }

TEST_F(BatchSettingsTest, HandoverTakesAFreshKey) {
    BatchStore.flag = kBatchAutomatic | kBatchSaveFolder;
    BatchStore.data.sliceRows = 5;
    // Closing the handle leaves the key in place, so number 42 counts as taken.
    HKEY taken = CreateProductKey("IPC\\000042", TRUE);
    RegCloseKey(taken);

    DrawCount = 0;
    Draws[0] = 42;
    // A million more than 42, so its last six digits are 000042 again and it clashes like the
    // first draw. Only the third draw, 7, is free, which gives "000007" after three draws.
    Draws[1] = 1000042;
    Draws[2] = 7;
    EXPECT_EQ(qlm::WriteBatchHandover(ScriptedDraw), "000007");
    EXPECT_EQ(DrawCount, 3);
    HKEY key = OpenProductKey("IPC\\000007", TRUE);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(ValueNames(key), (Names{"Batch Data", "Batch Flag", "Batch save"}));
    BYTE data[kBatchDataSize];
    ASSERT_TRUE(ReadBinaryValue(key, "Batch Data", data, kBatchDataSize));
    // Offset 12 of the block holds sliceRows, stored with the low byte first.
    EXPECT_EQ(qlm::GetLe32(&data[12]), 5u);
    EXPECT_EQ(qlm::GetLe32(&data[0]), 9471u);
    RegCloseKey(key);

    // A hundred taken numbers leave no new key behind.
    DrawCount = 0;
    // With 42 in every entry each draw hits the taken key, until the writer gives up after 100
    // tries and returns an empty name.
    std::fill(std::begin(Draws), std::end(Draws), 42u);
    EXPECT_EQ(qlm::WriteBatchHandover(ScriptedDraw), "");
    EXPECT_EQ(DrawCount, 100);
    HKEY ipc = OpenProductKey("IPC", TRUE);
    std::string name;
    int keys = 0;
    for (DWORD i = 0; RegEnumKey(ipc, i, &name) == ERROR_SUCCESS; ++i) ++keys;
    RegCloseKey(ipc);
    // Only 000042 and 000007 from above; the failed attempt added none.
    EXPECT_EQ(keys, 2);
}

} // namespace
