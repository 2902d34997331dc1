// The exchange-file writer over image buffers, the list file and finding the
// program's folder.
#include "plugin_test_support.h"

#include "gdi_palette.h"
#include "global_memory.h"
#include "handover_launch.h"
#include "registry.h"
#include "temp_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

using namespace qlm::test;

// The failure tests below repeat these texts word for word, so a change to 20200, 40008 or 40009
// has to be made in the expectations too.
constexpr qlm::StringEntry kTexts[] = {
    {20200, "Unable to get the installation information from Registry.\n\nSuggestion: Please "
            "re-install Quenra Lumivo Pro."},
    {40006, "no name"},
    {40007, "no file"},
    {40008, "Internal memory leak."},
    {40009, "Unable to write data into the file, disk maybe full."},
};
const qlm::StringTable kTable(kTexts, std::size(kTexts));

class HandoverWriter : public ::testing::Test {
protected:
    // Only the address of kTable is stored here, so the table has to outlive every writer call
    // that uses the result.
    qlm::HandoverMessages Messages() const {
        qlm::HandoverMessages m;
        m.table = &kTable;
        m.caption = "Quenra Lumivo Pro";
        return m;
    }
    // The fill runs straight over w * h * 3 bytes from pixel (0, 0) and so relies on rows that
    // follow each other without padding. The widths used, 64 and 16, give rows of 192 and 48
    // bytes. The factor 7 is odd, so the pattern repeats only after 256 bytes and a shifted row
    // shows.
    HBUF Rgb(int w, int h) {
        EXPECT_TRUE(buf32Alloc(image.Out(), 24, w, h, kBufKindPlain, nullptr));
        BYTE* p = buf32PointAddr(image.Get(), 0, 0);
        for (int i = 0; i < w * h * 3; ++i) p[i] = BYTE(i * 7);
        return image.Get();
    }
    // The masks lie one after another in one block, and mask n is filled with n + 1. With 3 masks
    // of 3072 pixels, byte 6144 gives 6144 / 3072 + 1 = 3, so the third mask holds only threes. A
    // second call replaces the block kept in the fixture.
    HGLOBAL Masks(int count, std::size_t pixels) {
        masks.Reset(GlobalAlloc(GHND, std::size_t(count) * pixels));
        const qlm::GlobalLockGuard lock(masks.Get());
        for (std::size_t i = 0; i < std::size_t(count) * pixels; ++i)
            lock.Data()[i] = BYTE(i / pixels + 1);
        return masks.Get();
    }

    ScopedTestEnv env;
    ScriptedPrompts prompts;
    qlm::ScopedBuf image;
    qlm::ScopedGlobal masks;
};

TEST_F(HandoverWriter, RgbWithThreeNamedMasksLaysOutTheFile) {
    qlm::MaskNameList names(1000);
    ASSERT_TRUE(names.Add("A"));
    // The empty name still takes its place in the list; it comes back as "Mask 2", the number
    // being its position counted from one.
    ASSERT_TRUE(names.Add(""));
    ASSERT_TRUE(names.Add("C"));
    qlm::HandoverImageSource source;
    source.image = Rgb(64, 48);
    source.maskCount = 3;
    source.masks = Masks(3, 64 * 48);
    source.maskNames = names.Data();
    // Both ways of handing over the pixels must give the same file, so each check runs for both.
    for (bool rowByRow : {true, false}) {
        source.rowByRow = rowByRow;
        std::string path;
        ASSERT_TRUE(qlm::WriteHandoverImage(source, Messages(), &path));
        const HandedImage handed = ReadHanded(path);
        const HandoverImageHeader& h = handed.header;
        EXPECT_EQ(h.width, 64);
        EXPECT_EQ(h.height, 48);
        EXPECT_EQ(h.bytesPerPixel, 3);
        // The offsets add up block by block: a 60-byte header, then 64 * 48 * 3 = 9216 pixel bytes
        // up to 9276, then three masks of 3072 bytes up to 18492, then three names of 128 bytes up
        // to 18876, the file size.
        EXPECT_EQ(h.pixelOffset, 60);
        EXPECT_EQ(h.maskCount, 3);
        EXPECT_EQ(h.maskOffset, 9276);
        EXPECT_EQ(h.maskNameOffset, 18492);
        EXPECT_EQ(h.fileSize, 18876);
        EXPECT_EQ(handed.bytes.size(), 18876u);
        EXPECT_EQ(h.paletteCount, 0);
        EXPECT_EQ(h.paletteOffset, 0);
        EXPECT_EQ(handed.Names(), (std::vector<std::string>{"A", "Mask 2", "C"}));
        EXPECT_EQ(handed.Pixels(),
                  std::string(reinterpret_cast<const char*>(buf32PointAddr(image.Get(), 0, 0)),
                              64 * 48 * 3));
        EXPECT_EQ(handed.Masks()[2], std::string(64 * 48, '\3'));
        EXPECT_TRUE(h.Fits(std::int64_t(handed.bytes.size())));
        EXPECT_EQ(std::filesystem::path(path).parent_path(), qlm::HandoverTempDir());
    }
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(HandoverWriter, PaletteFollowsThePixelsAndLongNamesAreCut) {
    ASSERT_TRUE(buf32Alloc(image.Out(), 8, 10, 7, kBufKindPlain, nullptr));
    LOGPALETTE log;
    log.palNumEntries = 256;
    // Entry i carries i as its first byte, so a palette shifted by even one entry is noticed when
    // entry 200 is compared below.
    for (int i = 0; i < 256; ++i) log.palPalEntry.push_back({BYTE(i), 1, 2, 0});
    const HPALETTE palette = CreatePalette(&log);
    // A name of 130 bytes, and one whose 127th byte starts a two-byte character.
    const std::string longName(130, 'n');
    // Byte 127 is the first half of the two-byte character and byte 128 the second, so a plain cut
    // at 127 bytes would leave half a character.
    const std::string wide = std::string(126, 'w') + "\xB0\xA1";
    qlm::MaskNameList names(1000);
    names.Add(longName);
    names.Add(wide);
    qlm::HandoverImageSource source;
    source.image = image.Get();
    source.palette = palette;
    source.maskCount = 2;
    source.masks = Masks(2, 70);
    source.maskNames = names.Data();
    std::string path;
    ASSERT_TRUE(qlm::WriteHandoverImage(source, Messages(), &path));
    const HandedImage handed = ReadHanded(path);
    EXPECT_EQ(handed.header.paletteCount, 256);
    EXPECT_EQ(handed.header.paletteOffset, 60 + 10 * 7);
    // The length is passed because the expected bytes end in a zero, which a plain C string would
    // drop.
    EXPECT_EQ(handed.Palette().substr(4 * 200, 4), std::string("\xC8\x01\x02\x00", 4));
    // Ten-pixel rows are stored without padding, so 70 pixel bytes follow the header; 256 palette
    // entries of 4 bytes then put the masks at 60 + 70 + 1024 = 1154.
    EXPECT_EQ(handed.header.maskOffset, 60 + 70 + 1024);
    // A name field has 128 bytes including its closing zero, so 130 letters are cut to 127. The
    // second name loses its whole last character and keeps 126.
    EXPECT_EQ(handed.Names()[0], std::string(127, 'n'));
    EXPECT_EQ(handed.Names()[1], std::string(126, 'w'));
    DeleteObject(palette);
}

TEST_F(HandoverWriter, AnEightBitImageWithoutPaletteHasNone) {
    ASSERT_TRUE(buf32Alloc(image.Out(), 8, 5, 5, kBufKindPlain, nullptr));
    qlm::HandoverImageSource source;
    source.image = image.Get();
    std::string path;
    ASSERT_TRUE(qlm::WriteHandoverImage(source, Messages(), &path));
    const HandedImage handed = ReadHanded(path);
    // An offset of zero stands for a block that is absent, which the palette and name readers of
    // HandedImage rely on as well.
    EXPECT_EQ(handed.header.paletteCount, 0);
    EXPECT_EQ(handed.header.paletteOffset, 0);
    EXPECT_EQ(handed.header.maskOffset, 0);
    EXPECT_EQ(handed.header.fileSize, 60 + 25);
}

// Fails from the first call, as a full disk does, so not a single byte reaches the file.
long FailingWrite(int, const void*, unsigned long) {
    errno = ENOSPC;
    return -1;
}

long ShortWrite(int fd, const void* bytes, unsigned long size) {
    // The header at the end fails: every earlier block was written.
    static int calls = 0;
    // Calls one and two really write; from the third on, the result is 0 bytes without an error
    // code. The count is never reset, so only the first image written through this function gets
    // that far.
    return ++calls > 2 ? 0 : long(write(fd, bytes, size));
}

TEST_F(HandoverWriter, AFailedWriteShows40009AndLeavesNoFile) {
    qlm::HandoverImageSource source;
    source.image = Rgb(16, 16);
    for (auto write : {&FailingWrite, &ShortWrite}) {
        prompts.boxes.clear();
        qlm::SetHandoverWriteFunction(write);
        // The path starts non-empty to prove that a failed write clears it.
        std::string path = "x";
        EXPECT_FALSE(qlm::WriteHandoverImage(source, Messages(), &path));
        // The write function is set for the whole process, not for one source, so it is handed
        // back before the checks and later tests do not inherit it.
        qlm::SetHandoverWriteFunction(nullptr);
        EXPECT_EQ(path, "");
        EXPECT_EQ(BoxTexts(prompts),
                  std::vector<std::string>{"Unable to write data into the file, disk maybe full."});
        EXPECT_EQ(prompts.boxes[0].caption, "Quenra Lumivo Pro");
        EXPECT_TRUE(PluginTestBase::HandoverFiles().empty());
    }
}

// The 1,000,000 pixels times 3000 masks make 3,000,000,000 bytes, more than the 2,147,483,647 a
// signed 32-bit number holds. The mask block has only 4 bytes, so the refusal must come before any
// mask is read.
TEST_F(HandoverWriter, RefusesWhatThe32BitSizeCannotHoldAndUnknownBuffers) {
    ASSERT_TRUE(buf32Alloc(image.Out(), 8, 1000, 1000, kBufKindPlain, nullptr));
    qlm::HandoverImageSource source;
    source.image = image.Get();
    source.maskCount = 3000; // 3 GB of masks: checked before the block is looked at
    source.masks = Masks(1, 4);
    std::string path;
    EXPECT_FALSE(qlm::WriteHandoverImage(source, Messages(), &path));
    // A fresh source drops the oversized mask count, which leaves the unknown buffer handle as the
    // only reason for the second refusal.
    source = qlm::HandoverImageSource();
    source.image = 0xDEAD;
    EXPECT_FALSE(qlm::WriteHandoverImage(source, Messages(), &path));
    EXPECT_EQ(BoxTexts(prompts), (std::vector<std::string>{
                                     "Unable to write data into the file, disk maybe full.",
                                     "Internal memory leak."}));
    EXPECT_TRUE(PluginTestBase::HandoverFiles().empty());
}

// A record is 520 bytes, 260 for the path and 260 for the bare file name. The second record
// therefore starts at 520 and its name at 780. A path of 301 bytes does not fit its field and
// gives an empty list instead of a cut path.
TEST_F(HandoverWriter, ThreeListRecordsMake1560Bytes) {
    const std::vector<BYTE> list = qlm::MakeHandoverList({"/t/a.img", "/t/b.img", "/t/c.img"});
    EXPECT_EQ(list.size(), 1560u);
    EXPECT_STREQ(reinterpret_cast<const char*>(list.data() + 520), "/t/b.img");
    EXPECT_STREQ(reinterpret_cast<const char*>(list.data() + 520 + 260), "b.img");
    EXPECT_TRUE(qlm::MakeHandoverList({"/" + std::string(300, 'p')}).empty());
}

TEST_F(HandoverWriter, MaskNameListsKeepTheirLimitAndStepOverWrongLengthBytes) {
    // Each entry costs a length byte, the text and a zero, and the limit also counts the zero that
    // closes the list. A refused name leaves the list as it was, so the shorter "de" still fits
    // afterwards.
    qlm::MaskNameList names(10);
    EXPECT_TRUE(names.Add("abc"));   // 5 bytes + the closing zero
    EXPECT_FALSE(names.Add("defg")); // would make 12
    EXPECT_TRUE(names.Add("de"));    // exactly 10
    EXPECT_EQ(names.Size(), 10u);
    // A length byte that lies: the next entry still follows the NUL.
    const BYTE list[] = {9, 'x', 'y', 0, 1, 'z', 0, 0};
    // The first entry claims 9 bytes but ends at the zero in index 3, so "z" is read from index 4.
    // The zero in index 7 closes the list, and the third name asked for is made up from its
    // number.
    EXPECT_EQ(qlm::MaskFieldNames(list, 3), (std::vector<std::string>{"xy", "z", "Mask 3"}));
}

class InstallFolder : public ::testing::Test {
protected:
    // A null value creates the key without its "Path" entry, a case the lookup treats differently
    // from a missing key.
    static void WriteKey(const char* path, const char* value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path, &key), ERROR_SUCCESS);
        if (value) {
            ASSERT_TRUE(qlm::RegWriteString(key, "Path", value));
        }
        RegCloseKey(key);
    }
    qlm::HandoverMessages Messages() const {
        qlm::HandoverMessages m;
        m.table = &kTable;
        return m;
    }
    ScopedTestEnv env;
    ScriptedPrompts prompts;
    const std::string oldFolder = std::filesystem::current_path().string();
    // A successful lookup changes the current folder of the process, so it is put back here,
    // before env is destroyed.
    ~InstallFolder() override { std::filesystem::current_path(oldFolder); }
};

constexpr const char* kInstaller = "Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0\\Installer";
constexpr const char* kAppPaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\qlmpro.exe";

TEST_F(InstallFolder, InstallerFirstThenAppPathsOnlyWithoutTheKey) {
    const std::string a = env.WorkDir() + "/a";
    const std::string b = env.WorkDir() + "/b";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    // The trailing slash is deliberate: the folder must come back without it.
    WriteKey(kInstaller, (a + "/").c_str());
    WriteKey(kAppPaths, b.c_str());
    std::string folder;
    ASSERT_TRUE(qlm::GetInstallFolder(Messages(), &folder));
    EXPECT_EQ(folder, a);
    EXPECT_EQ(std::filesystem::current_path(), a);

    ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, kInstaller), ERROR_SUCCESS);
    ASSERT_TRUE(qlm::GetInstallFolder(Messages(), &folder));
    EXPECT_EQ(folder, b);
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(InstallFolder, AnInstallerKeyWithoutPathOrNoKeyAtAllGives20200) {
    const std::string b = env.WorkDir();
    // The key exists but has no path. That alone is an error: the valid App Paths entry written
    // next must not be used in its place.
    WriteKey(kInstaller, nullptr);
    WriteKey(kAppPaths, b.c_str());
    std::string folder = "x";
    EXPECT_FALSE(qlm::GetInstallFolder(Messages(), &folder));
    EXPECT_EQ(folder, "");
    ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, kInstaller), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, kAppPaths), ERROR_SUCCESS);
    EXPECT_FALSE(qlm::GetInstallFolder(Messages(), &folder));
    // A folder that does not exist fails too.
    WriteKey(kInstaller, (env.WorkDir() + "/gone").c_str());
    EXPECT_FALSE(qlm::GetInstallFolder(Messages(), &folder));
    const std::string text = "Unable to get the installation information from Registry.\n\n"
                             "Suggestion: Please re-install Quenra Lumivo Pro.";
    // Three failed lookups show one box each, whichever of the three causes it was.
    EXPECT_EQ(BoxTexts(prompts), (std::vector<std::string>{text, text, text}));
    EXPECT_EQ(prompts.boxes[0].type & MB_ICONMASK, UINT(MB_ICONERROR));
}

} // namespace
