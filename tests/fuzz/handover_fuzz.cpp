// Feeds arbitrary bytes to the readers of what another copy, a plug-in or an
// extension hands over: the exchange image and the plug-in list file read
// into a running application, a "|" list taken apart item by item, and the
// batch, web-page batch and file-list records of the store filled from the
// input, with the protected password. After every read the file or record
// read is gone, nothing outside the hand-over place is touched, and what was
// accepted is well formed.
//
// Input: a selector byte, then
//   0  an exchange file;
//   1  a plug-in list file;
//   2  an index byte, a separator byte and a list;
//   3  a batch record, 4 a web-page batch record, 5 a file-list record: items
//      of a name byte (an index into the records' value names), a type byte
//      (type 5 stores the bytes protected for the user, as the writers store
//      a password), a 16-bit little-endian length and the bytes; the batch
//      readers get a list file holding "a|b|".
#include "batch_settings.h"
#include "doc_host.h"
#include "files.h"
#include "fuzz_files.h"
#include "fuzz_slicer_app.h"
#include "handover_file.h"
#include "launch_mode.h"
#include "q32comm.h"
#include "registry.h"
#include "secret.h"
#include "temp_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr char kNumber[] = "123456";

struct Scene {
    CQSlicerApp* app = nullptr;
    std::string sentinel; // a file outside the hand-over place
};

// The application (offscreen, started once) and the sentinel file.
const Scene& SetUp() {
    static const Scene scene = [] {
        Scene s;
        s.app = &qlm::fuzz::StartFuzzSlicerApp("handover_fuzz");
        // The readers run against the null host: the windows' refreshes and
        // the work mode's previews are no part of reading.
        qlm::SetDocHost(nullptr);
        s.sentinel = qlm::fuzz::SetUpFuzzFiles("handover_fuzz", "out.bin").folder + "/sentinel.txt";
        std::ofstream(s.sentinel) << "kept";
        return s;
    }();
    return scene;
}

bool Exists(const std::string& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

std::size_t Count(const std::string& text, char c) {
    return std::size_t(std::count(text.begin(), text.end(), c));
}

const char* const kNames[] = {
    "Batch Data", "Batch Flag", "Batch save", "Slice file", "URL Batch Data", "URL Batch Flag",
    "URL Batch save", "URL Addr", "URL Username", "URL Password", "FileList",
};
const DWORD kTypes[] = {REG_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ, REG_NONE};

// The record "IPC\123456" from the items of the input; the password stored
// protected, when one was, in *password.
void FillRecord(const std::uint8_t* data, std::size_t size, std::optional<std::string>* password) {
    const std::string keyName = qlm::ProductKey() + "\\" + qlm::HandoverKeyName(kNumber);
    qlm::RegTransaction transaction(HKEY_CURRENT_USER);
    RegDeleteTree(HKEY_CURRENT_USER, keyName.c_str());
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, keyName.c_str(), &key) != ERROR_SUCCESS) std::abort();
    while (size >= 4) {
        const char* name = kNames[data[0] % (sizeof kNames / sizeof *kNames)];
        const int type = data[1] % 6;
        const std::size_t length = std::min<std::size_t>(data[2] | data[3] << 8, size - 4);
        const std::uint8_t* bytes = data + 4;
        if (type == 5) {
            const std::string clear(reinterpret_cast<const char*>(bytes), length);
            const std::vector<BYTE> sealed = qlm::ProtectSecret(clear);
            RegSetValueEx(key, name, REG_BINARY, sealed.data(), DWORD(sealed.size()));
            if (std::string(name) == "URL Password") *password = clear;
        } else {
            RegSetValueEx(key, name, kTypes[type], bytes, DWORD(length));
            if (std::string(name) == "URL Password") password->reset();
        }
        data += 4 + length;
        size -= 4 + length;
    }
    RegCloseKey(key);
    transaction.Commit();
}

bool RecordGone() {
    HKEY key = nullptr;
    const std::string keyName = qlm::ProductKey() + "\\" + qlm::HandoverKeyName(kNumber);
    if (RegOpenKeyEx(HKEY_CURRENT_USER, keyName.c_str(), &key) != ERROR_SUCCESS)
        return true;
    RegCloseKey(key);
    return false;
}

// An accepted list: as many display names as files, each file named.
void CheckListedFiles(const CQSlicerApp& app) {
    if (Count(app.m_listedFiles, '|') != Count(app.m_displayNames, '|') || app.m_listCursor != 0)
        __builtin_trap();
    for (std::size_t start = 0, end; (end = app.m_listedFiles.find('|', start)) != std::string::npos;
         start = end + 1)
        if (end == start) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Scene& scene = SetUp();
    CQSlicerApp& app = *scene.app;
    if (size == 0) return 0;
    const std::uint8_t selector = data[0] % 6;
    ++data, --size;
    const std::vector<BYTE> rest(data, data + size);
    c32ResetDLLErrInfo();
    switch (selector) {
    case 0: {
        LaunchMode = kLaunchFilterPlugin;
        const std::string path = qlm::WriteHandoverFile(rest, "img");
        if (path.empty()) return 0;
        app.ReadExchangeImage(path);
        if (Exists(path)) __builtin_trap();
        break;
    }
    case 1: {
        LaunchMode = kLaunchPluginBatch;
        app.m_listedFiles.clear();
        app.m_displayNames.clear();
        const std::string path = qlm::WriteHandoverFile(rest, "lst");
        if (path.empty()) return 0;
        if (app.ReadPluginBatchList(path)) CheckListedFiles(app);
        if (Exists(path)) __builtin_trap();
        break;
    }
    case 2: {
        if (size < 2) return 0;
        const char separator = char(data[1]);
        const std::string_view list(reinterpret_cast<const char*>(data + 2), size - 2);
        const std::optional<std::string> item = GetListItem(list, data[0], separator);
        if (item && item->find(separator) != std::string::npos) __builtin_trap();
        break;
    }
    default: {
        std::optional<std::string> password;
        FillRecord(data, size, &password);
        const std::string listFile = qlm::WriteHandoverFile({'a', '|', 'b', '|'}, "tmp");
        app.m_urlPassword.clear();
        if (selector == 3) {
            if (app.ReadBatchHandover(kNumber, listFile) && app.m_listedFiles != "a|b|")
                __builtin_trap();
        } else if (selector == 4) {
            const bool read = app.ReadUrlBatchHandover(kNumber, listFile);
            // A password read back is the one stored, protected.
            if (read && !app.m_urlPassword.empty() && app.m_urlPassword != password.value_or(""))
                __builtin_trap();
        } else {
            app.ReadFileListHandover(kNumber);
        }
        if (!RecordGone()) __builtin_trap();
        if (selector != 5 && Exists(listFile)) __builtin_trap();
        qlm::DeleteHandoverFile(listFile);
        break;
    }
    }
    LaunchMode = kLaunchPlain;
    if (!Exists(scene.sentinel)) __builtin_trap();
    return 0;
}
