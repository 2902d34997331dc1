// The registry store: two hives (current user, local machine) of keys,
// sub-keys and typed values, kept in SQLite so that several processes can
// read and write at once and nothing is ever left half-written.
//
// Key names are compared without regard to ASCII case, like the original
// platform; paths use "\" between keys ("Software\Quenra Systems\..."). The
// store lives in QLM_REGISTRY_DIR when that is set (both hives), else the
// user hive under the user's configuration folder and the machine hive under
// a machine folder. String values are UTF-8 with their terminating zero.
// A store that cannot be written (a read-only file system, no write
// permission) is opened read-only: reading works and every write fails with
// ERROR_ACCESS_DENIED. RegLastCause tells the system's reason for a failure.
// Handles belong to the store that was open when they were made. A child
// process forked while a transaction or call of its parent was under way is
// refused the store (ERROR_ACCESS_DENIED); other children open their own.
#pragma once

#include "wintypes.h"

#include <cstdint>
#include <string>
#include <vector>

struct HKEY__;
using HKEY = HKEY__*;
using LSTATUS = LONG;

// The two root keys (predefined handles, never closed).
extern const HKEY HKEY_CURRENT_USER;
extern const HKEY HKEY_LOCAL_MACHINE;

constexpr LSTATUS ERROR_SUCCESS = 0;
constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
constexpr LSTATUS ERROR_OUTOFMEMORY = 14;
constexpr LSTATUS ERROR_DISK_FULL = 112;
constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
constexpr LSTATUS ERROR_MORE_DATA = 234;
constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
constexpr LSTATUS ERROR_KEY_DELETED = 1018;
constexpr LSTATUS ERROR_BADDB = 1009;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens an existing key below `parent` (subKey null or "" opens parent again).
LSTATUS RegOpenKeyEx(HKEY parent, const char* subKey, HKEY* result);
// Opens or creates the key and every missing key on its path, atomically;
// *disposition (optional) tells which happened.
LSTATUS RegCreateKeyEx(HKEY parent, const char* subKey, HKEY* result, DWORD* disposition = nullptr);
LSTATUS RegCloseKey(HKEY key);
// Deletes a key without sub-keys; fails with ERROR_ACCESS_DENIED when it has some.
LSTATUS RegDeleteKey(HKEY parent, const char* subKey);
// Deletes a key with all its sub-keys and values.
LSTATUS RegDeleteTree(HKEY parent, const char* subKey);
LSTATUS RegDeleteValue(HKEY key, const char* valueName);

// Like the original: data may be null to ask the size; ERROR_MORE_DATA with
// *size set when the buffer is too small. valueName null or "" is the default value.
LSTATUS RegQueryValueEx(HKEY key, const char* valueName, DWORD* type, BYTE* data, DWORD* size);
LSTATUS RegSetValueEx(HKEY key, const char* valueName, DWORD type, const BYTE* data, DWORD size);

// The name of the index-th sub-key / value in name order; ERROR_NO_MORE_ITEMS past the end.
LSTATUS RegEnumKey(HKEY key, DWORD index, std::string* name);
LSTATUS RegEnumValue(HKEY key, DWORD index, std::string* name, DWORD* type = nullptr,
                     std::vector<BYTE>* data = nullptr);

namespace qlm {

// Convenience forms over the calls above.
bool RegReadDword(HKEY key, const char* name, DWORD* value);
bool RegWriteDword(HKEY key, const char* name, DWORD value);
bool RegReadString(HKEY key, const char* name, std::string* value);   // REG_SZ only
bool RegWriteString(HKEY key, const char* name, const std::string& value);
bool RegReadBinary(HKEY key, const char* name, std::vector<BYTE>* value); // REG_BINARY only
bool RegWriteBinary(HKEY key, const char* name, const void* data, DWORD size);

// Groups writes to one hive into one transaction: a reader in another process
// sees all of them or none. Writes of this thread to that hive between
// construction and Commit() belong to it; without Commit() they are rolled
// back. Transactions nest (only the outermost commits) and end in reverse
// order. While one is open, other threads' calls to that hive wait.
class RegTransaction {
public:
    explicit RegTransaction(HKEY hiveOrKey);
    ~RegTransaction();
    RegTransaction(const RegTransaction&) = delete;
    RegTransaction& operator=(const RegTransaction&) = delete;
    bool Commit();
    bool Active() const { return m_active; }

private:
    bool End(bool commit);

    int m_hive = -1;
    int m_level = 0;            // nesting depth this transaction opened
    std::uint64_t m_epoch = 0;  // connection it belongs to
    int m_pid = 0;              // process that opened it
    bool m_active = false;
};

// Closes the store's connections; the next call opens them again from the
// current environment (tests move the store between cases this way).
void RegistryReset();

// The system's reason (an errno value) for this thread's last failed call,
// when the system caused it: a store that cannot be written, disk full, an
// I/O error; 0 otherwise.
int RegLastCause();

// The folder holding the given hive's database (0 machine, nonzero user).
std::string RegistryFolder(int userHive);

} // namespace qlm
