// The filter plug-in's state: the record the host keeps between calls and
// the one static context of the module (bound buffer calls, the image and
// masks being collected, the host window).
#pragma once

#include "filter_interface.h"
#include "handover_launch.h"
#include "q32base.h"

#include <cstdint>
#include <string>

namespace psplugin {

// The state record the host stores in its data field between calls (a
// movable memory block). Native layout: it holds a pointer.
struct StateRecord {
    std::int16_t result;
    FilterRecord* parameters;
    std::uint8_t parametersDone;
    std::uint8_t wholeImage;
    std::uint8_t videoHost;
};

// The twelve calls bound from q32base.so.
struct BufferCalls {
    BOOL (*alloc)(HBUF*, int, int, int, int, const void*) = nullptr;
    BOOL (*free)(HBUF) = nullptr;
    BOOL (*mergeMem)(HBUF, int, int, const void*, int, int) = nullptr;
    BOOL (*lock)(HBUF, int, void**) = nullptr;
    BOOL (*getMem)(HBUF, int, int, int, int, void*) = nullptr;
    BOOL (*unlock)(HBUF) = nullptr;
    BYTE* (*pointAddr)(HBUF, int, int) = nullptr;
    BOOL (*dupBuf)(HBUF, HBUF*) = nullptr;
    BOOL (*getInfo)(HBUF, BUF32INFO*) = nullptr;
    BOOL (*mergeBuf)(HBUF, int, int, int, int, HBUF, int, int) = nullptr;
    BOOL (*line)(HBUF, int, int, void*) = nullptr;
    BOOL (*vmData)(int, LONG*, LONG*, char*, LONG*, LONG*) = nullptr;
};

inline constexpr std::size_t kMaskNameLimit = 1000;

struct FilterContext {
    bool attached = false;
    bool versionRead = false;
    qlm::HandoverMessages messages;
    void* q32base = nullptr;
    BufferCalls calls;
    // The work state of one run.
    HBUF image = 0;
    int bytesPerPixel = 0;
    HWND host = nullptr;
    int maskCount = 0;
    HGLOBAL masks = 0;
    qlm::MaskNameList names{kMaskNameLimit};
    LONG vm[4] = {};
    char vmFolder[260] = {};
    bool vmSaved = false;
};

FilterContext& Context();
const qlm::StringTable& Strings();

// Binding q32base.so from the program's folder (20200, 20203 on failure).
bool BindBufferLibrary();
void UnbindBufferLibrary();

// Start: reads the whole image (with advance-state) or asks for the first band.
void ReadWholeImage(StateRecord& state);
void RequestFirstBand(StateRecord& state);
// Continue in band mode: takes the band; true once the image is complete.
bool TakeBand(StateRecord& state);
// Frees the image, the masks and the names.
void ClearWorkState();
// Hands the image to the program ("aps"): 1 handed over or refused, 0 failed.
BOOL ExportToMainProgram();

} // namespace psplugin
