// lmdev reg: reads and writes the registry store.
//   reg get HIVE KEY [NAME]      one value, or every value of the key
//   reg set HIVE KEY NAME dword|sz|bin VALUE
//   reg delete HIVE KEY [NAME]   one value, or the key with everything below it
//   reg dump [HIVE [KEY]]        the tree with its values
#include "lmdev_commands.h"

#include "registry.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Turns command-line words into registry calls and prints the results as text. RunReg checks the
// action and the argument count, resolves the hive and passes on to Get, Set, Delete or Dump,
// which open their key through KeyHandle so that each return path closes it. Registry status codes
// travel up to these four, where Fail turns them into a message and exit code 1; malformed
// arguments go through Usage and give 2. Dump walks the tree by recursion and shares the value
// printing with Get.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Pairs a root key with the short label used in printed names, so output says HKCU whichever
// spelling was typed.
struct Hive {
    HKEY root;
    const char* label;
};

// Accepts three spellings per hive, ignoring case. The output is written only on a match, so on
// false the caller's hive is unchanged.
bool ParseHive(const char* word, Hive* hive) {
    for (const char* name : {"HKCU", "HKEY_CURRENT_USER", "user"}) {
        if (!strcasecmp(word, name)) {
            *hive = {HKEY_CURRENT_USER, "HKCU"};
            return true;
        }
    }
    for (const char* name : {"HKLM", "HKEY_LOCAL_MACHINE", "machine"}) {
        if (!strcasecmp(word, name)) {
            *hive = {HKEY_LOCAL_MACHINE, "HKLM"};
            return true;
        }
    }
    return false;
}

// Returns the usage exit code, so callers can report and leave in one return statement.
int Usage(const char* why) {
    std::fprintf(stderr, "lmdev reg: %s\n", why);
    std::fprintf(stderr, "usage: lmdev reg get HIVE KEY [NAME]\n"
                         "       lmdev reg set HIVE KEY NAME dword|sz|bin VALUE\n"
                         "       lmdev reg delete HIVE KEY [NAME]\n"
                         "       lmdev reg dump [HIVE [KEY]]\n"
                         "HIVE is HKCU (user) or HKLM (machine); KEY uses \"\\\" between names;\n"
                         "a dword is decimal or 0x hex, bin is hex digits (00ff10...).\n");
    return kUsage;
}

std::string StatusText(LSTATUS st) {
    switch (st) {
    case ERROR_FILE_NOT_FOUND: return "not found";
    case ERROR_ACCESS_DENIED: return "access denied or store busy";
    case ERROR_INVALID_HANDLE: return "invalid handle";
    case ERROR_OUTOFMEMORY: return "out of memory";
    case ERROR_INVALID_PARAMETER: return "invalid parameter";
    case ERROR_KEY_DELETED: return "key deleted";
    case ERROR_BADDB: return "store damaged or unreadable";
    case ERROR_DISK_FULL: return "disk full";
    default: return "error";
    }
}

// The status and, where the system caused the failure, its reason.
int Fail(const std::string& what, LSTATUS st) {
    // Read before anything else is called, so that the cause still belongs to the failure being
    // reported. A cause of 0 prints no reason after the status.
    const int cause = qlm::RegLastCause();
    std::fprintf(stderr, "lmdev reg: %s: %s (%d)%s%s\n", what.c_str(), StatusText(st).c_str(), st,
                 cause ? ": " : "", cause ? std::strerror(cause) : "");
    return kFailed;
}

// Writes two lower-case digits per byte, high half first: 0x0f becomes "0f". ParseHex reads the
// same form back.
std::string Hex(const std::vector<BYTE>& data) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (BYTE b : data) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

// Returns 0 to 15, or -1 for any other character. The terminating zero also gives -1.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Fails on an odd length or a character that is not a hex digit; after a bad digit the output
// holds the bytes read so far, so callers must not use it. An empty text succeeds with no bytes.
// "00ff10" gives 0x00, 0xff, 0x10.
bool ParseHex(const char* text, std::vector<BYTE>* out) {
    const std::size_t len = std::strlen(text);
    if (len % 2) return false;
    out->clear();
    for (std::size_t i = 0; i < len; i += 2) {
        int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(BYTE(hi << 4 | lo));
    }
    return true;
}

// Decimal or 0x hex, exactly 32 bits, nothing else around it.
bool ParseDword(const char* text, DWORD* value) {
    std::uint64_t v = 0;
    int base = 10;
    const char* p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    // Catches both an empty text and a bare "0x", which has no digits left after the prefix.
    if (!*p) return false;
    for (; *p; ++p) {
        int d = HexDigit(*p);
        // HexDigit also knows a to f, so the base check is what refuses "12a" as a decimal number.
        if (d < 0 || d >= base) return false;
        v = v * std::uint64_t(base) + std::uint64_t(d);
        // Checking after each digit keeps the 64-bit sum from wrapping: v is at most 0xffffffff
        // before the next multiplication. 4294967295 passes and 4294967296 is refused.
        if (v > 0xffffffffu) return false;
    }
    *value = DWORD(v);
    return true;
}

// Formats by type and falls back to type number, size and hex. A dword that is not exactly 4 bytes
// long takes that fallback too.
std::string ValueText(DWORD type, const std::vector<BYTE>& data) {
    char buf[64];
    if (type == REG_DWORD && data.size() == 4) {
        // The bytes are stored lowest first, matching what Set writes: 10 00 00 00 in hex prints
        // as 16 (0x00000010).
        DWORD v = DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16 |
                  DWORD(data[3]) << 24;
        std::snprintf(buf, sizeof buf, "%u (0x%08x)", v, v);
        return buf;
    }
    if (type == REG_SZ) {
        // The text ends at the first zero byte or at the end of the data, so a value stored
        // without a terminator is not read past its end.
        std::size_t len = 0;
        while (len < data.size() && data[len]) ++len;
        return std::string(reinterpret_cast<const char*>(data.data()), len);
    }
    if (type == REG_BINARY) return Hex(data);
    std::snprintf(buf, sizeof buf, "type %u, %zu bytes: ", type, data.size());
    return buf + Hex(data);
}

const char* TypeName(DWORD type) {
    switch (type) {
    case REG_DWORD: return "dword";
    case REG_SZ: return "sz";
    case REG_BINARY: return "bin";
    case REG_MULTI_SZ: return "multi_sz";
    default: return "other";
    }
}

// Owns one open key and closes it when the scope ends. Copying is disabled because two owners
// would close the same key twice.
class KeyHandle {
public:
    KeyHandle() = default;
    ~KeyHandle() {
        if (m_key) RegCloseKey(m_key);
    }
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;
    // Meant for one open call per object: a second open through this pointer would overwrite the
    // first key without closing it.
    HKEY* Out() { return &m_key; }
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

std::string FullName(const Hive& hive, const std::string& path) {
    return path.empty() ? std::string(hive.label) : std::string(hive.label) + "\\" + path;
}

// Prints the values of one key, one a line.
LSTATUS PrintValues(HKEY key) {
    // The loop has no bound of its own; ERROR_NO_MORE_ITEMS is the normal end and is turned into
    // success. Any other error stops the listing after the lines already printed.
    for (DWORD i = 0;; ++i) {
        std::string name;
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
        LSTATUS st = RegEnumValue(key, i, &name, &type, &data);
        if (st == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (st != ERROR_SUCCESS) return st;
        std::printf("  \"%s\" (%s) = %s\n", name.empty() ? "(default)" : name.c_str(),
                    TypeName(type), ValueText(type, data).c_str());
    }
}

// Prints a key, its values and then each subkey depth first. The path serves only for the printed
// names, as subkeys are opened relative to their parent. The first error other than a vanished
// subkey ends the whole walk.
LSTATUS DumpTree(HKEY key, const Hive& hive, const std::string& path) {
    std::printf("[%s]\n", FullName(hive, path).c_str());
    if (LSTATUS st = PrintValues(key); st != ERROR_SUCCESS) return st;
    for (DWORD i = 0;; ++i) {
        std::string name;
        LSTATUS st = RegEnumKey(key, i, &name);
        if (st == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (st != ERROR_SUCCESS) return st;
        // Declared inside the loop so each subkey closes before the next one opens; during the
        // recursion one key per level stays open.
        KeyHandle sub;
        st = RegOpenKeyEx(key, name.c_str(), sub.Out());
        if (st == ERROR_FILE_NOT_FOUND) continue; // deleted meanwhile by another process
        if (st != ERROR_SUCCESS) return st;
        st = DumpTree(sub.Get(), hive, path.empty() ? name : path + "\\" + name);
        if (st != ERROR_SUCCESS) return st;
    }
}

// Without a name it lists all values of the key under a heading; with one it prints just that
// value's text.
int Get(const Hive& hive, const char* path, const char* name) {
    KeyHandle key;
    if (LSTATUS st = RegOpenKeyEx(hive.root, path, key.Out()); st != ERROR_SUCCESS)
        return Fail("cannot open " + FullName(hive, path), st);
    if (!name) {
        std::printf("[%s]\n", FullName(hive, path).c_str());
        LSTATUS st = PrintValues(key.Get());
        return st == ERROR_SUCCESS ? 0 : Fail("cannot list " + FullName(hive, path), st);
    }
    DWORD type = REG_NONE, size = 0;
    const std::string what = FullName(hive, path) + " \"" + name + "\"";
    // This starting value forces the first pass. Each pass asks for the size, then reads; if the
    // value grew in between, the read returns ERROR_MORE_DATA and the size is asked for again.
    LSTATUS st = ERROR_MORE_DATA;
    std::vector<BYTE> data;
    // Another process may grow the value between the two calls.
    while (st == ERROR_MORE_DATA) {
        st = RegQueryValueEx(key.Get(), name, &type, nullptr, &size);
        if (st != ERROR_SUCCESS) break;
        data.resize(size);
        st = RegQueryValueEx(key.Get(), name, &type, data.data(), &size);
    }
    if (st != ERROR_SUCCESS) return Fail("cannot read " + what, st);
    // The value may also have shrunk between the calls, so the buffer is cut to the size the last
    // read reported.
    data.resize(size);
    std::printf("%s\n", ValueText(type, data).c_str());
    return 0;
}

int Set(const Hive& hive, const char* path, const char* name, const char* typeWord,
        const char* text) {
    // The value is converted before the key is created, so a bad type word or value leaves the
    // store as it was.
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    if (!std::strcmp(typeWord, "dword")) {
        DWORD v = 0;
        if (!ParseDword(text, &v)) return Usage("a dword is decimal or 0x hex and fits 32 bits");
        // Lowest byte first, whatever the byte order of the host: 258 (0x102) is stored as 02 01
        // 00 00.
        data = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
        type = REG_DWORD;
    } else if (!std::strcmp(typeWord, "sz")) {
        // The + 1 stores the terminating zero as part of the string, so an empty text still takes
        // one byte.
        data.assign(text, text + std::strlen(text) + 1);
        type = REG_SZ;
    } else if (!std::strcmp(typeWord, "bin")) {
        if (!ParseHex(text, &data)) return Usage("bin needs an even number of hex digits");
        type = REG_BINARY;
    } else {
        return Usage("the type is dword, sz or bin");
    }
    KeyHandle key;
    if (LSTATUS st = RegCreateKeyEx(hive.root, path, key.Out()); st != ERROR_SUCCESS)
        return Fail("cannot create " + FullName(hive, path), st);
    LSTATUS st = RegSetValueEx(key.Get(), name, type, data.data(), DWORD(data.size()));
    if (st != ERROR_SUCCESS)
        return Fail("cannot write " + FullName(hive, path) + " \"" + name + "\"", st);
    return 0;
}

// A path of separators alone names no key: "\" gives false, "\Software" gives true.
bool HasKeyName(const char* path) {
    for (const char* p = path; *p; ++p) {
        if (*p != '\\') return true;
    }
    return false;
}

int Delete(const Hive& hive, const char* path, const char* name) {
    if (!name) {
        // An empty path would aim the tree deletion at the hive root itself, so it is refused
        // before the call.
        if (!HasKeyName(path)) return Usage("delete needs a key below the hive");
        LSTATUS st = RegDeleteTree(hive.root, path);
        return st == ERROR_SUCCESS ? 0 : Fail("cannot delete " + FullName(hive, path), st);
    }
    KeyHandle key;
    if (LSTATUS st = RegOpenKeyEx(hive.root, path, key.Out()); st != ERROR_SUCCESS)
        return Fail("cannot open " + FullName(hive, path), st);
    LSTATUS st = RegDeleteValue(key.Get(), name);
    if (st != ERROR_SUCCESS)
        return Fail("cannot delete " + FullName(hive, path) + " \"" + name + "\"", st);
    return 0;
}

int Dump(const Hive& hive, const char* path) {
    KeyHandle key;
    if (LSTATUS st = RegOpenKeyEx(hive.root, path, key.Out()); st != ERROR_SUCCESS)
        return Fail("cannot open " + FullName(hive, path), st);
    // Strip leading, trailing and doubled separators for the printed names.
    std::string clean;
    // A separator is dropped at the start or after another one, so "\A\\B\" becomes "A\B\" here,
    // and the pop_back below removes the last one. The key itself was opened with the path as
    // typed.
    for (const char* p = path; *p; ++p) {
        if (*p == '\\' && (clean.empty() || clean.back() == '\\')) continue;
        clean.push_back(*p);
    }
    if (!clean.empty() && clean.back() == '\\') clean.pop_back();
    LSTATUS st = DumpTree(key.Get(), hive, clean);
    return st == ERROR_SUCCESS ? 0 : Fail("cannot list " + FullName(hive, clean), st);
}

} // namespace

namespace lmdev {

int RunReg(int argc, char** argv) {
    if (argc < 1) return Usage("missing action");
    const std::string action = argv[0];
    Hive hive{};
    if (action == "dump") {
        if (argc > 3) return Usage("too many arguments");
        if (argc == 1) {
            // Both hives are dumped even if the first fails; the exit code is then that of the
            // first failure.
            int rc = Dump({HKEY_CURRENT_USER, "HKCU"}, "");
            int rc2 = Dump({HKEY_LOCAL_MACHINE, "HKLM"}, "");
            return rc ? rc : rc2;
        }
        if (!ParseHive(argv[1], &hive)) return Usage("unknown hive");
        return Dump(hive, argc == 3 ? argv[2] : "");
    }
    if (action == "get" || action == "delete") {
        if (argc < 3 || argc > 4) return Usage("wrong number of arguments");
        if (!ParseHive(argv[1], &hive)) return Usage("unknown hive");
        // A null name means the whole key. An empty argument is still a name and does not select
        // the key form.
        const char* name = argc == 4 ? argv[3] : nullptr;
        return action == "get" ? Get(hive, argv[2], name) : Delete(hive, argv[2], name);
    }
    if (action == "set") {
        if (argc != 6) return Usage("wrong number of arguments");
        if (!ParseHive(argv[1], &hive)) return Usage("unknown hive");
        return Set(hive, argv[2], argv[3], argv[4], argv[5]);
    }
    return Usage(("unknown action \"" + action + "\"").c_str());
}

} // namespace lmdev
