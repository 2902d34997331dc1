#include "html_charset.h"

#include "codepage.h"

#include <cerrno>
#include <iconv.h>
#include <string_view>

namespace {

// The META names of the preference's list, in its order.
constexpr const char* kCharsetNames[qlm::kHtmlCharsetCount] = {
    "ibm852",      "iso-8859-2",  "windows-1250", "gb2312", "hz-gb-2312", "big5",
    "iso-2022-jp", "csISO2022JP", "iso-2022-jp",  "euc-jp", "shift_jis",  "ks_c_5601-1987",
    "iso-2022-kr", "iso-8859-3",  "utf-7",        "utf-8",  "iso-8859-1", "Windows-1252",
};

enum class Method {
    Iconv,   // character by character, references where iconv fails
    Shifted, // one iconv pass, references where it stops
    Utf8,    // the text itself
    Utf7,    // direct ASCII, iconv for the rest run by run
    Hz,      // GB2312 bytes inside "~{" ... "~}"
    Unknown, // ASCII and references
};

struct CharsetRule {
    const char* name;
    Method method;
    const char* iconvName;
};

// "ks_c_5601-1987" is what browsers read as Windows code page 949.
constexpr CharsetRule kRules[] = {
    {"ibm852", Method::Iconv, "IBM852"},
    {"iso-8859-2", Method::Iconv, "ISO-8859-2"},
    {"windows-1250", Method::Iconv, "WINDOWS-1250"},
    {"gb2312", Method::Iconv, "GB2312"},
    {"hz-gb-2312", Method::Hz, "GB2312"},
    {"big5", Method::Iconv, "BIG5"},
    {"iso-2022-jp", Method::Shifted, "ISO-2022-JP"},
    {"csiso2022jp", Method::Shifted, "ISO-2022-JP"},
    {"euc-jp", Method::Iconv, "EUC-JP"},
    {"shift_jis", Method::Iconv, "SHIFT_JIS"},
    {"ks_c_5601-1987", Method::Iconv, "CP949"},
    {"iso-2022-kr", Method::Shifted, "ISO-2022-KR"},
    {"iso-8859-3", Method::Iconv, "ISO-8859-3"},
    {"utf-7", Method::Utf7, "UTF-7"},
    {"utf-8", Method::Utf8, nullptr},
    {"iso-8859-1", Method::Iconv, "ISO-8859-1"},
    {"windows-1252", Method::Iconv, "WINDOWS-1252"},
};

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

const CharsetRule* FindRule(const std::string& charset) {
    for (const CharsetRule& rule : kRules)
        if (EqualsNoCase(rule.name, charset))
            return &rule;
    return nullptr;
}

class IconvHandle {
public:
    explicit IconvHandle(const char* to) : m_cd(iconv_open(to, "UTF-8")) {}
    ~IconvHandle() {
        if (IsOpen())
            iconv_close(m_cd);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    bool IsOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return m_cd; }

private:
    iconv_t m_cd;
};


void AppendReference(std::string& out, char32_t cp) {
    out += "&#";
    out += std::to_string(static_cast<unsigned long>(cp));
    out += ';';
}


bool IsPlainAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// One pass through the converter. Where it cannot go on, the set is shifted
// back to its initial state (a reference must not land inside a shifted
// run), the character is written as a reference and the pass goes on.
std::string ConvertWithReferences(iconv_t cd, std::string_view text) {
    std::string out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(text.data());
    std::size_t srcLeft = text.size();
    char buffer[4096];
    auto flushState = [&] {
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        iconv(cd, nullptr, nullptr, &dst, &dstLeft);
        out.append(buffer, sizeof buffer - dstLeft);
    };
    while (srcLeft > 0) {
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, sizeof buffer - dstLeft);
        if (r != static_cast<std::size_t>(-1) || errno == E2BIG)
            continue;
        // EILSEQ (not in the set, or not UTF-8) or EINVAL (cut sequence).
        flushState();
        const std::size_t offset = text.size() - srcLeft;
        std::size_t length;
        AppendReference(out, qlm::DecodeUtf8At(text, offset, &length));
        src += length;
        srcLeft -= length;
    }
    flushState();
    return out;
}

// Stateless sets. ASCII is copied; another character whose bytes would start
// with an ASCII byte (the yen sign and overline of the Japanese sets, which
// browsers read back as "\" and "~") is written as a reference.
std::string ConvertByCharacter(iconv_t cd, std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length;
        const char32_t cp = qlm::DecodeUtf8At(text, i, &length);
        if (cp < 0x80) {
            out += char(cp);
            i += length;
            continue;
        }
        char bytes[16];
        char* src = const_cast<char*>(text.data() + i);
        std::size_t srcLeft = length;
        char* dst = bytes;
        std::size_t dstLeft = sizeof bytes;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const bool valid = length > 1;
        const std::size_t r =
            valid ? iconv(cd, &src, &srcLeft, &dst, &dstLeft) : static_cast<std::size_t>(-1);
        const std::size_t written = sizeof bytes - dstLeft;
        if (r != static_cast<std::size_t>(-1) && srcLeft == 0 && written > 0 &&
            static_cast<unsigned char>(bytes[0]) >= 0x80)
            out.append(bytes, written);
        else
            AppendReference(out, cp);
        i += length;
    }
    return out;
}

std::string EncodeUnknown(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length;
        const char32_t cp = qlm::DecodeUtf8At(text, i, &length);
        if (cp < 0x80)
            out += char(cp);
        else
            AppendReference(out, cp);
        i += length;
    }
    return out;
}

std::string EncodeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length;
        const char32_t cp = qlm::DecodeUtf8At(text, i, &length);
        if (length > 1 || cp < 0x80)
            out.append(text.substr(i, length));
        else
            qlm::AppendUtf8(out, cp); // an invalid byte as U+FFFD
        i += length;
    }
    return out;
}

// Markup stays readable: printable ASCII is written directly, except the
// shift character "+" and the two that a strict decoder refuses ("\" and
// "~"); every other run is encoded in one piece, which ends its shift.
bool IsUtf7Direct(unsigned char c) {
    if (c == '\t' || c == '\r' || c == '\n')
        return true;
    return c >= 0x20 && c < 0x7F && c != '+' && c != '\\' && c != '~';
}

std::string EncodeUtf7(std::string_view text, iconv_t cd) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (IsUtf7Direct(static_cast<unsigned char>(text[i]))) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && !IsUtf7Direct(static_cast<unsigned char>(text[end])))
            ++end;
        out += ConvertWithReferences(cd, text.substr(i, end - i));
        i = end;
    }
    return out;
}

// HZ: ASCII as it is with "~" doubled; GB2312 characters as their two bytes
// with the high bits cleared inside "~{" ... "~}". The GB run is closed
// before every ASCII byte, so no line ends inside it.
std::string EncodeHz(std::string_view text, iconv_t cd) {
    std::string out;
    bool inGb = false;
    auto leaveGb = [&] {
        if (inGb)
            out += "~}";
        inGb = false;
    };
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length;
        const char32_t cp = qlm::DecodeUtf8At(text, i, &length);
        if (cp < 0x80) {
            leaveGb();
            out += cp == '~' ? "~~" : std::string(1, char(cp));
            i += length;
            continue;
        }
        char bytes[8];
        char* src = const_cast<char*>(text.data() + i);
        std::size_t srcLeft = length;
        char* dst = bytes;
        std::size_t dstLeft = sizeof bytes;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const bool converted = cp != 0xFFFD || length > 1;
        const std::size_t r =
            converted ? iconv(cd, &src, &srcLeft, &dst, &dstLeft) : static_cast<std::size_t>(-1);
        const std::size_t written = sizeof bytes - dstLeft;
        const auto b1 = static_cast<unsigned char>(bytes[0]);
        const auto b2 = static_cast<unsigned char>(bytes[1]);
        if (r != static_cast<std::size_t>(-1) && written == 2 && b1 >= 0xA1 && b1 <= 0xFE &&
            b2 >= 0xA1 && b2 <= 0xFE) {
            if (!inGb)
                out += "~{";
            inGb = true;
            out += char(b1 & 0x7F);
            out += char(b2 & 0x7F);
        } else {
            leaveGb();
            AppendReference(out, cp);
        }
        i += length;
    }
    leaveGb();
    return out;
}

} // namespace

namespace qlm {

std::string HtmlCharsetName(int index) {
    if (index < 0 || index >= kHtmlCharsetCount)
        index = kDefaultHtmlCharset;
    return kCharsetNames[index];
}

std::string EncodeHtml(const std::string& utf8, const std::string& charset) {
    const CharsetRule* rule = FindRule(charset);
    const Method method = rule ? rule->method : Method::Unknown;
    switch (method) {
    case Method::Utf8:
        return EncodeUtf8(utf8);
    case Method::Unknown:
        return EncodeUnknown(utf8);
    case Method::Iconv: {
        IconvHandle cd(rule->iconvName);
        return cd.IsOpen() ? ConvertByCharacter(cd.Get(), utf8) : EncodeUnknown(utf8);
    }
    case Method::Shifted: {
        // Also keeps iso-2022-kr's designation off a page that never shifts.
        if (IsPlainAscii(utf8))
            return utf8;
        IconvHandle cd(rule->iconvName);
        return cd.IsOpen() ? ConvertWithReferences(cd.Get(), utf8) : EncodeUnknown(utf8);
    }
    case Method::Utf7: {
        IconvHandle cd(rule->iconvName);
        return cd.IsOpen() ? EncodeUtf7(utf8, cd.Get()) : EncodeUnknown(utf8);
    }
    case Method::Hz: {
        IconvHandle cd(rule->iconvName);
        return cd.IsOpen() ? EncodeHz(utf8, cd.Get()) : EncodeUnknown(utf8);
    }
    }
    return EncodeUnknown(utf8);
}

} // namespace qlm
