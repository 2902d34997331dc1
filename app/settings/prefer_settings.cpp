/*
 * Keeps the user's preferences in global variables and moves them between memory and the registry.
 * LoadPreferSettings registers accessors for other code, sets defaults, lays the stored values
 * over them and repairs numbers out of range; SavePreferSettings writes the whole set back in one
 * transaction. The numeric fields travel as one block whose order a single visitor fixes, while
 * flags and strings are values of their own. The small getters read the globals at each call, so
 * they follow changes at once.
 */
#include "prefer_settings.h"

#include "browsers.h"
#include "byte_order.h"
#include "display_text.h"
#include "files.h"
#include "q32base.h"
#include "q32comm.h"
#include "registry.h"

#include <algorithm>

// The address of its browserDetection field is handed out during static initialisation below, so
// other code keeps relying on this very object; change its fields in place.
PreferSettingsData PreferSettings{};
DWORD PreferFlags = 0;
std::string PreferBackFile;
std::string PreferWebImageFolder;
std::string PreferWebAudioFolder;
std::string PreferDefaultImageDir;
std::string PreferDefaultAudioDir;

namespace {
// The browser lookups follow the record's detection field.
[[maybe_unused]] const bool g_detectionHandedIn =
    (qlm::SetBrowserDetectionField(&PreferSettings.browserDetection), true);

constexpr const char* kKey = "Prefer Settings";
constexpr DWORD kStringBuffer = 260;

// Resetting clears the bits missing from the keep mask and sets the defaults; bit 15 and those
// above it survive. For example 0x80FF becomes 0x8005 after the mask and 0x9B05 with the defaults.
constexpr DWORD kFlagKeepMask = 0xFFFF9B05;
constexpr DWORD kFlagDefaults = 0x1B05;

// Six entries for the indexes 0 to 5. GetLineSpeed and RangeTestPreferSettings repeat that upper
// limit, so all three must change together.
constexpr unsigned kLineSpeeds[] = {14745, 29491, 34406, 57344, 65536, 131072};

// Visits the fields in their order in the Data block.
template <typename Record, typename F> void ForEachField(Record& d, F f) {
    // Each field takes four bytes, so lineSpeedIndex, the eleventh, starts at byte 40. Moving a
    // field changes the meaning of blocks already stored.
    f(d.undoLevels), f(d.sliceLineColor), f(d.erasingLineColor), f(d.refSliceLineColor);
    f(d.mapAreaColor), f(d.refMapAreaColor), f(d.defaultFormat), f(d.defaultJpegPreset);
    f(d.defaultGifPreset), f(d.defaultPngPreset), f(d.lineSpeedIndex), f(d.cellUrlId);
    f(d.cellTargetId), f(d.cellAltId), f(d.areaUrlId), f(d.areaTargetId), f(d.areaAltId);
    f(d.plainStartWorkMode), f(d.hostedStartWorkMode), f(d.pageBackgroundKind);
    f(d.pageBackgroundColor), f(d.backgroundOffsetX), f(d.backgroundOffsetY);
    f(d.magicWandTolerance), f(d.rolloverEvent), f(d.rolloverMode), f(d.browserDetection);
    f(d.charsetIndex), f(d.previewToolbarLeft), f(d.previewToolbarTop);
}

// Replaces and does not clamp: undoLevels of 60, with limits 1 to 50, becomes 20 and not 50.
void Limit(LONG& value, LONG low, LONG high, LONG replacement) {
    if (value < low || value > high) value = replacement;
}

// The fallback applies only when nothing is left after the blanks are removed, so a folder already
// set survives repeated calls.
void DefaultFolder(std::string& folder, const char* fallback) {
    qfdRemoveBlanks(folder);
    if (folder.empty()) folder = fallback;
}

// Gives an empty string when the option is off or no name is set, so the result can go in front of
// a file name without a test. For a file path "images" becomes "images/", and a name already
// ending in a slash stays as it is.
std::string Subfolder(DWORD bit, const std::string& name, BOOL urlForm) {
    if (!(PreferFlags & bit) || name.empty()) return {};
    if (urlForm || name.back() != '/') return name + "/";
    return name;
}

// These plain functions serve as the hooks that LoadPreferSettings registers.
int LineSpeedIndex() { return PreferSettings.lineSpeedIndex; }
bool SnapPreference() { return (PreferFlags & kPreferSnapToImage) != 0; }
void SetSnapPreference(bool on) {
    PreferFlags = on ? PreferFlags | kPreferSnapToImage : PreferFlags & ~kPreferSnapToImage;
}

} // namespace

// Values for a start without stored settings. The repairs in RangeTestPreferSettings use their
// own: lineSpeedIndex is 3 here but 2 there.
void SetDefaultPreferSettings() {
    PreferSettingsData& d = PreferSettings;
    d.undoLevels = 50;
    d.sliceLineColor = 0x00FFFF00;
    d.erasingLineColor = 0x000000FF;
    d.refSliceLineColor = 0x007F7F7F;
    d.mapAreaColor = 0x00FFFF00;
    d.refMapAreaColor = 0x007F7F7F;
    d.defaultFormat = 0;
    d.defaultJpegPreset = 9471;
    d.defaultGifPreset = 9472;
    d.defaultPngPreset = 9471;
    d.lineSpeedIndex = 3;
    d.cellUrlId = d.cellTargetId = d.cellAltId = 0;
    d.areaUrlId = d.areaTargetId = d.areaAltId = 0;
    d.plainStartWorkMode = 0;
    d.hostedStartWorkMode = 3;
    d.pageBackgroundKind = 0;
    d.pageBackgroundColor = 0x0000FF00;
    d.backgroundOffsetX = d.backgroundOffsetY = 0;
    d.magicWandTolerance = 8;
    d.rolloverEvent = 0;
    d.rolloverMode = 1;
    d.browserDetection = 1;
    d.charsetIndex = 16;
    d.previewToolbarLeft = 600;
    d.previewToolbarTop = 0;
}

void SetDefaultPreferFlags() { PreferFlags = (PreferFlags & kFlagKeepMask) | kFlagDefaults; }

void SetDefaultWebFolders() {
    DefaultFolder(PreferWebImageFolder, "images");
    DefaultFolder(PreferWebAudioFolder, "audio");
    // Kept with backslashes; ResolveStoredFolder turns them round before it resolves such a path.
    DefaultFolder(PreferDefaultImageDir, ".\\samples\\images");
    DefaultFolder(PreferDefaultAudioDir, ".\\samples\\audio");
}

void LoadPreferSettings() {
    // The hooks come before the early return below, so they work even when no settings are stored.
    qlm::SetLineSpeedIndexHook(LineSpeedIndex);
    qlm::SetSnapPreferenceHooks(SnapPreference, SetSnapPreference);

    // A missing key ends the function further down, and these defaults are then the final values.
    SetDefaultPreferSettings();
    SetDefaultPreferFlags();
    SetDefaultWebFolders();

    HKEY key = OpenProductKey(kKey, TRUE);
    if (!key) return;

    std::array<BYTE, kPreferDataSize> data{};
    if (ReadBinaryValue(key, "Data", data.data(), kPreferDataSize))
        qlm::UnpackPreferSettings(data.data(), &PreferSettings);
    else
        SetDefaultPreferSettings();
    // The block is taken over as stored, so this has to run before other code uses a field as an
    // index.
    qlm::RangeTestPreferSettings(&PreferSettings);

    BYTE flag[4] = {};
    if (ReadBinaryValue(key, "Flag", flag, sizeof flag))
        PreferFlags = qlm::GetLe32(flag);
    else
        SetDefaultPreferFlags();

    ReadStringValue(key, "Back File", PreferBackFile, kStringBuffer, "");
    ReadStringValue(key, "Web Image Folder", PreferWebImageFolder, kStringBuffer, "");
    ReadStringValue(key, "Web Audio Folder", PreferWebAudioFolder, kStringBuffer, "");
    ReadStringValue(key, "Default Image Dir", PreferDefaultImageDir, kStringBuffer, "");
    ReadStringValue(key, "Default Audio Dir", PreferDefaultAudioDir, kStringBuffer, "");
    RegCloseKey(key);

    // Needed a second time: the reads above pass an empty fallback, so a missing folder would
    // otherwise stay empty. The back file has no default and may be empty.
    SetDefaultWebFolders();
    // Comes after the flag word is read, so the display code gets the stored choice and not the
    // default.
    disp32BeHiColorDither((PreferFlags & kPreferHiColorDither) ? TRUE : FALSE);
}

void SavePreferSettings() {
    // One transaction: another process never reads half of the set.
    qlm::RegTransaction transaction(HKEY_CURRENT_USER);
    HKEY key = CreateProductKey(kKey, TRUE);
    if (!key) return;
    const auto data = qlm::PackPreferSettings(PreferSettings);
    BYTE flag[4];
    qlm::PutLe32(flag, PreferFlags);
    WriteBinaryValue(key, "Data", data.data(), kPreferDataSize);
    WriteBinaryValue(key, "Flag", flag, sizeof flag);
    WriteStringValue(key, "Back File", PreferBackFile);
    WriteStringValue(key, "Web Image Folder", PreferWebImageFolder);
    WriteStringValue(key, "Web Audio Folder", PreferWebAudioFolder);
    WriteStringValue(key, "Default Image Dir", PreferDefaultImageDir);
    WriteStringValue(key, "Default Audio Dir", PreferDefaultAudioDir);
    RegCloseKey(key);
    // The writes take effect together here, so a new value has to be written above this line.
    transaction.Commit();
}

// An index of -1 asks for the user's preference, which then passes the same range check. With the
// default preference of 3 it gives 57344; an index of 9 falls back to 2 and gives 34406.
unsigned GetLineSpeed(int index) {
    if (index == -1) index = PreferSettings.lineSpeedIndex;
    if (index < 0 || index > 5) index = 2;
    return kLineSpeeds[index];
}

std::string GetImageSubfolder(BOOL urlForm) {
    return Subfolder(kPreferImageSubfolder, PreferWebImageFolder, urlForm);
}

std::string GetAudioSubfolder(BOOL urlForm) {
    return Subfolder(kPreferAudioSubfolder, PreferWebAudioFolder, urlForm);
}

// Returns the pointer it was given, so null comes back as null and nothing is written.
int* GetRolloverEvent(int* out) {
    if (out) *out = PreferSettings.rolloverEvent;
    return out;
}

namespace qlm {

std::string ResolveStoredFolder(const std::string& stored) {
    std::string path = stored;
    // Backslashes must go first, as paths here are split at slashes: ".\samples\images" becomes
    // "./samples/images".
    std::replace(path.begin(), path.end(), '\\', '/');
    return ResolveRelativePath(path, std::string());
}

std::array<BYTE, kPreferDataSize> PackPreferSettings(const PreferSettingsData& data) {
    // Zeroed first, so bytes that no field covers would be stored as 0.
    std::array<BYTE, kPreferDataSize> bytes{};
    BYTE* p = bytes.data();
    ForEachField(data, [&p](LONG value) {
        PutLe32(p, std::uint32_t(value));
        p += 4;
    });
    return bytes;
}

// Reads four bytes per visited field without knowing the buffer's length, so the caller must
// supply a whole block.
void UnpackPreferSettings(const BYTE* bytes, PreferSettingsData* data) {
    ForEachField(*data, [&bytes](LONG& value) {
        value = GetLe32s(bytes);
        bytes += 4;
    });
}

// Checks only the fields listed; colours, presets and toolbar position, among others, pass as
// stored.
void RangeTestPreferSettings(PreferSettingsData* data) {
    PreferSettingsData& d = *data;
    Limit(d.undoLevels, 1, 50, 20);
    Limit(d.lineSpeedIndex, 0, 5, 2);
    Limit(d.plainStartWorkMode, 0, 3, 0);
    Limit(d.hostedStartWorkMode, 0, 3, 0);
    Limit(d.pageBackgroundKind, 0, 2, 0);
    Limit(d.backgroundOffsetX, -1023, 1023, 0);
    Limit(d.backgroundOffsetY, -1023, 1023, 0);
    Limit(d.magicWandTolerance, 0, 255, 8);
    Limit(d.rolloverEvent, 0, 3, 0);
    Limit(d.charsetIndex, 0, 17, 16);
}

} // namespace qlm
