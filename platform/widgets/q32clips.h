// The outside thumbnail grid library: grid objects driven by numbered
// operations, shown in a grid window, answering through an event callback.
// Items carry a label, a picture (or frames) and the caller's data. Every
// operation locks the object, so the picture operations (3, 22) may come
// from a worker thread; all others belong to the UI thread.
#pragma once

#include "q32base.h"
#include "wintypes.h"

#include <cstddef>
#include <cstdint>

class QWidget;

using HIIO = std::intptr_t;

// The event callback: (object, event, parameter, pointer) -> answer.
using Q32IIOCallback = LONG (*)(HIIO object, int event, std::intptr_t parameter, void* pointer);

// Object operations of q32IIOAction.
constexpr int kIioSetSettings = 1;   // pointer: Q32IIOSettings
constexpr int kIioGetSettings = 2;   // pointer: Q32IIOSettings
constexpr int kIioHide = 6;          // pointer: Q32IdList
constexpr int kIioSetOrder = 7;      // argument view, pointer: Q32IdList
constexpr int kIioGetOrder = 8;      // argument view, pointer null (count) or Q32IdList
constexpr int kIioSelect = 9;        // pointer null (clear) or Q32IdList
constexpr int kIioGetSelection = 10; // pointer null (count) or Q32IdList
constexpr int kIioAttach = 12;       // argument 1 attach, 0 detach; pointer: the grid window
constexpr int kIioWindow = 16;       // the attached window (QWidget*), as the answer's pointer
constexpr int kIioView = 17;         // the current view
constexpr int kIioShow = 18;         // pointer: the item id (as intptr)
constexpr int kIioCount = 24;        // number of items
constexpr int kIioBackground = 27;   // argument: COLORREF
constexpr int kIioThumbnailSize = 29; // argument: pixels
constexpr int kIioCreated = 32;
constexpr int kIioSettingsDone = 73;

// Item operations of q32IIAction.
constexpr int kIiAdd = 1;        // pointer: Q32IIItem; answers the new id (negative on failure)
constexpr int kIiSetImage = 3;   // pointer: Q32IIItem with buffer and palette (0: placeholder)
constexpr int kIiGet = 4;        // pointer: Q32IIItem (label and data)
constexpr int kIiNew = 7;
constexpr int kIiSetData = 14;   // pointer: the caller's data
constexpr int kIiSetFrames = 22; // pointer: Q32IIFrames
constexpr int kIiGetFrames = 23; // pointer: Q32IIFrames (count in, buffers out: new copies)
constexpr int kIiFrameCount = 24;

// Events.
constexpr int kIioEventBeginDrag = 7;
constexpr int kIioEventRestoreSelection = 11;
constexpr int kIioEventDoubleClick = 13;
constexpr int kIioEventSelectionChanged = 17;
constexpr int kIioEventWantItem = 19;  // parameter: the item id to make first
constexpr int kIioEventKeyDown = 24;   // parameter: key code (65 for A with Ctrl held)
constexpr int kIioEventDataSize = 26;
constexpr int kIioEventTipLength = 34; // parameter: item id
constexpr int kIioEventTipText = 35;   // parameter: item id, pointer: buffer of length + 1

// A list of item ids.
struct Q32IdList {
    DWORD count = 0;
    LONG* ids = nullptr;
};

// The settings record; the fields the callers set keep their byte offsets.
struct Q32IIOSettings {
    LONG style = 0;            // 0
    LONG reserved4[2] = {};
    LONG labels = 0;           // 12
    LONG tips = 0;             // 16
    LONG frames = 0;           // 20
    LONG reserved24[2] = {};
    LONG refresh = 0;          // 32
    LONG reserved36 = 0;       // 36
    LONG reserved40 = 0;
    LONG dragMode = 0;         // 44: 0 no dragging out
    LONG selection = -2;       // 48: -1 multiple, -2 single
    LONG spacing = 0;          // 52
    LONG reserved56 = 0;
    LONG maxWidth = 128;       // 60
    LONG maxHeight = 128;      // 64
    LONG reserved68 = 0;
    Q32IIOCallback callback = nullptr; // 72
};
static_assert(offsetof(Q32IIOSettings, dragMode) == 44 && offsetof(Q32IIOSettings, maxHeight) == 64 &&
              offsetof(Q32IIOSettings, callback) == 72);

// An item record: the label at its start, 1 at byte 264, then the picture
// of operation 3 and the data of operation 4.
struct Q32IIItem {
    char label[260] = {};
    LONG reserved260 = 0;
    LONG one = 1;            // 264
    HBUF buffer = 0;         // 268: operation 3 (copied; the caller keeps it)
    HPALETTE palette = 0;    // 272: of an 8-bit buffer (0: grey levels)
    void* data = nullptr;    // operation 4: the item's data
};

// The frames of an item: 24-bit buffers (copied; the caller keeps them),
// shown in turn, each for its display time in milliseconds (none, or one of
// 10 ms or less: 100 ms).
struct Q32IIFrames {
    LONG count = 0;
    HBUF* buffers = nullptr;
    const LONG* delays = nullptr;
};

HIIO q32CreateIIO(int reserved);
BOOL q32DestroyIIO(HIIO object);
std::intptr_t q32IIOAction(HIIO object, int operation, std::intptr_t argument, void* pointer);
LONG q32IIAction(HIIO object, int operation, LONG id, void* pointer);

// A grid window (class "Q32IIO_CLASS") in the parent; an object attached to
// it with operation 12 is drawn there. Destroyed with its parent.
QWidget* q32CreateIIOWindow(QWidget* parent);
