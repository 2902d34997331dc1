// The interface settings: window placements, last values of dialogs, bar and
// view switches, the remembered folders of the file dialogs and the browser
// list, kept in the key "UI Settings" of the current user's product key
// together with the batch blocks.
#pragma once

#include "geometry.h"
#include "wintypes.h"

#include <array>
#include <string>
#include <vector>

// The "Data" block: thirty-four signed 32-bit fields, little-endian in the
// store at the byte offsets given.
struct UiSettingsData {
    RECT plainPlacement;      //   0  main window, launch mode 0
    LONG plainShowCommand;    //  16
    RECT hostedPlacement;     //  20  main window, other launch modes
    LONG hostedShowCommand;   //  36
    LONG evenSliceRows;       //  40  0..1000
    LONG evenSliceColumns;    //  44  0..1000
    LONG emphasisLevel1;      //  48  10..80
    LONG emphasisLevel2;      //  52  60..100
    LONG browserCount;        //  56  0..100
    LONG maskAdjustment;      //  60  0..254
    LONG maskNearTolerance;   //  64  0..255
    LONG maskFade;            //  68  10..100 percent
    LONG cropDialogWidth;     //  72  0: the dialog's own size
    LONG cropDialogHeight;    //  76
    LONG historyDialogWidth;  //  80
    LONG historyDialogHeight; //  84
    LONG emphasisTolerance;   //  88  0..255
    LONG qualityTestMin;      //  92
    LONG qualityTestMax;      //  96
    LONG qualityTestCount;    // 100
    LONG qualityTestStep;     // 104
    LONG resampleQuality;     // 108  ResampleQuality: 0 normal, 1 better, 2 best
    LONG colorTestMin;        // 112
    LONG colorTestMax;        // 116
    LONG colorTestCount;      // 120
    LONG colorTestStep;       // 124
    LONG paletteSortMode;     // 128  0 none .. 6 brightness
    LONG paletteWorkColor;    // 132  0x00BBGGRR
};
static_assert(sizeof(UiSettingsData) == 136, "the Data block has thirty-four 32-bit fields");

inline constexpr DWORD kUiDataSize = 136;

// Bits of UiFlags.
inline constexpr DWORD kUiNavigatorBar = 0x1;        // Slicer, Image Map, Optimizer
inline constexpr DWORD kUiNavigatorBarScript = 0x2;  // JavaScript mode
inline constexpr DWORD kUiRolloverBar = 0x4;
inline constexpr DWORD kUiPropertyBar = 0x8;
inline constexpr DWORD kUiOptimizedOnly = 0x10;
inline constexpr DWORD kUiCellMode = 0x20;
inline constexpr DWORD kUiCheckerboard = 0x40;
inline constexpr DWORD kUiGifAdvanced = 0x80;
inline constexpr DWORD kUiJpegAdvanced = 0x100;
inline constexpr DWORD kUiPngAdvanced = 0x200;
inline constexpr DWORD kUiSliceLineReference = 0x400;
inline constexpr DWORD kUiMapAreaReference = 0x800;
inline constexpr DWORD kUiPaletteBar = 0x2000;
inline constexpr DWORD kUiRepeatUrl = 0x4000;
inline constexpr DWORD kUiRepeatTarget = 0x8000;
inline constexpr DWORD kUiRepeatAlt = 0x10000;
inline constexpr DWORD kUiRepeatOptions = 0x20000;
inline constexpr DWORD kUiRepeatSelected = 0x40000;
inline constexpr DWORD kUiMaskNearColours = 0x80000;

inline constexpr int kFolderKindCount = 19;

// The process-wide values (UI thread). Zero and empty until loaded.
extern UiSettingsData UiSettings;
extern DWORD UiFlags;
extern std::string MaskFilePath;              // "mask file"
extern std::vector<std::string> BrowserPaths; // browser i + 1 at index i
extern std::vector<std::string> BrowserTitles;
// Derived at every load, never stored.
extern std::string HelpFilePath;        // "lmp.qhc" (the book) in the program's folder
extern std::string ContextHelpFilePath; // "lmpwt.txt" (the pop-up texts)
extern std::string BlankPagePath;       // "null.htm", empty when it cannot be made

// Loads the whole set (with the batch blocks), keeping defaults for whatever
// is missing or malformed.
void LoadUiSettings();
// Writes the whole set and the batch blocks back; failures are ignored.
void SaveUiSettings();

void SetDefaultUiSettings();
void SetDefaultUiFlags();
DWORD* GetUiSettingsFlags();

// The method code of the resampler for the stored quality: 0 gives 1,
// 1 gives 2, anything else 4.
int GetResampleMethod();

// Makes the folder remembered for a kind of file dialog (1..19) the current
// folder, remembering the current folder first when none is; the result of
// the change of folder. Another kind changes to the current folder.
BOOL ChangeToLastFolder(int kind);
// Remembers the current folder for the kind; another kind has no effect.
void RememberLastFolder(int kind);
// The remembered folder of a kind 1..19, or null.
std::string* LastFolder(int kind);
// The value name of a folder kind 1..19, or null.
const char* LastFolderValueName(int kind);

// Makes sure the blank preview page exists and is at most 1 byte long;
// FALSE (and the path emptied) when it cannot be made.
BOOL EnsureBlankPageFile();

namespace qlm {

// The size of the primary screen as the placement check sees it: by default
// the display library's, or 1024 x 768 while it knows no screen. Tests set
// their own; null restores the default.
using ScreenSizeFunction = SIZE (*)();
void SetScreenSizeFunction(ScreenSizeFunction function);
SIZE ScreenSize();

std::array<BYTE, kUiDataSize> PackUiSettings(const UiSettingsData& data);
void UnpackUiSettings(const BYTE* bytes, UiSettingsData* data);
// The placement checks and range tests applied after loading.
void CheckUiSettings(UiSettingsData* data);

} // namespace qlm
