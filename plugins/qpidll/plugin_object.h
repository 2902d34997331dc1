// The editor plug-in's one static object: the host version, the copies of
// the editor's blocks for the current action, and the image source that the
// exchange-file writer reads.
#pragma once

#include "handover_launch.h"
#include "qpidll.h"

#include <cstdint>
#include <vector>

namespace qpidll {

inline constexpr std::size_t kMaskNameLimit = 2048;
inline constexpr int kMaxObjectMasks = 256;

struct PluginObject {
    bool versionRead = false;
    qlm::HandoverMessages messages;
    std::uint32_t hostVersion = 0;
    // The current action.
    PiHostCallback request = nullptr;
    HBUF image = 0;
    HBUF mask = 0;
    BYTE info[kPiImageInfoSize] = {};
    int objectCount = 0;
    std::vector<BYTE> objects;    // 16 bytes an object
    std::vector<BYTE> objectInfo; // 192 bytes an object
    HBUF merged = 0;
    bool freeMerged = false;
    int maskX = 0;
    int maskY = 0;
    // The image source of the writer.
    HPALETTE palette = 0;
    int maskCount = 0;
    HGLOBAL masks = 0;
    qlm::MaskNameList names{kMaskNameLimit};
    int waitCursor = 0;
};

PluginObject& Plugin();
const qlm::StringTable& Strings();
void Attach();

// Asks the editor; true when it answered.
bool Ask(std::int32_t code, void* answer);
// Builds the masks of an image of the action (see the Action steps); 1 or 0.
int ComposeMasks(HBUF image, HBUF mask, bool objectFlag);
void FreeMasks();
// One image in the "qpi" mode: 1 handed over or refused, 0 failed.
BOOL LaunchImageHandover(HWND host, HBUF image);
// The objects in the "qpib" mode through a list file.
BOOL LaunchBatchHandover(HWND host, int count, const std::vector<int>& indexes);

inline std::int32_t Le32(const BYTE* p) { return qlm::ReadLe32(p); }
inline void PutLe32(BYTE* p, std::int32_t value) { qlm::WriteLe32(p, value); }

} // namespace qpidll
