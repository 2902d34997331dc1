// What the image plug-ins share to hand an image to the program: the mask
// name list, the exchange-file writer over image buffers, finding the
// program's folder, starting it in a plug-in mode and waiting while it holds
// "qlmplugin_mutext". Messages are the calling module's own texts.
#pragma once

#include "handover_file.h"
#include "q32base.h"
#include "string_table.h"
#include "wintypes.h"

#include <string>
#include <vector>

namespace qlm {

// The calling module's message texts and caption; nothing is shown while
// disabled. Boxes are owned by the active window, with the error icon; only
// ids 20000 to 50000 are shown, and "%s" in a text takes the argument.
struct HandoverMessages {
    const StringTable* table = nullptr;
    std::string caption;
    bool enabled = true;
};
void ShowHandoverMessage(const HandoverMessages& messages, UINT id, const std::string& arg = {});
// The text of the id in the table, or "".
std::string HandoverText(const HandoverMessages& messages, UINT id);

// The names of the masks in mask order: each entry a length byte, the name's
// bytes and a NUL; a zero byte ends the list, which with it stays within the
// limit given.
class MaskNameList {
public:
    explicit MaskNameList(std::size_t limit) : m_limit(limit) { m_bytes.push_back(0); }
    // Adds the next name (bytes as the host gave them); false when the entry
    // would take the list past its limit (nothing is added).
    bool Add(const std::string& name);
    std::size_t Count() const { return m_count; }
    std::size_t Size() const { return m_bytes.size(); } // with the closing zero
    const BYTE* Data() const { return m_bytes.data(); }
    void Clear();

private:
    std::size_t m_limit;
    std::vector<BYTE> m_bytes;
    std::size_t m_count = 0;
};

// The mask names a list gives for count masks, as the file stores them: the
// list's names in order cut to 127 bytes (never inside a GB18030 character),
// "Mask %d" (counted from 1) for an empty name or one the list lacks.
std::vector<std::string> MaskFieldNames(const BYTE* list, int count);

// The buffer calls the writer makes: the core's own, or those a module bound
// at run time.
struct HandoverBufferCalls {
    BOOL (*getInfo)(HBUF, BUF32INFO*) = &buf32GetInfo;
    BOOL (*lock)(HBUF, int, void**) = &buf32Lock;
    BOOL (*unlock)(HBUF) = &buf32Unlock;
    BOOL (*line)(HBUF, int, int, void*) = &buf32Line;
};

struct HandoverImageSource {
    HBUF image = 0;          // 8 or 24 bits a pixel
    HPALETTE palette = 0;    // optional
    int maskCount = 0;
    HGLOBAL masks = 0;       // maskCount masks of width x height bytes
    const BYTE* maskNames = nullptr; // a MaskNameList's bytes, optional
    bool rowByRow = true;    // fetch rows one by one; false: lock the buffer once
    HandoverBufferCalls calls;
};

// Writes one exchange file into the hand-over place, block by block: 1 and its
// path, or 0 after showing 40006 to 40010 (nothing is left then). A file that
// would pass the header's 32-bit size is refused with 40009 before anything
// is written.
BOOL WriteHandoverImage(const HandoverImageSource& source, const HandoverMessages& messages,
                        std::string* path);

// The program's folder from the machine hive ("Installer", else App Paths'
// "qlmpro.exe"), without a trailing "/", made the current folder: 1, or 0
// with *folder empty after message 20200.
BOOL GetInstallFolder(const HandoverMessages& messages, std::string* folder);

inline constexpr const char* kPluginMutexName = "qlmplugin_mutext";
inline constexpr const char* kModeFilter = "aps";
inline constexpr const char* kModeEditor = "qpi";
inline constexpr const char* kModeEditorBatch = "qpib";

// True while a hand-over is going on ("qlmplugin_mutext" exists).
bool HandoverRunning();
// Starts the folder's qlmpro with "/mode" and the file; false when it cannot start.
bool StartMainProgram(const std::string& folder, const char* mode, const std::string& file,
                      int* pid);
// Waits for the started program: once it holds "qlmplugin_mutext" the host is
// disabled until the mutex is gone (tested every 100 ms without taking it,
// the host's messages pumped in between; a quit ends the wait), then enabled
// and brought to the top: 1. 0 when the program ended without taking it.
BOOL WaitForMainProgram(int pid, HWND host);
// Starts the program on the file and waits: 1 taken (the files are the
// program's), 0 not (message 40010 when it cannot start, or, with
// notTakenMessage, when it ended first).
BOOL LaunchAndWait(const std::string& folder, const char* mode, const std::string& file,
                   HWND host, const HandoverMessages& messages, bool notTakenMessage);
// Deletes files this module wrote into the hand-over place.
void DeleteHandoverFiles(const std::vector<std::string>& paths);

// The longest prefix of GB18030 bytes within maxBytes that ends on a character.
std::string CutGb18030Bytes(const std::string& bytes, std::size_t maxBytes);

} // namespace qlm
