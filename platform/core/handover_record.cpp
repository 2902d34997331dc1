/*
 * Finds a free six-digit subkey by random trial and lets a callback fill it. Each try runs in its
 * own transaction, which covers the existence test, the creation and the callback's writes up to
 * Commit. A taken number moves on to the next try, while any other failure ends the search with an
 * empty string.
 */
#include "handover_record.h"

#include <cstdio>
#include <mutex>
#include <random>

namespace qlm {

namespace {

constexpr int kTries = 100;

// The generator is shared by all threads and changes with each draw, hence the lock.
unsigned RandomDraw() {
    static std::mutex lock;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard<std::mutex> guard(lock);
    return unsigned(generator());
}

} // namespace

std::string CreateHandoverRecord(HKEY hive, const std::string& parent,
                                 const std::function<bool(HKEY)>& write, HandoverDraw draw) {
    if (!draw) draw = RandomDraw;
    for (int i = 0; i < kTries; ++i) {
        char digits[8];
        // A draw of 12000042 becomes "000042".
        std::snprintf(digits, sizeof digits, "%06u", draw() % 1000000u);
        const std::string name = parent + "\\" + digits;
        // Testing for the number and creating its key happen in one
        // transaction, so two writers never share a key.
        RegTransaction transaction(hive);
        if (!transaction.Active()) return {};
        HKEY key = nullptr;
        if (RegOpenKeyEx(hive, name.c_str(), &key) == ERROR_SUCCESS) {
            RegCloseKey(key);
            continue;
        }
        DWORD disposition = 0;
        if (RegCreateKeyEx(hive, name.c_str(), &key, &disposition) != ERROR_SUCCESS) return {};
        if (disposition != REG_CREATED_NEW_KEY) { // made by another process meanwhile
            RegCloseKey(key);
            continue;
        }
        const bool written = write(key);
        RegCloseKey(key);
        if (!written || !transaction.Commit()) return {};
        return digits;
    }
    return {};
}

} // namespace qlm
