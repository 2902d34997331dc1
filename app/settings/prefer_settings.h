// The preference settings: one process-wide record, one flag word and five
// strings, read and written directly by the whole main program and kept in
// the key "Prefer Settings" of the current user's product key.
#pragma once

#include "wintypes.h"

#include <array>
#include <string>

// The "Data" block: thirty signed 32-bit fields, little-endian in the store
// at the byte offsets given. Colours are 0x00BBGGRR.
struct PreferSettingsData {
    LONG undoLevels;          //   0  1..50
    LONG sliceLineColor;      //   4
    LONG erasingLineColor;    //   8  a slice line being erased
    LONG refSliceLineColor;   //  12  slice lines shown for reference
    LONG mapAreaColor;        //  16
    LONG refMapAreaColor;     //  20
    LONG defaultFormat;       //  24  0 JPEG, 1 GIF, 2 PNG
    LONG defaultJpegPreset;   //  28
    LONG defaultGifPreset;    //  32
    LONG defaultPngPreset;    //  36
    LONG lineSpeedIndex;      //  40  0..5
    LONG cellUrlId;           //  44  default link texts of new cells (0 none)
    LONG cellTargetId;        //  48
    LONG cellAltId;           //  52
    LONG areaUrlId;           //  56  ... and of new image-map areas
    LONG areaTargetId;        //  60
    LONG areaAltId;           //  64
    LONG plainStartWorkMode;  //  68  0..3, launch mode 0
    LONG hostedStartWorkMode; //  72  0..3, other launch modes
    LONG pageBackgroundKind;  //  76  0 white, 1 black, 2 the colour below
    LONG pageBackgroundColor; //  80
    LONG backgroundOffsetX;   //  84  -1023..1023
    LONG backgroundOffsetY;   //  88  -1023..1023
    LONG magicWandTolerance;  //  92  0..255
    LONG rolloverEvent;       //  96  0..3
    LONG rolloverMode;        // 100  lowest byte: 1 single cell, 0 multiple cells
    LONG browserDetection;    // 104  1 find the browsers, 0 the stored paths
    LONG charsetIndex;        // 108  0..17, the list of string 61307
    LONG previewToolbarLeft;  // 112  full-screen preview's tool bar
    LONG previewToolbarTop;   // 116
};
static_assert(sizeof(PreferSettingsData) == 120, "the Data block has thirty 32-bit fields");

inline constexpr DWORD kPreferDataSize = 120;

// Bits of PreferFlags.
inline constexpr DWORD kPreferShellMenu = 0x1;
inline constexpr DWORD kPreferBeepWhenDone = 0x2;
inline constexpr DWORD kPreferDetectSettings = 0x4;
inline constexpr DWORD kPreferLayers = 0x8;
inline constexpr DWORD kPreferImageSubfolder = 0x10;
inline constexpr DWORD kPreferAudioSubfolder = 0x20;
inline constexpr DWORD kPreferBackgroundImage = 0x40;
inline constexpr DWORD kPreferHiColorDither = 0x100;
inline constexpr DWORD kPreferAskReplaceFavourite = 0x200;
inline constexpr DWORD kPreferVisualOpenButton = 0x400;
inline constexpr DWORD kPreferPreviewFrameBox = 0x800;
inline constexpr DWORD kPreferSnapToImage = 0x1000;
inline constexpr DWORD kPreferSaveComments = 0x2000;
inline constexpr DWORD kPreferSliceLinesOnly = 0x4000;

// The process-wide values (UI thread). Zero and empty until loaded.
extern PreferSettingsData PreferSettings;
extern DWORD PreferFlags;
extern std::string PreferBackFile;       // "Back File"
extern std::string PreferWebImageFolder; // "Web Image Folder"
extern std::string PreferWebAudioFolder; // "Web Audio Folder"
extern std::string PreferDefaultImageDir; // "Default Image Dir", stored form
extern std::string PreferDefaultAudioDir; // "Default Audio Dir", stored form

// Loads the whole set, keeping defaults for whatever is missing or malformed,
// and, when the key exists, tells the display whether to dither. Connects the line-speed and
// snap-to-image hooks of the common services to these values.
void LoadPreferSettings();
// Writes the whole set back; failures are ignored.
void SavePreferSettings();

void SetDefaultPreferSettings();
void SetDefaultPreferFlags();
// Trims the four folder strings and gives an empty one its default.
void SetDefaultWebFolders();

// Line rate in bits per second for index 0..5; -1 takes the stored index;
// any other index gives the rate of index 2.
unsigned GetLineSpeed(int index);

// The image sub-folder's name followed by "/" when bit 0x10 is set and the
// name is not empty; else "". The file form adds the "/" only when missing.
std::string GetImageSubfolder(BOOL urlForm);
std::string GetAudioSubfolder(BOOL urlForm);

int* GetRolloverEvent(int* out);

namespace qlm {

// A stored folder such as ".\samples\images" as a path of this platform:
// backslashes become "/" and a relative path is resolved against the
// program's folder.
std::string ResolveStoredFolder(const std::string& stored);

// The Data block's stored form: each field little-endian at its offset.
std::array<BYTE, kPreferDataSize> PackPreferSettings(const PreferSettingsData& data);
void UnpackPreferSettings(const BYTE* bytes, PreferSettingsData* data);
// The range test applied after loading, in the order of the load.
void RangeTestPreferSettings(PreferSettingsData* data);

} // namespace qlm
