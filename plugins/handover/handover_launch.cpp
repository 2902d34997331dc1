/*
 * Hands an image over to the main program: WriteHandoverImage turns the caller's buffer, palette
 * and masks into an exchange file, GetInstallFolder finds the program through the registry, and
 * LaunchAndWait starts it with that file and waits. A named mutex shows whether a hand-over is
 * being worked on; while it exists the host window is disabled and its messages are still pumped.
 * These steps report failure as FALSE, with a message box if messages are enabled. The mask name
 * helpers build and read the packed list from which the file's fixed name fields are filled.
 */
#include "handover_launch.h"

#include "gdi_palette.h"
#include "global_memory.h"
#include "named_mutex.h"
#include "process.h"
#include "prompt_service.h"
#include "registry.h"
#include "temp_files.h"
#include "window_service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <thread>

#include <unistd.h>

namespace qlm {

namespace {

constexpr const char* kInstallerKey = "Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0\\Installer";
constexpr const char* kAppPathsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\qlmpro.exe";
constexpr std::size_t kMaxFolderBytes = 260;
constexpr int kPollMs = 100;

constexpr UINT kMsgCannotInstall = 20200;
constexpr UINT kMsgBufferFailed = 40008;
constexpr UINT kMsgWriteFailed = 40009;
constexpr UINT kMsgCannotRun = 40010;

// Waits up to 100 ms for the program to end; true when it has (or it is no
// child of ours any more).
bool ProgramEnded(int pid) {
    // The start is noted so that the sleep below covers only the rest of the 100 ms. If the wait
    // returns early, loops that call this still do not spin.
    const auto start = std::chrono::steady_clock::now();
    if (WaitProcess(pid, kPollMs, nullptr)) return true;
    if (!ProcessIsRunning(pid)) return true;
    std::this_thread::sleep_until(start + std::chrono::milliseconds(kPollMs));
    return false;
}

// Collects a started program that outlives the wait, so it leaves no zombie.
void ReapInBackground(int pid) {
    // The pid is copied into the lambda, as the detached thread can outlive this call.
    std::thread([pid] { WaitProcess(pid, -1, nullptr); }).detach();
}

} // namespace

// Messages ---------------------------------------------------------------------------

std::string HandoverText(const HandoverMessages& messages, UINT id) {
    const char* text = messages.table ? messages.table->Find(id) : nullptr;
    return text ? text : "";
}

void ShowHandoverMessage(const HandoverMessages& messages, UINT id, const std::string& arg) {
    // Ids outside 20000 to 50000 show nothing. An id in range that the table lacks still brings up
    // a box, with empty text.
    if (!messages.enabled || id < 20000 || id > 50000) return;
    std::string text = HandoverText(messages, id);
    // Only the first "%s" is replaced, and by plain text replacement, so percent signs in arg have
    // no effect.
    if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, arg);
    MessageBoxCall call;
    call.owner = GetActiveWindow();
    call.caption = messages.caption;
    call.text = text;
    call.type = MB_OK | MB_ICONERROR;
    PromptService().MessageBox(call);
}

// Mask names -------------------------------------------------------------------------

bool MaskNameList::Add(const std::string& name) {
    // Counts the length byte, the name and its NUL. The closing 0 of the list is already part of
    // m_bytes.
    const std::size_t entry = name.size() + 2;
    if (m_bytes.size() + entry > m_limit) return false;
    // Takes off the closing 0 of the list; a new one is put back after the entry. Adding "ab" to
    // an empty list turns 00 into 02 61 62 00 00.
    m_bytes.pop_back();
    // Never 0, which would read as the end of the list: an empty name keeps
    // its place (the reader steps by the NUL, not by this byte).
    m_bytes.push_back(BYTE(std::clamp<std::size_t>(name.size(), 1, 255)));
    m_bytes.insert(m_bytes.end(), name.begin(), name.end());
    m_bytes.push_back(0);
    m_bytes.push_back(0);
    ++m_count;
    return true;
}

void MaskNameList::Clear() {
    // An empty list is a single 0 and not an empty vector, which gives Add its closing byte to
    // remove.
    m_bytes.assign(1, 0);
    m_count = 0;
}

std::string CutGb18030Bytes(const std::string& bytes, std::size_t maxBytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = BYTE(bytes[at]);
        std::size_t length = 1;
        // In GB18030 a lead byte of 81 to FE starts a character of two bytes, or of four when the
        // second byte is a digit from 30 to 39.
        if (lead >= 0x81 && lead <= 0xFE && at + 1 < bytes.size()) {
            const auto next = BYTE(bytes[at + 1]);
            length = next >= 0x30 && next <= 0x39 ? 4 : 2;
        }
        // Stops before a character that would not fit whole: one ASCII letter and a two-byte
        // character cut to 2 bytes leave just the letter.
        if (at + length > maxBytes) break;
        at += length;
    }
    // A character broken off at the end of the input can push the position past it, hence the
    // minimum.
    return bytes.substr(0, std::min(at, bytes.size()));
}

std::vector<std::string> MaskFieldNames(const BYTE* list, int count) {
    std::vector<std::string> names;
    const char* entry = reinterpret_cast<const char*>(list);
    // Gives exactly count names. Once the list ends, entry becomes null and the remaining places
    // get "Mask n", counted from 1.
    for (int i = 0; i < count; ++i) {
        std::string name;
        if (entry && *entry) {
            // The name runs from after the length byte to the NUL; the next
            // entry follows the NUL whatever the length byte says.
            name = entry + 1;
            // strlen starts at the length byte, which is not 0 here, so it counts that byte along
            // with the name. For 02 61 62 00 it gives 3, and the step is 4.
            entry += std::strlen(entry) + 1;
        } else {
            entry = nullptr;
        }
        name = CutGb18030Bytes(name, kHandoverMaskNameSize - 1);
        if (name.empty()) {
            char fallback[32];
            std::snprintf(fallback, sizeof fallback, "Mask %d", i + 1);
            name = fallback;
        }
        names.push_back(name);
    }
    return names;
}

// Writing the exchange file ------------------------------------------------------------

BOOL WriteHandoverImage(const HandoverImageSource& source, const HandoverMessages& messages,
                        std::string* path) {
    path->clear();
    auto fail = [&messages](UINT id) {
        ShowHandoverMessage(messages, id);
        return FALSE;
    };

    BUF32INFO info;
    // The order matters: info is read only after getInfo has succeeded. Only 8 and 24 bits per
    // pixel are accepted, giving 1 or 3 bytes.
    const bool known = source.image && source.calls.getInfo(source.image, &info) &&
                       (info.bitsPerPixel == 8 || info.bitsPerPixel == 24) && info.width > 0 &&
                       info.height > 0;
    HandoverImageHeader h;
    if (known) {
        h.width = std::int32_t(info.width);
        h.height = std::int32_t(info.height);
        h.bytesPerPixel = std::int32_t(info.bitsPerPixel / 8);
    }
    const std::int64_t pixelCount = std::int64_t(h.width) * h.height;
    const std::size_t rowBytes = std::size_t(h.width) * std::size_t(h.bytesPerPixel);
    const int maskCount = std::max(source.maskCount, 0);
    const bool masks = maskCount > 0 && source.masks != 0;
    const bool names = masks && source.maskNames && source.maskNames[0] != 0;
    // Called without a buffer, GetPaletteEntries returns the number of entries in the palette.
    UINT paletteCount =
        source.palette ? GetPaletteEntries(source.palette, 0, 0, nullptr) : 0;
    paletteCount = std::min<UINT>(paletteCount, 0xFFFF);

    // The whole size must fit the header's 32-bit field before anything is written.
    const std::int64_t total = kHandoverHeaderSize + pixelCount * h.bytesPerPixel +
                               std::int64_t(paletteCount) * 4 +
                               (masks ? std::int64_t(maskCount) * pixelCount : 0) +
                               (names ? std::int64_t(maskCount) * kHandoverMaskNameSize : 0);
    // An RGB image of 30000 x 30000 would need 2,700,000,060 bytes, more than the field's
    // 2,147,483,647, and is refused here.
    if (total > std::numeric_limits<std::int32_t>::max()) return fail(kMsgWriteFailed);

    HandoverFileWriter writer;
    if (const UINT failed = writer.Create("tmp"); failed != 0) return fail(failed);
    // Tested only after Create, so when both go wrong the message is the one for the file.
    if (!known) return fail(kMsgBufferFailed);
    h.maskCount = masks ? maskCount : 0;
    h.pixelOffset = kHandoverHeaderSize;

    BYTE headerBytes[kHandoverHeaderSize] = {};
    // Leaves the first 60 bytes free and starts the pixels behind them. The header is written
    // last, when the offsets and the size are known.
    if (!writer.WriteAt(kHandoverHeaderSize, nullptr, 0)) return fail(kMsgWriteFailed);
    if (source.rowByRow) {
        std::unique_ptr<BYTE[]> row(new (std::nothrow) BYTE[rowBytes]);
        if (!row) return fail(kMsgCannotRun);
        for (int y = 0; y < h.height; ++y) {
            if (!source.calls.line(source.image, y, kLineOut, row.get()))
                return fail(kMsgBufferFailed);
            if (!writer.Write(row.get(), rowBytes)) return fail(kMsgWriteFailed);
        }
    } else {
        void* pixels = nullptr;
        if (!source.calls.lock(source.image, kLockWriteWhole, &pixels) || !pixels)
            return fail(kMsgBufferFailed);
        // The locked pixels are written as one run, so the rows must follow each other without
        // padding.
        const bool written = writer.Write(pixels, rowBytes * std::size_t(h.height));
        // Unlocked before the result is tested, so a failed write releases the buffer too.
        source.calls.unlock(source.image);
        if (!written) return fail(kMsgWriteFailed);
    }

    if (paletteCount > 0) {
        std::vector<PALETTEENTRY> entries(paletteCount);
        const UINT got = GetPaletteEntries(source.palette, 0, paletteCount, entries.data());
        h.paletteOffset = std::int32_t(writer.Position());
        // Takes the number of entries really delivered, so the header agrees with what the loop
        // writes.
        h.paletteCount = std::int32_t(got);
        for (UINT i = 0; i < got; ++i) {
            const BYTE entry[4] = {entries[i].peRed, entries[i].peGreen, entries[i].peBlue,
                                   entries[i].peFlags};
            if (!writer.Write(entry, 4)) return fail(kMsgWriteFailed);
        }
    }

    if (masks) {
        const std::size_t bytes = std::size_t(maskCount) * std::size_t(pixelCount);
        const GlobalLockGuard lock(source.masks);
        // The block must hold all masks; a smaller one would make the write read beyond its end.
        if (!lock || GlobalSize(source.masks) < bytes) return fail(kMsgBufferFailed);
        h.maskOffset = std::int32_t(writer.Position());
        if (!writer.Write(lock.Data(), bytes)) return fail(kMsgWriteFailed);
    }

    if (names) {
        h.maskNameOffset = std::int32_t(writer.Position());
        for (const std::string& name : MaskFieldNames(source.maskNames, maskCount)) {
            BYTE field[kHandoverMaskNameSize] = {};
            std::memcpy(field, name.data(), std::min(name.size(), sizeof field - 1));
            if (!writer.Write(field, sizeof field)) return fail(kMsgWriteFailed);
        }
    }

    // Must be taken before the header is written: that moves the position back to 60, while here
    // it stands at the end of the file.
    h.fileSize = std::int32_t(writer.Position());
    h.ToBytes(headerBytes);
    if (!writer.WriteAt(0, headerBytes, sizeof headerBytes)) return fail(kMsgWriteFailed);
    if (!writer.Close()) return fail(kMsgWriteFailed);
    *path = writer.Path();
    return TRUE;
}

// Finding and starting the program ---------------------------------------------------

BOOL GetInstallFolder(const HandoverMessages& messages, std::string* folder) {
    folder->clear();
    HKEY key = nullptr;
    // The second key is tried only when the first cannot be opened, not when the first has no
    // usable "Path".
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kInstallerKey, &key) != ERROR_SUCCESS &&
        RegOpenKeyEx(HKEY_LOCAL_MACHINE, kAppPathsKey, &key) != ERROR_SUCCESS)
        key = nullptr;
    std::string path;
    bool found = false;
    if (key) {
        // chdir proves that the folder can be entered, and on success it also changes the working
        // directory of the calling process.
        found = RegReadString(key, "Path", &path) && !path.empty() &&
                path.size() < kMaxFolderBytes && chdir(path.c_str()) == 0;
        RegCloseKey(key);
    }
    if (!found) {
        ShowHandoverMessage(messages, kMsgCannotInstall);
        return FALSE;
    }
    // A lone "/" is kept; "/opt/app/" becomes "/opt/app".
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    *folder = path;
    return TRUE;
}

bool HandoverRunning() { return NamedMutex::Exists(kPluginMutexName); }

bool StartMainProgram(const std::string& folder, const char* mode, const std::string& file,
                      int* pid) {
    std::string program = folder;
    if (program.empty() || program.back() != '/') program += '/';
    program += "qlmpro";
    return StartProcess(program, {std::string("/") + mode, file}, pid);
}

BOOL WaitForMainProgram(int pid, HWND host) {
    // Has no time limit: it ends when the mutex has come and gone, or when the program ends
    // without the mutex having been seen.
    for (;;) {
        if (HandoverRunning()) {
            EnableWindow(host, false);
            bool ended = false;
            while (HandoverRunning()) {
                // Once the program has ended it is not asked about again, since its pid may belong
                // to another process by then. The loop goes on at the same pace until the mutex is
                // gone.
                if (!ended) ended = ProgramEnded(pid);
                else std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
                // A false result ends the wait early; the host is still enabled again and the
                // result is TRUE.
                if (!PumpMessage()) break;
            }
            if (!ended) ReapInBackground(pid);
            EnableWindow(host, true);
            BringWindowToTop(host);
            return TRUE;
        }
        // The program ended without taking the hand-over.
        if (ProgramEnded(pid)) return FALSE;
    }
}

BOOL LaunchAndWait(const std::string& folder, const char* mode, const std::string& file,
                   HWND host, const HandoverMessages& messages, bool notTakenMessage) {
    int pid = 0;
    if (!StartMainProgram(folder, mode, file, &pid)) {
        ShowHandoverMessage(messages, kMsgCannotRun);
        return FALSE;
    }
    if (WaitForMainProgram(pid, host)) return TRUE;
    // A failed start is reported in any case, but a program that ended without taking the file
    // only if the caller asks for it.
    if (notTakenMessage) ShowHandoverMessage(messages, kMsgCannotRun);
    return FALSE;
}

void DeleteHandoverFiles(const std::vector<std::string>& paths) {
    // Empty entries are skipped, so the path left empty by a failed write can be passed in as it
    // is.
    for (const std::string& path : paths)
        if (!path.empty()) DeleteHandoverFile(path);
}

} // namespace qlm
