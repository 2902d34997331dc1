/*
 * Converts whole strings between UTF-8 and GB18030 through iconv, and handles UTF-16LE, Latin-1
 * and UTF-8 checking by hand. DecodeUtf8At holds the rules for a valid sequence; SequenceLength
 * turns its answer into a length that the validity check, the Latin-1 conversion and the GB18030
 * cut use to step through text. Invalid input is replaced byte by byte in the GB18030 conversions,
 * whereas Utf8ToLatin1 gives up on the whole text.
 */
#include "codepage.h"

#include <cerrno>
#include <iconv.h>

namespace qlm {

namespace {

// One conversion descriptor per direction and thread; iconv_open is costly.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (m_cd != reinterpret_cast<iconv_t>(-1)) iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts text; a byte that starts no valid sequence is replaced by
    // `replacement` and skipped.
    std::string Run(std::string_view in, std::string_view replacement) {
        std::string out;
        // When iconv does not know the pair of encodings, every conversion gives an empty string.
        if (m_cd == reinterpret_cast<iconv_t>(-1)) return out;
        // The descriptor is reused between calls, so it is put back to its initial state first.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char buffer[1024];
        while (srcLeft > 0) {
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            const size_t r = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            // Output made before an error or a full buffer is kept before the cause is looked at.
            out.append(buffer, sizeof buffer - dstLeft);
            if (r != static_cast<size_t>(-1)) continue;
            // The buffer is full, and src already points past what was converted: 3000 ASCII bytes
            // take three rounds of 1024, 1024 and 952.
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL (incomplete sequence at the end): skip a byte.
            out.append(replacement);
            ++src;
            --srcLeft;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        iconv(m_cd, nullptr, nullptr, &dst, &dstLeft);
        out.append(buffer, sizeof buffer - dstLeft);
        return out;
    }

private:
    iconv_t m_cd;
};

// An iconv descriptor carries conversion state and must not be used by two threads at once, hence
// one per thread.
Converter& ToGb() {
    thread_local Converter c("GB18030", "UTF-8");
    return c;
}
Converter& FromGb() {
    thread_local Converter c("UTF-8", "GB18030");
    return c;
}

// Length of the UTF-8 sequence starting at s[i], or 0 when it is not valid.
size_t SequenceLength(std::string_view s, size_t i) {
    size_t n = 0;
    DecodeUtf8At(s, i, &n);
    // Judged by length, not by the character: a U+FFFD really present in the text has length 3 and
    // is valid, while a failed decode reports length 1 on a byte of 0x80 or more.
    return n == 1 && static_cast<unsigned char>(s[i]) >= 0x80 ? 0 : n;
}

} // namespace

// Needs i < text.size(). The length is set to 1 up front, so each failing return lets the caller
// move on by one byte. For E4 B8 AD the lead byte gives 4, then the next two bytes make it 0x138
// and 0x4E2D.
char32_t DecodeUtf8At(std::string_view text, std::size_t i, std::size_t* length) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    *length = 1;
    std::size_t n;
    char32_t cp;
    if (c < 0x80)
        return c;
    if ((c & 0xE0) == 0xC0)
        n = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0)
        n = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0)
        n = 4, cp = c & 0x07;
    else
        return 0xFFFD;
    // A sequence cut off by the end of the text must not be read past it.
    if (i + n > text.size())
        return 0xFFFD;
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char cc = static_cast<unsigned char>(text[i + k]);
        if ((cc & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return 0xFFFD;
    *length = n;
    return cp;
}

// Picks the shortest form, so U+00E9 becomes C3 A9. The value is not checked: callers must keep
// surrogates and values past U+10FFFF out.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string Utf8ToGb18030(std::string_view utf8) { return ToGb().Run(utf8, "?"); }

std::string Gb18030ToUtf8(std::string_view gb) { return FromGb().Run(gb, "\xEF\xBF\xBD"); }

std::string Utf16LeToUtf8(std::string_view bytes) {
    std::string out;
    // An odd last byte is ignored.
    const size_t units = bytes.size() / 2;
    auto unit = [&](size_t i) {
        return char16_t(static_cast<unsigned char>(bytes[2 * i]) |
                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    };
    for (size_t i = 0; i < units; ++i) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char16_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A surrogate without its partner becomes U+FFFD; the unit after it is then read on its
        // own.
        AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    }
    return out;
}

std::string Latin1ToUtf8(std::string_view latin1) {
    std::string out;
    // The cast keeps bytes from 0x80 up from turning negative where char is signed.
    for (char c : latin1) AppendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

std::optional<std::string> Utf8ToLatin1(std::string_view utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const size_t n = SequenceLength(utf8, i);
        // Three-byte sequences start at U+0800, far above Latin-1. Two-byte ones still need the
        // test below: C3 A9 gives 0xE9, but C4 80 gives 0x100.
        if (n == 0 || n > 2) return std::nullopt;
        if (n == 1) {
            out += utf8[i];
        } else {
            const char32_t cp = ((utf8[i] & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
            if (cp > 0xFF) return std::nullopt;
            out += char(cp);
        }
        i += n;
    }
    return out;
}

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = SequenceLength(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::size_t Gb18030Length(std::string_view utf8) { return Utf8ToGb18030(utf8).size(); }

// Adds up the GB18030 width of one character at a time but returns the UTF-8 prefix. This matches
// converting the prefix whole because GB18030 keeps no state between characters. With "a中b" a
// limit of 2 gives "a", since 中 takes two bytes, and a limit of 3 gives "a中".
std::string CutToGb18030Bytes(std::string_view utf8, std::size_t maxBytes) {
    size_t used = 0;
    size_t i = 0;
    while (i < utf8.size()) {
        size_t n = SequenceLength(utf8, i);
        size_t width;
        if (n == 0) {
            n = 1, width = 1;  // written as '?'
        } else if (n == 1) {
            width = 1;
        } else {
            width = ToGb().Run(utf8.substr(i, n), "?").size();
        }
        if (used + width > maxBytes) break;
        used += width;
        i += n;
    }
    return std::string(utf8.substr(0, i));
}

std::string CutToUtf8Bytes(std::string_view utf8, std::size_t maxBytes) {
    if (utf8.size() <= maxBytes) return std::string(utf8);
    // The text is longer than maxBytes here, so utf8[end] exists. For "a中" (4 bytes) and a limit
    // of 3, end steps from 3 to 1 and "a" is left.
    size_t end = maxBytes;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    return std::string(utf8.substr(0, end));
}

} // namespace qlm
