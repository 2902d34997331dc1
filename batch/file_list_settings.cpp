/*
 * Keeps a list of paths in a small binary file with a checksum, and holds the list in sorted order
 * in memory. Text is UTF-8 in memory and GB18030 on disk; length and checksum describe the stored
 * bytes, so they are computed after the conversion when writing and checked before it when
 * reading. Parsing from memory and reading from disk make the same checks and both end in
 * CheckText. They deliver one joined text, which SplitFileList turns into entries.
 */
#include "file_list_settings.h"

#include "atomic_file_writer.h"
#include "codepage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qlm {

namespace {

constexpr char kSignature[2] = {'=', '|'};
constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kChecksumSize = 4;
constexpr UINT kMsgNoMemory = 1001;

// Each byte is widened before its shift, so a high byte cannot reach a sign bit. The bytes 10 01
// 00 00 (hex) give 16 + 256 = 272.
DWORD ReadLe32(const BYTE* p) {
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

void PutLe32(BYTE* p, DWORD v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
    p[3] = BYTE(v >> 24);
}

// Reads exactly size bytes; false on a short read.
bool ReadAll(int fd, void* out, std::size_t size) {
    auto* p = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 is the end of the file, which counts as a failure here because bytes are
        // still owed.
        if (n <= 0) return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

// The text is assigned only once the checksum matches, so a failed check leaves it as the caller
// cleared it.
UINT CheckText(const std::string& bytes, const BYTE* checksum, std::string* text) {
    if (LONG(ReadLe32(checksum)) != FileListChecksum(bytes)) return kMsgNotFileListSettings;
    *text = Gb18030ToUtf8(bytes);
    return 0;
}

// Case-blind order of two texts (ASCII letters folded, other bytes as they
// are, so multi-byte characters stay whole).
int CompareNoCase(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The cast matters: tolower is undefined for negative values, which bytes of multi-byte
        // characters would be where char is signed.
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The folder part keeps its slash: "/a/b.jpg" gives "/a/" and "b.jpg". A path without a slash has
// an empty folder.
std::pair<std::string, std::string> SplitFolderName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {std::string(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

LONG FileListChecksum(const std::string& bytes) {
    std::uint32_t sum = 0;
    // Bytes from 0x80 up count as negative, so 0xB0 adds -80, while "A|" adds 65 + 124 = 189.
    // Summing in an unsigned type makes the wrap-around well defined.
    for (const char c : bytes) sum += std::uint32_t(std::int32_t(static_cast<signed char>(c)));
    return LONG(sum);
}

UINT ParseFileListSettings(const BYTE* data, std::size_t size, std::string* text) {
    text->clear();
    if (size < 2) return kMsgReadError;
    if (std::memcmp(data, kSignature, 2) != 0) return kMsgNotFileListSettings;
    if (size < kHeaderSize) return kMsgReadError;
    const DWORD length = ReadLe32(data + 2);
    // An empty list is accepted on the header alone; a checksum after it is not looked at.
    if (length == 0) return 0;
    // The subtraction cannot wrap because size is at least 6 by now. A text of 10 bytes needs 6 +
    // 10 + 4 = 20 in all, and bytes beyond that are ignored.
    if (size - kHeaderSize < std::size_t(length) + kChecksumSize) return kMsgReadError;
    const std::string bytes(reinterpret_cast<const char*>(data + kHeaderSize), length);
    return CheckText(bytes, data + kHeaderSize + length, text);
}

UINT ReadFileListSettings(const std::string& path, std::string* text) {
    text->clear();
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) return 0;
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return kMsgCannotOpenFile;
    // Type and size are taken from the open descriptor, so they belong to the file being read even
    // if the path was replaced after the stat above.
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return kMsgCannotOpenFile;
    BYTE header[kHeaderSize];
    if (!ReadAll(file.fd, header, 2)) return kMsgReadError;
    if (std::memcmp(header, kSignature, 2) != 0) return kMsgNotFileListSettings;
    if (!ReadAll(file.fd, header + 2, 4)) return kMsgReadError;
    const DWORD length = ReadLe32(header + 2);
    if (length == 0) return 0;
    // A length beyond the file is a short read; nothing is allocated for it.
    const std::uint64_t fileSize = std::uint64_t(info.st_size);
    if (fileSize < kHeaderSize + std::uint64_t(length) + kChecksumSize) return kMsgReadError;
    std::string bytes;
    try {
        bytes.resize(length);
    } catch (const std::bad_alloc&) {
        return kMsgNoMemory;
    }
    BYTE checksum[kChecksumSize];
    if (!ReadAll(file.fd, bytes.data(), length) || !ReadAll(file.fd, checksum, kChecksumSize))
        return kMsgReadError;
    return CheckText(bytes, checksum, text);
}

UINT WriteFileListSettings(const std::string& path, const std::vector<std::string>& entries) {
    // An empty list gives an empty text, and the file is then 10 bytes: the header with length 0
    // and a checksum of 0.
    const std::string bytes = Utf8ToGb18030(JoinFileList(entries));
    AtomicFileWriter writer;
    if (!writer.Open(path)) return kMsgCannotWriteFile;
    BYTE header[kHeaderSize] = {'=', '|'};
    PutLe32(header + 2, DWORD(bytes.size()));
    BYTE checksum[kChecksumSize];
    PutLe32(checksum, DWORD(FileListChecksum(bytes)));
    if (!writer.Write(header, sizeof header) || !writer.Write(bytes.data(), bytes.size()) ||
        !writer.Write(checksum, sizeof checksum) || !writer.Commit())
        return kMsgWriteError;
    return 0;
}

std::vector<std::string> SplitFileList(const std::string& text) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('|', start);
        // "a|b||c|" yields a and b and stops at the empty entry. A last entry without its "|" is
        // still taken.
        if (end == start) break;
        if (end == std::string::npos) end = text.size();
        entries.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

std::string JoinFileList(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries) text += entry + "|";
    return text;
}

} // namespace qlm

namespace qlm {

int InsertSortedPath(std::vector<std::string>& list, const std::string& path) {
    if (path.empty() || path.find('|') != std::string::npos) return kListPathRefused;
    if (std::find(list.begin(), list.end(), path) != list.end()) return kListPathPresent;
    const auto [folder, name] = SplitFolderName(path);
    // The list must already be in this order, since the scan stops at the first greater entry.
    // Adding "/a/C.jpg" to "/a/b.jpg", "/a/d.jpg" gives index 1. Paths that differ only in case
    // are both kept, the newer one after the older.
    std::size_t index = 0;
    for (; index < list.size(); ++index) {
        const auto [otherFolder, otherName] = SplitFolderName(list[index]);
        const int byFolder = CompareNoCase(otherFolder, folder);
        if (byFolder > 0 || (byFolder == 0 && CompareNoCase(otherName, name) > 0)) break;
    }
    list.insert(list.begin() + std::ptrdiff_t(index), path);
    return int(index);
}

} // namespace qlm
