// The editor plug-in's exports and the blocks it exchanges with the maker's
// image editor. The blocks are byte-exact (little-endian 32-bit fields at the
// offsets given); handles in them are 32-bit ids of the buffer library and
// the palette table.
#pragma once

#include "version_info.h"
#include "wintypes.h"

#include <cstdint>

#define QPIDLL_EXPORT __attribute__((visibility("default")))

// The item block the plug-in fills for the editor's menu.
inline constexpr int kPiItemBlockSize = 180;
inline constexpr int kPiItemName = 0;        // 16 bytes: "VoVozi Img"
inline constexpr int kPiItemMenuText = 16;   // 64 bytes
inline constexpr int kPiItemSecondText = 80; // 64 bytes
inline constexpr int kPiItemNumbers = 144;   // eight 32-bit numbers
inline constexpr int kPiItemCapability = 172;
inline constexpr int kPiItemLast = 176;

// The editor's answers to the plug-in's requests.
inline constexpr int kPiRequestImageInfo = 1008;   // 368-byte information block
inline constexpr int kPiRequestObjectCount = 1005; // 32-bit count
inline constexpr int kPiRequestObjects = 1009;     // 16 bytes an object
inline constexpr int kPiRequestObjectInfo = 1011;  // 192 bytes an object
inline constexpr int kPiRequestMergedImage = 1024; // 8 bytes

inline constexpr int kPiImageInfoSize = 368;
inline constexpr int kPiInfoPalette = 0;      // palette handle, 0 for true colour
inline constexpr int kPiInfoObjectsUsable = 272; // 1: objects may serve as masks
inline constexpr int kPiInfoKind = 276;
inline constexpr int kPiInfoBaseImage = 280;
inline constexpr int kPiInfoMaskX = 292;      // where the host's mask lies on the image
inline constexpr int kPiInfoMaskY = 296;

inline constexpr int kPiObjectSize = 16;
inline constexpr int kPiObjectImage = 0;
inline constexpr int kPiObjectMask = 4;

inline constexpr int kPiObjectInfoSize = 192;
inline constexpr int kPiObjectInfoX = 0;
inline constexpr int kPiObjectInfoY = 4;
inline constexpr int kPiObjectInfoMask = 16;
inline constexpr int kPiObjectInfoName = 168; // NUL-terminated, to the end of the record

inline constexpr int kPiMergedSize = 8;       // image handle, then a must-free flag

// The help path block of q32qPiGetInfo type 4.
inline constexpr int kPiHelpPathSize = 260;
inline constexpr int kPiHelpFlag = 260;
inline constexpr int kPiHelpBlockSize = 264;

// The editor's function table: the second entry answers requests; it
// returns non-zero when it answered.
using PiHostCallback = int (*)(std::int32_t code, std::int32_t reserved1, std::int32_t reserved2,
                               void* answer);
struct PiHostTable {
    void* first;
    PiHostCallback request;
};

extern "C" {
// Type 2: the value argument is the host version. Type 4: fills a 264-byte
// help block. Other odd types 1, even types 0 (with error information).
QPIDLL_EXPORT int q32qPiGetInfo(std::int32_t reserved1, std::int32_t reserved2,
                                std::int32_t type, void* value);
// Fills the 180-byte item block, allocating it (malloc, zero-filled) when
// *block is null.
QPIDLL_EXPORT int q32qPiQueryItems(void** block);
// Hands the editor's image (and, with newer editors, its objects) to the program.
QPIDLL_EXPORT int q32qPiAction(const char* itemName, HWND window, std::uint32_t flags,
                               std::int32_t reserved1, std::int32_t reserved2, std::int32_t kept,
                               HANDLE32 image, HANDLE32 mask, std::int32_t reserved3,
                               const PiHostTable* host);
QPIDLL_EXPORT int q32qPiAskStyler(std::int32_t a, std::int32_t b, std::int32_t c);
QPIDLL_EXPORT extern const QlmVersionInfo qlm_version_info;
}
