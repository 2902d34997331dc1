#include "html_scan.h"

#include "codepage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <utility>

namespace qlm {

namespace {

constexpr std::string_view kHttp = "http://";

bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether text holds word at position pos, without regard to ASCII case.
bool MatchNoCase(std::string_view text, std::size_t pos, std::string_view word) {
    // The position is tested first, because the unsigned subtraction would wrap to a huge number
    // for a pos beyond the end.
    if (pos > text.size() || text.size() - pos < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (AsciiLower(text[pos + i]) != AsciiLower(word[i])) return false;
    return true;
}

bool IsHttp(std::string_view address) { return MatchNoCase(address, 0, kHttp); }

std::string CompareKey(const std::string& address, bool local) {
    if (local) return address;
    std::string key = address;
    std::transform(key.begin(), key.end(), key.begin(), AsciiLower);
    return key;
}

// A character that is no hexadecimal digit counts as 0.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// The first double or single quote from pos, not beyond last; npos if none.
std::size_t FindQuote(std::string_view page, std::size_t pos, std::size_t last) {
    for (; pos <= last; ++pos)
        if (page[pos] == '"' || page[pos] == '\'') return pos;
    return std::string_view::npos;
}

// "http://host/" of an HTTP base.
std::string ServerRoot(const std::string& base) {
    const std::size_t slash = base.find('/', kHttp.size());
    return slash == std::string::npos ? base + "/" : base.substr(0, slash + 1);
}

} // namespace

bool ReadPageFile(const std::string& path, std::string* text, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string bytes;
    struct stat info {};
    // A directory or device is refused before any reading.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char block[65536];
    while (ok) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        // The size is tested before appending, so the text held never grows beyond the limit; a
        // page of exactly limit bytes is still accepted.
        if (bytes.size() + static_cast<std::size_t>(got) > limit) ok = false;
        else bytes.append(block, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (!ok) return false;
    if (const std::size_t zero = bytes.find('\0'); zero != std::string::npos) bytes.resize(zero);
    *text = std::move(bytes);
    return true;
}

std::string LocalPageBase(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

BOOL ScanPageImages(std::string_view page, const std::string& base, int* count,
                    std::vector<std::string>* names, std::vector<std::string>* addresses) {
    *count = 0;
    names->clear();
    addresses->clear();
    const std::size_t n = page.size();
    if (n < 7) return FALSE;
    const bool local = !IsHttp(base);
    // Keys of the listed addresses, so that each reference costs the same
    // however many came before it.
    std::unordered_set<std::string> seen;
    // These bounds keep the look-around in range: pos starts at 1, so page[pos - 1] exists, and
    // stays below n - 7, so page[pos + 7] exists.
    const std::size_t last = n - 7;
    std::size_t pos = 1;
    while (pos < last) {
        if (page[pos] != 'I' && page[pos] != 'i') {
            ++pos;
            continue;
        }
        std::size_t quote = std::string_view::npos;
        // Direct form, with SRC right after IMG. The characters on both sides must not be letters
        // or digits, so "XIMG SRC" and "IMG SRCSET" do not match here.
        if (MatchNoCase(page, pos, "IMG SRC") && !IsAsciiAlnum(page[pos - 1]) &&
            !IsAsciiAlnum(page[pos + 7])) {
            quote = FindQuote(page, pos + 7, last);
        } else if (MatchNoCase(page, pos, "IMG ") && !IsAsciiAlnum(page[pos - 1])) {
            // Other attributes may come first, as in IMG ALT="x" SRC="a.gif": step forward to SRC,
            // but not out of the tag.
            std::size_t p = pos + 4;
            while (p <= last && page[p] != '<' && page[p] != '>' && !MatchNoCase(page, p, "SRC"))
                ++p;
            // No SRC and no tag end remain, so later text holds no reference either.
            if (p > last) break;
            if (page[p] == '<' || page[p] == '>') {
                // The tag ends without a reference.
                pos = p + 1;
                continue;
            }
            quote = FindQuote(page, p + 3, last);
        } else {
            ++pos;
            continue;
        }
        // The search for a quote ran to the last usable position, so no later reference could find
        // one; stopping also keeps the scan linear.
        if (quote == std::string_view::npos) break;

        std::string value;
        std::size_t p = quote + 1;
        bool endOfText = false;
        for (;;) {
            if (p >= n) {
                endOfText = true;
                break;
            }
            const char c = page[p];
            // Either quote ends the value, whichever one opened it. The question mark drops a
            // query: "a.gif?x=1" gives "a.gif".
            if (c == '\0' || c == '"' || c == '\'' || c == ',' || c == '=' || c == '>' || c == '?')
                break;
            if (c == '%') {
                // An escape needs two characters after the percent sign. When the page ends
                // sooner, the value so far is still examined below and then the scan stops.
                if (n - p < 3) {
                    endOfText = true;
                    break;
                }
                // "%20" gives 2 * 16 + 0 = 32, a space.
                value += static_cast<char>(HexValue(page[p + 1]) * 16 + HexValue(page[p + 2]));
                p += 3;
                continue;
            }
            value += c;
            ++p;
        }
        // A decoded zero byte ends the value, as it ends a path.
        if (const std::size_t zero = value.find('\0'); zero != std::string::npos)
            value.resize(zero);
        if (HasImageExtension(value)) {
            // The conversion comes before the base is joined on, so that it sees the page's bytes
            // alone and not the folder's.
            if (local && !IsValidUtf8(value)) value = Gb18030ToUtf8(value);
            MakeAbsoluteUrl(base, &value, 2);
            if (AddUniqueImage(value, addresses, names, local ? TRUE : FALSE, &seen)) ++*count;
        }
        if (endOfText) break;
        // The scan resumes at the character that ended the value, so no part of the page is read
        // as a value twice.
        pos = p;
    }
    return TRUE;
}

BOOL GetPageBaseUrl(const std::string& address, std::string* base) {
    if (address.empty()) return FALSE;
    if (address.back() == '/') {
        *base = address;
        return TRUE;
    }
    const std::size_t dot = address.rfind('.');
    const std::size_t slash = address.rfind('/');
    if (dot == std::string::npos || slash == std::string::npos ||
        (slash > 0 && address[slash - 1] == '/') || dot < slash) {
        *base = address + "/";
        return TRUE;
    }
    *base = address.substr(0, slash + 1);
    return TRUE;
}

void MakeAbsoluteUrl(const std::string& base, std::string* reference, int mode) {
    std::string& ref = *reference;
    if (IsHttp(ref)) return;
    const bool rooted = !ref.empty() && ref[0] == '/';
    if (rooted || (!ref.empty() && IsAsciiAlnum(ref[0]))) {
        std::string rest = rooted ? ref.substr(1) : ref;
        // In mode 1 "/a/b/c.gif" has its second slash at index 2 and leaves "b/c.gif"; with fewer
        // than two slashes the rest stays whole.
        if (mode == 1) {
            const std::size_t first = ref.find('/');
            const std::size_t second =
                first == std::string::npos ? first : ref.find('/', first + 1);
            if (second != std::string::npos) rest = ref.substr(second + 1);
        }
        ref = (rooted && IsHttp(base) ? ServerRoot(base) : base) + rest;
        return;
    }
    // References that start otherwise, such as "../a.gif", are appended as they stand; dot
    // segments are not folded here. A slash is put between when the base lacks one.
    ref = base + (!base.empty() && base.back() == '/' ? "" : "/") + ref;
}

BOOL HasImageExtension(std::string_view reference) {
    const std::size_t dot = reference.rfind('.');
    if (dot == std::string_view::npos) return FALSE;
    const std::string_view type = reference.substr(dot);
    for (std::string_view known : {".gif", ".jpg", ".png", ".bmp"})
        if (type.size() == known.size() && MatchNoCase(type, 0, known)) return TRUE;
    return FALSE;
}

BOOL IsImageUrl(std::string_view address) {
    static constexpr std::array<std::string_view, 8> kTypes = {
        ".gif", ".GIF", ".jpg", ".JPG", ".png", ".PNG", ".bmp", ".BMP"};
    for (std::string_view type : kTypes)
        if (address.find(type) != std::string_view::npos) return TRUE;
    return FALSE;
}

BOOL GetUrlFileName(const std::string& address, std::string* name, BOOL local) {
    const std::size_t slash = address.rfind('/');
    if (slash == std::string::npos) return FALSE;
    if (local) {
        // An address is no file of a local page.
        if (slash == 0 || IsHttp(address)) return FALSE;
    } else if (!IsHttp(address) || slash <= kHttp.size()) {
        return FALSE;
    }
    if (slash + 1 >= address.size()) return FALSE;
    *name = address.substr(slash + 1);
    return TRUE;
}

BOOL AddUniqueImage(const std::string& address, std::vector<std::string>* addresses,
                    std::vector<std::string>* names, BOOL local,
                    std::unordered_set<std::string>* seen) {
    // The key must be built under the same local setting as the keys already in seen, or
    // duplicates would be missed.
    std::string key = CompareKey(address, local != FALSE);
    if (seen) {
        if (seen->count(key)) return FALSE;
    } else {
        for (const std::string& listed : *addresses)
            if (CompareKey(listed, local != FALSE) == key) return FALSE;
    }
    if (!IsImageUrl(address)) return FALSE;
    std::string name;
    if (!GetUrlFileName(address, &name, local)) return FALSE;
    // Both lists grow together after the last test, so an index into one is valid for the other;
    // rejected addresses enter neither the lists nor seen.
    addresses->push_back(address);
    names->push_back(std::move(name));
    if (seen) seen->insert(std::move(key));
    return TRUE;
}

} // namespace qlm
