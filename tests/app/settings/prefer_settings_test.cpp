/*
 * Checks how the preferences are loaded from the "Prefer Settings" key, corrected and saved, and
 * how other services use them. Loading fills global variables and may also switch the display's
 * dithering, so the fixture resets both before each test. Tests write raw registry values, call
 * the loader and look at the globals, or pack them again to compare single fields by their offset.
 */
#include "prefer_settings.h"

#include "byte_order.h"
#include "display_text.h"
#include "files.h"
#include "process.h"
#include "q32base.h"
#include "registry.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qlm::test::ScopedTestEnv;

// Asks for the size first and fetches the bytes in a second query. A missing key or value gives an
// empty vector, so callers check the size before they index into it.
std::vector<BYTE> ReadValue(const char* name) {
    std::vector<BYTE> data;
    HKEY key = OpenProductKey("Prefer Settings", TRUE);
    if (!key) return data;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueEx(key, name, &type, nullptr, &size) == ERROR_SUCCESS) {
        data.resize(size);
        RegQueryValueEx(key, name, &type, data.data(), &size);
    }
    RegCloseKey(key);
    return data;
}

void WriteValue(const char* name, DWORD type, const std::vector<BYTE>& data) {
    HKEY key = CreateProductKey("Prefer Settings", TRUE);
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(RegSetValueEx(key, name, type, data.data(), DWORD(data.size())), ERROR_SUCCESS);
    RegCloseKey(key);
}

void WriteString(const char* name, const std::string& text) {
    HKEY key = CreateProductKey("Prefer Settings", TRUE);
    ASSERT_NE(key, nullptr);
    WriteStringValue(key, name, text);
    RegCloseKey(key);
}

// A stored Data block with every field at its default except one.
std::vector<BYTE> DataWith(int offset, LONG value) {
    // Overwrites the global PreferSettings as a side effect, so call this before the load under
    // test, not after it.
    SetDefaultPreferSettings();
    auto bytes = qlm::PackPreferSettings(PreferSettings);
    // The offset counts bytes within the packed block, not fields; a negative value keeps its bit
    // pattern through the cast.
    qlm::PutLe32(&bytes[size_t(offset)], std::uint32_t(value));
    return {bytes.begin(), bytes.end()};
}

bool Dithering() { return qlm::GetDisplaySettings().hiColorDither; }

// Each test gets a store of its own, but the preference variables are shared by the whole process
// and would carry over from the test before.
class PreferSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        PreferSettings = {};
        PreferFlags = 0;
        PreferBackFile.clear();
        PreferWebImageFolder.clear();
        PreferWebAudioFolder.clear();
        PreferDefaultImageDir.clear();
        PreferDefaultAudioDir.clear();
        // Dithering lives in the display settings, not in the store; starting from off lets a test
        // see whether loading switched it on.
        disp32BeHiColorDither(FALSE);
    }

    ScopedTestEnv env;
};

TEST_F(PreferSettingsTest, FirstRunGivesDefaultsAndSavesExactBlocks) {
    LoadPreferSettings();
    EXPECT_EQ(PreferSettings.undoLevels, 50);
    EXPECT_EQ(PreferSettings.lineSpeedIndex, 3);
    EXPECT_EQ(PreferSettings.charsetIndex, 16);
    EXPECT_EQ(PreferSettings.defaultGifPreset, 9472);
    EXPECT_EQ(PreferSettings.previewToolbarLeft, 600);
    EXPECT_EQ(PreferFlags, 0x1B05u);
    EXPECT_EQ(PreferWebImageFolder, "images");
    EXPECT_EQ(PreferWebAudioFolder, "audio");
    EXPECT_EQ(PreferDefaultImageDir, ".\\samples\\images");
    EXPECT_EQ(PreferDefaultAudioDir, ".\\samples\\audio");
    EXPECT_EQ(PreferBackFile, "");
    EXPECT_FALSE(Dithering()) << "a first run does not switch dithering";

    SavePreferSettings();
    const auto data = ReadValue("Data");
    ASSERT_EQ(data.size(), 120u);
    EXPECT_EQ(qlm::GetLe32(&data[0]), 50u);
    EXPECT_EQ(qlm::GetLe32(&data[40]), 3u);
    EXPECT_EQ(qlm::GetLe32(&data[80]), 0x0000FF00u);
    EXPECT_EQ(qlm::GetLe32(&data[108]), 16u);
    EXPECT_EQ(qlm::GetLe32(&data[112]), 600u);
    const auto flag = ReadValue("Flag");
    ASSERT_EQ(flag.size(), 4u);
    EXPECT_EQ(qlm::GetLe32(flag.data()), 0x1B05u);
    // sizeof counts the closing zero byte, so this also checks that the string is stored with its
    // terminator.
    EXPECT_EQ(ReadValue("Default Image Dir").size(), sizeof(".\\samples\\images"));

    // The next start reads what was saved and passes the dithering bit on.
    PreferSettings = {};
    // The struct was cleared just before, so the value 8 below can only come from the load. The
    // saved flags now exist, and their dithering bit reaches the display, unlike on the first run.
    LoadPreferSettings();
    EXPECT_EQ(PreferSettings.magicWandTolerance, 8);
    EXPECT_TRUE(Dithering());
}

TEST_F(PreferSettingsTest, DataOfAnotherSizeOrTypeLoadsAllDefaults) {
    struct Case {
        size_t size;
        DWORD type;
    } cases[] = {{119, REG_BINARY}, {116, REG_BINARY}, {121, REG_BINARY}, {124, REG_BINARY},
                 {120, REG_SZ}};
    for (const Case& c : cases) {
        std::vector<BYTE> bytes = DataWith(0, 7);
        // Gives every field after the first a value other than its default, and the first already
        // holds 7. If any part of a refused block were used, it would show in the checks below.
        for (size_t i = 4; i < bytes.size(); i += 4) qlm::PutLe32(&bytes[i], 1);
        // Cuts the 120-byte block or pads it with ones. The last case keeps the right size, so
        // only its type can make it fail.
        bytes.resize(c.size, 1);
        WriteValue("Data", c.type, bytes);
        LoadPreferSettings();
        SCOPED_TRACE(c.size);
        EXPECT_EQ(PreferSettings.undoLevels, 50);
        EXPECT_EQ(PreferSettings.sliceLineColor, 0x00FFFF00);
        EXPECT_EQ(PreferSettings.lineSpeedIndex, 3);
        EXPECT_EQ(PreferSettings.previewToolbarTop, 0);
    }
}

// The replacement for a bad value is not always the first-run default: 51 undo levels become 20
// where a fresh store gives 50, and line speed index 6 becomes 2 where a fresh store gives 3. The
// cases sit on both sides of a limit where they can, such as 50 and 51, and the fields at offsets
// 4, 28 and 100 show values that pass unchanged.
TEST_F(PreferSettingsTest, RangeTestsReplaceOutOfRangeFields) {
    struct Case {
        int offset;
        LONG stored;
        LONG loaded;
    } cases[] = {
        {0, 0, 20},      {0, 51, 20},     {0, 1, 1},        {0, 50, 50},
        {40, 6, 2},      {40, -1, 2},     {40, 5, 5},       {108, 18, 16},
        {108, 17, 17},   {84, 1024, 0},   {84, -1024, 0},   {84, -1023, -1023},
        {88, 1024, 0},   {92, 256, 8},    {92, 255, 255},   {68, 4, 0},
        {72, 4, 0},      {72, 2, 2},      {76, 3, 0},       {96, 4, 0},
        {4, -5, -5},     {28, 12345, 12345}, {100, 0x7F00, 0x7F00},
    };
    for (const Case& c : cases) {
        WriteValue("Data", REG_BINARY, DataWith(c.offset, c.stored));
        LoadPreferSettings();
        const auto bytes = qlm::PackPreferSettings(PreferSettings);
        // Packing the loaded settings again lets the same offset name the field on both sides; the
        // signed read is needed for results such as -1023.
        EXPECT_EQ(qlm::GetLe32s(&bytes[size_t(c.offset)]), c.loaded)
            << "offset " << c.offset << " stored " << c.stored;
    }
}

TEST_F(PreferSettingsTest, FlagOfWrongSizeKeepsDefaultsAndStoredWordIsTakenWhole) {
    // Three bytes instead of four, so the ones in it must not reach the flags.
    WriteValue("Flag", REG_BINARY, {0xFF, 0xFF, 0xFF});
    LoadPreferSettings();
    EXPECT_EQ(PreferFlags, 0x1B05u);
    // The flags equal the defaults here too, yet dithering is switched on, which did not happen
    // with an empty store.
    EXPECT_TRUE(Dithering());

    // Low byte first this reads 0x00018000. Neither bit belongs to the default 0x1B05, so the
    // result shows that the stored word replaces the defaults instead of being merged with them.
    WriteValue("Flag", REG_BINARY, {0x00, 0x80, 0x01, 0x00}); // bit 15 and 16 only
    LoadPreferSettings();
    EXPECT_EQ(PreferFlags, 0x18000u);
    EXPECT_FALSE(Dithering());
}

TEST_F(PreferSettingsTest, FolderStringsAreTrimmedAndDefaulted) {
    // Only blanks, so nothing is left after trimming and the default name is used; " snd " just
    // loses its blanks.
    WriteString("Web Image Folder", "  ");
    WriteString("Web Audio Folder", " snd ");
    WriteString("Default Image Dir", "\t");
    WriteString("Back File", std::string(300, 'x'));
    LoadPreferSettings();
    EXPECT_EQ(PreferWebImageFolder, "images");
    EXPECT_EQ(PreferWebAudioFolder, "snd");
    EXPECT_EQ(PreferDefaultImageDir, ".\\samples\\images");
    EXPECT_EQ(PreferBackFile, "") << "longer than its 260-byte buffer";
}

TEST_F(PreferSettingsTest, LineSpeedsAndSubfolders) {
    LoadPreferSettings();
    // Each rate is the modem speed times 1024 with the fraction dropped: 14.4 * 1024 = 14745.6
    // gives 14745, and 128 * 1024 gives 131072.
    const unsigned rates[] = {14745, 29491, 34406, 57344, 65536, 131072};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(GetLineSpeed(i), rates[i]);
    PreferSettings.lineSpeedIndex = 4;
    // -1 stands for the preferred speed, here index 4. Other indexes outside the table, such as 7
    // and -2, give the rate of index 2 and ignore the preference.
    EXPECT_EQ(GetLineSpeed(-1), 65536u);
    EXPECT_EQ(GetLineSpeed(7), 34406u);
    EXPECT_EQ(GetLineSpeed(-2), 34406u);

    PreferFlags |= kPreferImageSubfolder;
    EXPECT_EQ(GetImageSubfolder(TRUE), "images/");
    EXPECT_EQ(GetImageSubfolder(FALSE), "images/");
    // A slash is added only when the name does not end in one, so "pics/" is not doubled.
    PreferWebImageFolder = "pics/";
    EXPECT_EQ(GetImageSubfolder(FALSE), "pics/");
    PreferFlags &= ~kPreferImageSubfolder;
    EXPECT_EQ(GetImageSubfolder(TRUE), "");
    // The default flags leave the audio bit clear, so this is empty until the bit is set below;
    // the image bit has no effect on it.
    EXPECT_EQ(GetAudioSubfolder(TRUE), "");
    PreferFlags |= kPreferAudioSubfolder;
    EXPECT_EQ(GetAudioSubfolder(TRUE), "audio/");
}

TEST_F(PreferSettingsTest, CommonServicesReadThePreferences) {
    LoadPreferSettings();
    PreferSettings.lineSpeedIndex = 0;
    // The speed argument -1 takes the preferred line speed, so the text follows the index: 14.4K
    // for 0, then 128K for 5.
    EXPECT_NE(FormatSizeOrTime(10, kFormatDownloadTime, -1).find("14.4K"), std::string::npos);
    PreferSettings.lineSpeedIndex = 5;
    EXPECT_NE(FormatSizeOrTime(10, kFormatDownloadTime, -1).find("128K"), std::string::npos);

    EXPECT_TRUE(qlm::SnapToImagePreference()); // 0x1000 is a default bit
    // The setter changes the bit in PreferFlags itself, so a later save of the flags would include
    // it.
    qlm::SetSnapToImagePreference(false);
    EXPECT_EQ(PreferFlags & kPreferSnapToImage, 0u);
    qlm::SetSnapToImagePreference(true);
    EXPECT_EQ(PreferFlags & kPreferSnapToImage, kPreferSnapToImage);
}

TEST_F(PreferSettingsTest, StoredBackslashFoldersResolveAgainstTheProgramFolder) {
    // The leading dot stands for the program's folder, and the backslashes come out as forward
    // slashes.
    EXPECT_EQ(qlm::ResolveStoredFolder(".\\samples\\images"),
              qlm::CurrentProgramFolder() + "/samples/images");
}

} // namespace
