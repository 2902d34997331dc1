/*
 * Holds the interface settings in process-wide variables and moves them to and from the registry.
 * A load sets default numbers and flags first, then overlays what the key holds; the browser list
 * is read last, since its length is a checked field of the binary block. A save packs the same
 * variables through the field list that the load uses. The folder functions work on a table
 * indexed by dialog kind, which is loaded and saved with the rest. InitInstance sets the product
 * key before loading, and ExitInstance saves only after a load.
 */
#include "ui_settings.h"

#include "batch_settings.h"
#include "byte_order.h"
#include "files.h"
#include "message.h"
#include "process.h"
#include "q32base.h"
#include "registry.h"
#include "temp_files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

UiSettingsData UiSettings{};
DWORD UiFlags = 0;
std::string MaskFilePath;
std::vector<std::string> BrowserPaths;
std::vector<std::string> BrowserTitles;
std::string HelpFilePath;
std::string ContextHelpFilePath;
std::string BlankPagePath;

namespace {

constexpr const char* kKey = "UI Settings";
constexpr DWORD kStringBuffer = 260;
constexpr UINT kProgramTitleId = 10043;
constexpr UINT kBrowserTitleId = 10062;

// Zero bits here are switched off by a reset: 0x100000, 0x40000, 0x200, 0x100, 0x80, 0x20, 0x10
// and 0x2. None of them is in kFlagDefaults. Bits that are in the mask but not in the defaults,
// such as 0x80000, survive a reset unchanged.
constexpr DWORD kFlagKeepMask = 0xFFEBFC4D;
constexpr DWORD kFlagDefaults = 0x23EC4D;

constexpr LONG kPlacementWidth = 633;
constexpr LONG kPlacementHeight = 588;
constexpr LONG kEdgeMargin = 8;
constexpr LONG kShowNormal = 1;
constexpr LONG kShowMaximized = 3;
constexpr LONG kShowShow = 5;

// The index is the folder kind, so the order must match the kind numbers callers pass. Slot 0 is
// null because kinds start at 1. The texts are registry value names: changing one orphans the
// folder stored under it.
constexpr const char* kFolderNames[kFolderKindCount + 1] = {
    nullptr,
    "Open Image Dir",
    "Import Slice Dir",
    "Import Java Dir",
    "Import Map Dir",
    "Save As Dir",
    "Export Cell Dir",
    "Export Slice Dir",
    "Export Java Dir",
    "Export Map Dir",
    "Back Image Dir",
    "Mask Map Dir",
    "Custom Web Dir",
    "File Set Dir",
    "Export Opti Dir",
    "User Palette",
    "Rollover background image Dir",
    "Rollover image Dir",
    "Rollover audio Dir",
    "Export HTML Dir",
};

std::array<std::string, kFolderKindCount + 1> Folders;

SIZE DefaultScreenSize() {
    DISP32DEVINFO info;
    if (disp32GetDevInfo(&info) && info.width > 0 && info.height > 0)
        return SIZE{info.width, info.height};
    // A 0 x 0 screen would make CheckPlacement reject ordinary placements, since a left edge of 0
    // is already past 0 - 8.
    return SIZE{1024, 768};
}
qlm::ScreenSizeFunction ScreenSizeSource = DefaultScreenSize;

// The order of these calls is the stored format: the nth call is the field at byte 4 * (n - 1), so
// browserCount, the fifteenth, sits at 56. Packing and unpacking both go through here, so they
// cannot disagree. The 34 calls fill exactly kUiDataSize bytes; the static_assert on the struct
// does not check this list.
template <typename Record, typename F> void ForEachField(Record& d, F f) {
    f(d.plainPlacement.left), f(d.plainPlacement.top), f(d.plainPlacement.right);
    f(d.plainPlacement.bottom), f(d.plainShowCommand);
    f(d.hostedPlacement.left), f(d.hostedPlacement.top), f(d.hostedPlacement.right);
    f(d.hostedPlacement.bottom), f(d.hostedShowCommand);
    f(d.evenSliceRows), f(d.evenSliceColumns), f(d.emphasisLevel1), f(d.emphasisLevel2);
    f(d.browserCount), f(d.maskAdjustment), f(d.maskNearTolerance), f(d.maskFade);
    f(d.cropDialogWidth), f(d.cropDialogHeight), f(d.historyDialogWidth);
    f(d.historyDialogHeight), f(d.emphasisTolerance), f(d.qualityTestMin);
    f(d.qualityTestMax), f(d.qualityTestCount), f(d.qualityTestStep), f(d.resampleQuality);
    f(d.colorTestMin), f(d.colorTestMax), f(d.colorTestCount), f(d.colorTestStep);
    f(d.paletteSortMode), f(d.paletteWorkColor);
}

// An out-of-range value is replaced, not clamped to the nearer end: a maskFade of 5 becomes 100,
// not 10.
void Limit(LONG& value, LONG low, LONG high, LONG replacement) {
    if (value < low || value > high) value = replacement;
}

// On a 1024 x 768 screen this gives left 195, top 90, right 828 and bottom 678. On a screen
// smaller than the window the origin stays at 0, so the title bar remains reachable and the excess
// runs off the right or bottom.
RECT CentredPlacement(SIZE screen) {
    RECT r;
    r.left = std::max<LONG>(0, (screen.cx - kPlacementWidth) / 2);
    r.top = std::max<LONG>(0, (screen.cy - kPlacementHeight) / 2);
    r.right = r.left + kPlacementWidth;
    r.bottom = r.top + kPlacementHeight;
    return r;
}

// Rejects a window lying off the screen or showing 8 pixels or less at an edge, as after a change
// of monitor. At 1024 wide, a left of 1015 passes and 1016 is recentred. A show command of 0 means
// hidden and would start the program with no visible window, so it becomes 5.
void CheckPlacement(RECT& placement, LONG& showCommand, SIZE screen) {
    const bool bad = placement.right <= kEdgeMargin || placement.bottom <= kEdgeMargin ||
                     placement.left >= screen.cx - kEdgeMargin ||
                     placement.top >= screen.cy - kEdgeMargin;
    if (bad) placement = CentredPlacement(screen);
    if (showCommand == 0) showCommand = kShowShow;
}

std::string CurrentFolder() {
    std::vector<char> buffer(4096);
    // Only ERANGE, a buffer too small, is worth another try; the size doubles from 4096 up to 2
    // MiB. Any other error gives an empty string, which the folder table treats as nothing
    // remembered.
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

void ReadString(HKEY key, const char* name, std::string& out) {
    ReadStringValue(key, name, out, kStringBuffer, "");
}

std::string DefaultBrowserTitle(size_t number) {
    const char* text = qlm::LoadOwnString(kBrowserTitleId);
    return std::string(text ? text : "") + std::to_string(number);
}

// Needs a browserCount already limited by CheckUiSettings, because it bounds the loop. An entry
// without a path is skipped and the lists close up: with 3 stored and path 2 missing, browsers 1
// and 3 land at indexes 0 and 1 and the count becomes 2. A default title keeps the stored number,
// here 3.
void ReadBrowsers(HKEY key) {
    BrowserPaths.clear();
    BrowserTitles.clear();
    for (LONG i = 1; i <= UiSettings.browserCount; ++i) {
        const std::string number = std::to_string(i);
        std::string path;
        if (!ReadStringValue(key, ("Browser Path" + number).c_str(), path, kStringBuffer, ""))
            continue;
        BrowserPaths.push_back(path);
        std::string title;
        if (!ReadStringValue(key, ("Browser Title" + number).c_str(), title, kStringBuffer, ""))
            title = DefaultBrowserTitle(size_t(i));
        BrowserTitles.push_back(title);
    }
    UiSettings.browserCount = LONG(std::min(BrowserPaths.size(), BrowserTitles.size()));
}

} // namespace

void SetDefaultUiSettings() {
    UiSettingsData& d = UiSettings;
    d.plainPlacement = RECT{0, 0, kPlacementWidth, kPlacementHeight};
    d.plainShowCommand = kShowMaximized;
    d.hostedPlacement = CentredPlacement(qlm::ScreenSize());
    d.hostedShowCommand = kShowNormal;
    d.evenSliceRows = d.evenSliceColumns = 3;
    d.emphasisLevel1 = 50;
    d.emphasisLevel2 = 80;
    d.browserCount = 0;
    d.maskAdjustment = 0;
    d.maskNearTolerance = 0;
    d.maskFade = 100;
    // The crop and history dialog sizes keep whatever they hold.
    d.emphasisTolerance = 32;
    d.qualityTestMin = 60;
    d.qualityTestMax = 90;
    d.qualityTestCount = 4;
    d.qualityTestStep = 9;
    d.resampleQuality = 2;
    d.colorTestMin = 128;
    d.colorTestMax = 256;
    d.colorTestCount = 9;
    d.colorTestStep = 16;
    d.paletteSortMode = 0;
    d.paletteWorkColor = 0x00FFFFFF;
}

// From a flag word of 0 this gives exactly kFlagDefaults.
void SetDefaultUiFlags() { UiFlags = (UiFlags & kFlagKeepMask) | kFlagDefaults; }

// Points at the live word, so a change made through it takes effect at once and is stored by the
// next save.
DWORD* GetUiSettingsFlags() { return &UiFlags; }

int GetResampleMethod() {
    switch (UiSettings.resampleQuality) {
    case 0: return 1;
    case 1: return 2;
    // Also catches stored values outside 0..2, since CheckUiSettings does not test
    // resampleQuality.
    default: return 4;
    }
}

void LoadUiSettings() {
    SetDefaultUiSettings();
    SetDefaultUiFlags();
    SetDefaultBatchSettings();
    SetDefaultBatchFlag();
    SetDefaultUrlBatchSettings();
    SetDefaultUrlBatchFlag();

    const char* title = qlm::LoadOwnString(kProgramTitleId);
    qlm::SetProgramTitle(title ? title : "");
    const std::string folder = qlm::CurrentProgramFolder() + "/";
    HelpFilePath = folder + "lmp.qhc";
    ContextHelpFilePath = folder + "lmpwt.txt";
    // The blank preview page is written, so it lives in this process's
    // temporary folder rather than beside the (read-only) program.
    const std::string temp = qlm::ProcessTempDir();
    BlankPagePath = temp.empty() ? std::string() : temp + "/null.htm";
    EnsureBlankPageFile();

    HKEY key = OpenProductKey(kKey, TRUE);
    // On a first run there is no key, and the defaults set above stay in force.
    if (!key) return;

    std::array<BYTE, kUiDataSize> data{};
    if (ReadBinaryValue(key, "Data", data.data(), kUiDataSize))
        qlm::UnpackUiSettings(data.data(), &UiSettings);
    else
        SetDefaultUiSettings();
    // Must come before ReadBrowsers, which loops up to browserCount.
    qlm::CheckUiSettings(&UiSettings);

    BYTE flag[4] = {};
    if (ReadBinaryValue(key, "Flag", flag, sizeof flag))
        UiFlags = qlm::GetLe32(flag);
    else
        SetDefaultUiFlags();

    qlm::ReadBatchBlocks(key);

    // This loop and the two below together read kinds 1 to 19 once each. A new kind must be added
    // to one of them, whereas the save loop picks it up from kFolderKindCount.
    for (int kind : {1, 2, 3, 4, 19, 5, 6, 7, 8, 9})
        ReadString(key, kFolderNames[kind], Folders[kind]);
    ReadString(key, "mask file", MaskFilePath);
    for (int kind : {10, 11, 12, 13, 14, 15}) ReadString(key, kFolderNames[kind], Folders[kind]);
    BatchValues& b = BatchStore;
    ReadString(key, "Slice file", b.sliceFile);
    ReadString(key, "Source folder", b.sourceFolder);
    ReadString(key, "Search Pattern", b.searchPattern);
    // The file lists grow with every listed file: read them whole, or a list
    // saved at exit would be lost at the next start.
    b.sourceFiles.clear();
    ReadStringValue(key, "Source files", b.sourceFiles, 0, "");
    ReadString(key, "Batch save", b.batchSave);
    ReadString(key, "Prefix", b.prefix);
    ReadString(key, "Suffix", b.suffix);
    UrlBatchValues& u = UrlBatchStore;
    u.sourceFiles.clear();
    ReadStringValue(key, "Url Source files", u.sourceFiles, 0, "");
    ReadString(key, "URL Batch save", u.batchSave);
    ReadString(key, "Url Prefix", u.prefix);
    ReadString(key, "Url Suffix", u.suffix);
    for (int kind : {16, 17, 18}) ReadString(key, kFolderNames[kind], Folders[kind]);

    ReadBrowsers(key);
    RegCloseKey(key);
}

void SaveUiSettings() {
    qlm::RegTransaction transaction(HKEY_CURRENT_USER);
    HKEY key = CreateProductKey(kKey, TRUE);
    if (!key) return;
    // The list is the authority on the count, so this has to precede packing; otherwise the next
    // load would read too few or too many entries.
    UiSettings.browserCount = LONG(BrowserPaths.size());
    const auto data = qlm::PackUiSettings(UiSettings);
    BYTE flag[4];
    qlm::PutLe32(flag, UiFlags);
    WriteBinaryValue(key, "Data", data.data(), kUiDataSize);
    WriteBinaryValue(key, "Flag", flag, sizeof flag);
    for (int kind = 1; kind <= kFolderKindCount; ++kind)
        WriteStringValue(key, kFolderNames[kind], Folders[kind]);
    WriteStringValue(key, "mask file", MaskFilePath);
    for (size_t i = 0; i < BrowserPaths.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        WriteStringValue(key, ("Browser Path" + number).c_str(), BrowserPaths[i]);
        // The title list may be shorter than the path list if only a path was added.
        const std::string title =
            i < BrowserTitles.size() ? BrowserTitles[i] : DefaultBrowserTitle(i + 1);
        WriteStringValue(key, ("Browser Title" + number).c_str(), title);
    }
    WriteBatchSettings(key, FALSE);
    WriteUrlBatchSettings(key, FALSE);
    RegCloseKey(key);
    // The early return above, when the key cannot be created, leaves without committing.
    transaction.Commit();
}

std::string* LastFolder(int kind) {
    if (kind < 1 || kind > kFolderKindCount) return nullptr;
    return &Folders[size_t(kind)];
}

const char* LastFolderValueName(int kind) {
    if (kind < 1 || kind > kFolderKindCount) return nullptr;
    return kFolderNames[kind];
}

BOOL ChangeToLastFolder(int kind) {
    std::string* folder = LastFolder(kind);
    if (!folder) return chdir(".") == 0 ? TRUE : FALSE;
    // If the current folder cannot be read either, the entry stays empty, chdir fails on the empty
    // path and the result is FALSE.
    if (folder->empty()) *folder = CurrentFolder();
    return chdir(folder->c_str()) == 0 ? TRUE : FALSE;
}

void RememberLastFolder(int kind) {
    if (std::string* folder = LastFolder(kind)) *folder = CurrentFolder();
}

BOOL EnsureBlankPageFile() {
    if (BlankPagePath.empty()) return FALSE;
    struct stat st {};
    // lstat does not follow a symbolic link, so a link fails the regular-file test, and O_NOFOLLOW
    // then makes the open below fail as well. A regular file of 2 bytes or more is cut to zero
    // length.
    if (lstat(BlankPagePath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= 1)
        return TRUE;
    const int fd =
        open(BlankPagePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || close(fd) != 0) {
        // Later calls now return FALSE at once, until another load derives the path again.
        BlankPagePath.clear();
        return FALSE;
    }
    return TRUE;
}

namespace qlm {

void SetScreenSizeFunction(ScreenSizeFunction function) {
    // Never leaves the pointer null, which ScreenSize relies on when it calls through it
    // unchecked.
    ScreenSizeSource = function ? function : DefaultScreenSize;
}

SIZE ScreenSize() { return ScreenSizeSource(); }

std::array<BYTE, kUiDataSize> PackUiSettings(const UiSettingsData& data) {
    std::array<BYTE, kUiDataSize> bytes{};
    BYTE* p = bytes.data();
    ForEachField(data, [&p](LONG value) {
        // The cast keeps the bit pattern of negative values, so -1 is stored as four FF bytes and
        // reads back as -1.
        PutLe32(p, std::uint32_t(value));
        p += 4;
    });
    return bytes;
}

void UnpackUiSettings(const BYTE* bytes, UiSettingsData* data) {
    ForEachField(*data, [&bytes](LONG& value) {
        value = GetLe32s(bytes);
        bytes += 4;
    });
}

void CheckUiSettings(UiSettingsData* data) {
    UiSettingsData& d = *data;
    const SIZE screen = ScreenSize();
    CheckPlacement(d.plainPlacement, d.plainShowCommand, screen);
    CheckPlacement(d.hostedPlacement, d.hostedShowCommand, screen);
    Limit(d.evenSliceRows, 0, 1000, 3);
    Limit(d.evenSliceColumns, 0, 1000, 3);
    Limit(d.emphasisLevel1, 10, 80, 50);
    Limit(d.emphasisLevel2, 60, 100, 80);
    Limit(d.browserCount, 0, 100, 0);
    Limit(d.maskAdjustment, 0, 254, 0);
    Limit(d.maskNearTolerance, 0, 255, 0);
    Limit(d.maskFade, 10, 100, 100);
    Limit(d.emphasisTolerance, 0, 255, 0);
}

} // namespace qlm
