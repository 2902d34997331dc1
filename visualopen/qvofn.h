// The visual open library's exports: a thumbnail open-file dialog, modal
// (qGetVisaulOpenFileName) or modeless with a per-file callback. Called on
// the GUI thread of a program that runs a QApplication.
#pragma once

#include "wintypes.h"

#if defined(QVOFN_BUILD)
#define QVOFN_API __attribute__((visibility("default")))
#else
#define QVOFN_API
#endif

// Request flags the dialog reads; other bits are ignored.
constexpr DWORD kVoReadOnly = 0x1;       // show "Open as read-only"
constexpr DWORD kVoShowHelp = 0x10;      // show the Help button
constexpr DWORD kVoMultiSelect = 0x200;  // several files may be chosen

// The request of qGetVisaulOpenFileName: thirteen fields in this order.
struct VISUALOPENFILENAME {
    DWORD lStructSize;        // 52; not checked
    HWND hwndOwner;
    void* hInstance;          // not used
    char* lpstrFile;          // result: full paths, each NUL-ended, then one more NUL
    int nMaxFile;             // bytes of lpstrFile
    const char* lpstrInitialDir;
    const char* lpstrTitle;   // caption; empty: "Visual Insert"
    DWORD Flags;
    const char* lpstrHelpFile; // null: no help file
    DWORD dwHelpContext;
    int bReadOnly;            // out: the read-only box on acceptance
    const char* lpstrRegKey;  // settings key under the user hive; empty: none
    int nCacheSize;
};

// The modeless dialog's delivery of one chosen file.
using VisualOpenCallback = void (*)(const char* path, int readOnly, int value);

extern "C" {

// Runs the modal dialog. 1 with the chosen paths in lpstrFile; 0 on cancel,
// when nothing fits the buffer, or when the dialog cannot be set up.
QVOFN_API int qGetVisaulOpenFileName(VISUALOPENFILENAME* request);
// Creates and shows the modeless dialog; its window, or 0.
QVOFN_API HWND qCreateVisaulOpen(HWND owner, VisualOpenCallback callback, int value,
                                 const char* title, const char* initialDir, DWORD flags,
                                 const char* helpFile, DWORD helpContext, int ignored,
                                 const char* regKey, int cacheSize);
// Shows (nonzero) or hides the modeless dialog; 1.
QVOFN_API int qShowVisaulOpen(HWND window, int show);
// Destroys the modeless dialog, which saves its settings; 1.
QVOFN_API int qDestryVisaulOpen(HWND window);
// Hands the dialog a new thumbnail-cache size; 1.
QVOFN_API int qSetCacheSize(HWND window, int size);
// Rewrites a text of blank-separated, optionally quoted names in place as a
// NUL-separated list ended by one more NUL: blanks around names removed,
// names over 259 bytes dropped, exact duplicates kept once. 1, or 0 without
// memory (the text is then unchanged). The text's block holds at least its
// length plus two bytes.
QVOFN_API int SplitQuotedNames(char* text);
}
