/*
 * Checks how the view settings are read from and written to the registry, and how the list of
 * recent folders is kept. Most tests put raw values under one key, or let SaveSettings do it, then
 * call LoadSettings and compare the resulting structure. The registry is shared state, so it is
 * emptied before and after each test. The last test needs no registry and works on a plain vector.
 */
#include "vo_settings.h"

#include "registry.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace {

using namespace qlm;
using namespace qlm::vo;

constexpr const char* kKey = "Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0\\Visual Open";

// The environment is a member, so it is set up before SetUp runs and outlives TearDown; both
// resets happen inside it.
class Settings : public ::testing::Test {
protected:
    void SetUp() override { RegistryReset(); }
    void TearDown() override { RegistryReset(); }

    // Creates the key if it is missing. The caller has to close the handle.
    HKEY Open() {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, &key), ERROR_SUCCESS);
        return key;
    }
    void WriteNumber(const char* name, DWORD value) {
        HKEY key = Open();
        RegWriteDword(key, name, value);
        RegCloseKey(key);
    }
    // Opens without creating, so asking leaves the registry as it was. A null data pointer asks
    // just for the presence and size of the value, and a missing key counts as a missing value.
    bool HasValue(const char* name) {
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, kKey, &key) != ERROR_SUCCESS) return false;
        DWORD type = 0, size = 0;
        const bool found = RegQueryValueEx(key, name, &type, nullptr, &size) == ERROR_SUCCESS;
        RegCloseKey(key);
        return found;
    }

    qlm::test::ScopedTestEnv env;
};

TEST_F(Settings, ANewKeyStartsWithTheDefaultsAndIsCreated) {
    VoSettings s;
    // The list is filled beforehand to show that loading replaces it instead of adding to it.
    s.recentFolders = {"/stale"};
    LoadSettings(kKey, &s);
    EXPECT_EQ(s.layout, kCmdThumbnails);
    EXPECT_EQ(s.sortKey, kCmdByName);
    EXPECT_EQ(s.order, kCmdAscending);
    EXPECT_EQ(s.thumbnailSize, 64);
    EXPECT_TRUE(s.recentFolders.empty());
    HKEY key = nullptr;
    // Opening fails for a key that does not exist, so success here means that LoadSettings created
    // it.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(Settings, StoredNumbersAreReadBackWithTheirFallbacks) {
    // Layout and order treat any non-zero number tried here like 1: layout 5 gives the list and
    // order 7 gives descending. A sort number past the end, 9, ends at the image type as 5 does.
    // The size is a code, not pixels: 0 is 32, 2 is 64, 3 is 80 and 5 is 128, while the unknown 7
    // falls back to 64.
    struct Case {
        DWORD layout, sort, order, size;
        UINT wantLayout, wantSort, wantOrder;
        int wantSize;
    } cases[] = {
        {0, 0, 0, 0, kCmdThumbnails, kCmdByName, kCmdAscending, 32},
        {1, 4, 1, 5, kCmdList, kCmdByDimension, kCmdDescending, 128},
        {5, 9, 7, 2, kCmdList, kCmdByImageType, kCmdDescending, 64},
        {0, 5, 0, 7, kCmdThumbnails, kCmdByImageType, kCmdAscending, 64},
        {0, 2, 0, 3, kCmdThumbnails, kCmdBySize, kCmdAscending, 80},
    };
    for (const Case& c : cases) {
        WriteNumber("LayoutType", c.layout);
        WriteNumber("SortType", c.sort);
        WriteNumber("OrderType", c.order);
        WriteNumber("ThumbnailSize", c.size);
        // A fresh structure for each case keeps the result of the previous one from hiding a value
        // that was not read.
        VoSettings s;
        LoadSettings(kKey, &s);
        EXPECT_EQ(s.layout, c.wantLayout) << c.layout;
        EXPECT_EQ(s.sortKey, c.wantSort) << c.sort;
        EXPECT_EQ(s.order, c.wantOrder) << c.order;
        EXPECT_EQ(s.thumbnailSize, c.wantSize) << c.size;
    }
}

TEST_F(Settings, AValueThatIsNotANumberCountsAsMissing) {
    HKEY key = Open();
    // Read as a number this text would be size code 5, which is 128, so the 96 expected below
    // shows that it was ignored and the caller's value kept.
    RegWriteString(key, "ThumbnailSize", "5");
    RegWriteBinary(key, "SortType", "\x03\x00", 2);
    RegCloseKey(key);
    VoSettings s;
    s.thumbnailSize = 96;
    LoadSettings(kKey, &s);
    EXPECT_EQ(s.thumbnailSize, 96);
    EXPECT_EQ(s.sortKey, kCmdByName);
}

TEST_F(Settings, SavingRoundTripsAndLeavesNoStaleRecentFolders) {
    VoSettings s;
    s.layout = kCmdList;
    s.sortKey = kCmdByDate;
    s.order = kCmdDescending;
    s.thumbnailSize = 96;
    s.columnOrder = {5, 4, 3, 2, 1, 0};
    for (int i = 1; i <= 10; ++i) s.recentFolders.push_back("/folder" + std::to_string(i));
    ASSERT_TRUE(SaveSettings(kKey, s));
    // Ten folders are stored first and then three, so the second save has to delete the seven
    // values left over.
    s.recentFolders.resize(3);
    ASSERT_TRUE(SaveSettings(kKey, s));
    EXPECT_TRUE(HasValue("ROpen3"));
    // ROpen4 is the first value past the new end and ROpen10 the last of the old list, so both
    // ends of the deletion are checked.
    EXPECT_FALSE(HasValue("ROpen4"));
    EXPECT_FALSE(HasValue("ROpen10"));

    VoSettings back;
    LoadSettings(kKey, &back);
    EXPECT_EQ(back.layout, kCmdList);
    EXPECT_EQ(back.sortKey, kCmdByDate);
    EXPECT_EQ(back.order, kCmdDescending);
    EXPECT_EQ(back.thumbnailSize, 96);
    EXPECT_EQ(back.columnOrder, (std::array<int, 6>{5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(back.recentFolders, (std::vector<std::string>{"/folder1", "/folder2", "/folder3"}));
}

TEST_F(Settings, AnEmptyKeyReadsAndWritesNothing) {
    VoSettings s;
    s.thumbnailSize = 128;
    s.recentFolders = {"/a"};
    EXPECT_TRUE(SaveSettings("", s));
    LoadSettings("", &s);
    EXPECT_EQ(s.thumbnailSize, 128);
    HKEY key = nullptr;
    // The registry was empty at the start, so even the top level being absent shows that neither
    // call created anything.
    EXPECT_NE(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", &key), ERROR_SUCCESS);
}

TEST_F(Settings, TheEleventhFolderPushesTheOldestOut) {
    std::vector<std::string> folders;
    // New folders go to the front. After /f11 the list runs from /f11 down to /f2, and /f1 has
    // dropped out.
    for (int i = 1; i <= 11; ++i) PushRecentFolder(&folders, "/f" + std::to_string(i));
    ASSERT_EQ(folders.size(), 10u);
    EXPECT_EQ(folders.front(), "/f11");
    EXPECT_EQ(folders.back(), "/f2");
    // A folder already in the list moves to the front instead of being entered twice, so the size
    // stays at 10.
    PushRecentFolder(&folders, "/f5");
    EXPECT_EQ(folders.front(), "/f5");
    EXPECT_EQ(folders.size(), 10u);
    PushRecentFolder(&folders, "/F5");
    // If case were ignored, /F5 would have replaced /f5 and /f11 would stand here.
    EXPECT_EQ(folders[1], "/f5") << "paths compare exactly";
}

} // namespace
