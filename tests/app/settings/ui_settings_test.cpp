/*
 * Checks how the interface settings are loaded from the "UI Settings" registry key, corrected and
 * saved again. Most tests write a value straight into the key with the helpers below, call
 * LoadUiSettings and compare the global UiSettings, batch stores, browser lists and folders with
 * what should come out. Those globals outlive a test, so the fixture clears them before each one
 * and replaces the screen size with a fixed one on which the window placements depend.
 */
#include "ui_settings.h"

#include "batch_settings.h"
#include "byte_order.h"
#include "files.h"
#include "process.h"
#include "registry.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

using qlm::test::ScopedTestEnv;

// Read by TestScreen at each call, so a test can change the screen after the function has been
// installed.
SIZE Screen{1024, 768};
SIZE TestScreen() { return Screen; }

// The caller has to close the returned key.
HKEY UiKey() { return CreateProductKey("UI Settings", TRUE); }

// Writes the record unchecked, so a test can store values that loading has to reject.
void WriteData(const UiSettingsData& data) {
    HKEY key = UiKey();
    const auto bytes = qlm::PackUiSettings(data);
    WriteBinaryValue(key, "Data", bytes.data(), DWORD(bytes.size()));
    RegCloseKey(key);
}

void WriteString(const std::string& name, const std::string& text) {
    HKEY key = UiKey();
    WriteStringValue(key, name.c_str(), text);
    RegCloseKey(key);
}

// The null data pointer makes the query report the length alone, without copying the value.
DWORD StoredSize(const char* name) {
    HKEY key = OpenProductKey("UI Settings", TRUE);
    DWORD size = 0;
    if (key) RegQueryValueEx(key, name, nullptr, nullptr, &size);
    RegCloseKey(key);
    return size;
}

class UiSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The placement test leaves a 600 x 400 screen behind, so the size is set again each time.
        Screen = {1024, 768};
        qlm::SetScreenSizeFunction(TestScreen);
        UiSettings = {};
        UiFlags = 0;
        BatchStore = {};
        UrlBatchStore = {};
        BrowserPaths.clear();
        BrowserTitles.clear();
        MaskFilePath.clear();
        // Folder kinds count from 1; LastFolder gives null for 0.
        for (int kind = 1; kind <= kFolderKindCount; ++kind) LastFolder(kind)->clear();
    }
    void TearDown() override { qlm::SetScreenSizeFunction(nullptr); }

    // Defaults with the plain-start placement replaced.
    UiSettingsData WithPlacement(RECT placement, LONG show = 3) {
        // Starting from the defaults means that only the placement and show command can differ
        // after loading. This also overwrites the global UiSettings, so a test must load before it
        // compares.
        SetDefaultUiSettings();
        UiSettingsData d = UiSettings;
        d.plainPlacement = placement;
        d.plainShowCommand = show;
        return d;
    }

    ScopedTestEnv env;
};

TEST_F(UiSettingsTest, FirstRunDefaults) {
    LoadUiSettings();
    EXPECT_EQ(UiSettings.plainPlacement, (RECT{0, 0, 633, 588}));
    EXPECT_EQ(UiSettings.plainShowCommand, 3);
    // The 633 x 588 window centred on 1024 x 768: (1024 - 633) / 2 gives 195 and (768 - 588) / 2
    // gives 90, so the right edge is 828 and the bottom 678.
    EXPECT_EQ(UiSettings.hostedPlacement, (RECT{195, 90, 828, 678}));
    EXPECT_EQ(UiSettings.hostedShowCommand, 1);
    EXPECT_EQ(UiFlags, 0x23EC4Du);
    EXPECT_EQ(UiSettings.emphasisTolerance, 32);
    EXPECT_EQ(UiSettings.resampleQuality, 2);
    EXPECT_EQ(GetResampleMethod(), 4);
    EXPECT_EQ(UiSettings.paletteWorkColor, 0x00FFFFFF);

    const BatchSettings& b = BatchStore.data;
    EXPECT_EQ(b.jpegPreset, 9471);
    EXPECT_EQ(b.gifPreset, 9471);
    EXPECT_EQ(b.pngPreset, 9471);
    EXPECT_EQ(b.sliceRows, 3);
    EXPECT_EQ(b.sliceColumns, 3);
    EXPECT_EQ(b.resizeWidth, 100);
    EXPECT_EQ(b.resizeHeight, 100);
    EXPECT_EQ(BatchStore.flag, 0x89160u);
    EXPECT_EQ(UrlBatchStore.data.jpegPreset, 9301);
    EXPECT_EQ(UrlBatchStore.data.gifPreset, 9311);
    EXPECT_EQ(UrlBatchStore.data.pngPreset, 9321);
    EXPECT_EQ(UrlBatchStore.flag, 0x0Cu);

    SaveUiSettings();
    // These byte counts pin the stored layout; a field added or widened in the packed record shows
    // up here.
    EXPECT_EQ(StoredSize("Data"), 136u);
    EXPECT_EQ(StoredSize("Flag"), 4u);
    EXPECT_EQ(StoredSize("Batch Data"), 32u);
    EXPECT_EQ(StoredSize("URL Batch Data"), 12u);
}

TEST_F(UiSettingsTest, DataOneByteShortLoadsDefaults) {
    SetDefaultUiSettings();
    UiSettingsData d = UiSettings;
    d.evenSliceRows = 7;
    const auto bytes = qlm::PackUiSettings(d);
    HKEY key = UiKey();
    // One byte less than the full 136. The record is dropped as a whole, so the 7 is lost and the
    // default 3 comes back.
    WriteBinaryValue(key, "Data", bytes.data(), 135);
    RegCloseKey(key);
    LoadUiSettings();
    EXPECT_EQ(UiSettings.evenSliceRows, 3);

    // The same record at full length is accepted, which shows that the length alone caused the
    // fallback.
    WriteData(d);
    LoadUiSettings();
    EXPECT_EQ(UiSettings.evenSliceRows, 7);
}

// A placement is kept only if more than 8 pixels of it reach into the screen. A left edge at 1016
// leaves 1024 - 1016 = 8 and is replaced, while 1015 leaves 9 and stays; a right edge of 8 fails
// and 9 passes. The same holds for top and bottom against 768.
TEST_F(UiSettingsTest, PlacementCheckOnA1024By768Screen) {
    const RECT centred{195, 90, 828, 678};
    struct Case {
        RECT stored;
        RECT loaded;
    } cases[] = {
        {{1016, 10, 1500, 500}, centred},
        {{1015, 10, 1500, 500}, {1015, 10, 1500, 500}},
        {{-500, 10, 8, 500}, centred},
        {{-500, 10, 9, 500}, {-500, 10, 9, 500}},
        {{10, -500, 500, 8}, centred},
        {{10, 760, 500, 900}, centred},
        {{10, 759, 500, 900}, {10, 759, 500, 900}},
    };
    for (const Case& c : cases) {
        WriteData(WithPlacement(c.stored, 2));
        LoadUiSettings();
        EXPECT_EQ(UiSettings.plainPlacement, c.loaded) << c.stored.left << "," << c.stored.top;
        EXPECT_EQ(UiSettings.plainShowCommand, 2) << "the show command is kept";
    }

    // Show command 0 would hide the window in the Windows API, so loading turns it into 5, which
    // shows it.
    WriteData(WithPlacement({0, 0, 633, 588}, 0));
    LoadUiSettings();
    EXPECT_EQ(UiSettings.plainShowCommand, 5);

    // The default window is larger than this screen: centring would give (600 - 633) / 2, a
    // negative left edge, so the corner stays at 0, 0.
    Screen = {600, 400};
    WriteData(WithPlacement({700, 0, 900, 300}));
    LoadUiSettings();
    EXPECT_EQ(UiSettings.plainPlacement, (RECT{0, 0, 633, 588}));
}

// A value out of range falls back to a fixed value and is not clamped to the nearest limit: 101
// for emphasisLevel2 becomes 80. The -7 for qualityTestMin passes through unchanged.
TEST_F(UiSettingsTest, RangeTests) {
    struct Case {
        LONG UiSettingsData::*field;
        LONG stored;
        LONG loaded;
    } cases[] = {
        {&UiSettingsData::emphasisLevel1, 9, 50},     {&UiSettingsData::emphasisLevel1, 80, 80},
        {&UiSettingsData::emphasisLevel2, 101, 80},   {&UiSettingsData::emphasisLevel2, 60, 60},
        {&UiSettingsData::browserCount, 101, 0},      {&UiSettingsData::evenSliceRows, 1001, 3},
        {&UiSettingsData::evenSliceColumns, -1, 3},   {&UiSettingsData::maskAdjustment, 255, 0},
        {&UiSettingsData::maskNearTolerance, 256, 0}, {&UiSettingsData::maskFade, 9, 100},
        {&UiSettingsData::emphasisTolerance, 256, 0}, {&UiSettingsData::qualityTestMin, -7, -7},
    };
    for (const Case& c : cases) {
        // Each row starts from fresh defaults, because the previous load left its own result in
        // UiSettings.
        SetDefaultUiSettings();
        UiSettingsData d = UiSettings;
        d.*c.field = c.stored;
        WriteData(d);
        LoadUiSettings();
        EXPECT_EQ(UiSettings.*c.field, c.loaded) << "stored " << c.stored;
    }
}

// An entry without a path is skipped together with its title, and the count falls from 3 to 2. A
// made-up title carries the stored number, so the second browser left is still called 3.
TEST_F(UiSettingsTest, BrowserListWithAMissingSecondEntry) {
    SetDefaultUiSettings();
    UiSettingsData d = UiSettings;
    d.browserCount = 3;
    WriteData(d);
    WriteString("Browser Path1", "/usr/bin/one");
    WriteString("Browser Path3", "/usr/bin/three");
    WriteString("Browser Title2", "Two");
    LoadUiSettings();
    EXPECT_EQ(UiSettings.browserCount, 2);
    EXPECT_EQ(BrowserPaths, (std::vector<std::string>{"/usr/bin/one", "/usr/bin/three"}));
    EXPECT_EQ(BrowserTitles, (std::vector<std::string>{"网络浏览器1", "网络浏览器3"}));

    // The first load did not rewrite the key, so the third entry is still found under its old
    // number.
    WriteString("Browser Title1", "One");
    WriteString("Browser Title3", "Three");
    LoadUiSettings();
    EXPECT_EQ(BrowserTitles, (std::vector<std::string>{"One", "Three"}));

    // Saved back as read, renumbered.
    SaveUiSettings();
    // The browser from entry 3 is now entry 2, so its title must have replaced the old "Two"
    // stored there.
    LoadUiSettings();
    EXPECT_EQ(BrowserPaths, (std::vector<std::string>{"/usr/bin/one", "/usr/bin/three"}));
    EXPECT_EQ(BrowserTitles, (std::vector<std::string>{"One", "Three"}));
}

TEST_F(UiSettingsTest, FoldersMaskFileAndBatchStringsSurviveSaveAndLoad) {
    LoadUiSettings();
    for (int kind = 1; kind <= kFolderKindCount; ++kind)
        *LastFolder(kind) = "/folder/" + std::to_string(kind);
    MaskFilePath = "/masks/m.png";
    // A list of files longer than a path buffer is kept whole.
    std::string files;
    // Ten entries of 22 characters and thirty of 23 make 910, well beyond the 260 of MAX_PATH.
    for (int i = 0; i < 40; ++i) files += "/images/picture-" + std::to_string(i) + ".png|";
    BatchStore.sourceFiles = files;
    BatchStore.prefix = "p-";
    UrlBatchStore.sourceFiles = files;
    SaveUiSettings();

    // Everything is cleared between saving and loading, so the values checked below can only come
    // from the registry.
    for (int kind = 1; kind <= kFolderKindCount; ++kind) LastFolder(kind)->clear();
    MaskFilePath.clear();
    BatchStore = {};
    UrlBatchStore = {};
    LoadUiSettings();
    for (int kind = 1; kind <= kFolderKindCount; ++kind) {
        EXPECT_EQ(*LastFolder(kind), "/folder/" + std::to_string(kind));
        HKEY key = OpenProductKey("UI Settings", TRUE);
        std::string stored;
        EXPECT_TRUE(ReadStringValue(key, LastFolderValueName(kind), stored, 0, ""));
        EXPECT_EQ(stored, "/folder/" + std::to_string(kind));
        RegCloseKey(key);
    }
    EXPECT_EQ(MaskFilePath, "/masks/m.png");
    EXPECT_EQ(BatchStore.sourceFiles, files);
    EXPECT_EQ(BatchStore.prefix, "p-");
    EXPECT_EQ(UrlBatchStore.sourceFiles, files);
    // Kinds outside the valid range give null instead of another kind's folder.
    EXPECT_EQ(LastFolder(0), nullptr);
    EXPECT_EQ(LastFolder(20), nullptr);
}

// Loading creates the file empty. One byte is tolerated, but with two the file is emptied again.
TEST_F(UiSettingsTest, BlankPageIsKeptAtMostOneByteLong) {
    LoadUiSettings();
    ASSERT_FALSE(BlankPagePath.empty());
    EXPECT_EQ(std::filesystem::file_size(BlankPagePath), 0u);
    ASSERT_TRUE(qlm::test::WriteFileBytes(BlankPagePath, "x"));
    EXPECT_TRUE(EnsureBlankPageFile());
    EXPECT_EQ(std::filesystem::file_size(BlankPagePath), 1u);
    ASSERT_TRUE(qlm::test::WriteFileBytes(BlankPagePath, "<>"));
    LoadUiSettings();
    EXPECT_EQ(std::filesystem::file_size(BlankPagePath), 0u);
    EXPECT_EQ(HelpFilePath, qlm::CurrentProgramFolder() + "/lmp.qhc");
}

TEST_F(UiSettingsTest, ResampleMethods) {
    // Pairs of quality and expected method; a quality outside 0 to 2 gives the same method as 2.
    const int methods[][2] = {{0, 1}, {1, 2}, {2, 4}, {3, 4}, {-1, 4}};
    for (const auto& m : methods) {
        UiSettings.resampleQuality = m[0];
        EXPECT_EQ(GetResampleMethod(), m[1]);
    }
}

TEST_F(UiSettingsTest, LastFolders) {
    const std::string start = std::filesystem::current_path();
    // The current directory is reported with symbolic links resolved, so the path must be
    // canonical for the text comparison to hold.
    const std::string work = std::filesystem::canonical(env.WorkDir());

    // An empty folder remembers the current one first.
    EXPECT_TRUE(ChangeToLastFolder(3));
    EXPECT_EQ(*LastFolder(3), start);

    *LastFolder(1) = work;
    EXPECT_TRUE(ChangeToLastFolder(1));
    EXPECT_EQ(std::filesystem::current_path().string(), work);
    RememberLastFolder(7);
    EXPECT_EQ(*LastFolder(7), work);
    // An unknown kind is ignored when remembering, and changing to one reports success without
    // moving.
    RememberLastFolder(20);
    EXPECT_TRUE(ChangeToLastFolder(0));
    EXPECT_EQ(std::filesystem::current_path().string(), work);

    *LastFolder(2) = work + "/missing";
    EXPECT_FALSE(ChangeToLastFolder(2));
    // The current directory belongs to the whole process, so it is put back for the tests that
    // follow.
    ASSERT_EQ(chdir(start.c_str()), 0);
}

} // namespace
