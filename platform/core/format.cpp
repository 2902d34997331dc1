/*
 * Expands a template against typed arguments in one left-to-right pass. Plain bytes are copied; at
 * a '%' the flags, width, precision and length letters are parsed, then the conversion letter
 * decides whether the next argument is taken and how it becomes text, which Pad widens before it
 * is appended. Widths count UTF-8 characters, while the precision of a text and maxBytes count
 * bytes.
 */
#include "format.h"

#include "codepage.h"

#include <cstdio>

namespace qlm {

// A text gives 0. A large unsigned value may turn negative here but keeps its low 32 bits, the
// part FormatTemplate uses.
std::int64_t FmtArg::Number() const {
    if (const auto* s = std::get_if<std::int64_t>(&m_value)) return *s;
    if (const auto* u = std::get_if<std::uint64_t>(&m_value)) return static_cast<std::int64_t>(*u);
    return 0;
}

namespace {

// Skips UTF-8 continuation bytes (10xxxxxx), so a two-byte "é" counts as one character.
size_t CountChars(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Never shortens the body, and left alignment wins over zero fill. Zeros go in after the first
// signLen bytes: "-5" with width 5 and signLen 1 becomes "-0005".
std::string Pad(std::string body, size_t width, bool left, bool zero, size_t signLen = 0) {
    const size_t have = CountChars(body);
    if (have >= width) return body;
    const size_t fill = width - have;
    if (left) return body + std::string(fill, ' ');
    if (zero) return body.insert(signLen, std::string(fill, '0'));
    return std::string(fill, ' ') + body;
}

} // namespace

std::string FormatTemplate(std::string_view tmpl, const FmtArgs& args, std::size_t maxBytes,
                           std::size_t* used) {
    std::string out;
    size_t next = 0;
    size_t i = 0;
    while (i < tmpl.size()) {
        const char c = tmpl[i++];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i >= tmpl.size()) break;
        bool left = false, alt = false, zero = false;
        for (; i < tmpl.size(); ++i) {
            if (tmpl[i] == '-') left = true;
            else if (tmpl[i] == '#') alt = true;
            else if (tmpl[i] == '0') zero = true;
            else break;
        }
        size_t width = 0;
        // Testing the bound before each digit keeps the width at or below 10239 (1023 * 10 + 9),
        // so a long run of digits cannot overflow it.
        while (i < tmpl.size() && tmpl[i] >= '0' && tmpl[i] <= '9' && width < 1024)
            width = width * 10 + size_t(tmpl[i++] - '0');
        // -1 means no precision was given; a '.' without digits means 0, which cuts a text to
        // nothing.
        int precision = -1;
        if (i < tmpl.size() && tmpl[i] == '.') {
            ++i;
            precision = 0;
            while (i < tmpl.size() && tmpl[i] >= '0' && tmpl[i] <= '9' && precision < 1024)
                precision = precision * 10 + (tmpl[i++] - '0');
        }
        while (i < tmpl.size() && (tmpl[i] == 'l' || tmpl[i] == 'h')) ++i;
        if (i >= tmpl.size()) break;
        const char type = tmpl[i++];
        if (type == '%') {
            out += '%';
            continue;
        }
        const bool numeric = type == 'd' || type == 'i' || type == 'u' || type == 'x' ||
                             type == 'X' || type == 'c' || type == 'C';
        const bool text = type == 's' || type == 'S';
        if (!numeric && !text) {
            out += type;  // unknown conversion letters stand for themselves
            continue;
        }
        if (next >= args.size()) continue;  // no argument: empty text
        const FmtArg& arg = args[next++];
        if (text) {
            std::string s = arg.IsText() ? arg.Text() : std::to_string(arg.Number());
            if (precision >= 0) s = CutToUtf8Bytes(s, size_t(precision));
            out += Pad(std::move(s), width, left, false);
            continue;
        }
        // The argument is already consumed, so later placeholders still match their own arguments.
        if (arg.IsText()) continue;  // a text given to a numeric conversion
        const auto v32 = static_cast<std::uint32_t>(arg.Number());
        std::string body;
        size_t signLen = 0;
        char buf[40];
        switch (type) {
        case 'd':
        case 'i': {
            const auto s = static_cast<std::int32_t>(v32);
            // Negating in unsigned arithmetic also works for the smallest value: -2147483648 gives
            // 2147483648.
            std::snprintf(buf, sizeof buf, "%u",
                          s < 0 ? 0u - static_cast<std::uint32_t>(s) : static_cast<std::uint32_t>(s));
            body = buf;
            if (precision > 0 && body.size() < size_t(precision))
                body.insert(0, size_t(precision) - body.size(), '0');
            // The sign follows the precision zeros, so "%.4d" with -5 gives "-0005".
            if (s < 0) body.insert(0, "-"), signLen = 1;
            break;
        }
        case 'u':
            std::snprintf(buf, sizeof buf, "%u", v32);
            body = buf;
            if (precision > 0 && body.size() < size_t(precision))
                body.insert(0, size_t(precision) - body.size(), '0');
            break;
        case 'x':
        case 'X':
            std::snprintf(buf, sizeof buf, type == 'x' ? "%x" : "%X", v32);
            body = buf;
            if (precision > 0 && body.size() < size_t(precision))
                body.insert(0, size_t(precision) - body.size(), '0');
            // Counting the prefix in signLen makes "%#06x" with 255 give "0x00ff".
            if (alt) body.insert(0, type == 'x' ? "0x" : "0X"), signLen = 2;
            break;
        default:  // 'c'
            // A zero code adds no character, which keeps NUL bytes out of the result.
            if ((v32 & 0xFF) != 0) body = std::string(1, char(v32 & 0xFF));
            if (static_cast<unsigned char>(v32 & 0xFF) >= 0x80)
                body = Latin1ToUtf8(body);
            break;
        }
        out += Pad(std::move(body), width, left, zero && type != 'c', signLen);
    }
    if (used) *used = next;
    if (maxBytes && out.size() > maxBytes) out = CutToUtf8Bytes(out, maxBytes);
    return out;
}

} // namespace qlm
