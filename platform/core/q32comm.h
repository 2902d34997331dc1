// The outside common library: message texts, message boxes, the recorded
// error information (kept per thread), window placement and path helpers.
// Helpers that wrote into a caller's buffer of unknown size take or return
// strings here. Paths use the platform separator "/".
#pragma once

#include "wintypes.h"

#include <string>

struct HWND__;

// The request record of c32ShowMb. It carries pointers and lives inside one
// process only, so its size follows the build; its fields keep their order.
struct MessageBoxRequest {
    HWND owner = nullptr;          // 0
    const char* caption = nullptr; // 4
    UINT type = 0;                 // 8: MB_ flags; callers of the main program add bit 31
    const char* text = nullptr;    // 12
    UINT word = 0;                 // 16: 0 main program, 1 visual open library
    UINT textId = 0;               // 20
    int module = 0;                // 24
    int sub = 0;                   // 28
    int step = 0;                  // 32
    UINT errorInfo = 0;            // 36: nonzero shows the recorded error information
    const char* detail = nullptr;  // 40: or null
};

// The error information recorded last on this thread.
struct DllErrInfo {
    bool set = false;
    std::string text;
    UINT id = 0;
    int flag = 0;
    int module = 0;
    int sub = 0;
    int step = 0;
    std::string cause; // the system's reason for the failure, or ""
};

// Copies the common text of the id (below 20000) into buffer, cut on a
// character boundary to size - 1 bytes and terminated; returns the bytes
// copied, 0 for an unknown id (buffer then holds an empty string).
int c32GetString(UINT id, char* buffer, int size);
// The same as a string; "" for an unknown id.
std::string c32GetString(UINT id);

// Shows the box the request describes; the button in the low 16 bits, or 0
// when no box could be shown (no owner window, no prompt service).
int c32ShowMb(const MessageBoxRequest* request);

// Records error information. Both call forms are accepted: with a null text
// the text of the id is taken (the common table first, then the caller's).
void c32SetDLLErrInfo(const char* text, UINT id, int flag, int module, int sub, int step);
void c32ResetDLLErrInfo();
DllErrInfo c32GetDLLErrInfo();
// Records the system's reason for a failure (an errno value, kept as its
// text) with the error information: it stays when information is recorded
// over it, so the message of the operation that failed shows it, until the
// next reset. 0 clears it.
void c32SetDLLErrCause(int systemError);
// What a box of that text and detail shows as the recorded error
// information: the recorded text unless the box says it already, then the
// cause; "" when nothing is recorded.
std::string c32ErrorInfoText(const std::string& text, const std::string& detail);

// Places a dialog being shown relative to its owner.
void q32MoveWindow(HWND window, HWND owner, int mode);

// Splits a path into its file name (with extension) and folder (with its
// trailing separator); either output may be null.
void qfdSplitPathname(const std::string& path, std::string* name, std::string* folder);
void qfdAddSlash(std::string& path);
void qfdDelSlash(std::string& path);
BOOL qfdIsDir(const std::string& path);
// Nonzero when the folder exists afterwards (parents are created too).
BOOL qfdCreateDir(const std::string& path);
// Removes leading and trailing blanks in place.
void qfdRemoveBlanks(std::string& text);
